// Running tasks: order, threads, stop, pause, the events and their threads, and a stress run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>

#include "tests/engine_component/component_test_util.h"

namespace tovi {
namespace {

using namespace std::chrono_literals;
using test::Fixture;
using test::TScriptedTask;

// Each test gets a fresh temporary folder, component and report log. Running and MaxRunning count
// the scripted runs that are between their start and end hooks.
struct ComponentRunTest : ::testing::Test {
  void SetUp() override {
    test::LoadEngineLibraries();
    // This must be set before any AddTask, because CreateTask reads Scripted when it makes each
    // task and otherwise builds a real one.
    Component.Scripted = true;
    // From here on, every termination report is logged with its thread. Tests that call
    // SetOnTerminate themselves replace this handler, so they call Reports.Add on their own.
    Reports.Attach(Component);
  }

  // ACount scripted tasks, each with an output in the temporary folder.
  void AddTasks(int ACount) {
    // The check on the returned position assumes an empty list, so tests that run a second batch
    // call ClearTasks first. A failed ASSERT leaves only this helper, not the test.
    for (int i = 0; i < ACount; ++i) {
      ASSERT_EQ(Component.AddTask(Fixture("audio.wav")), i) << Component.LastErrMsg();
      // Outputs are named o0.wav, o1.wav and so on, one per task, all in the temporary folder.
      ASSERT_TRUE(Component.SetOutputFile(i, Dir.File("o" + std::to_string(i) + ".wav")));
    }
  }

  // Notes "start <i>" in the journal and keeps the highest number of runs at once.
  void TrackRuns(TScriptedTask& ATask, int AIndex) {
    // The hook runs on the worker before the first step, so the journal line comes before that
    // task's "reported" line.
    ATask.OnRunStart = [this, AIndex](TScriptedTask&) {
      Component.Journal.Add("start " + std::to_string(AIndex));
      // Lifts MaxRunning to now only if now is larger. A failed exchange reloads seen with the
      // current maximum, so the loop ends once MaxRunning is at least now. Example: now 2 and seen
      // 1 stores 2, while now 1 and seen 2 never enters the loop.
      const int now = ++Running;
      int seen = MaxRunning;
      while (now > seen && !MaxRunning.compare_exchange_weak(seen, now)) {
      }
    };
    // Runs after the last step on the worker, so Running counts only tasks between their two
    // hooks.
    ATask.OnRunEnd = [this](TScriptedTask&) { --Running; };
  }

