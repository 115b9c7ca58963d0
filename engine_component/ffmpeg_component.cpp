#include "engine_component/ffmpeg_component.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

#include "media/loader.h"
#include "media/logger.h"
#include "media/text_helpers.h"

namespace tovi {

// Delivers one termination report on a thread of its own. It first waits for the thread of the
// report before it, so that reports reach the handler one at a time and in the order they were
// made (the closing report last). Joined by its successor or by the component.
class TCustomFFmpegComponent::TDoTerminateThread {
 public:
  TDoTerminateThread(TTerminateEvent AHandler, TCustomFFmpegComponent* AComponent,
                     const TTerminateInfo& AInfo, std::unique_ptr<TDoTerminateThread> APrevious)
      : FHandler(std::move(AHandler)),
        FComponent(AComponent),
        FInfo(AInfo),
        FPrevious(std::move(APrevious)),
        FThread([this] { Execute(); }) {}
  TDoTerminateThread(const TDoTerminateThread&) = delete;
  TDoTerminateThread& operator=(const TDoTerminateThread&) = delete;
  ~TDoTerminateThread() { FThread.join(); }

  bool Done() const { return FDone; }

 private:
  void Execute() {
    FPrevious.reset();
    // A handler's exception ends this thread only.
    try {
      FHandler(FComponent, FInfo);
    } catch (const std::exception& e) {
      FFLogger().Log(FComponent, llError, e.what());
    } catch (...) {
      FFLogger().Log(FComponent, llError, "Unknown exception in OnTerminate");
    }
    FDone = true;
  }

