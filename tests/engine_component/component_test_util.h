// Helpers of the component tests: a task whose run is a scripted loop, a component that makes
// such tasks, and a journal of what happened in which order.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_component/ffmpeg_component.h"
#include "media/main_thread.h"
#include "tests/support/test_support.h"

namespace tovi::test {

// Lines in the order they were written, from any thread.
class TJournal {
 public:
  void Add(const std::string& ALine) {
    std::lock_guard lk(FLock);
    FLines.push_back(ALine);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lk(FLock);
    return FLines;
  }
  int Count(const std::string& ALine) const {
    int n = 0;
    for (const std::string& l : Lines()) n += l == ALine;
    return n;
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
};

// A task whose run loops until stopped or StepLimit steps were made, passing the pause gate at
// every step and firing the progress, preview and hook events the way a conversion does.
class TScriptedTask : public TFFmpeg {
 public:
  ~TScriptedTask() override { StopAndWait(); }

  std::atomic<int> Runs{0};
  std::atomic<int> Steps{0};
  std::atomic<std::int64_t> SeenProgressInterval{0};
  std::atomic<int> SeenTasksAtOnce{0};
  int StepLimit = -1;
  int StepMs = 1;
  bool FireEvents = false;
  std::atomic<bool> HookStopped{false};
  std::function<void(TScriptedTask&)> OnRunStart;  // on the worker, before the first step
  std::function<void(TScriptedTask&)> OnRunEnd;    // on the worker, after the last step

 protected:
  void Transcode() override {
    ++Runs;
    SeenProgressInterval = ProgressInterval;
    SeenTasksAtOnce = TasksAtOnce;
    if (OnRunStart) OnRunStart(*this);
    TBitmap bitmap(8, 6);
    bool update = true, stopHook = false;
    while (!StopRequested()) {
      PassPauseGate();
      if (StepLimit >= 0 && Steps >= StepLimit) break;
      ++Steps;
      if (FireEvents) {
        if (OnProgress)
          OnProgress(this, 0, Steps, 25, 2.0f, 100.0f, Steps * 1000, Steps * 40000,
                     StepLimit * 40000);
        if (OnPreviewBitmap) OnPreviewBitmap(this, bitmap, Steps, Steps * 40000);
        if (OnCustomHook && !stopHook)
          OnCustomHook(this, bitmap, Steps, Steps * 40000, update, stopHook);
        HookStopped = stopHook;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(StepMs));
    }
    MarkRunEnd();
    if (OnRunEnd) OnRunEnd(*this);
  }
};

// A component whose tasks are scripted when Scripted is set (then Configure prepares each), and
// which notes in Journal every report as its task makes it.
class TTestComponent : public TFFmpegComponent {
 public:
  ~TTestComponent() override { StopAndWait(); }

  bool Scripted = false;
  std::function<void(TScriptedTask&, int)> Configure;  // the task and its position
  TJournal Journal;

  TScriptedTask& ScriptedTask(int AIndex) {
    return dynamic_cast<TScriptedTask&>(*Tasks().Items(AIndex));
  }
  TFFmpeg& Task(int AIndex) { return *Tasks().Items(AIndex); }

 protected:
  std::unique_ptr<TFFmpeg> CreateTask() override {
    if (!Scripted) return TFFmpegComponent::CreateTask();
    auto task = std::make_unique<TScriptedTask>();
    if (Configure) Configure(*task, TaskCount());
    return task;
  }
  void DoTerminate(TCustomFFmpeg* ATask) override {
    Journal.Add("reported " + std::to_string(Tasks().IndexOf(ATask)));
    TFFmpegComponent::DoTerminate(ATask);
  }
};

// The termination reports as the handler received them.
class TReports {
 public:
  void Attach(TFFmpegComponent& AComponent) {
    AComponent.SetOnTerminate(
        [this](TCustomFFmpegComponent*, const TTerminateInfo& AInfo) { Add(AInfo); });
  }
  void Add(const TTerminateInfo& AInfo) {
    std::lock_guard lk(FLock);
    FItems.push_back(AInfo);
    FThreads.push_back(std::this_thread::get_id());
  }
  std::vector<TTerminateInfo> Items() const {
    std::lock_guard lk(FLock);
    return FItems;
  }
  std::vector<std::thread::id> Threads() const {
    std::lock_guard lk(FLock);
    return FThreads;
  }
  bool Closed() const {
    std::lock_guard lk(FLock);
    return !FItems.empty() && FItems.back().TaskIndex == -1;
  }
  void Clear() {
    std::lock_guard lk(FLock);
    FItems.clear();
    FThreads.clear();
  }
  // Waits on the main thread, servicing its calls, until the closing report has arrived.
  bool WaitClosed(int ATimeoutMs = 30000) const {
    return WaitWithMessages([this] { return Closed(); }, 5, ATimeoutMs);
  }

 private:
  mutable std::mutex FLock;
  std::vector<TTerminateInfo> FItems;
  std::vector<std::thread::id> FThreads;
};

// Polls without servicing the main thread's calls; True when ADone held in time.
inline bool WaitPlain(const std::function<bool()>& ADone, int ATimeoutMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  while (!ADone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tovi::test
