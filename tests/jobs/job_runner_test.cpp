// The job runner over a real engine component: the failure policies of the preparation, the
// checks of each job as it starts and runs, and the results written into the records.
#include "jobs/job_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "jobs/ini_file.h"
#include "jobs/message_box.h"
#include "media/main_thread.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

struct TRecorder : TJobRunnerObserver {
  std::vector<TPrepareError> Errors;
  std::vector<TJobResult> Results;
  std::function<void(const TRunnerProgress&)> OnProgress;
  bool Ended = false;
  void PrepareFailed(const TPrepareError& AError) override { Errors.push_back(AError); }
  void Progress(const TRunnerProgress& AProgress) override {
    if (OnProgress) OnProgress(AProgress);
  }
  void JobEnded(const TJobResult& AResult) override { Results.push_back(AResult); }
  void RunEnded() override { Ended = true; }
};

// A real conversion task that, once its run has written the output's end (past its last pause
// point), calls AfterRun before it reports.
class THeldTask : public TFFmpeg {
 public:
  ~THeldTask() override { StopAndWait(); }
  std::function<void()> AfterRun;

 protected:
  void Transcode() override {
    TFFmpeg::Transcode();
    if (AfterRun) AfterRun();
  }
};

// The runner's component; its first task is held by AfterFirstRun when that is set.
class THoldingComponent : public TFFmpegComponent {
 public:
  ~THoldingComponent() override { StopAndWait(); }
  std::function<void()> AfterFirstRun;

 protected:
  std::unique_ptr<TFFmpeg> CreateTask() override {
    auto task = std::make_unique<THeldTask>();
    if (TaskCount() == 0) task->AfterRun = AfterFirstRun;
    return task;
  }
};

struct JobRunnerTest : ::testing::Test {
  test::TTempDir dir;
  std::string out = dir.File("out");
  std::string settings = dir.File("settings.ini");
  std::string profiles = dir.File("profiles.ini");
  TAnswerQuestionsYes boxes;
  THoldingComponent component;
  TRecorder recorder;
  std::unique_ptr<TJobRunner> runner;
  std::vector<std::unique_ptr<TlvFilesRecord>> records;

  void SetUp() override {
    SetMainThread();
    test::LoadEngineLibraries();
    fs::create_directories(out);
    TIniFile ini(settings);
    ini.WriteString("settings", "OutPutDir", out);
    ini.WriteString("settings", "FormatCode", "102");
    fs::copy_file(TOVI_SOURCE_DIR "/jobs/toviflvformat.ini", profiles);
    runner = std::make_unique<TJobRunner>(component, recorder);
  }
  void TearDown() override { runner.reset(); }

  std::vector<TlvFilesRecord*> Jobs(const std::vector<std::string>& ASources) {
    std::vector<TlvFilesRecord*> jobs;
    for (const std::string& source : ASources) {
      records.push_back(std::make_unique<TlvFilesRecord>());
      records.back()->SourceFile = source;
      jobs.push_back(records.back().get());
    }
    return jobs;
  }
  bool Prepare(const std::vector<TlvFilesRecord*>& AJobs, TFailurePolicy APolicy,
               bool ASkipDone = true) {
    TProfilePlanner planner({settings, profiles, &boxes, {}});
    return runner->Prepare(AJobs, planner, {APolicy, ASkipDone, true});
  }
  void RunToEnd() {
    runner->Start(1);
    ASSERT_TRUE(WaitWithMessages([this] { return recorder.Ended; }, 20, 120000));
  }
  std::vector<std::string> FilesInOut() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Garbage() const {
    const std::string file = dir.File("garbage.avi");
    std::ofstream(file) << "not a video";
    return file;
  }
};

TEST_F(JobRunnerTest, StopAllPreparesNothingAndGivesEveryNameBack) {
  const std::string garbage = Garbage();
  const auto jobs = Jobs({test::Fixture("avi_mpeg4_mp3.avi"), garbage, test::Fixture("audio.wav")});
  EXPECT_FALSE(Prepare(jobs, TFailurePolicy::StopAll));
  EXPECT_EQ(runner->Tasks(), 0);
  ASSERT_EQ(recorder.Errors.size(), 1u);
  EXPECT_EQ(recorder.Errors[0].Job, 1);
  EXPECT_EQ(recorder.Errors[0].Text.rfind("Cannot convert " + garbage + ": ", 0), 0u)
      << recorder.Errors[0].Text;
  EXPECT_EQ(jobs[1]->State, TJobState::Error);
  EXPECT_FALSE(jobs[1]->StateReason.empty());
  EXPECT_EQ(jobs[2]->State, TJobState::Waiting);  // never reached
  EXPECT_EQ(FilesInOut(), std::vector<std::string>{});
}

