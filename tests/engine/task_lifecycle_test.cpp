/*
 * Tests of a task's life from start to termination: failed starts, stops before, during and after
 * a run, runs with and without a worker thread, pausing, thread priority and destruction while
 * running. Most use TLoopTask, whose run counts its passes in Steps, can end at StepLimit and
 * calls OnStep on each pass, so a task's life can be watched without real media. The rule checked
 * throughout is that OnTerminate fires exactly once per run, however the run ends, and that
 * afterwards the files are closed and an output that was never written is removed.
 */
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "tests/engine/engine_test_util.h"

namespace tovi {
namespace {

using namespace std::chrono_literals;
using test::TLoopTask;

struct TaskLifecycleTest : ::testing::Test {
  test::TTempDir Dir;
  void SetUp() override { test::LoadEngineLibraries(); }

  // Counts OnTerminate and remembers the thread it fired on.
  template <typename T>
  static void CountTerminations(T& ATask, std::atomic<int>& ACount,
                                std::thread::id* AThread = nullptr) {
    // The counter and the thread id are captured by reference, so each test declares them where
    // they outlive the task's last report.
    ATask.OnTerminate = [&ACount, AThread](TCustomFFmpeg*) {
      if (AThread) *AThread = std::this_thread::get_id();
      ++ACount;
    };
  }
};

TEST_F(TaskLifecycleTest, StartChecksFailInOrderAndReportOnce) {
  struct TCase {
    bool Input, Output;
    const char* Message;
  };
  // The output check comes first: a task with neither inputs nor outputs reports the missing
  // output.
  for (const TCase& c : {TCase{false, false, "At least one output file must be specified"},
                         TCase{true, false, "At least one output file must be specified"},
                         TCase{false, true, "At least one input file must be specified"}}) {
    test::TLogCapture log;
    TFFmpeg task;
    task.Reset();
    if (c.Input) {
      ASSERT_TRUE(task.AddInputFile(test::Fixture("audio.wav")));
    }
    if (c.Output) {
      ASSERT_EQ(task.AddOutputFile(Dir.File("o.mp4"), false), 1);
    }
    std::atomic<int> terminations{0};
    CountTerminations(task, terminations);
    // Both a threaded and an unthreaded start return nullptr. Only the first failed start reports,
    // which the single termination and the single log line at llQuiet confirm.
    for (bool threaded : {true, false}) EXPECT_EQ(task.StartConvert(threaded), nullptr);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(task.HasError());
    EXPECT_TRUE(task.Terminated());
    EXPECT_FALSE(task.Running());
    EXPECT_EQ(task.ErrorMessage(), c.Message);
    EXPECT_EQ(log.Count(c.Message, llQuiet), 1);
    // The failed start cleaned up: the empty output is gone from disk.
    EXPECT_EQ(task.OutputFileCount(), 0);
    EXPECT_FALSE(test::FileExists(Dir.File("o.mp4")));
    // A stop after the failed start reports nothing more.
    task.StopConvert(true);
    EXPECT_EQ(terminations, 1);
  }
}

TEST_F(TaskLifecycleTest, StoppingANeverStartedTaskReportsOnceFromAThreadOfItsOwn) {
  TFFmpeg task;
  test::PrepareFiles(task, Dir);
  std::atomic<int> terminations{0};
  std::thread::id reporter;
  CountTerminations(task, terminations, &reporter);
  // A waiting stop on a task that never started fires OnTerminate on another thread and returns
  // only after it has fired.
  task.StopConvert(true);
  EXPECT_EQ(terminations, 1);
  EXPECT_NE(reporter, std::this_thread::get_id());
  EXPECT_TRUE(task.Terminated());
  EXPECT_FALSE(task.Finished());
  EXPECT_FALSE(task.HasError());
  task.StopConvert(true);
  task.StopConvert(false);
  // Once the task has terminated, further stops do nothing and a new start is refused.
  EXPECT_EQ(task.StartConvert(true), nullptr);
  EXPECT_EQ(terminations, 1);
}

TEST_F(TaskLifecycleTest, TwoQuickStopsWithoutWaitingStillReportOnce) {
  std::atomic<int> terminations{0};
  {
    TFFmpeg task;
    test::PrepareFiles(task, Dir);
    CountTerminations(task, terminations);
    task.StopConvert(false);
    // Neither stop waits; the destructor at the end of the block waits for the single report.
    task.StopConvert(false);
  }  // destruction waits for the report
  EXPECT_EQ(terminations, 1);
}

TEST_F(TaskLifecycleTest, StartingTwiceStartsOneRun) {
  TLoopTask task;
  test::PrepareFiles(task, Dir);
  std::atomic<int> terminations{0};
  CountTerminations(task, terminations);
  // A threaded start hands back the worker for the caller to resume. Any second start, threaded or
  // not, before or after Resume, returns nullptr.
  const auto thread = task.StartConvert(true);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(task.Thread(), thread);
  EXPECT_EQ(task.StartConvert(true), nullptr);
  thread->Resume();
  EXPECT_EQ(task.StartConvert(false), nullptr);
  ASSERT_TRUE(test::WaitUntil([&] { return task.Steps > 0; }));
  EXPECT_TRUE(task.Running());
  // A waiting stop returns after the run, its report and the release of the thread, so Thread() is
  // null afterwards.
  task.RequestStop(true);
  EXPECT_EQ(task.Runs, 1);
  EXPECT_EQ(terminations, 1);
  EXPECT_TRUE(task.RunDone().IsSet());
  EXPECT_EQ(task.Thread(), nullptr);
}

TEST_F(TaskLifecycleTest, StopDuringRunIsNotFinishedAndARunToTheEndIs) {
  for (bool stopped : {true, false}) {
    TLoopTask task;
    test::PrepareFiles(task, Dir);
    std::atomic<int> terminations{0};
    CountTerminations(task, terminations);
    // With StepLimit the run ends by itself and counts as finished; a stop during the run leaves
    // Finished false.
    if (!stopped) task.StepLimit = 3;
    task.StartConvert(true)->Resume();
    if (stopped) {
      ASSERT_TRUE(test::WaitUntil([&] { return task.Steps > 0; }));
      task.StopConvert(true);
    } else {
      ASSERT_TRUE(test::WaitUntil([&] { return task.RunDone().IsSet(); }));
    }
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(task.Finished(), !stopped);
    EXPECT_FALSE(task.HasError());
    EXPECT_TRUE(task.Terminated());
    EXPECT_FALSE(task.Running());
    // The run's clean-up closed the files and removed the output nothing was written to.
    EXPECT_EQ(task.InputFileCount(), 0);
    EXPECT_EQ(task.OutputFileCount(), 0);
    EXPECT_FALSE(test::FileExists(Dir.File("out.mp4")));
  }
}

TEST_F(TaskLifecycleTest, UnthreadedRunHappensInTheCallingThread) {
  TLoopTask task;
  test::PrepareFiles(task, Dir);
  task.StepLimit = 2;
  std::atomic<int> terminations{0};
  std::thread::id reporter;
  CountTerminations(task, terminations, &reporter);
  EXPECT_EQ(task.StartConvert(false), nullptr);
  // The whole run happens inside StartConvert, so both steps and the report have happened by the
  // time it returns.
  EXPECT_EQ(task.Steps, 2);
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(reporter, std::this_thread::get_id());
  EXPECT_TRUE(task.Finished());
}

TEST_F(TaskLifecycleTest, AnErrorInTheRunIsReportedAndEverythingIsClosed) {
  test::TLogCapture log;
  TLoopTask task;
  test::PrepareFiles(task, Dir);
  task.OnStep = [](TLoopTask& t) {
    // The exception from the third pass becomes ErrorMessage and is logged once at llQuiet, and
    // the clean-up still removes the output.
    if (t.Steps == 3) throw std::runtime_error("broken in the middle");
  };
  std::atomic<int> terminations{0};
  CountTerminations(task, terminations);
  task.StartConvert(true)->Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return task.RunDone().IsSet(); }));
  EXPECT_EQ(terminations, 1);
  EXPECT_TRUE(task.HasError());
  EXPECT_FALSE(task.Finished());
  EXPECT_EQ(task.ErrorMessage(), "broken in the middle");
  EXPECT_EQ(log.Count("broken in the middle", llQuiet), 1);
  EXPECT_EQ(task.OutputFileCount(), 0);
  EXPECT_FALSE(test::FileExists(Dir.File("out.mp4")));
}