  test::TTempDir Dir;
  test::TTestComponent Component;
  test::TReports Reports;
  std::atomic<int> Running{0};
  std::atomic<int> MaxRunning{0};
};

// Gives the task positions in arrival order; the closing report carries -1, the value Closed looks
// for.
std::vector<int> Indexes(const std::vector<TTerminateInfo>& AReports) {
  std::vector<int> out;
  for (const TTerminateInfo& r : AReports) out.push_back(r.TaskIndex);
  return out;
}

TEST_F(ComponentRunTest, OneThreadRunsTheTasksOneAfterAnother) {
  // Configure runs inside CreateTask, so these settings apply to every task that AddTasks adds
  // next.
  Component.Configure = [this](TScriptedTask& ATask, int AIndex) {
    ATask.StepLimit = 5;
    TrackRuns(ATask, AIndex);
  };
  AddTasks(3);
  // The setup tests show that 50 is read back as 100. The check on SeenProgressInterval below
  // expects the task to see 100000.
  Component.SetProgressInterval(50);
  Component.StartTask(1);
  // WaitClosed services main-thread calls while it polls, so events queued for the main thread can
  // be delivered and the run can close.
  ASSERT_TRUE(Reports.WaitClosed());

  // Each task starts only once the one before it has reported.
  EXPECT_EQ(Component.Journal.Lines(),
            (std::vector<std::string>{"start 0", "reported 0", "start 1", "reported 1", "start 2",
                                      "reported 2"}));
  EXPECT_EQ(MaxRunning, 1);
  // One report per task in list order, then the closing report last.
  EXPECT_EQ(Indexes(Reports.Items()), (std::vector<int>{0, 1, 2, -1}));
  for (const TTerminateInfo& r : Reports.Items()) {
    EXPECT_TRUE(r.Finished) << r.TaskIndex;
    EXPECT_FALSE(r.Exception) << r.TaskIndex;
    EXPECT_EQ(r.ExceptionMsg, "") << r.TaskIndex;
  }
  // Every report, the closing one included, on a thread other than the main thread.
  for (std::thread::id id : Reports.Threads()) EXPECT_NE(id, std::this_thread::get_id());
  // SeenProgressInterval is captured when the task's run begins, so it shows what the component
  // gave the task.
  EXPECT_EQ(Component.ScriptedTask(0).SeenProgressInterval, 100000);
  EXPECT_EQ(Component.FinishedCount(), 3);
  EXPECT_TRUE(Component.AllDone());
}

TEST_F(ComponentRunTest, SeveralThreadsRunAtMostThatManyTasksAtOnce) {
  Component.Configure = [this](TScriptedTask& ATask, int AIndex) {
    // Limits are 10, 15 and 20 steps by position modulo 3, so tasks overlap and end out of order.
    // For example, task 2 takes 20 steps while task 3 takes 10.
    ATask.StepLimit = 10 + 5 * (AIndex % 3);
    TrackRuns(ATask, AIndex);
  };
  AddTasks(7);
  Component.StartTask(2);
  ASSERT_TRUE(Reports.WaitClosed());
  // Exactly 2 also proves that the two workers overlapped at least once.
  EXPECT_EQ(MaxRunning, 2);
  std::vector<int> indexes = Indexes(Reports.Items());
  // Only the closing report has a fixed place. The others may come in any order, so they are
  // sorted; -1 sorts first.
  EXPECT_EQ(indexes.back(), -1);
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<int>{-1, 0, 1, 2, 3, 4, 5, 6}));
}

// Two at once share the processors, unless one of them is a light task: a sound-only part
// beside a job's pictures leaves the pictures every codec thread.
TEST_F(ComponentRunTest, ALightTaskLeavesTheProcessorsToTheOthers) {
  for (const bool light : {false, true}) {
    SCOPED_TRACE(light);
    // Both cases share one fixture, so the list and the log are reset and AddTasks again finds
    // positions starting from 0.
    Component.ClearTasks();
    Reports.Clear();
    Component.Configure = [](TScriptedTask& ATask, int) { ATask.StepLimit = 3; };
    AddTasks(2);
    if (light) Component.LightTask(0);
    Component.StartTask(2);
    ASSERT_TRUE(Reports.WaitClosed());
    // SeenTasksAtOnce is read when task 1 starts. Marking task 0 light leaves task 1 counting
    // itself alone: 1 instead of 2.
    EXPECT_EQ(Component.ScriptedTask(1).SeenTasksAtOnce, light ? 1 : 2);
  }
}

TEST_F(ComponentRunTest, WithoutThreadsEveryReportArrivesBeforeStartTaskReturns) {
  Component.Configure = [this](TScriptedTask& ATask, int AIndex) {
    ATask.StepLimit = 3;
    TrackRuns(ATask, AIndex);
  };
  AddTasks(3);
  // With 0 threads, the tasks run on the calling thread, so no wait is needed before the checks
  // below.
  Component.StartTask(0);
  EXPECT_EQ(Indexes(Reports.Items()), (std::vector<int>{0, 1, 2, -1}));
  // Every report, the closing one included, is expected on the calling thread.
  for (std::thread::id id : Reports.Threads()) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(Component.Journal.Lines(),
            (std::vector<std::string>{"start 0", "reported 0", "start 1", "reported 1", "start 2",
                                      "reported 2"}));
  EXPECT_FALSE(Component.Threaded());
}

