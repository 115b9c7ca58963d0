// The component over real conversions of the fixtures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/engine_component/component_test_util.h"

namespace tovi {
namespace {

using test::Fixture;

// Fixture for the component over real files: each test adds tasks with Add, starts them and checks
// the terminate reports collected in Reports, whose last entry has TaskIndex -1.
struct ComponentConvertTest : ::testing::Test {
  void SetUp() override {
    test::LoadEngineLibraries();
    Reports.Attach(Component);
  }
  // A task from AInput to AOutput (in the temporary folder) with the output's option lines.
  void Add(const std::string& AInput, const std::string& AOutput, const std::string& AOptions = "",
           bool AHook = false) {
    // The new task's index is the current count, so AddTask must return it; a failing ASSERT here
    // returns only from this helper, and the test goes on.
    const int index = Component.TaskCount();
    ASSERT_EQ(Component.AddTask(Fixture(AInput)), index) << Component.LastErrMsg();
    TOutputOptions record;
    InitOutputOptions(record);
    record.ExtOptions = AOptions;
    record.CustomHook = AHook;
    ASSERT_TRUE(Component.SetOutputFile(index, Dir.File(AOutput), &record))
        << Component.LastErrMsg();
  }
  // Reads the duration ffprobe reports for an output; atof turns output that is not a number into
  // 0, which then fails the range checks.
  double Duration(const std::string& AOutput) {
    return std::atof(test::FFProbeValue(Dir.File(AOutput), "format=duration").c_str());
  }
  test::TTempDir Dir;
  TFFmpegComponent Component;
  test::TReports Reports;
};

TEST_F(ComponentConvertTest, WithoutThreadsEveryConversionEndsInsideStartTask) {
  Add("audio.wav", "a.mp3", "acodec=libmp3lame");
  Add("rate20.mp4", "b.mkv", "vcodec=mpeg4\nacodec=pcm_s16le");
  Add("player_short.mp4", "c.mp4");
  // The probe is taken before the run, to check afterwards that the run released the input it had
  // opened.
  TAVProbe& probe = Component.InputProbe(1, 0);
  EXPECT_EQ(probe.VideoStreamCount(), 1);
  Component.StartTask(0);
  const std::vector<TTerminateInfo> reports = Reports.Items();
  // One report per task, in order, then a last one with TaskIndex -1 for the whole run.
  ASSERT_EQ(reports.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reports[i].TaskIndex, i);
    EXPECT_TRUE(reports[i].Finished) << reports[i].ExceptionMsg;
    EXPECT_FALSE(reports[i].Exception) << reports[i].ExceptionMsg;
  }
  EXPECT_EQ(reports[3].TaskIndex, -1);
  EXPECT_NEAR(Duration("a.mp3"), 3.0, 0.2);
  EXPECT_NEAR(Duration("b.mkv"), 4.0, 0.2);
  EXPECT_NEAR(Duration("c.mp4"), 1.0, 0.2);
  EXPECT_EQ(test::FFProbeValue(Dir.File("b.mkv"), "stream=codec_name", "v:0"), "mpeg4");
  // The run closed its input, and the probe let go of it.
  EXPECT_EQ(probe.FormatContext(), nullptr);
  EXPECT_EQ(probe.StreamCount(), -1);
}

// A refused output shows up at once as a false return and LastErrMsg, a failing run only later as
// an exception in its terminate report.
TEST_F(ComponentConvertTest, SetUpAndRunFailuresEachArriveTheirWay) {
  Add("audio.wav", "ok.wav");
  // Found out while setting up: the output is refused.
  ASSERT_EQ(Component.AddTask(Fixture("mp4_h264_aac.mp4")), 1);
  TOutputOptions record;
  InitOutputOptions(record);
  record.VideoCodec = "nosuchcodec";
  EXPECT_FALSE(Component.SetOutputFile(1, Dir.File("refused.mp4"), &record));
  EXPECT_EQ(Component.LastErrMsg(), "new_video_stream fail: Unknown encoder 'nosuchcodec'");
  // Removing the refused task keeps indexes dense, so the next Add gets index 1 again and
  // reports[1] belongs to bad.mp4.
  Component.RemoveTask(1);
  // Found out by the run: MP4 cannot hold this sound.
  Add("mp4_h264_aac.mp4", "bad.mp4", "acodec=pcm_s16le");
  Add("audio.wav", "ok2.wav");
  Component.StartTask(1);
  // This run ends after StartTask returns, so the reports are awaited rather than read at once.
  ASSERT_TRUE(Reports.WaitClosed());
  const std::vector<TTerminateInfo> reports = Reports.Items();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_TRUE(reports[0].Finished);
  EXPECT_TRUE(reports[1].Exception);
  EXPECT_FALSE(reports[1].Finished);
  EXPECT_EQ(reports[1].ExceptionMsg,
            "Could not write header for output file #0 (incorrect codec parameters ?)");
  EXPECT_TRUE(reports[2].Finished);
}

TEST_F(ComponentConvertTest, StopDuringTheFirstOfThreeConversions) {
  // Read at the input's own pace: the first conversion takes ten seconds unless stopped.
  TInputOptions paced;
  InitInputOptions(paced);
  paced.ExtOptions = "re=1";
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Component.AddTask(Fixture("play10s.mp4"), &paced), i) << Component.LastErrMsg();
    ASSERT_TRUE(Component.SetOutputFile(i, Dir.File("s" + std::to_string(i) + ".mp4")));
  }
  std::atomic<int> progress{0};
  Component.SetProgressInterval(100);
  // Every progress report must come from task 0, since the stop lands while the first conversion
  // still runs.
  Component.SetOnProgress([&](TCustomFFmpegComponent*, PProgressInfo AInfo) {
    EXPECT_EQ(AInfo->TaskIndex, 0);
    ++progress;
  });
  Component.StartTask(1);
  // Two progress reports at the 100 interval show the first conversion is under way before
  // stopping.
  ASSERT_TRUE(WaitWithMessages([&] { return progress >= 2; }, 5, 20000));
  Component.Stop(true);
  ASSERT_TRUE(Reports.WaitClosed());
  const std::vector<TTerminateInfo> reports = Reports.Items();
  // Stopped and never started tasks alike get a report, with neither Finished nor Exception set.
  ASSERT_EQ(reports.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reports[i].TaskIndex, i);
    EXPECT_FALSE(reports[i].Finished) << i;
    EXPECT_FALSE(reports[i].Exception) << reports[i].ExceptionMsg;
  }
  EXPECT_EQ(reports[3].TaskIndex, -1);
  // The stopped conversion left a playable file of what it had done.
  const double done = Duration("s0.mp4");
  EXPECT_GT(done, 0.0);
  // With the paced ten-second input, a stop after two progress reports leaves well under nine
  // seconds of output.
  EXPECT_LT(done, 9.0);
}

