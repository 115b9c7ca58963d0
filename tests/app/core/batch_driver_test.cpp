// The batch driver through a real engine component, with a stand-in for the windows: the
// tasks it builds, what it reports per job, and the faults that end one job of a batch.
#include "app/core/batch_driver.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "jobs/clock_text.h"
#include "app/core/fit_rect.h"
#include "tests/app/core/batch_rig.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

struct BatchDriverTest : ::testing::Test, test::TBatchRig {
  std::string Copy(const std::string& AFixture, const std::string& AName) {
    const std::string to = env.Temp().File(AName);
    fs::copy_file(Fixture(AFixture), to);
    return to;
  }
  std::string Tip(int ARow) {
    return jobs.data(jobs.index(ARow, TJobList::colProgress), Qt::ToolTipRole)
        .toString()
        .toStdString();
  }
  static bool Decodes(const std::string& AFile) {
    int status = -1;
    const std::string err = test::RunCommand(
        "ffmpeg -v error -i " + test::ShellQuote(AFile) + " -f null - 2>&1", &status);
    return status == 0 && err.empty();
  }
  // Hidden files too: a conversion's partial file is one.
  std::vector<std::string> FilesInOut() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename());
    return names;
  }
  bool AnyFileInOutHasData() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out))
      if (e.is_regular_file(ec) && e.file_size(ec) > 0) return true;
    return false;
  }
  static std::string NameOf(const std::string& APath) { return fs::path(APath).filename(); }
};

TEST_F(BatchDriverTest, CheckedRowsBecomeTasksInRowOrder) {
  AddRow(Fixture("avi_mpeg4_mp3.avi"), true, 5);
  AddRow(Fixture("mkv_h264_vorbis.mkv"), false, 5);
  AddRow(Fixture("flv_only_video.flv"), true, 3);
  ASSERT_TRUE(driver->Start());
  EXPECT_EQ(rows, (std::vector<int>{0, 2}));
  EXPECT_EQ(view.Labels, (std::vector<std::string>{"[1/2]", "[2/2]"}));
  EXPECT_EQ(jobs.Row(0).ProgressText, "100%");
  EXPECT_EQ(jobs.Row(1).ProgressText, "");
  EXPECT_EQ(jobs.Row(2).ProgressText, "100%");
  for (const char* stem : {"avi_mpeg4_mp3", "flv_only_video"}) {
    SCOPED_TRACE(stem);
    ASSERT_TRUE(fs::exists(OutputOf(stem)));
    EXPECT_TRUE(Decodes(OutputOf(stem)));
    EXPECT_EQ(test::FFProbeValue(OutputOf(stem), "stream=codec_name", "v:0"), "mpeg4");
    EXPECT_EQ(test::FFProbeValue(OutputOf(stem), "stream=width,height", "v:0"), "640\n480");
  }
  EXPECT_FALSE(fs::exists(OutputOf("mkv_h264_vorbis")));
  EXPECT_TRUE(view.Idle);
  EXPECT_EQ(view.Folders, std::vector<std::string>{out});  // once, after the last job
  EXPECT_EQ(driver->LastResult().Finished, 2);
  EXPECT_EQ(component.TaskCount(), 0);  // cleared by the closing report
  EXPECT_EQ(view.ResultLines,
            (std::vector<std::string>{
                Fixture("avi_mpeg4_mp3.avi") + " -> " + OutputOf("avi_mpeg4_mp3") + ": finished",
                Fixture("flv_only_video.flv") + " -> " + OutputOf("flv_only_video") +
                    ": finished"}));
}

TEST_F(BatchDriverTest, NoCheckedRowAsksForOne) {
  AddRow(Fixture("audio.mp3"), false);
  EXPECT_FALSE(driver->Start());
  ASSERT_EQ(boxes.Asked.size(), 1u);
  EXPECT_EQ(boxes.Asked[0].Text, "Please select a file by clicking the check box!");
  EXPECT_EQ(boxes.Asked[0].Caption, "Warning");
  EXPECT_FALSE(view.Shown);
}

TEST_F(BatchDriverTest, TrimRangeCutsTheOutput) {
  AddRow(Fixture("join20s.mp4"), true, 20);
  jobs.Record(0).TrimStart = 10'000'000;
  jobs.Record(0).TrimDuration = 5'000'000;
  ASSERT_TRUE(driver->Start());
  const double seconds = std::stod(test::FFProbeValue(OutputOf("join20s"), "format=duration"));
  EXPECT_NEAR(seconds, 5.0, 0.25);
  EXPECT_EQ(jobs.Row(0).ProgressText, "100%");
  EXPECT_EQ(FilesInOut(), std::vector<std::string>{NameOf(OutputOf("join20s"))});
}