TEST_F(ComponentRunTest, StopDuringTheFirstOfThreeReportsEveryTaskThenCloses) {
  AddTasks(3);  // scripted tasks run until stopped
  Component.StartTask(1);
  TScriptedTask& first = Component.ScriptedTask(0);
  // Waits until task 0 has made a step, so the stop lands in the middle of its run.
  ASSERT_TRUE(WaitWithMessages([&] { return first.Steps > 0; }, 5, 60000));
  Component.Stop(true);
  // The run is expected to be over as soon as Stop(true) returns.
  EXPECT_TRUE(first.RunDone().IsSet());
  ASSERT_TRUE(Reports.WaitClosed());
  const std::vector<TTerminateInfo> reports = Reports.Items();
  // The two tasks that never started still report, in list order, before the closing report.
  ASSERT_EQ(Indexes(reports), (std::vector<int>{0, 1, 2, -1}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(reports[i].Finished) << i;
    EXPECT_FALSE(reports[i].Exception) << i;
  }
  // The closing report is expected to be marked Finished even though the run was stopped.
  EXPECT_TRUE(reports[3].Finished);
  // A Runs count of 0 means their run was never entered.
  EXPECT_EQ(Component.ScriptedTask(1).Runs, 0);
  EXPECT_EQ(Component.ScriptedTask(2).Runs, 0);
  // A second stop changes nothing.
  Component.Stop(true);
  // The condition is never true, so this always waits the full 50 ms while servicing calls, giving
  // a late extra report time to appear.
  WaitWithMessages([] { return false; }, 5, 50);
  EXPECT_EQ(Reports.Items().size(), 4u);
}

TEST_F(ComponentRunTest, StopFromAProgressHandlerWithoutThreadsDoesNotDeadlock) {
  // No StepLimit is set, so each task runs until stopped; FireEvents makes progress reach the
  // handler.
  Component.Configure = [](TScriptedTask& ATask, int) { ATask.FireEvents = true; };
  AddTasks(3);
  Component.SetOnProgress([](TCustomFFmpegComponent* ASender, PProgressInfo AInfo) {
    // FrameNumber is the task's step count. The stop is called inside the handler while
    // StartTask(0) is still on the stack.
    if (AInfo->FrameNumber == 2) static_cast<TFFmpegComponent*>(ASender)->Stop(true);
  });
  Component.StartTask(0);
  // Closed, not WaitClosed: without threads, every report has arrived by the time StartTask
  // returns.
  ASSERT_TRUE(Reports.Closed());
  std::vector<int> indexes = Indexes(Reports.Items());
  EXPECT_EQ(indexes.back(), -1);
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<int>{-1, 0, 1, 2}));
  for (const TTerminateInfo& r : Reports.Items()) {
    if (r.TaskIndex >= 0) {
      EXPECT_FALSE(r.Finished) << r.TaskIndex;
    }
  }
  // The stop is made during step 2, and the loop tests StopRequested before its next step, so no
  // third step is taken.
  EXPECT_EQ(Component.ScriptedTask(0).Steps, 2);
}

TEST_F(ComponentRunTest, PauseHoldsRunningTasksAndResumeLetsThemGoOn) {
  AddTasks(3);
  // Two workers take tasks 0 and 1; task 2 waits for a free worker.
  Component.StartTask(2);
  TScriptedTask& a = Component.ScriptedTask(0);
  TScriptedTask& b = Component.ScriptedTask(1);
  ASSERT_TRUE(WaitWithMessages([&] { return a.Steps > 0 && b.Steps > 0; }, 5, 60000));
  Component.Pause();
  // Each worker reaches its gate; one that had just passed it makes one more step at most.
  const int stepsA = a.Steps, stepsB = b.Steps;
  // At a StepMs of 1, a task that was not held would make many steps in 200 ms, far beyond the one
  // step allowed.
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(a.Steps, stepsA + 1);
  EXPECT_LE(b.Steps, stepsB + 1);
  Component.Resume();
  // After Resume, both tasks must get past the step counts taken while paused.
  EXPECT_TRUE(WaitWithMessages([&] { return a.Steps > stepsA && b.Steps > stepsB; }, 5, 60000));
  // A paused run still stops.
  Component.Pause();
  Component.Stop(true);
  ASSERT_TRUE(Reports.WaitClosed());
  // Three task reports plus the closing one, the third task included although it never ran.
  EXPECT_EQ(Reports.Items().size(), 4u);
}

// A pause that comes after the first task's last safe point, while it finishes: the second
// task, due to start then, must not run until Resume, and a stop ends it before its first step.
struct PauseAtTheBoundaryTest : ComponentRunTest {
  // FirstAtItsEnd is set by task 0 after its last step. Paused is set by the test once Pause has
  // returned, and until then task 0 blocks in its end hook.
  std::atomic<bool> FirstAtItsEnd{false}, Paused{false};