TEST_F(ComponentConvertTest, HookAndPreviewOfARealConversion) {
  Add("player_short.mp4", "h.mp4", "", true);
  Component.SetPreviewBitmap(true);
  std::atomic<int> hooks{0}, previews{0}, lastFrame{0};
  std::atomic<bool> hookOnMain{false}, previewOffMain{false}, badIndex{false};
  const std::thread::id mainId = std::this_thread::get_id();
  // Hook calls must come off the main thread, with task 0, a 160-wide bitmap and strictly
  // increasing frame numbers; any breach latches badIndex for good.
  Component.SetOnCustomHook([&](TCustomFFmpegComponent*, PHookInfo AInfo) {
    hookOnMain = hookOnMain || std::this_thread::get_id() == mainId;
    badIndex = badIndex || AInfo->TaskIndex != 0 || !AInfo->Bitmap ||
               AInfo->Bitmap->Width() != 160 || AInfo->FrameNumber <= lastFrame;
    lastFrame = AInfo->FrameNumber;
    AInfo->Bitmap->Fill(255, 255, 255);  // a white picture goes into the frame
    AInfo->Update = true;
    // The tenth call sets StopHook, and hooks staying at 10 shows no call followed it.
    AInfo->StopHook = ++hooks == 10;
  });
  // Preview events, in contrast, must reach the handler on the main thread.
  Component.SetOnPreviewBitmap([&](TCustomFFmpegComponent*, const TPreviewInfo& AInfo) {
    previewOffMain = previewOffMain || std::this_thread::get_id() != mainId;
    badIndex = badIndex || AInfo.TaskIndex != 0 || !AInfo.Bitmap;
    ++previews;
  });
  Component.StartTask(1);
  ASSERT_TRUE(Reports.WaitClosed());
  ASSERT_TRUE(Reports.Items()[0].Finished) << Reports.Items()[0].ExceptionMsg;
  EXPECT_EQ(hooks, 10);  // StopHook ended the calls
  EXPECT_GT(previews, 0);
  EXPECT_FALSE(hookOnMain);
  EXPECT_FALSE(previewOffMain);
  EXPECT_FALSE(badIndex);
  // The first frames came out white, the later ones not.
  const auto luma = [&](int AFrame) {
    // select keeps frame AFrame, its comma escaped for the filter graph, signalstats measures its
    // average luma, and sed takes the printed YAVG value from ffmpeg's output.
    const std::string filter = "select=eq(n\\," + std::to_string(AFrame) +
                               "),signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-";
    return std::atof(test::RunCommand("ffmpeg -v error -i " + test::ShellQuote(Dir.File("h.mp4")) +
                                      " -vf " + test::ShellQuote(filter) +
                                      " -frames:v 1 -f null - | sed -n 's/.*YAVG=//p'")
                         .c_str());
  };
  // Frame 2 lies among the ten frames painted white, frame 20 after them.
  EXPECT_GT(luma(2), 230.0);
  EXPECT_LT(luma(20), 200.0);
}