TEST_F(JobRunnerTest, SkipJobRunsTheOthersAndSkipDoneLeavesFinishedJobsOut) {
  const std::string avi = test::Fixture("avi_mpeg4_mp3.avi"), wav = test::Fixture("audio.wav");
  const auto jobs = Jobs({avi, Garbage(), wav, test::Fixture("audio.mp3")});
  jobs[3]->State = TJobState::Done;  // converted in an earlier run
  ASSERT_TRUE(Prepare(jobs, TFailurePolicy::SkipJob));
  ASSERT_EQ(runner->Tasks(), 2);
  EXPECT_EQ(runner->TaskJob(0), 0);
  EXPECT_EQ(runner->TaskJob(1), 2);
  ASSERT_EQ(recorder.Errors.size(), 1u);
  EXPECT_EQ(recorder.Errors[0].Job, 1);
  // Two names held; the failed job gave its own back.
  const std::vector<std::string> held = FilesInOut();
  EXPECT_EQ(held.size(), 2u);
  for (const std::string& name : held) EXPECT_EQ(name.find("garbage"), std::string::npos) << name;
  RunToEnd();
  ASSERT_EQ(recorder.Results.size(), 2u);
  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(jobs[std::size_t(i)]->State, TJobState::Done);
    EXPECT_EQ(test::FFProbeValue(jobs[std::size_t(i)]->OutputFile, "stream=codec_type", "a:0"),
              "audio");
  }
  EXPECT_EQ(jobs[0]->OutputFile, out + "/avi_mpeg4_mp3_(new).mp4");
  EXPECT_EQ(jobs[3]->State, TJobState::Done);
  EXPECT_EQ(jobs[3]->OutputFile, "");  // untouched: no new output

  // Without SkipDone the finished jobs run again, into new names.
  recorder = {};
  ASSERT_TRUE(Prepare({jobs[0]}, TFailurePolicy::SkipJob, false));
  EXPECT_EQ(runner->TaskOutput(0), out + "/avi_mpeg4_mp3_(new_1).mp4");
}

// The checks of a running batch, each made while the first job converts: its source deleted
// ends the second job before it starts; the output folder removed ends both.
TEST_F(JobRunnerTest, ChecksEndJobsWithTheirReason) {
  struct TCase {
    const char* Name;
    bool RemoveFolder;
  };
  for (const TCase c : {TCase{"source deleted", false}, TCase{"folder removed", true}}) {
    SCOPED_TRACE(c.Name);
    recorder = {};
    fs::create_directories(out);
    const std::string copy = dir.File("copy.avi");
    fs::copy_file(test::Fixture("avi_mpeg4_mp3.avi"), copy, fs::copy_options::overwrite_existing);
    const auto jobs = Jobs({test::Fixture("mp4_h264_aac.mp4"), copy});
    ASSERT_TRUE(Prepare(jobs, TFailurePolicy::StopAll));
    recorder.OnProgress = [&](const TRunnerProgress& AProgress) {
      if (AProgress.Task != 0) return;
      EXPECT_EQ(jobs[0]->State, TJobState::Converting);
      if (c.RemoveFolder)
        fs::remove_all(out);
      else
        fs::remove(copy);
    };
    RunToEnd();
    ASSERT_EQ(recorder.Results.size(), 2u);
    const std::string folderGone =
        "The output folder " + out + " was removed during the conversion.";
    if (c.RemoveFolder) {
      for (TlvFilesRecord* job : jobs) {
        EXPECT_EQ(job->State, TJobState::Error);
        EXPECT_EQ(job->StateReason, folderGone);
        EXPECT_EQ(job->OutputFile, "");
      }
    } else {
      EXPECT_EQ(jobs[0]->State, TJobState::Done);
      EXPECT_EQ(test::FFProbeValue(jobs[0]->OutputFile, "stream=codec_type", "v:0"), "video");
      EXPECT_EQ(jobs[1]->State, TJobState::Error);
      EXPECT_EQ(jobs[1]->StateReason,
                "The source file " + copy + " was deleted before its conversion.");
      EXPECT_EQ(FilesInOut(), std::vector<std::string>{"mp4_h264_aac_(new).mp4"});
      fs::remove_all(out);
    }
  }
}