  // Runs two tasks on one thread and pauses while the first is past its last step; returns
  // once the second is due (its start made).
  void PauseBetweenTheTasks() {
    Component.Configure = [this](TScriptedTask& ATask, int AIndex) {
      // Task 1 keeps StepLimit -1 and no hooks, so only a stop or the pause gate holds it.
      if (AIndex != 0) return;  // the second runs until stopped
      ATask.StepLimit = 3;
      ATask.OnRunEnd = [this](TScriptedTask&) {
        FirstAtItsEnd = true;
        // This plain wait runs on the worker and keeps task 0 from ending until the pause is in
        // force. The test's main thread is not needed for it.
        test::WaitPlain([this] { return Paused.load(); });
      };
    };
    AddTasks(2);
    // With one thread, task 1 becomes due only after task 0's run has ended.
    Component.StartTask(1);
    ASSERT_TRUE(WaitWithMessages([this] { return FirstAtItsEnd.load(); }, 5, 60000));
    Component.Pause();
    // This is set after Pause returns, so the pause already holds when task 0 ends and task 1
    // becomes due.
    Paused = true;
    // Running() turning true marks task 1 as started by the component, though the checks that
    // follow expect its run not to be entered.
    ASSERT_TRUE(WaitWithMessages([this] { return Component.Task(1).Running(); }, 5, 60000));
    // Long enough for an unheld task to make hundreds of steps.
    WaitWithMessages([] { return false; }, 5, 500);
  }
};

TEST_F(PauseAtTheBoundaryTest, TheNextTaskStartsOnlyOnResume) {
  PauseBetweenTheTasks();
  TScriptedTask& second = Component.ScriptedTask(1);
  // Runs and Steps both 0 show that the hold comes before the task's run is entered, not at its
  // first gate.
  EXPECT_EQ(second.Runs, 0);
  EXPECT_EQ(second.Steps, 0);
  Component.Resume();
  EXPECT_TRUE(WaitWithMessages([&] { return second.Steps > 0; }, 5, 60000));
  Component.Stop(true);
  ASSERT_TRUE(Reports.WaitClosed());
  // Task 1 reports before the closing report.
  EXPECT_EQ(Indexes(Reports.Items()), (std::vector<int>{0, 1, -1}));
  // A later run is not paused.
  Component.ClearTasks();
  Reports.Clear();
  // This is a fresh batch after ClearTasks. Two steps for task 1 show that the earlier pause did
  // not carry over.
  Component.Configure = [](TScriptedTask& ATask, int) { ATask.StepLimit = 2; };
  AddTasks(2);
  Component.StartTask(1);
  ASSERT_TRUE(Reports.WaitClosed());
  EXPECT_EQ(Component.ScriptedTask(1).Steps, 2);
}

TEST_F(PauseAtTheBoundaryTest, StopEndsTheHeldTaskBeforeItsFirstStep) {
  PauseBetweenTheTasks();
  Component.Stop(true);
  ASSERT_TRUE(Reports.WaitClosed());
  const std::vector<TTerminateInfo> reports = Reports.Items();
  ASSERT_EQ(Indexes(reports), (std::vector<int>{0, 1, -1}));
  // Task 0 completed its three steps before the pause. Task 1 ends unfinished, with no exception
  // and no step.
  EXPECT_TRUE(reports[0].Finished);
  EXPECT_FALSE(reports[1].Finished);
  EXPECT_FALSE(reports[1].Exception);
  EXPECT_EQ(Component.ScriptedTask(1).Steps, 0);
}

