// The window's batch and the saved list: a job under way when the program ends comes back
// "interrupted" and continues from its finished stretches; work folders that no job owns go.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/job_list_store.h"
#include "jobs/work_folder.h"
#include "tests/app/core/batch_rig.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

struct BatchResumeTest : ::testing::Test, test::TBatchRig {};

TEST_F(BatchResumeTest, AnInterruptedJobOfTheRestoredListContinuesFromItsWorkFolder) {
  const std::string source = env.Temp().File("long.mp4");
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=62"
                             " -f lavfi -i sine=sample_rate=44100:duration=62 -c:v libx264 -preset"
                             " ultrafast -pix_fmt yuv420p -c:a aac " + ShellQuote(source) + " 2>&1"),
            "");
  StoreChoices({{"paraVideoSize", "320x240"}});
  const std::string list = env.Temp().File("joblist.json");
  const std::string output = OutputOf("long");
  const std::string work = WorkFolderOf(output);
  {
    TJobListStore store(jobs, list);
    AddRow(source, true, 62);
    // The program ends (as its window closes) once the first stretch is finished: the run
    // lists each stretch it ended.
    view.OnWait = [&] {
      if (jobs.Record(0).State == TJobState::Converting &&
          test::ReadFileText(work + "/list00000.csv").find("video00000.mp4,") != std::string::npos)
        driver->Stop(true);
    };
    ASSERT_TRUE(driver->Start());
    EXPECT_EQ(jobs.Record(0).State, TJobState::Interrupted);
    EXPECT_EQ(jobs.Record(0).OutputFile, output);
    EXPECT_FALSE(fs::exists(output)) << "an unfinished output sat at its name";
    ASSERT_TRUE(fs::is_directory(work));
  }
  // The next start: the list restored; a work folder nobody owns is cleared away.
  const std::string stray = WorkFolderOf(out + "/gone_(new).mp4");
  fs::create_directories(stray);
  jobs.Clear();
  view.OnWait = nullptr;
  TJobListStore store(jobs, list);
  EXPECT_EQ(store.Restore(), "");
  ASSERT_EQ(jobs.Count(), 1);
  EXPECT_EQ(jobs.Record(0).State, TJobState::Interrupted);
  EXPECT_TRUE(fs::is_directory(work));
  EXPECT_FALSE(fs::exists(stray));

  // The first stretch marked by a copy with a comment: the joined file shows it was kept.
  const std::string first = work + "/video00000.mp4";
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -i " + ShellQuote(first) +
                             " -c copy -metadata comment=kept -f mp4 " + ShellQuote(first + ".m") +
                             " 2>&1 && mv " + ShellQuote(first + ".m") + " " + ShellQuote(first)),
            "");
  ASSERT_TRUE(driver->Start());
  ASSERT_EQ(jobs.Record(0).State, TJobState::Done) << jobs.Record(0).StateReason;
  EXPECT_EQ(jobs.Record(0).OutputFile, output);
  EXPECT_EQ(test::FFProbeValue(output, "format_tags=comment"), "kept");
  EXPECT_NEAR(std::atof(test::FFProbeValue(output, "format=duration").c_str()), 62.0, 0.1);
  // Every picture once: the stretch the stop cut short was made again whole, not kept.
  EXPECT_EQ(test::FFProbeValue(output, "stream=nb_frames", "v:0"), "1550");
  EXPECT_EQ(test::FFProbeValue(output, "stream=width", "v:0"), "320");
  EXPECT_EQ(test::RunCommand("ffmpeg -v error -i " + ShellQuote(output) + " -f null - 2>&1"), "");
  EXPECT_FALSE(fs::exists(work));
}

TEST_F(BatchResumeTest, AJobTakenOffTheListTakesItsWorkFolder) {
  TJobListStore store(jobs, env.Temp().File("joblist.json"));
  for (const char* name : {"a", "b", "c"}) {
    AddRow(env.Temp().File(std::string(name) + ".mp4"));
    jobs.SetState(jobs.Count() - 1, TJobState::Interrupted, {}, OutputOf(name));
    fs::create_directories(WorkFolderOf(OutputOf(name)));
  }
  jobs.Remove(1);
  EXPECT_FALSE(fs::exists(WorkFolderOf(OutputOf("b"))));
  EXPECT_TRUE(fs::exists(WorkFolderOf(OutputOf("a"))));
  jobs.Clear();
  EXPECT_FALSE(fs::exists(WorkFolderOf(OutputOf("a"))));
  EXPECT_FALSE(fs::exists(WorkFolderOf(OutputOf("c"))));
}

}  // namespace
}  // namespace tovi
