/*
 * Checks the text-forming helpers against fixed tables of inputs and expected strings: durations,
 * file sizes, error messages, rates, tag keys, codec descriptions and metadata lookups. The first
 * five tests are pure formatting and need no engine library. The LibraryTextTest fixture loads the
 * engine libraries before each of its tests, because those helpers, and the test itself, call
 * through ff. Each table loop streams its input into the failure message, so a failing row names
 * itself.
 */
#include "media/text_helpers.h"

#include <gtest/gtest.h>

#include "media/av_ptr.h"
#include "media/loader.h"
#include "media/probe.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

TEST(TextHelpersTest, FormatDuration) {
  // Inputs are microseconds, cut down to whole milliseconds: 999 gives .000, not .001. Example:
  // 3723004000 us is 3723.004 s, which is 1 h 2 min 3 s 4 ms. Hours have no upper bound, so
  // 360000000000 prints as 100.
  const std::pair<std::int64_t, const char*> cases[] = {
      {AV_NOPTS_VALUE, "N/A"},        {0, "00:00:00.000"},        {999, "00:00:00.000"},
      {1000, "00:00:00.001"},         {59999999, "00:00:59.999"}, {3723004000, "01:02:03.004"},
      {360000000000, "100:00:00.000"}};
  for (const auto& [us, text] : cases) EXPECT_EQ(FormatDuration(us), text) << us;
}

TEST(TextHelpersTest, FormatFileSize) {
  // A unit moves up only once the value is past 1024 of the smaller one: 1024 stays in bytes but
  // 1025 is 1.00 KB, and 1048576 is 1024.00 KB. Negative sizes stay in bytes.
  const std::pair<std::int64_t, const char*> cases[] = {
      {-5, "-5 Byte"},         {0, "0 Byte"},
      {1024, "1024 Byte"},     {1025, "1.00 KB"},
      {1536, "1.50 KB"},       {1048576, "1024.00 KB"},
      {1048577, "1.00 MB"},    {1073741824, "1024.00 MB"},
      {1073741825, "1.00 GB"}, {5LL * 1073741824, "5.00 GB"}};
  for (const auto& [size, text] : cases) EXPECT_EQ(FormatFileSize(size), text) << size;
}

