/*
 * Checks a generic option store that takes name and value pairs and sorts them onto codec,
 * encoder-private, muxer and scaler settings. The fixture loads the libraries and calls Create
 * with bicubic scaler flags before each test; Set then answers accepted, refused or unknown, and
 * AcceptedNames lists accepted names in the order they were accepted. Accepted values reach real
 * contexts only through ApplyToCodec or ApplyToFormat, and the tests read them back with
 * av_opt_get calls. A store that was never created accepts nothing.
 */
#include "engine/ffmpeg.h"
#include "tests/engine/engine_test_util.h"

namespace tovi {
namespace {

struct GenericOptionsTest : ::testing::Test {
  TGenericOptions Options;
  void SetUp() override {
    test::LoadEngineLibraries();
    Options.Create(SWS_BICUBIC);
  }
  // Reads AName as an integer from the store's own context for AType; a failed read fails the test
  // and returns 0.
  std::int64_t Int(int AType, const char* AName) {
    std::int64_t v = 0;
    EXPECT_GE(ff.av_opt_get_int(Options.CodecContext(AType), AName, 0, &v), 0);
    return v;
  }
};

TEST_F(GenericOptionsTest, CodecOptionsLandOnTheMediaTypesThatKnowThem) {
  // Read before any Set so that the later check proves "b" left the audio context alone.
  const std::int64_t audioRate = Int(AVMEDIA_TYPE_AUDIO, "b");
  EXPECT_EQ(Options.Set("b", "800000"), TGenericOptions::grAccepted);
  EXPECT_EQ(Int(AVMEDIA_TYPE_VIDEO, "b"), 800000);
  EXPECT_EQ(Int(AVMEDIA_TYPE_AUDIO, "b"), audioRate);  // the video bit rate only
  EXPECT_EQ(Options.Set("ar", "22050"), TGenericOptions::grAccepted);
  EXPECT_EQ(Int(AVMEDIA_TYPE_AUDIO, "ar"), 22050);
  // A name with a leading a/v/s falls back to the option of that media type.
  EXPECT_EQ(Options.Set("abt", "5000"), TGenericOptions::grAccepted);
  EXPECT_EQ(Int(AVMEDIA_TYPE_AUDIO, "bt"), 5000);
  // The prefixed option is listed under its stripped name "bt", after "b" and "ar".
  EXPECT_EQ(Options.AcceptedNames(), (std::vector<std::string>{"b", "ar", "bt"}));
}

TEST_F(GenericOptionsTest, EncoderPrivateOptionsAreCheckedKeptAndHandedOn) {
  EXPECT_EQ(Options.Set("crf", "21.5"), TGenericOptions::grAccepted);
  EXPECT_EQ(Options.Set("me_method", "umh"), TGenericOptions::grAccepted);
  {
    // The capture lives only in this block, so the logger's handler and level are restored before
    // the rest of the test.
    test::TLogCapture log;
    EXPECT_EQ(Options.Set("me_method", "nonsense"), TGenericOptions::grRefused);
    EXPECT_EQ(log.Count("Invalid value \"nonsense\" for option \"me_method\"", llError), 1);
  }
  const AVCodec* x264 = ff.avcodec_find_encoder_by_name("libx264");
  TCodecContextPtr ctx(ff.avcodec_alloc_context3(x264));
  // Private options held since Set are handed on here; AV_OPT_SEARCH_CHILDREN then finds them in
  // the encoder's private context.
  Options.ApplyToCodec(ctx.get(), AVMEDIA_TYPE_VIDEO, AV_OPT_FLAG_ENCODING_PARAM);
  std::uint8_t* crf = nullptr;
  std::int64_t motion = 0;
  ASSERT_GE(ff.av_opt_get(ctx.get(), "crf", AV_OPT_SEARCH_CHILDREN, &crf), 0);
  ASSERT_GE(ff.av_opt_get_int(ctx.get(), "me_method", AV_OPT_SEARCH_CHILDREN, &motion), 0);
  // av_opt_get returns the value as a string the library allocated, hence the av_free after
  // parsing.
  EXPECT_DOUBLE_EQ(std::stod(reinterpret_cast<char*>(crf)), 21.5);
  ff.av_free(crf);
  EXPECT_EQ(motion, 2);  // umh
}

TEST_F(GenericOptionsTest, RelativeFlagsAddUp) {
  // Each "+" form adds its bit to what is already set instead of replacing it, so both flags end
  // up on.
  EXPECT_EQ(Options.Set("flags", "+loop"), TGenericOptions::grAccepted);
  EXPECT_EQ(Options.Set("flags", "+psnr"), TGenericOptions::grAccepted);
  TCodecContextPtr ctx(ff.avcodec_alloc_context3(nullptr));
  Options.ApplyToCodec(ctx.get(), AVMEDIA_TYPE_VIDEO, AV_OPT_FLAG_ENCODING_PARAM);
  EXPECT_EQ(ctx->flags & (AV_CODEC_FLAG_LOOP_FILTER | AV_CODEC_FLAG_PSNR),
            AV_CODEC_FLAG_LOOP_FILTER | AV_CODEC_FLAG_PSNR);
}

TEST_F(GenericOptionsTest, FormatAndScalerTables) {
  EXPECT_EQ(Options.Set("packetsize", "2048"), TGenericOptions::grAccepted);
  EXPECT_EQ(Options.Set("muxrate", "10080000"), TGenericOptions::grAccepted);  // a muxer's own
  EXPECT_EQ(Options.Set("sws_flags", "bilinear"), TGenericOptions::grAccepted);
  EXPECT_EQ(Options.ScalerFlags(), SWS_BILINEAR);
  AVFormatContext* raw = nullptr;
  // "muxrate" is a muxer's own option, so it can only be checked on an output context created for
  // a muxer.
  ASSERT_GE(ff.avformat_alloc_output_context2(&raw, nullptr, "dvd", nullptr), 0);
  TFormatContextPtr out(raw);
  Options.ApplyToFormat(out.get(), AV_OPT_FLAG_ENCODING_PARAM);
  EXPECT_EQ(out->packet_size, 2048u);
  std::int64_t muxrate = 0;
  ASSERT_GE(ff.av_opt_get_int(out.get(), "muxrate", AV_OPT_SEARCH_CHILDREN, &muxrate), 0);
  EXPECT_EQ(muxrate, 10080000);
}

TEST_F(GenericOptionsTest, EmptyAndUnknownNamesAreUnknown) {
  EXPECT_EQ(Options.Set("", "1"), TGenericOptions::grUnknown);
  // A value made only of spaces gives unknown, like the empty name above.
  EXPECT_EQ(Options.Set("g", "  "), TGenericOptions::grUnknown);
  EXPECT_EQ(Options.Set("surely_not_an_option", "1"), TGenericOptions::grUnknown);
  EXPECT_TRUE(Options.AcceptedNames().empty());
  // No Create call, so even a name the created store knows is unknown here.
  TGenericOptions closed;
  EXPECT_EQ(closed.Set("g", "12"), TGenericOptions::grUnknown);
}

}  // namespace
}  // namespace tovi
