/*
 * Drives TFFmpeg::SetOption through a table of cases plus targeted tests. Each case resets a fresh
 * task, applies its Before options, then captures the log while setting one option. The thrown
 * message must equal the case's Error, and the optional Check then inspects the option state, the
 * generic codec options or the log. Other tests cover warnings for dropped or changed values,
 * exception types, the defaults Reset restores, logger levels and the cap on maps.
 */
#include <climits>
#include <cmath>
#include <tuple>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "tests/engine/engine_test_util.h"

namespace tovi {
namespace {

// Only loads the libraries; each test builds and resets its own tasks, so cases share no state.
struct OptionsTest : ::testing::Test {
  void SetUp() override { test::LoadEngineLibraries(); }
};

using TCheck = std::function<void(const TFFmpeg& T, const test::TLogCapture& L)>;

// Check, when set, runs even after an expected exception, so a row can confirm that the earlier
// value survived a refusal.
struct TCase {
  std::vector<std::pair<std::string, std::string>> Before;  // options applied first
  std::string Name;
  std::string Value;
  std::string Error;  // the exception's message; empty: no exception
  TCheck Check;
};

const TOptionState& O(const TFFmpeg& T) {
  return T.Options();
}

std::vector<TCase> Cases() {
  const std::string tooLow =
      "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
  // warnsLow(n) gives a check that the too-low bitrate warning was logged n times; in the rows 64
  // triggers it for b, vb and ab, while 64000 and 96000 do not.
  const auto warnsLow = [tooLow](int ACount) {
    return [tooLow, ACount](const TFFmpeg&, const test::TLogCapture& L) {
      EXPECT_EQ(L.Count(tooLow, llWarning), ACount);
    };
  };
  std::string matrix64, matrix63;
  // matrix64 is "1,2,...,64"; matrix63 cuts at the last comma, one coefficient short. The error
  // names the first missing coefficient by zero-based index: 3 for "1,2,3", 63 here.
  for (int i = 1; i <= 64; ++i) matrix64 += (i > 1 ? "," : "") + std::to_string(i);
  matrix63 = matrix64.substr(0, matrix64.rfind(','));
  const std::string vcrop =
      "Vertical crop dimensions are outside the range of the original image.\nRemember to crop "
      "first and scale second.";
  const std::string hcrop =
      "Horizontal crop dimensions are outside the range of the original image.\nRemember to "
      "crop first and scale second.";

  // Rows read {Before, Name, Value, Error, Check}; an empty Error means the option must be
  // accepted.
  std::vector<TCase> cases = {
      // Codec threads: 0 or "auto" leaves the count to the libraries.
      {{}, "threads", "2", "", [](auto& T, auto&) { EXPECT_EQ(O(T).ThreadCount, 2); }},
      {{{"threads", "3"}}, "threads", "auto", "",
       [](auto& T, auto&) { EXPECT_EQ(O(T).ThreadCount, 0); }},
      {{{"threads", "3"}}, "threads", "0", "",
       [](auto& T, auto&) { EXPECT_EQ(O(T).ThreadCount, 0); }},
      {{{"threads", "3"}}, "threads", "-1", "Invalid thread count -1: 0 (automatic) to 1024",
       [](auto& T, auto&) { EXPECT_EQ(O(T).ThreadCount, 3); }},
      {{}, "threads", "1025", "Invalid thread count 1025: 0 (automatic) to 1024", {}},
      {{}, "threads", "two", "'two' is not a valid integer value", {}},
      // Refused options.
      {{},
       "timelimit",
       "10",
       "",
       [](auto&, auto& L) {
         // timelimit is accepted with no error; its only effect is this warning.
         EXPECT_EQ(L.Count("Warning: -timelimit is ignored: it would limit the whole program, "
                           "not this task",
                           llWarning),
                   1);
       }},
      // Video.
      {{}, "aspect", "16:0", "Incorrect aspect ratio specification.", {}},
      {{}, "aspect", "abc", "Incorrect aspect ratio specification.", {}},
      {{},
       "aspect",
       "16:9",
       "",
       [](auto& T, auto&) { EXPECT_FLOAT_EQ(O(T).FrameAspectRatio, 16.0f / 9); }},
      {{},
       "aspect",
       "1.5",
       "",
       [](auto& T, auto&) { EXPECT_FLOAT_EQ(O(T).FrameAspectRatio, 1.5f); }},
      {{}, "b", "64", "", warnsLow(1)},
      {{}, "b", "64000", "", warnsLow(0)},
      {{}, "vb", "64", "", warnsLow(1)},
      {{}, "ab", "64", "", warnsLow(1)},
      {{}, "ab", "96000", "", warnsLow(0)},
      {{},
       "pix_fmt",
       "list",
       "",
       [](auto& T, auto& L) {
         // Listing logs one info line per pixel format from this task and leaves the format at -1;
         // the count follows the formats the loaded libraries know.
         EXPECT_EQ(L.CountFrom(&T, llInfo), 68);
         EXPECT_EQ(O(T).FramePixFmt, -1);
       }},
      {{},
       "pix_fmt",
       "yuv422p",
       "",
       [](auto& T, auto&) { EXPECT_EQ(O(T).FramePixFmt, AV_PIX_FMT_YUV422P); }},
      {{}, "pix_fmt", "nonsense", "Unknown pixel format requested: nonsense", {}},
      {{},
       "sample_fmt",
       "list",
       "",
       [](auto& T, auto& L) {
         // Sample formats list the same way. Unlike pix_fmt, an unknown sample format is no error
         // and sets the field back to -1, as the bogus row shows.
         EXPECT_EQ(L.CountFrom(&T, llInfo), 6);
         EXPECT_EQ(O(T).AudioSampleFmt, -1);
       }},
      {{},
       "sample_fmt",
       "s16",
       "",
       [](auto& T, auto&) { EXPECT_EQ(O(T).AudioSampleFmt, AV_SAMPLE_FMT_S16); }},
      {{{"sample_fmt", "s16"}},
       "sample_fmt",
       "bogus",
       "",
       [](auto& T, auto&) { EXPECT_EQ(O(T).AudioSampleFmt, -1); }},
      {{},
       "r",
       "ntsc",
       "",
       [](auto& T, auto&) {
         // ntsc is a named rate that yields the exact fraction 30000/1001.
         EXPECT_EQ(O(T).FrameRate.num, 30000);
         EXPECT_EQ(O(T).FrameRate.den, 1001);
       }},
      {{}, "r", "fast", "Incorrect frame rate", {}},
      {{},
       "s",
       "cif",
       "",
       [](auto& T, auto&) {
         // Named sizes resolve to dimensions; a bare number such as 12 is refused.
         EXPECT_EQ(O(T).FrameWidth, 352);
         EXPECT_EQ(O(T).FrameHeight, 288);
       }},
      {{}, "s", "12", "Incorrect frame size", {}},
      {{}, "croptop", "8", vcrop, {}},
      {{{"s", "352x288"}},
       "croptop",
       "8",
       "",
       [](auto& T, auto& L) {
         // Cropping needs a known size and shrinks it: 288 - 8 = 280. Without a prior s, croptop
         // fails the range check; cropbottom 288 would remove the whole height and is refused.
         EXPECT_EQ(O(T).FrameTopBand, 8);
         EXPECT_EQ(O(T).FrameHeight, 280);
         EXPECT_EQ(L.Count("CropXXX is deprecated in favor of the crop avfilter", llWarning), 1);
       }},
      {{{"s", "352x288"}}, "cropbottom", "288", vcrop, {}},
      {{{"s", "352x288"}},
       "cropright",
       "0",
       "",
       [](auto& T, auto&) { EXPECT_EQ(O(T).FrameWidth, 352); }},
      {{{"s", "352x288"}}, "cropleft", "400", hcrop, {}},
      {{}, "qscale", "0", "qscale must be > 0.0 and <= 255", {}},
      {{}, "qscale", "255.5", "qscale must be > 0.0 and <= 255", {}},
      {{}, "qscale", "2.5", "", [](auto& T, auto&) { EXPECT_FLOAT_EQ(O(T).QScale, 2.5f); }},
      {{}, "qscale", "x", "'x' is not a valid floating point value", {}},
      {{}, "pass", "3", "pass number can be only 1 or 2", {}},
      {{}, "pass", "2", "", [](auto& T, auto&) { EXPECT_EQ(O(T).DoPass, 2); }},
      {{}, "vtag", "abc", "video tag parameter must be 4 chars", {}},
      {{}, "atag", "mp4a1", "audio tag parameter must be 4 chars", {}},
      {{}, "stag", "", "subtitle tag parameter must be 4 chars", {}},
      {{},
       "vtag",
       "XVID",
       "",
       [](auto& T, auto&) { EXPECT_EQ(O(T).VideoCodecTag, MKTAG('X', 'V', 'I', 'D')); }},
      {{}, "intra_matrix", "1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 3", {}},
      {{}, "inter_matrix", matrix63, "Syntax error in matrix \"" + matrix63 + "\" at coeff 63", {}},
      {{},
       "intra_matrix",
       matrix64,
       "",
       [](auto& T, auto&) {
         // Sixty-four values fill the matrix, and the last coefficient is 64, so none were lost.
         ASSERT_TRUE(O(T).IntraMatrix);
         EXPECT_EQ((*O(T).IntraMatrix)[63], 64);
       }},
      {{{"vcodec", "mpeg4"}},
       "vcodec",
       "copy",
       "",
       [](auto& T, auto&) {
         // copy only raises the stream-copy flag and keeps the earlier codec name; in the next row
         // an empty acodec changes neither the name nor the copy flag.
         EXPECT_TRUE(O(T).VideoStreamCopy);
         EXPECT_EQ(O(T).VideoCodecName, "mpeg4");
       }},
      {{{"acodec", "mp2"}},
       "acodec",
       "",
       "",
       [](auto& T, auto&) {
         EXPECT_EQ(O(T).AudioCodecName, "mp2");
         EXPECT_FALSE(O(T).AudioStreamCopy);
       }},
      {{{"scodec", "srt"}},
       "scodec",
       "ass",
       "",
       [](auto& T, auto&) { EXPECT_EQ(O(T).SubtitleCodecName, "ass"); }},
      {{}, "newvideo", "", "At least one output file must be specified", {}},
      {{}, "newaudio", "", "At least one output file must be specified", {}},
      {{}, "newsubtitle", "", "At least one output file must be specified", {}},
      {{},
       "streamid",
       "1",
       "Invalid value \"1\" for option \"streamid\", required syntax is \"index:value\"",
       {}},
      {{}, "streamid", "3:77", "", [](auto& T, auto&) { EXPECT_EQ(O(T).StreamIds[3], 77); }},
      {{}, "streamid", "20:1", "Invalid stream index 20 for option \"streamid\" (0 to 19)", {}},
      {{},
       "vstats",
       "",
       "",
       [](auto& T, auto&) {
         // An empty value makes the engine choose the file name; only the length, the vstats_
         // prefix with six characters after it, and the .log suffix are checked.
         const std::string& name = O(T).VStatsFileName;
         ASSERT_GT(name.size(), 17u);
         EXPECT_EQ(name.substr(name.size() - 17, 7), "vstats_");
         EXPECT_EQ(name.substr(name.size() - 4), ".log");
       }},
      {{},
       "vhook",
       "/nonexistent/hook.so x",
       "Failed to add video hook function: /nonexistent/hook.so x",
       {}},
      // Audio.
      {{}, "ar", "0", "", [](auto& T, auto&) { EXPECT_EQ(O(T).AudioSampleRate, 44100); }},
      {{}, "ar", "22050", "", [](auto& T, auto&) { EXPECT_EQ(O(T).AudioSampleRate, 22050); }},
      {{}, "ac", "-1", "", [](auto& T, auto&) { EXPECT_EQ(O(T).AudioChannels, 2); }},
      {{}, "ac", "two", "'two' is not a valid integer value", {}},
      {{}, "vol", "512", "", [](auto& T, auto&) { EXPECT_EQ(O(T).AudioVolume, 512); }},
      {{}, "aq", "3.5", "", [](auto& T, auto&) { EXPECT_FLOAT_EQ(O(T).AudioQScale, 3.5f); }},
      // Booleans: True unless "0"; "copyts" and "xerror" whatever the value.
      {{{"sameq", "1"}}, "sameq", "0", "", [](auto& T, auto&) { EXPECT_FALSE(O(T).SameQuality); }},
      {{}, "sameq", "yes", "", [](auto& T, auto&) { EXPECT_TRUE(O(T).SameQuality); }},
      {{}, "copyts", "0", "", [](auto& T, auto&) { EXPECT_TRUE(O(T).CopyTs); }},
      {{}, "xerror", "0", "", [](auto& T, auto&) { EXPECT_TRUE(O(T).ExitOnError); }},
      {{}, "an", "", "", [](auto& T, auto&) { EXPECT_TRUE(O(T).AudioDisable); }},
      // Task-wide and file options.
      {{},
       "f",
       "pgmyuv",
       "",
       [](auto& T, auto& L) {
         // pgmyuv is replaced by image2 with a compatibility flag and one info line.
         EXPECT_EQ(O(T).FileFormat, "image2");
         EXPECT_TRUE(O(T).PgmyuvCompat);
         EXPECT_EQ(L.Count("pgmyuv format is deprecated, use image2", llInfo), 1);
       }},
      {{},
       "map",
       "0x1.010",
       "",
       [](auto& T, auto&) {
         // Numbers are read with C-style bases: file 0x1 is 1 and stream 010 is octal 8; with no
         // sync part, the sync pair copies the stream pair.
         ASSERT_EQ(O(T).StreamMaps.size(), 1u);
         const TStreamMap& m = O(T).StreamMaps[0];
         EXPECT_EQ(m.FileIndex, 1);
         EXPECT_EQ(m.StreamIndex, 8);
         EXPECT_EQ(m.SyncFileIndex, 1);
         EXPECT_EQ(m.SyncStreamIndex, 8);
       }},
      {{{"map", "0.0"}},
       "map",
       "0:1-1#0",
       "",
       [](auto& T, auto&) {
         // Each separator is one skipped character of any kind: here ':', '-' and '#' split file
         // 0, stream 1 and sync 1.0, and the map is appended after the earlier 0.0.
         ASSERT_EQ(O(T).StreamMaps.size(), 2u);
         const TStreamMap& m = O(T).StreamMaps[1];
         EXPECT_EQ(m.FileIndex, 0);
         EXPECT_EQ(m.StreamIndex, 1);
         EXPECT_EQ(m.SyncFileIndex, 1);
         EXPECT_EQ(m.SyncStreamIndex, 0);
       }},
      {{},
       "map_meta_data",
       "1:0",
       "",
       [](auto& T, auto&) {
         // The output file number comes first, then the input.
         ASSERT_EQ(O(T).MetaDataMaps.size(), 1u);
         EXPECT_EQ(O(T).MetaDataMaps[0].OutputFile, 1);
         EXPECT_EQ(O(T).MetaDataMaps[0].InputFile, 0);
       }},
      {{},
       "t",
       "1:30",
       "",
       [](auto& T, auto&) {
         // 1:30 is read as minutes and seconds, 90 s in microseconds, and also sets the total
         // duration; in the next row a bad value keeps the earlier 5 s.
         EXPECT_EQ(O(T).RecordingTime, 90000000);
         EXPECT_EQ(T.TotalDuration(), 90000000);
       }},
      {{{"t", "5"}},
       "t",
       "abc",
       "Invalid duration specification for t: abc",
       [](auto& T, auto&) { EXPECT_EQ(T.TotalDuration(), 5000000); }},
      {{}, "ss", "2.5", "", [](auto& T, auto&) { EXPECT_EQ(O(T).StartTime, 2500000); }},
      {{}, "itsoffset", "-1", "", [](auto& T, auto&) { EXPECT_EQ(O(T).InputTsOffset, -1000000); }},
      {{},
       "timestamp",
       "2010-01-02T03:04:05.6Z",
       "",
       [](auto& T, auto&) { EXPECT_EQ(O(T).RecordingTimestamp, 1262401446); }},
      {{}, "timestamp", "garbage", "Invalid date specification for timestamp: garbage", {}},
      {{}, "itsscale", "20:1.5", "stream index over MAX_STREAMS(20)", {}},
      {{},
       "itsscale",
       "1:2.5",
       "",
       [](auto& T, auto&) { EXPECT_DOUBLE_EQ(O(T).InputTsScale[0][1], 2.5); }},
      {{}, "metadata", "novalue", "Missing =", {}},
      {{},
       "metadata",
       "title=a=b",
       "",
       [](auto& T, auto&) {
         // Only the first '=' splits, so the value keeps "a=b"; text without '=' is refused as
         // "Missing =".
         ASSERT_EQ(O(T).Metadata.size(), 1u);
         EXPECT_EQ(O(T).Metadata[0].first, "title");
         EXPECT_EQ(O(T).Metadata[0].second, "a=b");
       }},
      {{},
       "fs",
       "1000000000000",
       "",
       [](auto& T, auto&) { EXPECT_EQ(O(T).LimitFileSize, 1000000000000LL); }},
      {{}, "vframes", "10", "", [](auto& T, auto&) { EXPECT_EQ(O(T).FrameLimits[skVideo], 10); }},
      {{}, "v", "-1", "", [](auto& T, auto&) { EXPECT_EQ(O(T).Verbose, -1); }},
      {{}, "vsync", "2", "", [](auto& T, auto&) { EXPECT_EQ(O(T).VideoSyncMethod, 2); }},
      {{},
       "muxdelay",
       "0.25",
       "",
       [](auto& T, auto&) { EXPECT_FLOAT_EQ(O(T).MuxMaxDelay, 0.25f); }},
      {{},
       "vbsf",
       "h264_mp4toannexb",
       "",
       [](auto& T, auto&) {
         // The filter name is recorded. In the sbsf row the text after '=' becomes Args, an empty
         // name before '=' adds nothing, and the unknown-filter message shows the name without its
         // trailing blank.
         ASSERT_EQ(O(T).BitstreamFilters[skVideo].size(), 1u);
         EXPECT_EQ(O(T).BitstreamFilters[skVideo][0].Name, "h264_mp4toannexb");
       }},
      {{},
       "sbsf",
       "null=some args",
       "",
       [](auto& T, auto&) {
         ASSERT_EQ(O(T).BitstreamFilters[skSubtitle].size(), 1u);
         EXPECT_EQ(O(T).BitstreamFilters[skSubtitle][0].Name, "null");
         EXPECT_EQ(O(T).BitstreamFilters[skSubtitle][0].Args, "some args");
       }},
      {{},
       "absf",
       "=ignored",
       "",
       [](auto& T, auto&) { EXPECT_TRUE(O(T).BitstreamFilters[skAudio].empty()); }},
      {{}, "absf", "no_such_filter ", "Unknown bitstream filter no_such_filter", {}},
      // Targets.
      {{},
       "target",
       "pal-dvd",
       "",
       [](auto& T, auto& L) {
         // pal-dvd sets the whole profile: size, 25 fps, 48000 Hz ac3, mpeg2video in dvd format,
         // with bitrates in the generic codec options; with no aspect given it assumes 16:9 and
         // logs it.
         EXPECT_EQ(O(T).FrameWidth, 720);
         EXPECT_EQ(O(T).FrameHeight, 576);
         EXPECT_EQ(O(T).FrameRate.num, 25);
         EXPECT_EQ(O(T).FrameRate.den, 1);
         EXPECT_EQ(O(T).AudioSampleRate, 48000);
         EXPECT_EQ(O(T).AudioCodecName, "ac3");
         EXPECT_EQ(O(T).VideoCodecName, "mpeg2video");
         EXPECT_EQ(O(T).FileFormat, "dvd");
         EXPECT_FLOAT_EQ(O(T).FrameAspectRatio, 16.0f / 9);
         EXPECT_EQ(L.Count("Assuming 16:9 for aspect ratio", llInfo), 1);
         EXPECT_EQ(T.GenericOptions().CodecValue(AVMEDIA_TYPE_VIDEO, "b"), "6000000");
         EXPECT_EQ(T.GenericOptions().CodecValue(AVMEDIA_TYPE_AUDIO, "ab"), "448000");
       }},
      {{{"aspect", "4:3"}, {"ac", "1"}},
       "target",
       "ntsc-dvd",
       "",
       [](auto& T, auto& L) {
         // Options set before the target: the 4:3 aspect survives with no 16:9 message, but ac 1
         // is replaced by the target's 2 channels.
         EXPECT_EQ(O(T).FrameHeight, 480);
         EXPECT_EQ(O(T).FrameRate.num, 30000);
         EXPECT_FLOAT_EQ(O(T).FrameAspectRatio, 4.0f / 3);
         EXPECT_EQ(O(T).AudioChannels, 2);
         EXPECT_EQ(L.Count("Assuming 16:9"), 0);
       }},
      {{}, "target", "vcd", "frame_rate is invalid.", {}},
      {{{"r", "25"}},
       "target",
       "vcd",
       "",
       [](auto& T, auto& L) {
         // vcd fails without a rate (previous row); with r=25 the engine picks PAL, logged at
         // verbose level, assumes 4:3 and sets a 0.44 preload.
         EXPECT_EQ(O(T).FrameHeight, 288);
         EXPECT_EQ(O(T).VideoCodecName, "mpeg1video");
         EXPECT_FLOAT_EQ(O(T).MuxPreload, 0.44f);
         EXPECT_EQ(L.Count("Assuming PAL for target.", llVerbose), 1);
         EXPECT_EQ(L.Count("Assuming 4:3 for aspect ratio", llInfo), 1);
       }},
      {{{"r", "10"}},
       "target",
       "svcd",
       "",
       [](auto& T, auto& L) {
         // An undecided rate takes the default norm of the option, NTSC.
         EXPECT_EQ(O(T).FrameHeight, 480);
         // The svcd target also adds scan_offset to the generic video codec options.
         EXPECT_EQ(L.Count("Assuming NTSC for target.", llVerbose), 1);
         EXPECT_EQ(T.GenericOptions().CodecValue(AVMEDIA_TYPE_VIDEO, "scan_offset"), "1");
       }},
      {{},
       "target",
       "film-dv",
       "",
       [](auto& T, auto&) {
         // film-dv gives yuv411p and a rate with numerator 24000; dv50 in the next row gives
         // yuv422p at r=25.
         EXPECT_EQ(O(T).FramePixFmt, AV_PIX_FMT_YUV411P);
         EXPECT_EQ(O(T).FrameRate.num, 24000);
       }},
      {{{"r", "25"}},
       "target",
       "dv50",
       "",
       [](auto& T, auto&) { EXPECT_EQ(O(T).FramePixFmt, AV_PIX_FMT_YUV422P); }},
      {{}, "target", "pal-xyz", "Unknown target type", {}},
      // Presets.
      {{}, "vpre", "medium", "Preset \"medium\" not found", {}},
      {{{"vcodec", "libx264"}},
       "vpre",
       "medium",
       "",
       [](auto& T, auto&) {
         // A preset is looked up for the chosen codec: with no codec, medium is not found; with
         // libx264 its lines reach the generic video options, here me_method=hex.
         EXPECT_EQ(T.GenericOptions().CodecValue(AVMEDIA_TYPE_VIDEO, "me_method"), "hex");
       }},
      // Names outside the vocabulary.
      {{},
       "crf",
       "23",
       "",
       [](auto& T, auto&) {
         // Names outside the engine's own table are passed on to the generic codec options.
         EXPECT_EQ(T.GenericOptions().CodecValue(AVMEDIA_TYPE_VIDEO, "crf"), "23");
       }},
      {{},
       "g",
       "abc",
       "",
       [](auto& T, auto& L) {
         // A bad value for such a name is logged as an error instead of thrown, and no name is
         // recorded as accepted.
         EXPECT_EQ(L.Count("Invalid value \"abc\" for option \"g\"", llError), 1);
         EXPECT_TRUE(T.GenericOptions().AcceptedNames().empty());
       }},
      {{},
       "no_such_option_anywhere",
       "1",
       "",
       [](auto& T, auto& L) {
         // An unknown name is dropped without any log line that mentions it.
         EXPECT_TRUE(T.GenericOptions().AcceptedNames().empty());
         EXPECT_EQ(L.Count("no_such_option_anywhere"), 0);
       }},
  };
  // Each pad option is refused, pointing to the pad filter.
  for (const char* pad : {"padtop", "padbottom", "padleft", "padright", "padcolor"})
    cases.push_back({{}, pad, "10", "Please use vfilters=pad", {}});
  // These options do nothing except log one info line that names them.
  for (const char* name : {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters",
                           "i", "y", "benchmark"})
    cases.push_back({{}, name, "", "", [name](auto& T, auto& L) {
                       EXPECT_EQ(L.Count(std::string("Do nothing: option - ") + name, llInfo), 1);
                     }});
  return cases;
}

// Error is compared even when empty, so an unexpected exception fails the row; Check runs either
// way, which lets threads -1 confirm that 3 was kept.
TEST_F(OptionsTest, EveryOptionGivesItsEffectOrItsMessage) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name + " = " + c.Value);
    TFFmpeg task;
    task.Reset();
    for (const auto& [name, value] : c.Before) task.SetOption(name, value);
    // The capture starts after the Before options, so their messages are not counted.
    test::TLogCapture log;
    std::string error;
    try {
      task.SetOption(c.Name, c.Value);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.Error);
    if (c.Check) c.Check(task, log);
  }
}