TEST_F(TaskLifecycleTest, TheRealRunEndsCleanlyOnAnOutputWithoutStreams) {
  for (bool threaded : {true, false}) {
    TFFmpeg task;
    task.Reset();
    ASSERT_TRUE(task.AddInputFile(test::Fixture("audio.wav")));
    // With the input's only stream excluded, the output has no streams and the run fails with the
    // message checked below. An unthreaded start runs inside StartConvert and returns nullptr, so
    // only a threaded start is resumed.
    task.SetOption("an", "1");  // the only stream the input could give
    ASSERT_EQ(task.AddOutputFile(Dir.File("out.mp4"), false), 1);
    std::atomic<int> terminations{0};
    CountTerminations(task, terminations);
    if (auto thread = task.StartConvert(threaded)) thread->Resume();
    task.RequestStop(true);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(task.HasError());
    EXPECT_EQ(task.ErrorMessage(), "Output file #0 does not contain any stream");
    EXPECT_FALSE(test::FileExists(Dir.File("out.mp4")));
  }
}

TEST_F(TaskLifecycleTest, ResetRefusesARunningTaskAndStartsANewLifeAfterTheEnd) {
  TLoopTask task;
  test::PrepareFiles(task, Dir);
  std::atomic<int> terminations{0};
  CountTerminations(task, terminations);
  task.StartConvert(true)->Resume();
  // Reset throws while a run is in progress. After a waiting stop, PrepareFiles sets the task up
  // again, Terminated is cleared, and a second run gives a second report.
  EXPECT_THROW(task.Reset(), FFmpegException);
  task.StopConvert(true);
  test::PrepareFiles(task, Dir);
  EXPECT_FALSE(task.Terminated());
  task.StepLimit = 1;
  EXPECT_EQ(task.StartConvert(false), nullptr);
  EXPECT_EQ(task.Runs, 2);
  EXPECT_EQ(terminations, 2);
  EXPECT_TRUE(task.Finished());
}