TEST_F(ComponentRunTest, EventsCarryTheTaskPositionAndRunWhereTheyShould) {
  Component.Configure = [](TScriptedTask& ATask, int) {
    ATask.StepLimit = 3;
    ATask.FireEvents = true;
  };
  AddTasks(2);
  // A second output per task with CustomHook set; the setup tests show that this connects the
  // task's OnCustomHook.
  TOutputOptions hooked;
  InitOutputOptions(hooked);
  hooked.CustomHook = true;
  for (int i : {0, 1})
    ASSERT_TRUE(Component.SetOutputFile(i, Dir.File("h" + std::to_string(i) + ".wav"), &hooked));

  const std::thread::id mainId = std::this_thread::get_id();
  std::mutex lock;
  // Event counts are keyed by the TaskIndex each event carries.
  std::map<int, int> progress, previews, hooks;  // per task position
  std::vector<TProgressInfo> progressInfos;
  bool offMain = false, hookOnMain = false, badBitmap = false;
  Component.SetOnProgress([&](TCustomFFmpegComponent*, PProgressInfo AInfo) {
    std::lock_guard lk(lock);
    // Progress and preview are expected on the main thread, since TriggerEventInMainThread
    // defaults to true.
    offMain |= std::this_thread::get_id() != mainId;
    ++progress[AInfo->TaskIndex];
    progressInfos.push_back(*AInfo);
  });
  Component.SetOnPreviewBitmap([&](TCustomFFmpegComponent*, const TPreviewInfo& AInfo) {
    std::lock_guard lk(lock);
    offMain |= std::this_thread::get_id() != mainId;
    // The scripted task sends an 8 by 6 bitmap, with frame numbers starting at 1.
    badBitmap |= !AInfo.Bitmap || AInfo.Bitmap->Width() != 8 || AInfo.FrameNumber < 1;
    ++previews[AInfo.TaskIndex];
  });
  Component.SetOnCustomHook([&](TCustomFFmpegComponent*, PHookInfo AInfo) {
    std::lock_guard lk(lock);
    // The hook is expected on the worker, never on the main thread.
    hookOnMain |= std::this_thread::get_id() == mainId;
    ++hooks[AInfo->TaskIndex];
    EXPECT_TRUE(AInfo->Update);
    // Once stopHook is set, the scripted task stops calling the hook, so each task makes one call.
    AInfo->StopHook = true;  // one call per task is enough
  });
  Component.StartTask(1);
  ASSERT_TRUE(Reports.WaitClosed());
  EXPECT_FALSE(offMain);
  EXPECT_FALSE(hookOnMain);
  EXPECT_FALSE(badBitmap);
  // Three each, matching StepLimit 3.
  EXPECT_EQ(progress, (std::map<int, int>{{0, 3}, {1, 3}}));
  EXPECT_EQ(previews, (std::map<int, int>{{0, 3}, {1, 3}}));
  EXPECT_EQ(hooks, (std::map<int, int>{{0, 1}, {1, 1}}));
  EXPECT_TRUE(Component.ScriptedTask(0).HookStopped);
  ASSERT_EQ(progressInfos.size(), 6u);
  // With one thread, task 0's three progress events come first, so index 2 is its last.
  const TProgressInfo& last = progressInfos[2];
  EXPECT_EQ(last.FrameNumber, 3);
  EXPECT_EQ(last.FPS, 25);
  // These follow the arguments of the scripted progress call at step 3: size 3 * 1000 and duration
  // 3 * 40000. The total is StepLimit * 40000, which is also 120000.
  EXPECT_EQ(last.CurrentSize, 3000);
  EXPECT_EQ(last.CurrentDuration, 120000);
  EXPECT_EQ(last.TotalDuration, 120000);
  EXPECT_FLOAT_EQ(last.BitRate, 100.0f);

  // Without main-thread delivery the events stay on the worker.
  Component.ClearTasks();
  // Turned off before AddTasks, for a single new task.
  Component.SetTriggerEventInMainThread(false);
  AddTasks(1);
  std::atomic<bool> onWorker{false};
  Component.SetOnProgress([&](TCustomFFmpegComponent*, PProgressInfo) {
    // Each call overwrites the flag, so the last progress event decides it.
    onWorker = std::this_thread::get_id() != mainId;
  });
  Reports.Clear();
  Component.StartTask(1);
  // A plain wait: nothing may need the main thread now.
  ASSERT_TRUE(test::WaitPlain([&] { return Reports.Closed(); }));
  EXPECT_TRUE(onWorker);
}