// Two sources of one name in different folders: each output name is claimed when it is
// chosen, so the second job gets the next free name instead of overwriting the first output.
TEST_F(BatchDriverTest, SameNameFromTwoFoldersConvertsToTwoOutputs) {
  fs::create_directories(env.Temp().File("a"));
  fs::create_directories(env.Temp().File("b"));
  const std::string a = Copy("avi_mpeg4_mp3.avi", "a/clip.avi");
  const std::string b = Copy("flv_only_video.flv", "b/clip.avi");
  AddRow(a, true, 5);
  AddRow(b, true, 3);
  ASSERT_TRUE(driver->Start());
  EXPECT_EQ(jobs.Row(0).ProgressText, "100%");
  EXPECT_EQ(jobs.Row(1).ProgressText, "100%");
  const std::string first = out + "/clip_(new).mp4", second = out + "/clip_(new_1).mp4";
  ASSERT_TRUE(Decodes(first));
  ASSERT_TRUE(Decodes(second));
  // The first keeps its sound, the second (from the silent clip) has none: neither replaced
  // the other.
  EXPECT_EQ(test::FFProbeValue(first, "stream=codec_type", "a:0"), "audio");
  EXPECT_EQ(test::FFProbeValue(second, "stream=codec_type", "a:0"), "");
}

TEST_F(BatchDriverTest, UnreadableJobStopsTheSetUpNamingItsFile) {
  const std::string garbage = env.Temp().File("garbage.mp4");
  std::ofstream(garbage) << "this is no media file";
  AddRow(Fixture("avi_mpeg4_mp3.avi"));
  AddRow(garbage);
  EXPECT_FALSE(driver->Start());
  ASSERT_EQ(view.Errors.size(), 1u);
  EXPECT_NE(view.Errors[0].find(garbage), std::string::npos) << view.Errors[0];
  EXPECT_FALSE(view.Shown);
  // Nothing is converted, and nothing is left in the output folder (no zero-size file).
  EXPECT_TRUE(FilesInOut().empty());
  EXPECT_EQ(component.TaskCount(), 0);
}

TEST_F(BatchDriverTest, FullDiskEndsThatJobAndTheBatchGoesOn) {
  AddRow(Fixture("ts_mpeg2_mp2.ts"), true, 15);  // some megabytes at the profile's rate
  AddRow(Fixture("audio.mp3"), true, 3);         // some tens of kilobytes
  // The file size limit stands in for a full disk: writes beyond it fail with EFBIG.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 400 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool started = driver->Start();
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(started);
  EXPECT_EQ(jobs.Row(0).ProgressText, "error");
  EXPECT_FALSE(Tip(0).empty());
  EXPECT_FALSE(fs::exists(OutputOf("ts_mpeg2_mp2")));  // no partial output
  EXPECT_EQ(jobs.Row(1).ProgressText, "100%");
  EXPECT_TRUE(Decodes(OutputOf("audio")));
  EXPECT_EQ(driver->LastResult().Failed, 1);
  EXPECT_EQ(FilesInOut(), std::vector<std::string>{NameOf(OutputOf("audio"))});
}

TEST_F(BatchDriverTest, SourceDeletedBeforeItsTurnEndsThatJob) {
  const std::string first = Copy("ts_mpeg2_mp2.ts", "first.ts");
  const std::string second = Copy("mp4_h264_aac.mp4", "second.mp4");
  const std::string third = Copy("avi_mpeg4_mp3.avi", "third.avi");
  AddRow(first, true, 15);
  AddRow(second, true, 5);
  AddRow(third, true, 5);
  view.OnProgress = [&](const TBatchProgress& P) {
    if (P.Progress == "[1/3]") fs::remove(second);
  };
  ASSERT_TRUE(driver->Start());
  EXPECT_EQ(jobs.Row(0).ProgressText, "100%");
  EXPECT_EQ(jobs.Row(1).ProgressText, "error");
  EXPECT_NE(Tip(1).find("was deleted"), std::string::npos) << Tip(1);
  ASSERT_EQ(view.ResultLines.size(), 3u);
  EXPECT_EQ(view.ResultLines[1], second + " -> " + OutputOf("second") + ": failed: " + Tip(1));
  EXPECT_FALSE(fs::exists(OutputOf("second")));
  EXPECT_EQ(jobs.Row(2).ProgressText, "100%");
  EXPECT_TRUE(Decodes(OutputOf("third")));
}