// The job under way is cancelled; the one that never began waits again and claims no name.
TEST_F(JobRunnerTest, StoppedJobsLeaveNoFilesAndTheOneNotBegunWaits) {
  const auto jobs = Jobs({test::Fixture("join20s.mp4"), test::Fixture("audio.wav")});
  ASSERT_TRUE(Prepare(jobs, TFailurePolicy::StopAll));
  recorder.OnProgress = [&](const TRunnerProgress&) { runner->Stop(false); };
  RunToEnd();
  EXPECT_EQ(jobs[0]->State, TJobState::Cancelled) << jobs[0]->StateReason;
  EXPECT_EQ(jobs[1]->State, TJobState::Waiting) << jobs[1]->StateReason;
  EXPECT_EQ(jobs[1]->OutputFile, "");
  ASSERT_EQ(recorder.Results.size(), 2u);
  for (const TJobResult& r : recorder.Results)
    EXPECT_EQ(r.State, r.Record == jobs[1] ? TJobState::Waiting : TJobState::Cancelled);
  EXPECT_EQ(FilesInOut(), std::vector<std::string>{});
}

// A pause that comes while the first job writes its end: the second job, due then, stays
// waiting and writes nothing until Resume.
TEST_F(JobRunnerTest, APauseAsAJobEndsHoldsTheNextJobUntilResume) {
  std::atomic<bool> atEnd{false}, paused{false};
  component.AfterFirstRun = [&] {
    atEnd = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!paused && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  const auto jobs = Jobs({test::Fixture("audio.wav"), test::Fixture("play10s.mp4")});
  ASSERT_TRUE(Prepare(jobs, TFailurePolicy::StopAll));
  runner->Start(1);
  ASSERT_TRUE(WaitWithMessages([&] { return atEnd.load(); }, 20, 120000));
  runner->Pause();
  paused = true;
  ASSERT_TRUE(WaitWithMessages(
      [&] { return recorder.Results.size() == 1 && component.NextIndex() == 2; }, 20, 120000));
  EXPECT_EQ(jobs[0]->State, TJobState::Done);
  // Long enough for a running job to report and write.
  WaitWithMessages([] { return false; }, 20, 1500);
  EXPECT_LE(test::BytesWrittenFor(runner->TaskOutput(1)), 0);
  EXPECT_EQ(jobs[1]->State, TJobState::Waiting);
  runner->Resume();
  ASSERT_TRUE(WaitWithMessages([this] { return recorder.Ended; }, 20, 120000));
  EXPECT_EQ(jobs[1]->State, TJobState::Done) << jobs[1]->StateReason;
  EXPECT_NEAR(std::atof(test::FFProbeValue(runner->TaskOutput(1), "format=duration").c_str()),
              10.0, 0.3);
}

// A source whose index promises 10 s but whose data ends near 5 s: the job writes what is
// there and ends with a warning that says how far the source went; a trim inside what is there
// is done as asked. The lengths come from ffprobe.
TEST_F(JobRunnerTest, ASourceShorterThanItsIndexEndsWithAWarning) {
  const std::string cut = dir.File("cut.mp4");
  test::MakeCutShortClip(cut);
  ASSERT_EQ(test::FFProbeValue(cut, "format=duration"), "10.000000");
  auto jobs = Jobs({cut, cut});
  jobs[1]->TrimStart = 1'000'000;
  jobs[1]->TrimDuration = 2'000'000;
  ASSERT_TRUE(Prepare(jobs, TFailurePolicy::StopAll));
  RunToEnd();

  const TlvFilesRecord& whole = *jobs[0];
  ASSERT_EQ(whole.State, TJobState::Warning) << whole.StateReason;
  ASSERT_FALSE(whole.OutputFile.empty());
  const double written = std::stod(test::FFProbeValue(whole.OutputFile, "format=duration"));
  EXPECT_GT(written, 3.5);
  EXPECT_LT(written, 6.5);
  double reached = 0, promised = 0;
  ASSERT_EQ(std::sscanf(whole.StateReason.c_str(), "the source ends at %lf s of %lf s", &reached,
                        &promised),
            2)
      << whole.StateReason;
  EXPECT_NEAR(reached, written, 0.02) << whole.StateReason;
  EXPECT_EQ(promised, 10.0) << whole.StateReason;
  EXPECT_EQ(recorder.Results[0].State, TJobState::Warning);
  EXPECT_EQ(recorder.Results[0].Reason, whole.StateReason);

  EXPECT_EQ(jobs[1]->State, TJobState::Done) << jobs[1]->StateReason;
  EXPECT_NEAR(std::stod(test::FFProbeValue(jobs[1]->OutputFile, "format=duration")), 2.0, 0.2);

  // Like a done job, it is not converted again.
  TlvFilesRecord again = whole;
  EXPECT_FALSE(Prepare({&again}, TFailurePolicy::StopAll));
}

}  // namespace
}  // namespace tovi
