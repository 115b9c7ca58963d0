// The threads of a task: the worker that runs a conversion and the thread that reports the
// termination of a task that never ran. Each frees itself when it ends.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/thread_priority.h"
#include "media/main_thread.h"

namespace tovi {

class TCustomFFmpeg;

class TTaskThread : public std::enable_shared_from_this<TTaskThread> {
 public:
  TTaskThread(const TTaskThread&) = delete;
  TTaskThread& operator=(const TTaskThread&) = delete;
  virtual ~TTaskThread() = default;

  // Starts a thread that was made suspended, or lets a paused one go on.
  void Resume();
  // Pauses a started thread at its next safe point. A paused worker makes no progress and
  // keeps its state until resumed.
  void Suspend();
  // True before the start and while paused.
  bool Suspended() const;
  bool IsCurrentThread() const;
  TThreadPriority Priority() const { return FPriority; }

  // The worker's safe points: returns at once unless the thread is paused.
  void PassGate();

 protected:
  explicit TTaskThread(TThreadPriority APriority) : FPriority(APriority) {}
  virtual void Execute() = 0;

 private:
  void Launch();  // with FLock held

  const TThreadPriority FPriority;
  mutable std::mutex FLock;
  std::condition_variable FGate;
  bool FStarted = false;
  bool FPaused = false;
  std::thread::id FId;
};

// Runs the task's conversion; RunDone is set when it returns, whatever happened.
class TConvertThread final : public TTaskThread {
 public:
  // Made suspended: the caller resumes it.
  static std::shared_ptr<TConvertThread> Create(TCustomFFmpeg& ATask, TThreadPriority APriority,
                                                std::shared_ptr<TEvent> ARunDone);
  TConvertThread(TCustomFFmpeg& ATask, TThreadPriority APriority, std::shared_ptr<TEvent> ARunDone)
      : TTaskThread(APriority), FTask(ATask), FRunDone(std::move(ARunDone)) {}

 protected:
  void Execute() override;

 private:
  TCustomFFmpeg& FTask;
  std::shared_ptr<TEvent> FRunDone;
};

// Reports the termination of a task that never ran; TerminateDone is set afterwards.
class TDoTerminateThread final : public TTaskThread {
 public:
  // Started at once.
  static void Start(TCustomFFmpeg& ATask, std::shared_ptr<TEvent> ATerminateDone);
  TDoTerminateThread(TCustomFFmpeg& ATask, std::shared_ptr<TEvent> ATerminateDone)
      : TTaskThread(tpNormal), FTask(ATask), FTerminateDone(std::move(ATerminateDone)) {}

 protected:
  void Execute() override;

 private:
  TCustomFFmpeg& FTask;
  std::shared_ptr<TEvent> FTerminateDone;
};

}  // namespace tovi