// A dropped or changed value must log one warning naming the value used; the second table checks
// that values taken as given log no warning.
TEST_F(OptionsTest, DroppedOrBentValuesAreWarnedWithTheValueUsed) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"ar", "-1", "Warning: ar=-1 is ignored (not a positive number); ar stays 44100"},
      {"ac", "0", "Warning: ac=0 is ignored (not a positive number); ac stays 2"},
      {"ab", "-5",
       "Warning: ab=-5 is ignored (the library refused it); ab stays at its earlier or default "
       "value"},
      {"vb", "abc",
       "Warning: vb=abc is ignored (the library refused it); vb stays at its earlier or default "
       "value"},
      {"croptop", "-5", "Warning: croptop=-5 is ignored (a negative band); croptop stays 0"},
      {"vn", "abc", "Warning: vn=abc is taken as vn=1 (only 0 turns it off)"},
      {"an", "false", "Warning: an=false is taken as an=1 (only 0 turns it off)"},
  };
  for (const auto& [name, value, warning] : cases) {
    SCOPED_TRACE(std::string(name) + "=" + value);
    TFFmpeg task;
    task.Reset();
    test::TLogCapture log;
    task.SetOption(name, value);
    EXPECT_EQ(log.Count(warning, llWarning), 1);
  }
  // Values taken as given say nothing.
  const std::pair<const char*, const char*> quiet[] = {
      {"ar", "8000"}, {"ac", "1"}, {"ab", "64000"}, {"croptop", "0"}, {"vn", "0"}, {"vn", "1"}};
  for (const auto& [name, value] : quiet) {
    TFFmpeg task;
    task.Reset();
    test::TLogCapture log;
    task.SetOption(name, value);
    EXPECT_EQ(log.Count("Warning: "), 0) << name << "=" << value;
  }
}

