// What the task learns from its inputs, which streams its outputs get and where they come
// from, and how timestamps are kept in step.
#include "engine/ffmpeg.h"
#include "engine/option_records.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/run_test_util.h"

namespace tovi {
namespace {

// Each test gets its own temporary folder and a task reset after the engine libraries are loaded.
// Files are added straight through the task rather than through Prepare, so the task can be
// inspected between steps.
struct StreamSetupTest : ::testing::Test {
  test::TTempDir Dir;
  TFFmpeg Task;
  void SetUp() override {
    test::LoadEngineLibraries();
    Task.Reset();
  }
  // Runs in the calling thread. HasError is checked before Finished so that a failing run shows
  // its message.
  void RunClean() {
    const test::TRunResult r = test::Run(Task);
    ASSERT_FALSE(r.HasError) << r.ErrorMessage;
    ASSERT_TRUE(r.Finished);
  }
};

TEST_F(StreamSetupTest, InputsSetSizeAspectRateAndTimestampOffset) {
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("mp4_h264_aac.mp4")));
  EXPECT_EQ(Task.Options().FrameWidth, 320);
  EXPECT_EQ(Task.Options().FrameHeight, 240);
  // 320 by 240 reduces to 4/3 when nothing else sets the aspect.
  EXPECT_FLOAT_EQ(Task.Options().FrameAspectRatio, 4.0f / 3);
  EXPECT_EQ(Task.Options().FrameRate.num, 25);
  EXPECT_EQ(Task.Options().AudioSampleRate, 44100);
  // An audio-only input leaves the picture settings alone.
  Task.SetOption("itsoffset", "2");
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("mkv_h264_vorbis.mkv")));
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("audio.mp3")));
  // After the video file and the audio-only file, the values are still those set by the first
  // input.
  EXPECT_EQ(Task.Options().FrameWidth, 320);
  EXPECT_EQ(Task.Options().FrameRate.num, 25);
  EXPECT_EQ(Task.Options().AudioSampleRate, 44100);
  // itsoffset applies only to the input added next, index 1, and is kept in microseconds: 2 s
  // gives 2000000.
  EXPECT_EQ(Task.InputTsOffset(1), 2000000);
  // A container aspect wins over the picture's.
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("wide_aspect.mkv")));
  EXPECT_FLOAT_EQ(Task.Options().FrameAspectRatio, 16.0f / 9);
}

TEST_F(StreamSetupTest, OutputsTakeOnlyTheTypesTheInputsHave) {
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("audio.wav")));
  // AddOutputFile returns the number of outputs, here 1.
  ASSERT_EQ(Task.AddOutputFile(Dir.File("audio.mp4"), false), 1);
  ASSERT_EQ(Task.OutputContext(0)->nb_streams, 1u);
  EXPECT_EQ(Task.OutputContext(0)->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
  // Cleanup before anything is written removes the file the output opened.
  Task.Cleanup();
  EXPECT_FALSE(test::FileExists(Dir.File("audio.mp4")));  // opened, never written
}

TEST_F(StreamSetupTest, AutomaticMappingTakesTheRichestFreeStreamAndExtraStreamsTheNext) {
  test::TLogCapture log;
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("two_audio.mkv")));
  // A record whose extra audio stream copies too: the second audio output gets the other one.
  TOutputOptions record;
  InitOutputOptions(record);
  record.VideoCodec = "copy";
  record.AudioCodec = "copy";
  record.ExtOptions = "newaudio=1";
  // The option list that ApplyOutputRecord returns is passed to ApplyOutputStreams after the
  // output exists, which is the order this test uses.
  TOptionList list = Task.ApplyOutputRecord(record);
  const std::string out = Dir.File("two.mkv");
  ASSERT_EQ(Task.AddOutputFile(out, false), 1) << Task.LastErrMsg();
  Task.ApplyOutputStreams(record, list);
  // Video, the automatically chosen audio, and the extra audio stream that newaudio asked for.
  ASSERT_EQ(Task.OutputContext(0)->nb_streams, 3u);
  RunClean();
  // The automatic pick takes stream 1 at 44100 and the extra stream takes the next free one,
  // stream 2 at 22050; the mapping log below confirms both.
  EXPECT_EQ(test::ProbeLines(out, "stream=sample_rate", "a"),
            (std::vector<std::string>{"44100", "22050"}));
  EXPECT_EQ(log.Count("Stream mapping:", llVerbose), 1);
  EXPECT_EQ(log.Count("  Stream #0.1 -> #0.1 (audio)", llVerbose), 1);
  EXPECT_EQ(log.Count("  Stream #0.2 -> #0.2 (audio)", llVerbose), 1);
}