TEST_F(ComponentConvertTest, StressShortConversionsWithEventsPauseResumeAndStop) {
  // One-second clips read at their own pace: the stop surely comes while some remain.
  constexpr int Count = 8;
  TInputOptions paced;
  InitInputOptions(paced);
  paced.ExtOptions = "re=1";
  for (int i = 0; i < Count; ++i) {
    ASSERT_EQ(Component.AddTask(Fixture("player_short.mp4"), &paced), i);
    ASSERT_TRUE(Component.SetOutputFile(i, Dir.File("x" + std::to_string(i) + ".mp4")));
  }
  Component.SetPreviewBitmap(true);
  Component.SetProgressInterval(100);
  const std::thread::id mainId = std::this_thread::get_id();
  std::atomic<bool> offMain{false};
  std::atomic<int> events{0};
  Component.SetOnProgress([&](TCustomFFmpegComponent*, PProgressInfo) {
    offMain = offMain || std::this_thread::get_id() != mainId;
    ++events;
  });
  Component.SetOnPreviewBitmap([&](TCustomFFmpegComponent*, const TPreviewInfo&) {
    offMain = offMain || std::this_thread::get_id() != mainId;
    ++events;
  });
  Component.StartTask(2);
  // Pause and Resume are hammered while the run goes on, until half the clips are done or the run
  // has already closed.
  while (Component.FinishedCount() < Count / 2 && !Reports.Closed()) {
    WaitWithMessages([] { return false; }, 2, 15);
    Component.Pause();
    WaitWithMessages([] { return false; }, 2, 5);
    Component.Resume();
  }
  Component.Stop(true);
  ASSERT_TRUE(Reports.WaitClosed());
  // A further wait lets events still in the message queue be handled before the counters are
  // checked.
  WaitWithMessages([] { return false; }, 5, 50);
  std::vector<int> seen(Count, 0);
  int finished = 0;
  const std::vector<TTerminateInfo> reports = Reports.Items();
  // Each of the eight tasks must be reported exactly once, in any order, plus the closing report.
  ASSERT_EQ(reports.size(), std::size_t(Count + 1));
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    ASSERT_GE(reports[i].TaskIndex, 0);
    ++seen[std::size_t(reports[i].TaskIndex)];
    finished += reports[i].Finished;
    EXPECT_FALSE(reports[i].Exception) << reports[i].ExceptionMsg;
  }
  EXPECT_EQ(reports.back().TaskIndex, -1);
  EXPECT_EQ(seen, std::vector<int>(Count, 1));
  // The stop came in the middle of the batch.
  EXPECT_GE(finished, Count / 2);
  EXPECT_LT(finished, Count);
  EXPECT_GT(events, 0);
  EXPECT_FALSE(offMain);
}

}  // namespace
}  // namespace tovi