// Range refusals throw FFmpegException; text that is not a number, even with a trailing blank,
// throws EConvertError, as does an unknown loglevel name.
TEST_F(OptionsTest, RefusalsAreEngineExceptionsAndMalformedNumbersConversionErrors) {
  TFFmpeg task;
  task.Reset();
  EXPECT_THROW(task.SetOption("threads", "-2"), FFmpegException);
  EXPECT_THROW(task.SetOption("vframes", "ten"), EConvertError);
  EXPECT_THROW(task.SetOption("vframes", "10 "), EConvertError);
  EXPECT_THROW(task.SetOption("loglevel", "loud"), EConvertError);
}

// ar is set before Reset to show that Reset restores the defaults; FrameRate.den 0 leaves the rate
// unset, which is why vcd without r fails.
TEST_F(OptionsTest, DefaultsAfterReset) {
  TFFmpeg task;
  task.SetOption("ar", "8000");
  task.Reset();
  const TOptionState& o = task.Options();
  EXPECT_EQ(o.FrameLimits[skVideo], INT_MAX);
  EXPECT_EQ(o.FrameRate.den, 0);
  EXPECT_EQ(o.AudioSampleRate, 44100);
  EXPECT_EQ(o.AudioChannels, 2);
  EXPECT_EQ(o.AudioVolume, 256);
  EXPECT_FLOAT_EQ(o.AudioQScale, -99999.0f);
  EXPECT_FLOAT_EQ(o.MuxPreload, 0.5f);
  EXPECT_FLOAT_EQ(o.MuxMaxDelay, 0.7f);
  EXPECT_EQ(o.RecordingTime, INT64_MAX);
  EXPECT_EQ(o.TopFieldFirst, -1);
  EXPECT_EQ(o.IntraDcPrecision, 8);
  EXPECT_EQ(o.LoopOutput, -1);
  EXPECT_EQ(o.VideoSyncMethod, -1);
  EXPECT_FLOAT_EQ(o.AudioDriftThreshold, 0.1f);
  EXPECT_FLOAT_EQ(o.DtsDeltaThreshold, 10.0f);
  EXPECT_EQ(o.Verbose, 1);
  EXPECT_EQ(o.ThreadCount, 0);
  EXPECT_EQ(task.GenericOptions().ScalerFlags(), SWS_BICUBIC);
  EXPECT_EQ(task.TotalDuration(), -1);
  EXPECT_EQ(task.ProgressInterval, 500000);
  EXPECT_EQ(task.PreviewInterval(), 100000);
  EXPECT_EQ(task.OutputLimit(), 20);
}

// The logger level is global, so TLogCapture is created first to restore it; loglevel takes a
// level name, and debug raises the level to llDebug.
TEST_F(OptionsTest, LogLevelAndDebugOptionsSetTheLoggerLevel) {
  test::TLogCapture log;  // restores the level afterwards
  TFFmpeg task;
  task.Reset();
  task.SetOption("loglevel", "warning");
  EXPECT_EQ(FFLogger().LogLevel(), llWarning);
  task.SetOption("debug", "1");
  EXPECT_EQ(FFLogger().LogLevel(), llDebug);
}

// MaxStreamMaps stream maps and MaxMetaDataMaps metadata maps are accepted, and one more of either
// throws FFmpegException.
TEST_F(OptionsTest, TooManyMapsAreRefused) {
  TFFmpeg task;
  task.Reset();
  for (int i = 0; i < MaxStreamMaps; ++i) task.SetOption("map", "0.0");
  EXPECT_THROW(task.SetOption("map", "0.0"), FFmpegException);
  for (int i = 0; i < MaxMetaDataMaps; ++i) task.SetOption("map_meta_data", "0:0");
  EXPECT_THROW(task.SetOption("map_meta_data", "0:0"), FFmpegException);
}

}  // namespace
}  // namespace tovi