TEST_F(StreamSetupTest, AMapChoosesTheStreamAndItsSync) {
  test::TLogCapture log;
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("two_audio.mkv")));
  // The first map takes the video. The second takes input stream 0.2 and syncs it to 0.0, so it
  // becomes output stream 1.
  for (const char* map : {"0.0", "0.2:0.0"}) Task.SetOption("map", map);
  Task.SetOption("vcodec", "copy");
  Task.SetOption("acodec", "copy");
  const std::string out = Dir.File("mapped.mkv");
  ASSERT_EQ(Task.AddOutputFile(out, false), 1);
  RunClean();
  EXPECT_EQ(test::FFProbeValue(out, "stream=sample_rate", "a"), "22050");
  EXPECT_EQ(log.Count("  Stream #0.2 -> #0.1 (audio) [sync #0.0 (video)]", llVerbose), 1);
}

TEST_F(StreamSetupTest, AnEncoderGetsTheNearestRateItLists) {
  // MP2 lists 44100, 48000, 32000, ...: half-way between the first two takes the first.
  for (const auto& [rate, expected, warned] :
       {std::tuple{"46050", "44100", true}, std::tuple{"48000", "48000", false}}) {
    SCOPED_TRACE(rate);
    test::TLogCapture log;
    const std::string out = Dir.File(std::string(rate) + ".mp2");
    // Prepare resets the task on each pass, so the second rate starts from a clean task.
    test::Prepare(Task, {{{test::Fixture("audio.wav"), {}}}, out, {{"ar", rate}}});
    ASSERT_FALSE(HasFatalFailure());
    RunClean();
    EXPECT_EQ(test::FFProbeValue(out, "stream=sample_rate"), expected);
    EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), 3.0, 0.1);
    // 46050 lies 1950 from both 44100 and 48000, so the tie goes to 44100 with a warning; 48000 is
    // listed and is kept without one.
    EXPECT_EQ(
        log.Count("Requested sampling rate unsupported using closest supported (44100)", llWarning),
        warned ? 1 : 0);
  }
}

TEST_F(StreamSetupTest, AnEncoderGetsThePixelFormatAskedForWhenItListsIt) {
  // The source is yuv420p; png lists only RGB formats, ffv1 lists yuv444p.
  for (const auto& [codec, format, expected] :
       {std::tuple{"png", "", "rgb24"}, std::tuple{"ffv1", "yuv444p", "yuv444p"}}) {
    SCOPED_TRACE(codec);
    const std::string out = Dir.File(std::string(codec) + ".mkv");
    test::TOptionPairs options{{"vcodec", codec}, {"an", "1"}, {"vframes", "2"}};
    // An empty format adds no pix_fmt option, so png must turn the yuv420p source into one of its
    // own formats; vframes 2 keeps the encode short.
    if (*format) options.push_back({"pix_fmt", format});
    test::Prepare(Task, {{{test::Fixture("video_only.mp4"), {}}}, out, options});
    ASSERT_FALSE(HasFatalFailure());
    RunClean();
    EXPECT_EQ(test::FFProbeValue(out, "stream=pix_fmt"), expected);
  }
}

TEST_F(StreamSetupTest, SubtitlesWithoutACodecNameTakeTheMuxersOwn) {
  const std::string out = Dir.File("subs.mkv");
  // CopyAll sets no scodec, so the subtitles end up as ass; the copy test that gives scodec copy
  // keeps subrip.
  test::Prepare(Task, {{{test::Fixture("subtitles.mkv"), {}}}, out, test::CopyAll()});
  ASSERT_FALSE(HasFatalFailure());
  RunClean();
  EXPECT_EQ(test::ProbeLines(out, "stream=codec_name"),
            (std::vector<std::string>{"h264", "vorbis", "ass"}));
  // At the source's times.
  EXPECT_EQ(test::ProbeLines(out, "packet=pts_time", "s"),
            test::ProbeLines(test::Fixture("subtitles.mkv"), "packet=pts_time", "s"));
}

TEST_F(StreamSetupTest, TimestampsThatJumpBackAreJoinedUp) {
  test::TLogCapture log;
  const std::string out = Dir.File("discont.mkv");
  test::Prepare(Task, {{{test::Fixture("ts_twice.ts"), {}}}, out, test::CopyAll()});
  ASSERT_FALSE(HasFatalFailure());
  RunClean();
  // The source plays its timestamps twice, so the joined-up result lasts about 4 s, and no
  // non-monotonous DTS warning is logged.
  EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), 4.0, 0.15);
  EXPECT_EQ(log.Count("Non-monotonous DTS"), 0);
  EXPECT_EQ(test::DecodeErrors(out), "");
}

}  // namespace
}  // namespace tovi
