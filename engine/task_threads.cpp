/*
 * Gives a task's work its own threads. A TTaskThread does not run until its first Resume, which
 * starts a detached thread that records its id, names itself, applies the priority and calls
 * Execute. After that, Suspend and Resume only switch a pause flag, which the running code obeys
 * only when it calls PassGate. TConvertThread runs the task's DoConvert and then sets the run-done
 * event; TDoTerminateThread runs DoTerminate and then sets the terminate-done event.
 */
#include "engine/task_threads.h"

#include "engine/ffmpeg.h"
#include "engine/thread_name.h"

namespace tovi {

void TTaskThread::Launch() {
  FStarted = true;
  // The lambda holds a shared pointer to the thread object, so the object lives until Execute
  // returns, even after its creator drops its own pointer (as Start does).
  std::thread([self = shared_from_this()] {
    {
      std::lock_guard lk(self->FLock);
      self->FId = std::this_thread::get_id();
    }
    NameThisThread("tovi task");
    ApplyThreadPriority(self->FPriority);
    self->Execute();
  }).detach();
}

void TTaskThread::Resume() {
  std::lock_guard lk(FLock);
  if (!FStarted) {
    Launch();
    return;
  }
  FPaused = false;
  FGate.notify_all();
}

void TTaskThread::Suspend() {
  std::lock_guard lk(FLock);
  // Before launch this does nothing: a thread that has not started already counts as suspended.
  if (FStarted) FPaused = true;
}

bool TTaskThread::Suspended() const {
  std::lock_guard lk(FLock);
  return !FStarted || FPaused;
}

bool TTaskThread::IsCurrentThread() const {
  std::lock_guard lk(FLock);
  return FId == std::this_thread::get_id();
}

void TTaskThread::PassGate() {
  std::unique_lock lk(FLock);
  // Blocks only while paused; a Resume wakes every waiter through notify_all.
  FGate.wait(lk, [&] { return !FPaused; });
}

std::shared_ptr<TConvertThread> TConvertThread::Create(TCustomFFmpeg& ATask,
                                                       TThreadPriority APriority,
                                                       std::shared_ptr<TEvent> ARunDone) {
  return std::make_shared<TConvertThread>(ATask, APriority, std::move(ARunDone));
}

void TConvertThread::Execute() {
  // DoConvert guards each of its steps; nothing may keep RunDone from being set.
  try {
    FTask.DoConvert();
  } catch (...) {
  }
  // Set after DoConvert, even when it threw, so that stop-and-wait callers polling this event
  // always return.
  FRunDone->Set();
}

void TDoTerminateThread::Start(TCustomFFmpeg& ATask, std::shared_ptr<TEvent> ATerminateDone) {
  auto thread = std::make_shared<TDoTerminateThread>(ATask, std::move(ATerminateDone));
  thread->Resume();
}

void TDoTerminateThread::Execute() {
  // Makes this thread the task's worker, so OnOwnWorker is true inside the terminate handler and a
  // waiting stop from there does not wait on itself.
  FTask.EnterWorker();
  try {
    FTask.DoTerminate();
  } catch (const std::exception& e) {
    FTask.LogError(e.what());
  } catch (...) {
  }
  FTerminateDone->Set();
}

}  // namespace tovi
