// Starting, running, stopping, pausing and terminating a task.
#include <exception>

#include "engine/ffmpeg.h"

namespace tovi {

std::shared_ptr<TConvertThread> TCustomFFmpeg::StartConvert(bool AThreaded,
                                                            TThreadPriority APriority) {
  std::string failure;
  std::shared_ptr<TConvertThread> thread;
  {
    std::lock_guard lk(FStateLock);
    if (FRunning || FTerminated || FTerminationClaimed) return nullptr;
    FTerminationClaimed = true;
    if (FOutputFiles.empty())
      failure = "At least one output file must be specified";
    else if (FInputFiles.empty())
      failure = "At least one input file must be specified";
    if (failure.empty()) {
      FRunning = true;
      FStopRequested = false;
      FFinished = false;
      FTerminated = false;
      FWorkerId = {};
      if (AThreaded) {
        // Reset before the thread exists, so that a waiting stop issued before it begins
        // still waits for it.
        FRunDone->Reset();
        FThread = TConvertThread::Create(*this, APriority, FRunDone);
        thread = FThread;
      }
    }
  }
  if (!failure.empty()) {
    Cleanup();
    LogError(failure);
    DoTerminate();
    return nullptr;
  }
  if (!AThreaded) DoConvert();
  return thread;
}

template <typename F>
bool TCustomFFmpeg::Guarded(F AStep) {
  try {
    AStep();
    return true;
  } catch (const std::exception& e) {
    LogError(e.what());
  } catch (...) {
    LogError("Unknown exception");
  }
  return false;
}

void TCustomFFmpeg::EnterWorker() {
  std::lock_guard lk(FStateLock);
  FWorkerId = std::this_thread::get_id();
}

void TCustomFFmpeg::DoConvert() {
  EnterWorker();
  FFinished = false;
  if (!Guarded([&] { Transcode(); }))
    for (TOutputFile& out : FOutputFiles) out.Muxer->Discard();
  Guarded([&] {
    FOpenEncoders.CloseAll();
    FOpenDecoders.CloseAll();
  });
  Guarded([&] { Cleanup(); });
  // The handler may free the task: nothing touches it afterwards unless the handler raised.
  Guarded([&] { DoTerminate(); });
}

void TCustomFFmpeg::DoTerminate() {
  {
    std::lock_guard lk(FStateLock);
    FRunning = false;
    FTerminated = true;
    FThread.reset();
  }
  if (OnTerminate) OnTerminate(this);
}

bool TCustomFFmpeg::OnOwnWorker() const {
  if (OnStageThread()) return true;
  std::lock_guard lk(FStateLock);
  return FWorkerId == std::this_thread::get_id();
}

void TCustomFFmpeg::RequestStop(bool AWait) {
  FStopRequested = true;
  const std::shared_ptr<TConvertThread> thread = Thread();
  if (!thread) return;
  if (thread->Suspended()) thread->Resume();
  // A worker cannot wait for itself (a stop asked from inside one of its own events), nor its
  // picture stage, which the worker waits for.
  if (AWait && !thread->IsCurrentThread() && !OnStageThread())
    WaitWithMessages([&] { return FRunDone->IsSet(); }, 20);
}

void TCustomFFmpeg::StopConvert(bool AWait) {
  bool running;
  {
    std::lock_guard lk(FStateLock);
    running = FRunning;
    if (!running) {
      // Terminated, or its termination is already on its way.
      if (FTerminationClaimed) return;
      FTerminationClaimed = true;
      FTerminateDone->Reset();
      FWorkerId = {};
      TDoTerminateThread::Start(*this, FTerminateDone);
    }
  }
  if (running)
    RequestStop(AWait);
  else if (AWait && !OnOwnWorker())
    WaitWithMessages([&] { return FTerminateDone->IsSet(); }, 20);
}

void TCustomFFmpeg::StopAndWait() {
  RequestStop(true);
  if (OnOwnWorker()) return;
  WaitWithMessages([&] { return FRunDone->IsSet() && FTerminateDone->IsSet(); }, 20);
}

void TCustomFFmpeg::SuspendRun() {
  const std::shared_ptr<TConvertThread> thread = Thread();
  if (thread && !thread->Suspended()) thread->Suspend();
}

void TCustomFFmpeg::ResumeRun() {
  const std::shared_ptr<TConvertThread> thread = Thread();
  if (thread && thread->Suspended()) thread->Resume();
}

void TCustomFFmpeg::PassPauseGate() {
  if (const std::shared_ptr<TConvertThread> thread = Thread()) thread->PassGate();
}

}  // namespace tovi