TEST_F(TaskLifecycleTest, DestroyingARunningTaskWaitsForItsWorker) {
  std::atomic<int> terminations{0};
  bool endedAtReport = false;
  auto task = std::make_unique<TLoopTask>();
  test::PrepareFiles(*task, Dir);
  task->OnTerminate = [&](TCustomFFmpeg* t) {
    // Records whether the run body had already ended when the report fired.
    endedAtReport = static_cast<TLoopTask*>(t)->RunEnded;
    ++terminations;
  };
  task->StartConvert(true)->Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return task->Steps > 2; }));
  EXPECT_FALSE(task->RunEnded);
  // The destructor waits for the worker, so the report has fired by the time reset returns.
  task.reset();
  EXPECT_EQ(terminations, 1);
  EXPECT_TRUE(endedAtReport);
}

TEST_F(TaskLifecycleTest, DestroyingAStartedButNotResumedTaskRunsAndReportsIt) {
  std::atomic<int> terminations{0};
  {
    TLoopTask task;
    test::PrepareFiles(task, Dir);
    CountTerminations(task, terminations);
    // The worker is never resumed, yet destroying the task still runs it and gives one report.
    ASSERT_NE(task.StartConvert(true), nullptr);
  }
  EXPECT_EQ(terminations, 1);
}

TEST_F(TaskLifecycleTest, AWaitingStopServicesCallsTheWorkerMakesIntoTheMainThread) {
  TLoopTask task;
  test::PrepareFiles(task, Dir);
  std::atomic<int> calls{0};
  std::atomic<bool> calling{false};
  task.OnStep = [&](TLoopTask&) {
    calling = true;
    // The worker blocks in CallInMainThread until the main thread serves it. A stop that waits has
    // to serve such calls, or the main thread and the worker would each wait on the other.
    CallInMainThread([&] { ++calls; });
  };
  task.StartConvert(true)->Resume();
  // Once the worker blocks in a call to the main thread, stop with waiting.
  ASSERT_TRUE(test::WaitUntil([&] { return calling.load(); }));
  task.RequestStop(true);
  EXPECT_TRUE(task.RunDone().IsSet());
  EXPECT_GE(calls, 1);
}

TEST_F(TaskLifecycleTest, APausedTaskMakesNoProgressUntilResumed) {
  TLoopTask task;
  test::PrepareFiles(task, Dir);
  task.StartConvert(true)->Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return task.Steps > 5; }));
  task.SuspendRun();
  EXPECT_TRUE(task.Thread()->Suspended());
  // The worker may finish the pass it is in; then it stands at the gate.
  const int paused = task.Steps;
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(task.Steps, paused + 1);
  const int held = task.Steps;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(task.Steps, held);
  EXPECT_TRUE(task.Running());
  task.ResumeRun();
  EXPECT_TRUE(test::WaitUntil([&] { return task.Steps > held + 5; }));
  // A stop resumes a paused worker so that it can end.
  task.SuspendRun();
  // Stopping a suspended task resumes it so it can end; it then counts as not finished.
  task.RequestStop(true);
  EXPECT_TRUE(task.RunDone().IsSet());
  EXPECT_FALSE(task.Finished());
}

