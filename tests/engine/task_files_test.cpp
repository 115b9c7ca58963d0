/*
 * Tests of adding inputs and outputs to a task without running it. Failures leave a message in
 * LastErrMsg or throw FFmpegException, durations and metadata are gathered as files are added,
 * join mode gives all inputs one shared muxer, and outputs stop at 20. Each test starts from a
 * reset task and a temporary folder, and checks only what the add calls and Cleanup leave behind.
 */
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "tests/engine/engine_test_util.h"

namespace tovi {
namespace {

struct TaskFilesTest : ::testing::Test {
  test::TTempDir Dir;
  TFFmpeg Task;
  void SetUp() override {
    test::LoadEngineLibraries();
    Task.Reset();
  }
};

TEST_F(TaskFilesTest, InputFailuresLeaveAMessage) {
  EXPECT_FALSE(Task.AddInputFile(Dir.File("missing.mp4")));
  // The message is the path followed by the system's error text.
  EXPECT_EQ(Task.LastErrMsg(), Dir.File("missing.mp4") + ": No such file or directory");
  Task.SetOption("vcodec", "mpeg4");
  EXPECT_FALSE(Task.AddInputFile(test::Fixture("garbage.mp4")));
  // A failed add clears the vcodec option just as a successful one would, and adds no input to the
  // count.
  EXPECT_EQ(Task.Options().VideoCodecName, "");  // consumed whatever the outcome
  EXPECT_EQ(Task.InputFileCount(), 0);
  Task.SetOption("f", "no_such_demuxer");
  // An unknown demuxer name throws instead of returning false; ADD_FAILURE fails the test if the
  // call comes back without an exception.
  try {
    Task.AddInputFile(test::Fixture("audio.wav"));
    ADD_FAILURE();
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "Unknown input format: \"no_such_demuxer\"");
  }
}

TEST_F(TaskFilesTest, TheLongestInputGivesTheTotalDuration) {
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("join20s.mp4")));
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("join10s.mp4")));
  // TotalDuration is in microseconds and comes from the longest input, 20 s, not the 30 s sum.
  EXPECT_NEAR(double(Task.TotalDuration()), 20e6, 0.2e6);
}

TEST_F(TaskFilesTest, OutputFailuresLeaveAMessage) {
  EXPECT_EQ(Task.AddOutputFile(Dir.File("out.unknownext"), false), -1);
  EXPECT_EQ(Task.LastErrMsg(),
            "Unable to find a suitable output format for '" + Dir.File("out.unknownext") + "'");
  Task.SetOption("f", "no_such_muxer");
  EXPECT_EQ(Task.AddOutputFile(Dir.File("out.mp4"), false), -1);
  EXPECT_EQ(Task.LastErrMsg(),
            "Requested output format 'no_such_muxer' is not a suitable output format");
  // Like the input side, a failed add still consumes the f option.
  EXPECT_EQ(Task.Options().FileFormat, "");
  EXPECT_EQ(Task.AddOutputFile(Dir.File("no/such/folder/out.mp4"), false), -1);
  EXPECT_EQ(Task.LastErrMsg(), Dir.File("no/such/folder/out.mp4") + ": No such file or directory");
  EXPECT_EQ(Task.OutputFileCount(), 0);
}

TEST_F(TaskFilesTest, MetadataPairsGoToTheNextOutputFirstKeyWinning) {
  Task.SetOption("metadata", "title=First");
  Task.SetOption("metadata", "title=Second");
  Task.SetOption("metadata", "album=A");
  ASSERT_EQ(Task.AddOutputFile(Dir.File("a.mkv"), false), 1);
  const AVDictionary* meta = Task.OutputContext(0)->metadata;
  // The first pair for a key is kept, so the later title=Second is dropped.
  EXPECT_STREQ(ff.av_dict_get(meta, "title", nullptr, 0)->value, "First");
  EXPECT_STREQ(ff.av_dict_get(meta, "album", nullptr, 0)->value, "A");
  EXPECT_TRUE(Task.Options().Metadata.empty());
  // The pairs were consumed by the first output, so the second gets no title.
  ASSERT_EQ(Task.AddOutputFile(Dir.File("b.mkv"), false), 2);
  EXPECT_EQ(ff.av_dict_get(Task.OutputContext(1)->metadata, "title", nullptr, 0), nullptr);
}

TEST_F(TaskFilesTest, JoinSharesOneMuxerAndSumsTheInputs) {
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("join10s.mp4")));
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("join20s.mp4")));
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("audio.wav")));
  // With join, one call covers every input and returns 3, and all three entries share one context;
  // the total becomes the sum, 10 + 20 + 3 = 33 s.
  ASSERT_EQ(Task.AddOutputFile(Dir.File("joined.mp4"), true), 3);
  EXPECT_TRUE(Task.Join());
  EXPECT_EQ(Task.OutputContext(0), Task.OutputContext(2));
  EXPECT_NEAR(double(Task.TotalDuration()), 33e6, 0.3e6);
  EXPECT_EQ(Task.AddOutputFile(Dir.File("second.mp4"), false), -1);
  EXPECT_EQ(Task.LastErrMsg(), "Cannot join more than one output file.");
  Task.Cleanup();  // the shared muxer is closed once and the empty file removed
  EXPECT_EQ(Task.OutputFileCount(), 0);
  EXPECT_FALSE(test::FileExists(Dir.File("joined.mp4")));
}

TEST_F(TaskFilesTest, TheTwentyFirstOutputIsRefused) {
  for (int i = 1; i <= 20; ++i)
    ASSERT_EQ(Task.AddOutputFile(Dir.File(std::to_string(i) + ".mkv"), false), i);
  // The 21st call returns -1 and leaves a message that names the limit.
  EXPECT_EQ(Task.AddOutputFile(Dir.File("21.mkv"), false), -1);
  EXPECT_EQ(Task.LastErrMsg(), "max output files 20 reached");
}

}  // namespace
}  // namespace tovi
