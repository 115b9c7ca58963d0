// Whole runs, most of them copying streams: between containers, with trims and limits, several
// inputs and join mode. Outputs are checked with ffprobe and decoded with ffmpeg.
#include <cmath>

#include "engine/ffmpeg.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/run_test_util.h"

namespace tovi {
namespace {

using test::TRunSpec;

struct StreamCopyTest : ::testing::Test {
  test::TTempDir Dir;
  TFFmpeg Task;
  void SetUp() override { test::LoadEngineLibraries(); }

  // Runs ASpec and expects a clean end.
  void RunClean(const TRunSpec& ASpec) {
    test::Prepare(Task, ASpec);
    ASSERT_FALSE(HasFatalFailure());
    const test::TRunResult r = test::Run(Task);
    ASSERT_FALSE(r.HasError) << r.ErrorMessage;
    ASSERT_TRUE(r.Finished);
  }
  int VideoFrames(const std::string& AFile) {
    return std::stoi(test::FFProbeValue(AFile, "stream=nb_read_frames", "v:0 -count_frames"));
  }
};

struct TContainerCase {
  const char* Input;
  const char* Output;
  std::vector<std::string> Codecs;  // as ffprobe names them in the output
};

class ContainerCopyTest : public StreamCopyTest,
                          public ::testing::WithParamInterface<TContainerCase> {};

TEST_P(ContainerCopyTest, KeepsStreamsCodecsAndDuration) {
  const std::string in = test::Fixture(GetParam().Input);
  const std::string out = Dir.File(GetParam().Output);
  RunClean({{{in, {}}}, out, test::CopyAll()});
  EXPECT_EQ(test::FFProbeValue(out, "format=nb_streams"),
            test::FFProbeValue(in, "format=nb_streams"));
  for (std::size_t i = 0; i < GetParam().Codecs.size(); ++i)
    EXPECT_EQ(test::FFProbeValue(out, "stream=codec_name", std::to_string(i)),
              GetParam().Codecs[i]);
  // Within one frame of the source (an audio frame may end the file a little later).
  EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), test::ProbeDouble(in, "format=duration"),
              1.0 / 25 + 0.03);
  EXPECT_EQ(VideoFrames(out), VideoFrames(in));
  EXPECT_EQ(test::DecodeErrors(out), "");
}

// MP2 audio in MP4 is tagged as MPEG audio, which ffprobe names mp3.
INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerCopyTest,
    ::testing::Values(TContainerCase{"mp4_h264_aac.mp4", "out.mkv", {"h264", "aac"}},
                      TContainerCase{"mkv_h264_aac.mkv", "out.mp4", {"h264", "aac"}},
                      TContainerCase{"avi_mpeg4_mp3.avi", "out.mkv", {"mpeg4", "mp3"}},
                      TContainerCase{"ts_mpeg2_mp2.ts", "out.mp4", {"mpeg2video", "mp3"}}));

TEST_F(StreamCopyTest, StartTimeSeeksPastTheFilesOwnStart) {
  const std::string in = test::Fixture("ts_mpeg2_mp2.ts");
  const double start = test::ProbeDouble(in, "format=start_time");  // about 1.4 s
  const std::string out = Dir.File("seek.mkv");
  test::Prepare(Task, {{{in, {{"ss", "10"}}}}, out, test::CopyAll()});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NEAR(double(Task.InputTsOffset(0)), -(10 + start) * 1e6, 1);
  EXPECT_EQ(Task.Options().StartTime, 0);  // consumed by the input
  ASSERT_FALSE(test::Run(Task).HasError) << Task.ErrorMessage();
  // The source lasts 15 s: what is left after 10 s, starting at 0.
  EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), 5.0, 0.6);
  EXPECT_LT(std::fabs(test::ProbeDouble(out, "stream=start_time", "v:0")), 0.6);
}

TEST_F(StreamCopyTest, StartTimeOfTheOutputSkipsToTheFirstKeyFrameAfterIt) {
  // Given after the input, "ss" reads from the start and drops what lies before it.
  const std::string out = Dir.File("late.mkv");
  test::TOptionPairs options = test::CopyAll();
  options.push_back({"ss", "2"});
  RunClean({{{test::Fixture("player_keys.mp4"), {}}}, out, options});  // a key frame a second
  EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), 3.0, 0.05);
  EXPECT_EQ(VideoFrames(out), 75);
  EXPECT_NEAR(test::ProbeDouble(out, "stream=start_time", "v:0"), 0, 0.05);
  EXPECT_EQ(test::DecodeErrors(out), "");
}

TEST_F(StreamCopyTest, TimestampScaleStretchesAStream) {
  const std::string out = Dir.File("slow.mkv");
  RunClean({{{test::Fixture("mp4_h264_aac.mp4"), {{"itsscale", "0:2"}}}},
            out,
            {{"vcodec", "copy"}, {"an", "1"}}});
  EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), 10.0, 0.1);
  EXPECT_EQ(VideoFrames(out), 125);
}