TEST_F(ComponentRunTest, AProgressHandlerThatRaisesEndsItsTaskWithTheMessage) {
  Component.Configure = [](TScriptedTask& ATask, int) {
    ATask.StepLimit = 3;
    ATask.FireEvents = true;
  };
  AddTasks(2);
  Component.SetOnProgress([](TCustomFFmpegComponent*, PProgressInfo AInfo) {
    // Only task 0's progress handler throws, on its first event.
    if (AInfo->TaskIndex == 0) throw std::runtime_error("handler failed");
  });
  Component.StartTask(1);
  ASSERT_TRUE(Reports.WaitClosed());
  const std::vector<TTerminateInfo> reports = Reports.Items();
  ASSERT_EQ(Indexes(reports), (std::vector<int>{0, 1, -1}));
  // The handler's exception ends task 0 with its message and without Finished; task 1 runs to the
  // end.
  EXPECT_TRUE(reports[0].Exception);
  EXPECT_FALSE(reports[0].Finished);
  EXPECT_EQ(reports[0].ExceptionMsg, "handler failed");
  EXPECT_TRUE(reports[1].Finished);
  EXPECT_FALSE(reports[1].Exception);
}

TEST_F(ComponentRunTest, ATerminateHandlerThatRaisesStillLetsTheRunClose) {
  Component.Configure = [](TScriptedTask& ATask, int) { ATask.StepLimit = 2; };
  AddTasks(2);
  // 1 runs one worker, and 0 runs on the calling thread.
  for (int threads : {1, 0}) {
    // This replaces the handler set in SetUp. The report is logged before the throw, so task 0 is
    // still counted.
    Component.SetOnTerminate([&](TCustomFFmpegComponent*, const TTerminateInfo& AInfo) {
      Reports.Add(AInfo);
      if (AInfo.TaskIndex == 0) throw std::runtime_error("terminate handler failed");
    });
    Component.StartTask(threads);
    ASSERT_TRUE(Reports.WaitClosed()) << threads;
    // Two task reports plus the closing one, despite the throw.
    EXPECT_EQ(Indexes(Reports.Items()).size(), 3u);
    EXPECT_TRUE(Component.AllDone());
    // The list is reset for the next pass, because AddTasks expects positions from 0.
    Component.ClearTasks();
    AddTasks(2);
    Reports.Clear();
  }
}

TEST_F(ComponentRunTest, TheClosingReportsHandlerMayClearTheTasksAndABatchFollows) {
  Component.Configure = [](TScriptedTask& ATask, int) { ATask.StepLimit = 2; };
  std::atomic<bool> cleared{false};
  Component.SetOnTerminate([&](TCustomFFmpegComponent* ASender, const TTerminateInfo& AInfo) {
    Reports.Add(AInfo);
    // Only the closing report, whose index is -1, clears the list from inside the handler.
    if (AInfo.TaskIndex < 0) {
      static_cast<TFFmpegComponent*>(ASender)->ClearTasks();
      cleared = true;
    }
  });
  for (int batch = 0; batch < 3; ++batch) {
    cleared = false;
    AddTasks(2);
    // Batches 0 and 1 use two workers, and batch 2 runs on the calling thread.
    Component.StartTask(batch == 2 ? 0 : 2);
    ASSERT_TRUE(WaitWithMessages([&] { return bool(cleared); }, 5, 60000)) << batch;
    // The setup tests show that the component stays Working after the closing report until
    // ClearTasks, so this confirms the clear took effect.
    EXPECT_FALSE(Component.Working());
    EXPECT_EQ(Component.TaskCount(), 0);
  }
  // Three batches of two task reports and one closing report.
  EXPECT_EQ(Reports.Items().size(), 9u);
}

TEST_F(ComponentRunTest, DestroyingARunningComponentStopsAndWaits) {
  std::atomic<int> reports{0};
  {
    test::TTestComponent component;
    component.Scripted = true;
    // No StepLimit is set, so all four tasks run until the component stops them.
    component.Configure = [](TScriptedTask& ATask, int) { ATask.FireEvents = true; };
    component.SetOnTerminate([&](TCustomFFmpegComponent*, const TTerminateInfo&) { ++reports; });
    component.SetOnProgress([](TCustomFFmpegComponent*, PProgressInfo) {});
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(component.AddTask(Fixture("audio.wav")), i);
      ASSERT_TRUE(component.SetOutputFile(i, Dir.File("d" + std::to_string(i) + ".wav")));
    }
    component.StartTask(2);
    // Task 1 runs on the second worker, so both workers are busy when the component is destroyed.
    ASSERT_TRUE(WaitWithMessages([&] { return component.ScriptedTask(1).Steps > 2; }, 5, 60000));
  }
  // The two running tasks reported before the component went; the others never ran.
  EXPECT_EQ(reports, 2);
}