TEST(TextHelpersTest, ErrorTextKnowsClassicAndCurrentCodes) {
  // Old and current codes for the same error must give the same words, for example -22 and
  // AVERROR_INVALIDDATA.
  const std::pair<int, const char*> cases[] = {
      {-2, "No such file or directory"},
      {-5, "I/O error"},
      {-12, "Not enough memory"},
      {-22, "Invalid data found when processing input"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {-32, "End of file"},
      {AVERROR_EOF, "End of file"},
      {-33, "Number syntax expected in filename"},
      {-42, "Unknown format"},
      {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
      {-10043, "Unsupported network protocol"},
      {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
      {-1163346256, "Not yet implemented in FFmpeg"},
      // Codes the table leaves out read as the system words them.
      {AVERROR(EISDIR), "Is a directory"},
      {AVERROR(EACCES), "Permission denied"},
      {AVERROR(ENOSPC), "No space left on device"},
      {-1234, "Error number -1234 occurred"},
      {0, "Error number 0 occurred"}};
  // Each message is prefixed by the file name and a colon, for known and unknown codes alike.
  for (const auto& [code, text] : cases)
    EXPECT_EQ(ErrorText("/a/b.mp4", code), std::string("/a/b.mp4: ") + text) << code;
}

TEST(TextHelpersTest, FormatRate) {
  // Whole values print without decimals, and other values print with two. Multiples of 1000
  // shorten to k (90000 gives 90k), while 12800 is not a multiple of 1000 and stays whole.
  const std::pair<double, const char*> cases[] = {{25, ", 25 fps"},
                                                  {30000.0 / 1001, ", 29.97 fps"},
                                                  {24000.0 / 1001, ", 23.98 fps"},
                                                  {12800, ", 12800 tbn"},
                                                  {1000, ", 1k tbn"},
                                                  {90000, ", 90k tbn"},
                                                  {59.94, ", 59.94 fps"},
                                                  {0.5, ", 0.50 fps"}};
  for (const auto& [value, text] : cases) {
    // The unit name is cut from the expected text after its last space, so each row supplies both
    // the argument and the expected output.
    const std::string name = std::string(text).substr(std::string(text).rfind(' ') + 1);
    EXPECT_EQ(FormatRate(value, name.c_str()), text) << value;
  }
}

TEST(TextHelpersTest, DisplayKeyNamesTheTagFramesAndLeavesOtherKeys) {
  // Both the four-letter and the three-letter frame ids map to one name. Matching is
  // case-sensitive ("talb" is unchanged). Unlisted ids, ordinary keys and the empty key come back
  // as given.
  const std::pair<const char*, const char*> cases[] = {
      {"TALB", "album"},      {"TAL", "album"},
      {"TCOM", "composer"},   {"TCON", "genre"},
      {"TCO", "genre"},       {"TCOP", "copyright"},
      {"TDRL", "date"},       {"TENC", "encoder"},
      {"TEN", "encoder"},     {"TSOA", "albumsort"},
      {"TSOT", "titlesort"},  {"TIT2", "title"},
      {"TT2", "title"},       {"TLAN", "language"},
      {"TPE1", "artist"},     {"TP1", "artist"},
      {"TPOS", "disc"},       {"TPUB", "publisher"},
      {"TRCK", "track"},      {"TRK", "track"},
      {"TSOP", "authorsort"}, {"TYER", "year"},
      {"talb", "talb"},       {"TIT3", "TIT3"},
      {"encoder", "encoder"}, {"", ""}};
  for (const auto& [key, shown] : cases) EXPECT_EQ(DisplayKey(key), shown) << key;
}

// Loads the engine libraries before each test, since the helpers below call through ff.
struct LibraryTextTest : ::testing::Test {
  void SetUp() override { test::LoadEngineLibraries(); }
};

TEST_F(LibraryTextTest, CodecDescription) {
  EXPECT_EQ(CodecDescription(AV_CODEC_ID_H264, 0, false),
            "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)");
  EXPECT_EQ(CodecDescription(AV_CODEC_ID_MPEG4, 0, true), "mpeg4(MPEG-4 part 2)");
  EXPECT_EQ(CodecDescription(AV_CODEC_ID_MPEG2TS, 0, false), "mpeg2ts");
  // Known to the library, but it has no encoder for it.
  EXPECT_EQ(CodecDescription(AV_CODEC_ID_VP6, 0, true), "vp6");
  // MKTAG packs 'a' into the lowest byte, so "abcd" reads as 0x64636261. A fully printable tag is
  // shown as text plus hex.
  EXPECT_EQ(CodecDescription(AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 'd'), false),
            "abcd / 0x64636261");
  // A small unprintable tag prints as four hex digits; one non-printable byte (0x7F) drops the
  // text form, as the next line checks.
  EXPECT_EQ(CodecDescription(AV_CODEC_ID_NONE, 0x55, false), "0x0055");
  EXPECT_EQ(CodecDescription(AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 0x7F), false), "0x7f636261");

  // The overload taking a codec context describes it by its codec_id alone. The context comes from
  // avcodec_alloc_context3 with no codec.
  TCodecContextPtr ctx(ff.avcodec_alloc_context3(nullptr));
  ctx->codec_id = AV_CODEC_ID_AAC;
  EXPECT_EQ(CodecDescription(ctx.get(), false), "aac(AAC (Advanced Audio Coding))");
}

TEST_F(LibraryTextTest, MetadataValueMatchesTheKeyExactly) {
  // Keys differing only in case, and a duplicated key, test that lookup is exact and returns the
  // first entry that was set.
  AVDictionary* raw = nullptr;
  ff.av_dict_set(&raw, "Title", "upper", 0);
  ff.av_dict_set(&raw, "title", "first", AV_DICT_MULTIKEY);
  ff.av_dict_set(&raw, "title", "second", AV_DICT_MULTIKEY);
  TDictionaryPtr dict(raw);
  EXPECT_EQ(MetadataValue(dict.get(), "title", "-"), "first");
  EXPECT_EQ(MetadataValue(dict.get(), "Title", "-"), "upper");
  EXPECT_EQ(MetadataValue(dict.get(), "TITLE", "-"), "-");
  EXPECT_EQ(MetadataValue(dict.get(), "tit", "-"), "-");
  // A null dictionary yields the default text.
  EXPECT_EQ(MetadataValue(nullptr, "title", "none"), "none");
}

}  // namespace
}  // namespace tovi