TEST_F(TaskLifecycleTest, WorkersRunAtTheAskedPriority) {
  struct TSeen {
    // Values no scheduler call returns, so a pass that never ran shows up.
    int Policy = -1;
    int Nice = 100;
  };
  const auto runAt = [&](TThreadPriority APriority) {
    TLoopTask task;
    test::PrepareFiles(task, Dir);
    TSeen seen;
    task.StepLimit = 1;
    task.OnStep = [&](TLoopTask&) {
      seen.Policy = sched_getscheduler(0);
      // getpriority can legitimately return -1, so errno is cleared before the call. Passing the
      // thread id from gettid reads the nice value of the worker thread, not the process.
      errno = 0;
      seen.Nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    };
    task.StartConvert(true, APriority)->Resume();
    EXPECT_TRUE(test::WaitUntil([&] { return task.RunDone().IsSet(); }));
    return seen;
  };
  // tpIdle uses the SCHED_IDLE policy; the three priorities from lowest to normal use SCHED_OTHER
  // with their nice values.
  EXPECT_EQ(runAt(tpIdle).Policy, SCHED_IDLE);
  for (TThreadPriority p : {tpLowest, tpLower, tpNormal}) {
    const TSeen seen = runAt(p);
    EXPECT_EQ(seen.Policy, SCHED_OTHER) << ThreadPriorityName(p);
    EXPECT_EQ(seen.Nice, ThreadPriorityNice(p)) << ThreadPriorityName(p);
  }
  // Above normal the system may refuse; the worker then runs at normal and says so.
  for (TThreadPriority p : {tpHigher, tpHighest, tpTimeCritical}) {
    test::TLogCapture log;
    const TSeen seen = runAt(p);
    // Checked only when the system refused the priority: the worker then runs at nice 0 and logs
    // one warning.
    if (seen.Nice != ThreadPriorityNice(p)) {
      EXPECT_EQ(seen.Nice, 0) << ThreadPriorityName(p);
      EXPECT_EQ(log.Count("The system refused thread priority", llWarning), 1);
    }
  }
}

// Many tasks started, stopped and destroyed from the main thread and from other threads, in
// every way a task can end: each reports its termination exactly once.
TEST_F(TaskLifecycleTest, StressEveryTaskReportsExactlyOnce) {
  constexpr int Rounds = 8;
  constexpr int Ways = 8;
  // One counter per task, 8 rounds of 8 ways. The vector is built at its full size because atomics
  // can be neither copied nor moved.
  std::vector<std::atomic<int>> terminations(Rounds * Ways);
  for (int round = 0; round < Rounds; ++round) {
    std::vector<std::unique_ptr<TLoopTask>> tasks;
    for (int way = 0; way < Ways; ++way) {
      auto task = std::make_unique<TLoopTask>();
      // Way 3 is only reset, so its start fails the input and output checks.
      if (way == 3)
        task->Reset();  // no files: the start fails
      else
        test::PrepareFiles(*task, Dir, "out" + std::to_string(round * Ways + way) + ".mp4");
      CountTerminations(*task, terminations[round * Ways + way]);
      tasks.push_back(std::move(task));
    }
    std::vector<std::thread> helpers;
    const auto startResumed = [](TLoopTask& t) {
      if (auto thread = t.StartConvert(true)) thread->Resume();
    };
    // 0: started here, stopped here with waiting.
    startResumed(*tasks[0]);
    // 1: started here, destroyed while running (below).
    startResumed(*tasks[1]);
    // 2: never started, stopped twice at once from two threads.
    for (int i = 0; i < 2; ++i) helpers.emplace_back([&, i] { tasks[2]->StopConvert(i == 0); });
    // 3: no files, started from a thread.
    helpers.emplace_back([&] { startResumed(*tasks[3]); });
    // 4: started from one thread, stopped from another.
    helpers.emplace_back([&] {
      startResumed(*tasks[4]);
      tasks[4]->RequestStop(false);
    });
    helpers.emplace_back([&] { tasks[4]->StopConvert(false); });
    // 5: started from two threads at once, then stopped with waiting from a third.
    for (int i = 0; i < 2; ++i) helpers.emplace_back([&] { startResumed(*tasks[5]); });
    // 6: a short run without a thread of its own, on a helper thread.
    tasks[6]->StepLimit = 2;
    helpers.emplace_back([&] { tasks[6]->StartConvert(false); });
    // 7: paused while running, then destroyed.
    startResumed(*tasks[7]);
    tasks[7]->SuspendRun();
    // The helpers are joined before way 5 is stopped, so both of its starts have been made by
    // then.
    for (std::thread& h : helpers) h.join();
    helpers.clear();
    helpers.emplace_back([&] { tasks[5]->StopConvert(true); });
    tasks[0]->StopConvert(true);
    for (std::thread& h : helpers) h.join();
    // Destroy half of them from another thread, the rest here.
    std::thread destroyer([&] {
      // Even ways are destroyed on this thread and odd ways on the main one, at the same time.
      for (int way = 0; way < Ways; way += 2) tasks[way].reset();
    });
    for (int way = 1; way < Ways; way += 2) tasks[way].reset();
    destroyer.join();
    for (int way = 0; way < Ways; ++way)
      EXPECT_EQ(terminations[round * Ways + way], 1) << "round " << round << " way " << way;
  }
}

}  // namespace
}  // namespace tovi