TEST_F(ComponentRunTest, StressPauseResumeAndStopWithEventsOnTheMainThread) {
  constexpr int Count = 40;
  // The fixed seed gives the same step limits on every run.
  std::mt19937 random(7);
  std::vector<int> limits;
  // random() % 12 is 0 to 11, so each limit is 1 to 12 steps.
  for (int i = 0; i < Count; ++i) limits.push_back(1 + int(random() % 12));
  Component.Configure = [&](TScriptedTask& ATask, int AIndex) {
    ATask.StepLimit = limits[std::size_t(AIndex)];
    ATask.FireEvents = true;
  };
  AddTasks(Count);
  const std::thread::id mainId = std::this_thread::get_id();
  std::atomic<int> progress{0}, previews{0};
  std::atomic<bool> offMain{false};
  Component.SetOnProgress([&](TCustomFFmpegComponent*, PProgressInfo AInfo) {
    // The flag also catches progress events that carry a negative task index.
    offMain = offMain || std::this_thread::get_id() != mainId || AInfo->TaskIndex < 0;
    ++progress;
  });
  Component.SetOnPreviewBitmap([&](TCustomFFmpegComponent*, const TPreviewInfo&) {
    offMain = offMain || std::this_thread::get_id() != mainId;
    ++previews;
  });
  // One counter per task, all starting at zero.
  std::array<std::atomic<int>, Count> reported{};
  std::atomic<int> closing{0}, afterClosing{0};
  Component.SetOnTerminate([&](TCustomFFmpegComponent*, const TTerminateInfo& AInfo) {
    // The same flag also catches termination reports delivered on the main thread.
    offMain = offMain || std::this_thread::get_id() == mainId;
    if (AInfo.TaskIndex < 0)
      ++closing;
    else {
      // Adds the number of closing reports already seen, so any task report arriving after a
      // closing one makes this nonzero.
      afterClosing += closing.load();
      ++reported[std::size_t(AInfo.TaskIndex)];
    }
    // Varies the handler's duration by index. Index 0 sleeps 50 µs, index 12 sleeps (444 + 50) %
    // 500 = 494 µs, and the closing report (-1) sleeps 13 µs.
    std::this_thread::sleep_for(std::chrono::microseconds((AInfo.TaskIndex * 37 + 50) % 500));
  });

  Component.StartTask(2);
  int rounds = 0;
  // Keeps toggling until half the tasks have finished, capped at 2000 rounds.
  while (Component.FinishedCount() < Count / 2 && rounds < 2000) {
    // The condition is never true, so this is a 3 ms wait that services main-thread calls; the
    // next one waits 2 ms while paused.
    WaitWithMessages([] { return false; }, 2, 3);
    Component.Pause();
    WaitWithMessages([] { return false; }, 1, 2);
    Component.Resume();
    ++rounds;
  }
  // The run ends from a paused state, so Stop has to end held tasks as well.
  Component.Pause();
  Component.Stop(true);
  ASSERT_TRUE(WaitWithMessages([&] { return closing > 0; }, 5, 30000));
  WaitWithMessages([] { return false; }, 5, 50);  // a second closing report would show now

  // Each task reports exactly once, whether it finished, was stopped or never ran.
  for (int i = 0; i < Count; ++i) EXPECT_EQ(reported[std::size_t(i)], 1) << i;
  EXPECT_EQ(closing, 1);
  EXPECT_EQ(afterClosing, 0);
  EXPECT_FALSE(offMain);
  EXPECT_GT(progress, 0);
  // The scripted task fires preview right after progress at each step, so the two counts match.
  EXPECT_EQ(progress, previews);
  EXPECT_GT(rounds, 0);
}

}  // namespace
}  // namespace tovi