TEST_F(StreamCopyTest, LimitsEndTheRun) {
  const std::string in = test::Fixture("join20s.mp4");
  {
    SCOPED_TRACE("t");
    const std::string out = Dir.File("t.mkv");
    test::TOptionPairs options = test::CopyAll();
    options.push_back({"t", "5"});
    RunClean({{{in, {}}}, out, options});
    EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), 5.0, 0.05);
    EXPECT_EQ(VideoFrames(out), 125);
  }
  {
    SCOPED_TRACE("vframes");
    const std::string out = Dir.File("vframes.mkv");
    test::TOptionPairs options = test::CopyAll();
    options.push_back({"vframes", "10"});
    RunClean({{{in, {}}}, out, options});
    EXPECT_EQ(VideoFrames(out), 10);
    EXPECT_EQ(test::DecodeErrors(out), "");
  }
  {
    SCOPED_TRACE("fs");
    const std::string out = Dir.File("fs.mkv");
    test::TOptionPairs options = test::CopyAll();
    options.push_back({"fs", "100000"});
    RunClean({{{in, {}}}, out, options});
    // The loop stops at the first packet after the limit; the muxer's buffer and the trailer
    // come on top.
    EXPECT_GT(test::FileSize(out), 100000);
    EXPECT_LT(test::FileSize(out), 100000 + 80000);
    EXPECT_LT(test::ProbeDouble(out, "format=duration"), 15);
  }
}

TEST_F(StreamCopyTest, ShortestEndsWithTheShorterInput) {
  // Video from the 10 s file, audio from the 3 s one.
  const std::string out = Dir.File("shortest.mkv");
  RunClean({{{test::Fixture("join10s.mp4"), {}}, {test::Fixture("audio.mp3"), {}}},
            out,
            {{"vcodec", "copy"},
             {"acodec", "copy"},
             {"shortest", "1"},
             {"map", "0.0"},
             {"map", "1.0"}}});
  EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), 3.0, 0.3);
  EXPECT_EQ(test::ProbeLines(out, "stream=codec_name"), (std::vector<std::string>{"h264", "mp3"}));
}

TEST_F(StreamCopyTest, JoinWritesTheInputsOneAfterAnother) {
  const std::string out = Dir.File("joined.mkv");
  RunClean({{{test::Fixture("join10s.mp4"), {}}, {test::Fixture("join20s.mp4"), {}}},
            out,
            test::CopyAll(),
            true});
  EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), 30.0, 0.1);
  EXPECT_EQ(test::ProbeLines(out, "stream=codec_name"), (std::vector<std::string>{"h264", "aac"}));
  EXPECT_EQ(VideoFrames(out), 750);
  EXPECT_EQ(test::DecodeErrors(out), "");
}

TEST_F(StreamCopyTest, AStopEndsTheRunWithAPlayableFile) {
  const std::string out = Dir.File("stopped.mkv");
  test::Prepare(Task, {{{test::Fixture("join20s.mp4"), {}}}, out, test::CopyAll()});
  ASSERT_FALSE(HasFatalFailure());
  // Stopped from the first progress report, on the worker.
  Task.ProgressInterval = 0;
  Task.OnProgress = [](TCustomFFmpeg* T, int, int, int, float, float, std::int64_t, std::int64_t,
                       std::int64_t) { T->RequestStop(false); };
  const test::TRunResult r = test::Run(Task);
  EXPECT_FALSE(r.HasError) << r.ErrorMessage;
  EXPECT_FALSE(r.Finished);
  const double duration = test::ProbeDouble(out, "format=duration");
  EXPECT_GT(duration, 0);
  EXPECT_LT(duration, 2);
  EXPECT_EQ(test::DecodeErrors(out), "");
}

TEST_F(StreamCopyTest, JoinedInputsShareTheEncoders) {
  const std::string out = Dir.File("joined.avi");
  RunClean({{{test::Fixture("join10s.mp4"), {}}, {test::Fixture("join20s.mp4"), {}}},
            out,
            {{"vcodec", "mpeg4"}, {"acodec", "mp2"}},
            true});
  EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), 30.0, 0.1);
  EXPECT_EQ(VideoFrames(out), 750);
  // The audio runs on without a gap or an overlap where the inputs meet.
  EXPECT_NEAR(test::ProbeDouble(out, "stream=duration", "a:0"), 30.0, 0.1);
  EXPECT_EQ(test::DecodeErrors(out), "");
}

TEST_F(StreamCopyTest, MetadataMapsAndChaptersAreCopied) {
  const std::string in = test::Fixture("subtitles.mkv");
  const std::string out = Dir.File("chapters.mkv");
  test::TOptionPairs options = test::CopyAll();
  options.insert(options.end(), {{"scodec", "copy"}, {"map_meta_data", "0:0"}, {"t", "2"}});
  RunClean({{{in, {}}}, out, options});
  EXPECT_EQ(test::FFProbeValue(out, "format_tags=title"), "Chaptered");
  // The second chapter starts at 1.5 s and is cut at the recording time.
  EXPECT_EQ(test::ProbeLines(out, "chapter=start_time,end_time"),
            (std::vector<std::string>{"0.000000", "1.500000", "1.500000", "2.000000"}));
  EXPECT_EQ(test::ProbeLines(out, "stream=codec_name"),
            (std::vector<std::string>{"h264", "vorbis", "subrip"}));
}

}  // namespace
}  // namespace tovi