TEST_F(BatchDriverTest, OutputFolderRemovedEndsTheJobsClearly) {
  AddRow(Fixture("ts_mpeg2_mp2.ts"), true, 15);
  AddRow(Fixture("audio.mp3"), true, 3);
  view.OnProgress = [&](const TBatchProgress& P) {
    if (P.Progress == "[1/2]") fs::remove_all(out);
  };
  ASSERT_TRUE(driver->Start());
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(jobs.Row(row).ProgressText, "error");
    EXPECT_NE(Tip(row).find("was removed"), std::string::npos) << Tip(row);
  }
  EXPECT_TRUE(view.Ended);
  EXPECT_TRUE(view.Folders.empty());  // the folder is gone: nothing to open
}

// Opening the folder and powering off wait for the end of the batch: while the second job runs
// neither has happened; then both have, also when that last job failed.
TEST_F(BatchDriverTest, AfterBatchActionsRunWhenTheBatchEnds) {
  const std::string flag = env.Temp().File("powered_off");
  setenv("TOVI_POWEROFF_COMMAND", ("touch " + test::ShellQuote(flag)).c_str(), 1);
  view.ShutTicked = true;
  AddRow(Fixture("audio.wav"), true, 3);
  AddRow(Fixture("ts_mpeg2_mp2.ts"), true, 15);  // some seconds of work
  int secondJobReports = 0;
  bool early = false;
  view.OnProgress = [&](const TBatchProgress& P) {
    if (P.Progress != "[2/2]") return;
    ++secondJobReports;
    early = early || !view.Folders.empty() || fs::exists(flag);
  };
  ASSERT_TRUE(driver->Start());
  EXPECT_GT(secondJobReports, 0);
  EXPECT_FALSE(early);
  EXPECT_EQ(view.Folders, std::vector<std::string>{out});
  EXPECT_TRUE(WaitWithMessages([&] { return fs::exists(flag); }, 20, 60000));

  // A failed last job: the batch has ended all the same.
  fs::remove(flag);
  view.Folders.clear();
  view.OnProgress = nullptr;
  jobs.Clear();
  const std::string doomed = Copy("mp4_h264_aac.mp4", "doomed.mp4");
  AddRow(Fixture("audio.wav"), true, 3);
  AddRow(doomed, true, 5);
  view.OnProgress = [&](const TBatchProgress& P) {
    if (P.Progress == "[1/2]") fs::remove(doomed);
  };
  ASSERT_TRUE(driver->Start());
  unsetenv("TOVI_POWEROFF_COMMAND");
  EXPECT_EQ(jobs.Row(1).ProgressText, "error");
  EXPECT_EQ(view.Folders, std::vector<std::string>{out});
  EXPECT_TRUE(WaitWithMessages([&] { return fs::exists(flag); }, 20, 60000));
}

// A cancelled batch asked for nothing more: no folder opens, and neither the partial output
// nor the names reserved for the later jobs stay behind.
TEST_F(BatchDriverTest, CancelSkipsTheAfterBatchActionsAndLeavesNoFiles) {
  AddRow(Fixture("ts_mpeg2_mp2.ts"), true, 15);
  AddRow(Fixture("audio.wav"), true, 3);
  AddRow(Fixture("avi_mpeg4_mp3.avi"), true, 5);
  bool cancelled = false;
  long long atNameWhileRunning = 0;  // bytes seen at the output's name during the run
  view.OnWait = [&] {
    if (cancelled || view.Labels.empty()) return;
    atNameWhileRunning = std::max(atNameWhileRunning, test::FileSize(OutputOf("ts_mpeg2_mp2")));
    if (!AnyFileInOutHasData()) return;
    cancelled = true;
    driver->Stop();
  };
  ASSERT_TRUE(driver->Start());
  EXPECT_TRUE(cancelled);
  EXPECT_LE(atNameWhileRunning, 0) << "an unfinished output sat at its name";
  EXPECT_TRUE(view.Ended);
  EXPECT_TRUE(view.Folders.empty());
  EXPECT_EQ(FilesInOut(), std::vector<std::string>{});
  // Every job has its line, the ones that never started too.
  EXPECT_EQ(view.ResultLines,
            (std::vector<std::string>{
                Fixture("ts_mpeg2_mp2.ts") + " -> " + OutputOf("ts_mpeg2_mp2") + ": stopped",
                Fixture("audio.wav") + " -> " + OutputOf("audio") + ": stopped",
                Fixture("avi_mpeg4_mp3.avi") + " -> " + OutputOf("avi_mpeg4_mp3") + ": stopped"}));
}

