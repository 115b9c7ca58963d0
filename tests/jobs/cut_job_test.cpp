// A job whose video is encoded in stretches: a trimmed job with a hook that draws by the
// picture's time gives the pictures of the same job made in one piece, and a stopped job
// continues from the stretches it finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>

#include "jobs/ini_file.h"
#include "jobs/job_runner.h"
#include "jobs/message_box.h"
#include "jobs/work_folder.h"
#include "media/main_thread.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

struct TEnded : TJobRunnerObserver {
  std::vector<TJobResult> Results;
  std::function<void(const TRunnerProgress&)> OnProgress;
  bool Ended = false;
  void Progress(const TRunnerProgress& AProgress) override {
    if (OnProgress) OnProgress(AProgress);
  }
  void JobEnded(const TJobResult& AResult) override { Results.push_back(AResult); }
  void RunEnded() override { Ended = true; }
};

// A bar that moves by the picture's time: a picture given the wrong time shows it elsewhere.
// ACalls counts the pictures drawn that the job keeps (those decoded on the way from a key
// frame to the start come with times before 0).
TFrameHook MovingBar(std::atomic<int>* ACalls) {
  return [ACalls](TBitmap& AFrame, std::int64_t APTS) {
    if (APTS >= 0) ++*ACalls;
    const int span = std::max(1, AFrame.Width() - 16);
    const int x0 = int((APTS / 40'000 * 4 % span + span) % span);
    for (int y = 0; y < std::min(16, AFrame.Height()); ++y)
      for (int x = x0; x < std::min(x0 + 16, AFrame.Width()); ++x) {
        std::uint8_t* p = AFrame.Pixel(x, y);
        p[0] = p[1] = p[2] = 255;
      }
  };
}

using test::LowestPsnr;

struct CutJobTest : ::testing::Test {
  test::TTempDir dir;
  std::string settings = dir.File("settings.ini");
  std::string profiles = dir.File("profiles.ini");
  TAnswerQuestionsYes boxes;
  TFFmpegComponent component;
  TEnded ended;
  std::atomic<int> hooked{0};

  void SetUp() override {
    SetMainThread();
    test::LoadEngineLibraries();
    fs::copy_file(TOVI_SOURCE_DIR "/jobs/toviflvformat.ini", profiles);
  }
  // Converts AJob into AFolder; the output's name.
  std::string Convert(TlvFilesRecord& AJob, const std::string& AFolder, std::int64_t ASegmentUs,
                      bool AStopEarly = false) {
    fs::create_directories(AFolder);
    TIniFile ini(settings);
    ini.WriteString("settings", "OutPutDir", AFolder);
    ini.WriteString("settings", "FormatCode", "102");
    ended = {};
    hooked = 0;
    TJobRunner runner(component, ended);
    runner.SetHookFactory([this](const TlvFilesRecord&) { return MovingBar(&hooked); });
    TProfilePlanner planner({settings, profiles, &boxes, {}});
    TRunnerOptions options{TFailurePolicy::StopAll, false, true};
    options.SegmentUs = ASegmentUs;
    options.KeepWorkOnStop = true;
    EXPECT_TRUE(runner.Prepare({&AJob}, planner, options));
    const std::string output = runner.Tasks() > 0 ? runner.TaskOutput(0) : "";
    if (AStopEarly)
      ended.OnProgress = [&](const TRunnerProgress& AProgress) {
        if (AProgress.Info->CurrentDuration >= 9'000'000) runner.Stop(false);
      };
    runner.Start(1);
    EXPECT_TRUE(WaitWithMessages([this] { return ended.Ended; }, 20, 300000));
    return output;
  }
};

TEST_F(CutJobTest, ATrimmedHookedJobInStretchesGivesTheSinglePassPictures) {
  TlvFilesRecord job;
  job.SourceFile = test::Fixture("join20s.mp4");
  job.DurationSec = 20;
  job.TrimStart = 1'500'000;  // between two source pictures, not on a key frame
  job.TrimDuration = 14'000'000;
  job.ProcessText = true;
  job.WaterMarks.push_back({});  // so that the job asks for the hook

  TlvFilesRecord whole = job;
  const std::string single = Convert(whole, dir.File("single"), 0);
  ASSERT_EQ(whole.State, TJobState::Done) << whole.StateReason;
  EXPECT_GE(hooked, 350);

  // Stopped in its third stretch, then run again: the first two are kept.
  TlvFilesRecord cut = job;
  const std::string output = Convert(cut, dir.File("cut"), 4'000'000, true);
  ASSERT_EQ(cut.State, TJobState::Cancelled) << cut.StateReason;
  EXPECT_FALSE(fs::exists(output)) << "a stopped cut job shows nothing at its name";
  const std::string work = WorkFolderOf(output);
  ASSERT_TRUE(fs::exists(work + "/video00001.mp4"));
  // The first stretch marked by a copy with a comment: the joined file shows whether it was kept.
  const std::string first = work + "/video00000.mp4";
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -i " + ShellQuote(first) +
                             " -c copy -metadata comment=kept -f mp4 " + ShellQuote(first + ".m") +
                             " 2>&1 && mv " + ShellQuote(first + ".m") + " " + ShellQuote(first)),
            "");
  TlvFilesRecord again = job;
  again.State = TJobState::Interrupted;
  EXPECT_EQ(Convert(again, dir.File("cut"), 4'000'000), output);
  ASSERT_EQ(again.State, TJobState::Done) << again.StateReason;
  EXPECT_EQ(test::FFProbeValue(output, "format_tags=comment"), "kept");
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(fs::directory_iterator(dir.File("cut"))->path(), fs::path(output));

  EXPECT_EQ(test::RunCommand("ffmpeg -v error -i " + ShellQuote(output) + " -f null - 2>&1"), "");
  EXPECT_EQ(test::FFProbeValue(output, "stream=nb_frames", "v:0"),
            test::FFProbeValue(single, "stream=nb_frames", "v:0"));
  EXPECT_NEAR(std::atof(test::FFProbeValue(output, "format=duration").c_str()),
              std::atof(test::FFProbeValue(single, "format=duration").c_str()), 0.04);
  // The joins at 4, 8 and 12 s: the bar where the single pass drew it.
  for (const int join : {100, 200, 300})
    EXPECT_GE(LowestPsnr(output, single, join - 3, join + 3), 40.0) << "join at " << join;
}

}  // namespace
}  // namespace tovi