  const TTerminateEvent FHandler;
  TCustomFFmpegComponent* const FComponent;
  const TTerminateInfo FInfo;
  std::unique_ptr<TDoTerminateThread> FPrevious;
  std::atomic<bool> FDone{false};
  std::thread FThread;  // last: starts once everything else is in place
};

TCustomFFmpegComponent::TCustomFFmpegComponent() : FProbe(std::make_unique<TAVProbe>()) {}

TCustomFFmpegComponent::~TCustomFFmpegComponent() {
  StopAndWait();
  // Wait for a delivery still in progress.
  for (TComponentLock* lock : {&FHookLock, &FPreviewEventLock, &FProgressLock, &FTerminateLock}) {
    lock->lock();
    lock->unlock();
  }
  FTasks.Clear();
  FProbe.reset();
}

bool TCustomFFmpegComponent::LoadMediaLibraries(const std::string& APath) {
  FFLoader().SetLibraryPath(APath);
  if (FFLoader().LoadLibs(EngineLibraries)) return true;
  SetLastErrMsg(FFLoader().LastErrMsg());
  return false;
}

void TCustomFFmpegComponent::CheckIdle(const char* AOperation) const {
  if (FWorking) throw std::runtime_error(FormatText("Cannot %s while working.", AOperation));
}

void TCustomFFmpegComponent::SetLastErrMsg(const std::string& AText) {
  std::lock_guard lk(FErrLock);
  FLastErrMsg = AText;
}

std::string TCustomFFmpegComponent::LastErrMsg() const {
  std::lock_guard lk(FErrLock);
  return FLastErrMsg;
}

std::unique_ptr<TFFmpeg> TCustomFFmpegComponent::CreateTask() {
  return std::make_unique<TFFmpeg>();
}

std::uint8_t TCustomFFmpegComponent::PreviewFlags() const {
  return std::uint8_t((FPreview ? PreviewOn : 0) | (FPreviewBitmap ? PreviewBitmapOn : 0));
}

int TCustomFFmpegComponent::AddTask(const std::string& AFileName, const TInputOptions* AOptions) {
  CheckIdle("AddTask");
  std::lock_guard list(FListLock);
  CheckIdle("AddTask");
  try {
    if (!FFLoader().LibsLoaded(EngineLibraries)) {
      FProbe->CheckLibraries();
      throw std::runtime_error("Media libraries not loaded.");
    }
    std::unique_ptr<TFFmpeg> task = CreateTask();
    task->Reset();
    task->SetVerbose(NewTaskVerbosity);
    task->SetPreviewFlags(PreviewFlags());
    task->OpenCancelled = OpenCancelled;
    task->OnPreviewBitmap = [this](TCustomFFmpeg* ATask, TBitmap& ABitmap, int AFrameNumber,
                                   std::int64_t APTS) {
      DoPreviewBitmap(ATask, ABitmap, AFrameNumber, APTS);
    };
    const int input = task->InputFileCount();
    if (AOptions) {
      TInputOptions record = *AOptions;
      if (record.FileName.empty()) record.FileName = AFileName;
      task->SetInputOptions(input, record);
      task->ApplyInputRecord(record);
    }
    if (!task->AddInputFile(AFileName)) {
      SetLastErrMsg(task->LastErrMsg());
      return -1;
    }
    task->InputProbe(input).AttachContext(task->InputContext(input));
    task->OnProgress = [this](TCustomFFmpeg* ATask, int AFileIndex, int AFrameNumber, int AFPS,
                              float AQuality, float ABitRate, std::int64_t ACurrentSize,
                              std::int64_t ACurrentDuration, std::int64_t ATotalDuration) {
      DoProgress(ATask, AFileIndex, AFrameNumber, AFPS, AQuality, ABitRate, ACurrentSize,
                 ACurrentDuration, ATotalDuration);
    };
    task->OnTerminate = [this](TCustomFFmpeg* ATask) { DoTerminate(ATask); };
    return FTasks.Add(std::move(task));
  } catch (const std::exception& e) {
    SetLastErrMsg(e.what());
    return -1;
  }
}

bool TCustomFFmpegComponent::SetOutputFile(int ATaskIndex, const std::string& AFileName,
                                           const TOutputOptions* AOptions) {
  CheckIdle("SetOutputFile");
  std::lock_guard list(FListLock);
  CheckIdle("SetOutputFile");
  try {
    TFFmpeg* task = FTasks.Items(ATaskIndex);
    if (task->OutputFileCount() >= task->OutputLimit()) {
      SetLastErrMsg(FormatText("max output files %d reached", task->OutputLimit()));
      return false;
    }
    const int output = task->OutputFileCount();
    TOutputOptions record;
    TOptionList streams;
    bool join = false;
    if (AOptions) {
      record = *AOptions;
      if (record.FileName.empty()) record.FileName = AFileName;
      task->SetOutputOptions(output, record);
      streams = task->ApplyOutputRecord(record);
      if (record.CustomHook)
        task->OnCustomHook = [this](TCustomFFmpeg* ATask, TBitmap& ABitmap, int AFrameNumber,
                                    std::int64_t APTS, bool& AUpdate, bool& AStopHook) {
          DoCustomHook(ATask, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
        };
      join = record.Join;
    } else {
      task->ClearOutputOptions(output);
    }
    if (task->AddOutputFile(AFileName, join) < 0) {
      SetLastErrMsg(task->LastErrMsg());
      task->ClearOutputOptions(output);
      return false;
    }
    if (AOptions) task->ApplyOutputStreams(record, streams);
    return true;
  } catch (const std::exception& e) {
    SetLastErrMsg(e.what());
    return false;
  }
}

void TCustomFFmpegComponent::RemoveTask(int ATaskIndex) {
  CheckIdle("RemoveTask");
  std::lock_guard list(FListLock);
  CheckIdle("RemoveTask");
  FTasks.Delete(ATaskIndex);
}

void TCustomFFmpegComponent::ClearTasks() {
  const auto check = [this] {
    if (FWorking && !FAllDone) throw std::runtime_error("Cannot ClearTasks while working.");
  };
  // Checked before taking the list: a handler that calls this too early is refused at once.
  check();
  std::lock_guard list(FListLock);
  check();
  FTasks.Clear();
  std::lock_guard lk(FTerminateLock);
  SetLastErrMsg("");
  FFinishedCount = 0;
  FNextIndex = -1;
  FRemaining = 0;
  FAllDone = false;
  FThreaded = false;
  FPaused = false;
  FWorking = false;
}

void TCustomFFmpegComponent::StartTask(int AThreadCount) {
  CheckIdle("StartTask");
  std::lock_guard list(FListLock);
  CheckIdle("StartTask");
  {
    std::lock_guard lk(FTerminateLock);
    FFinishedCount = 0;
    FNextIndex = 0;
    FRemaining = FTasks.Count();
    FAllDone = false;
    FThreaded = AThreadCount > 0;
    int heavy = 0;
    for (int i = 0; i < FTasks.Count(); ++i) heavy += !FTasks.Items(i)->Light;
    FTasksAtOnce = FThreaded ? std::clamp(std::min(AThreadCount, heavy), 1, AThreadCount) : 1;
    FPaused = false;
    FWorking = true;
  }
  while (FRemaining > 0) {
    StartNext();
    if (FThreaded && --AThreadCount <= 0) break;
  }
}

void TCustomFFmpegComponent::StartNext() {
  TFFmpeg* task = nullptr;
  {
    std::lock_guard lk(FTerminateLock);
    if (FRemaining <= 0) return;
    --FRemaining;
    task = FTasks.Items(FNextIndex++);
    task->ProgressInterval = std::int64_t(FProgressInterval) * 1000;
    task->TasksAtOnce = FTasksAtOnce;
    if (FThreaded) {
      // No thread comes back when the start failed: the task has reported already. A paused
      // run keeps the new worker unstarted; Resume starts it (a stop too, which it then obeys
      // at once).
      const auto thread = task->StartConvert(true, FThreadPriority);
      if (thread && !FPaused) thread->Resume();
      return;
    }
  }
  // Runs to its end in this call, without the lock, so that a stop asked from one of its events
  // can let the other tasks report. The task may be gone afterwards (the closing report's
  // handler may clear the list).
  task->StartConvert(false, FThreadPriority);
}

void TCustomFFmpegComponent::Pause() {
  std::lock_guard list(FListLock);
  {
    // Set before the tasks are held: a task that ends meanwhile starts its successor held.
    std::lock_guard lk(FTerminateLock);
    FPaused = true;
  }
  FTasks.SuspendAll();
}

void TCustomFFmpegComponent::Resume() {
  std::lock_guard list(FListLock);
  {
    std::lock_guard lk(FTerminateLock);
    FPaused = false;
  }
  // Also starts a worker made while the run was paused.
  FTasks.ResumeAll();
}

void TCustomFFmpegComponent::Stop(bool AWaitForStop) {
  std::lock_guard list(FListLock);
  {
    std::lock_guard lk(FTerminateLock);
    FRemaining = 0;
  }
  FTasks.StopAll(AWaitForStop);
}

void TCustomFFmpegComponent::StopAndWait() {
  {
    std::lock_guard lk(FTerminateLock);
    FRemaining = 0;
  }
  {
    std::lock_guard list(FListLock);
    for (int i = 0; i < FTasks.Count(); ++i) {
      TFFmpeg* task = FTasks.Items(i);
      task->RequestStop(true);
      // A report of a task that never ran may still be on its way.
      WaitWithMessages([task] { return task->TerminateDone().IsSet(); }, 20);
    }
  }
  std::unique_ptr<TDoTerminateThread> last;
  {
    std::lock_guard lk(FTerminateLock);
    last = std::move(FLastTerminateThread);
  }
  if (last) {
    // Its handler may be waiting for the main thread.
    WaitWithMessages([&] { return last->Done(); }, 20);
    last.reset();
  }
}

int TCustomFFmpegComponent::TaskCount() const {
  return FTasks.Count();
}

TAVProbe& TCustomFFmpegComponent::InputProbe(int ATaskIndex, int AInputIndex) {
  return FTasks.Items(ATaskIndex)->InputProbe(AInputIndex);
}

void TCustomFFmpegComponent::SetPreview(bool AValue) {
  std::lock_guard list(FListLock);
  FPreview = AValue;
  FTasks.SetPreviewBit(AValue);
}

void TCustomFFmpegComponent::NoTaskPreview(int ATaskIndex) {
  std::lock_guard list(FListLock);
  if (TFFmpeg* task = FTasks.Items(ATaskIndex)) task->SetPreviewFlags(0);
}

void TCustomFFmpegComponent::LightTask(int ATaskIndex) {
  std::lock_guard list(FListLock);
  if (TFFmpeg* task = FTasks.Items(ATaskIndex)) task->Light = true;
}

void TCustomFFmpegComponent::SetPreviewBitmap(bool AValue) {
  std::lock_guard list(FListLock);
  FPreviewBitmap = AValue;
  FTasks.SetPreviewBitmapBit(AValue);
}

void TCustomFFmpegComponent::SetProgressInterval(int AValue) {
  FProgressInterval = std::max(AValue, 100);
}

std::string TCustomFFmpegComponent::About() const {
  std::lock_guard lk(FEventsLock);
  return FAbout;
}

void TCustomFFmpegComponent::SetAbout(const std::string& AValue) {
  std::lock_guard lk(FEventsLock);
  FAbout = AValue;
}

void TCustomFFmpegComponent::DoCustomHook(TCustomFFmpeg* ATask, TBitmap& ABitmap, int AFrameNumber,
                                          std::int64_t APTS, bool& AUpdate, bool& AStopHook) {
  const TCustomHookEvent handler = OnCustomHook();
  if (!handler) return;
  std::lock_guard lk(FHookLock);
  FHookInfo = {FTasks.IndexOf(ATask), &ABitmap, AFrameNumber, APTS, AUpdate, AStopHook};
  {
    std::lock_guard canvas(ABitmap.Canvas());
    handler(this, &FHookInfo);
  }
  AUpdate = FHookInfo.Update;
  AStopHook = FHookInfo.StopHook;
}

void TCustomFFmpegComponent::DoPreviewBitmap(TCustomFFmpeg* ATask, TBitmap& ABitmap,
                                             int AFrameNumber, std::int64_t APTS) {
  const TPreviewBitmapEvent handler = OnPreviewBitmap();
  if (!handler) return;
  std::lock_guard lk(FPreviewEventLock);
  FPreviewInfo = {FTasks.IndexOf(ATask), &ABitmap, AFrameNumber, APTS};
  const auto call = [&] { handler(this, FPreviewInfo); };
  if (FTriggerEventInMainThread)
    CallInMainThread(call);
  else
    call();
}

void TCustomFFmpegComponent::DoProgress(TCustomFFmpeg* ATask, int AFileIndex, int AFrameNumber,
                                        int AFPS, float AQuality, float ABitRate,
                                        std::int64_t ACurrentSize, std::int64_t ACurrentDuration,
                                        std::int64_t ATotalDuration) {
  const TProgressEvent handler = OnProgress();
  if (!handler) return;
  std::lock_guard lk(FProgressLock);
  FProgressInfo = {FTasks.IndexOf(ATask), AFileIndex,       AFrameNumber,  AFPS, AQuality, ABitRate,
                   ACurrentSize,          ACurrentDuration, ATotalDuration};
  const auto call = [&] { handler(this, &FProgressInfo); };
  if (FTriggerEventInMainThread)
    CallInMainThread(call);
  else
    call();
}

void TCustomFFmpegComponent::DoTerminate(TCustomFFmpeg* ATask) {
  // The run has closed its input: the probe attached to it must not keep the context.
  static_cast<TFFmpeg*>(ATask)->InputProbe(0).CloseFile();
  std::lock_guard lk(FTerminateLock);
  const TTerminateEvent handler = OnTerminate();
  const int count = FTasks.Count();
  // A handler called here (no threads) may raise; the count still moves on and the closing
  // report still goes out, and the first exception is passed on afterwards.
  std::exception_ptr error;
  const auto deliver = [&](const TTerminateInfo& AInfo) {
    try {
      DeliverTermination(handler, AInfo);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  };
  if (handler) {
    FTerminateInfo = {FTasks.IndexOf(ATask), ATask->Finished(), ATask->HasError(),
                      ATask->ErrorMessage()};
    deliver(FTerminateInfo);
  }
  ++FFinishedCount;
  if (FRemaining < 1) {
    if (FFinishedCount >= count && !FAllDone) {
      // Set before the delivery: the closing report's handler may clear the tasks at once.
      FAllDone = true;
      if (handler) {
        FTerminateInfo = {-1, true, false, ""};
        deliver(FTerminateInfo);
      }
    }
  } else if (FThreaded) {
    StartNext();
  }
  if (error) std::rethrow_exception(error);
}

void TCustomFFmpegComponent::DeliverTermination(const TTerminateEvent& AHandler,
                                                const TTerminateInfo& AInfo) {
  if (FThreaded)
    FLastTerminateThread = std::make_unique<TDoTerminateThread>(AHandler, this, AInfo,
                                                                std::move(FLastTerminateThread));
  else
    AHandler(this, AInfo);
}

}  // namespace tovi