// A stop that comes while the progress window opens: no job starts and the batch ends.
TEST_F(BatchDriverTest, StopBeforeTheRunStartsRunsNothing) {
  AddRow(Fixture("audio.wav"), true, 3);
  AddRow(Fixture("avi_mpeg4_mp3.avi"), true, 5);
  view.StopBeforeRun = true;
  ASSERT_TRUE(driver->Start());
  EXPECT_TRUE(view.Ended);
  EXPECT_TRUE(view.Idle);
  EXPECT_TRUE(view.Folders.empty());
  EXPECT_EQ(FilesInOut(), std::vector<std::string>{});
  EXPECT_EQ(component.TaskCount(), 0);
}

TEST_F(BatchDriverTest, PowerOffRunsTheConfiguredCommandAfterTheLastJob) {
  const std::string flag = env.Temp().File("powered_off");
  setenv("TOVI_POWEROFF_COMMAND", ("touch " + test::ShellQuote(flag)).c_str(), 1);
  view.ShutTicked = true;
  AddRow(Fixture("audio.wav"), true, 3);
  ASSERT_TRUE(driver->Start());
  unsetenv("TOVI_POWEROFF_COMMAND");
  EXPECT_TRUE(WaitWithMessages([&] { return fs::exists(flag); }, 20, 60000));
}

// The job's picture adjustments reach the frames: a dark job has a lower mean luma (the ffmpeg
// program's signalstats) than the same source converted neutral.
TEST_F(BatchDriverTest, AdjustedJobIsDrawnThroughTheHook) {
  const std::string neutral = Copy("video_only.mp4", "neutral.mp4");
  const std::string dark = Copy("video_only.mp4", "dark.mp4");
  AddRow(neutral, true, 3);
  AddRow(dark, true, 3);
  jobs.Record(1).Brightness = 60;
  ASSERT_TRUE(driver->Start());
  auto luma = [](const std::string& AFile) {
    const std::string text = test::RunCommand(
        "ffprobe -v error -f lavfi -i " +
        test::ShellQuote("movie=" + AFile + ",signalstats") +
        " -show_entries frame_tags=lavfi.signalstats.YAVG -of csv=p=0 -read_intervals %+#1");
    return std::stod(text);
  };
  EXPECT_LT(luma(OutputOf("dark")), luma(OutputOf("neutral")) - 20);
}

TEST(BatchTexts, ClockFileAndPriority) {
  EXPECT_EQ(ClockText(3725), "1:02:05");
  EXPECT_EQ(ClockText(0), "0:00:00");
  EXPECT_EQ(ClockText(36000 * 3), "30:00:00");
  EXPECT_EQ(ClockTextUs(2'500'000), "0:00:02");  // halves to even
  EXPECT_EQ(ClockTextUs(3'500'000), "0:00:04");
  const std::string longPath = "/home/user/videos/" + std::string(40, 'a') + ".mkv";
  EXPECT_EQ(ShortFileText(longPath), longPath.substr(0, 44) + "...mkv");
  EXPECT_EQ(ShortFileText("/short.mkv"), "/short.mkv");
  TThreadPriority p = tpHigher;
  const std::pair<int, TThreadPriority> table[] = {
      {0, tpIdle}, {1, tpNormal}, {2, tpLower}, {3, tpLowest}};
  for (auto [value, expected] : table) {
    EXPECT_TRUE(PriorityFromSetting(value, p));
    EXPECT_EQ(p, expected);
  }
  EXPECT_FALSE(PriorityFromSetting(4, p));
}

TEST(FitPicture, FitsAndCentres) {
  struct {
    int w, h;
    TFitRect r;
  } cases[] = {{320, 240, {46, 0, 280, 210}}, {640, 360, {0, 0, 372, 210}},
               {744, 210, {0, 52, 372, 106}}};
  for (const auto& c : cases) {
    const TFitRect r = FitPicture(c.w, c.h, 372, 210);
    EXPECT_EQ(r.Left, c.r.Left) << c.w;
    EXPECT_EQ(r.Top, c.r.Top) << c.w;
    EXPECT_EQ(r.Width, c.r.Width) << c.w;
    EXPECT_EQ(r.Height, c.r.Height) << c.w;
  }
}

}  // namespace
}  // namespace tovi
