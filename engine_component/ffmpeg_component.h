// The engine component: a list of conversion tasks that it sets up from option records, runs
// one after another or several at once, pauses, resumes and stops, and whose events it hands to
// the application (preview and progress on the main thread when asked).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/ffmpeg.h"
#include "engine/option_records.h"
#include "engine/thread_priority.h"
#include "engine_component/component_lock.h"
#include "engine_component/ffmpeg_list.h"
#include "media/bitmap.h"
#include "media/component_base.h"
#include "media/probe.h"

namespace tovi {

// The per-frame hook of a task whose output asked for it; the handler draws into Bitmap.
struct THookInfo {
  int TaskIndex = -1;
  TBitmap* Bitmap = nullptr;
  int FrameNumber = 0;
  std::int64_t PTS = 0;   // microseconds
  bool Update = false;    // the bitmap was changed and goes back into the frame
  bool StopHook = false;  // no more hook calls for this task
};
using PHookInfo = THookInfo*;

struct TPreviewInfo {
  int TaskIndex = -1;
  TBitmap* Bitmap = nullptr;
  int FrameNumber = 0;
  std::int64_t PTS = 0;  // microseconds
};

// FileIndex -1 marks the final report of a run; FrameNumber, FPS and Quality are -1 without
// video; sizes in bytes, bit rate in kbit/s, durations in microseconds (TotalDuration -1 when
// unknown).
struct TProgressInfo {
  int TaskIndex = -1;
  int FileIndex = -1;
  int FrameNumber = -1;
  int FPS = -1;
  float Quality = -1.0f;
  float BitRate = 0.0f;
  std::int64_t CurrentSize = 0;
  std::int64_t CurrentDuration = 0;
  std::int64_t TotalDuration = -1;
};
using PProgressInfo = TProgressInfo*;

class TCustomFFmpegComponent : public TFFBaseComponent {
 public:
  // The records passed by pointer are the component's own: read them during the call only.
  using TCustomHookEvent = std::function<void(TCustomFFmpegComponent* Sender, PHookInfo AHookInfo)>;
  using TPreviewBitmapEvent =
      std::function<void(TCustomFFmpegComponent* Sender, const TPreviewInfo& APreviewInfo)>;
  using TProgressEvent =
      std::function<void(TCustomFFmpegComponent* Sender, PProgressInfo AProgressInfo)>;
  using TTerminateEvent =
      std::function<void(TCustomFFmpegComponent* Sender, const TTerminateInfo& ATerminateInfo)>;

  TCustomFFmpegComponent();
  // Stops what still runs (waiting for each task) and waits until every termination report
  // has been delivered. Must not be called from inside one of the component's own handlers.
  ~TCustomFFmpegComponent() override;

  // Sets the loader's library folder and loads the engine's libraries; False with LastErrMsg.
  bool LoadMediaLibraries(const std::string& APath);

  // A new task reading AFileName; its position, or -1 with LastErrMsg (the list unchanged).
  // Raises "Cannot AddTask while working." during a run.
  int AddTask(const std::string& AFileName, const TInputOptions* AOptions = nullptr);
  // Adds an output to the task; False with LastErrMsg.
  bool SetOutputFile(int ATaskIndex, const std::string& AFileName,
                     const TOutputOptions* AOptions = nullptr);
  void RemoveTask(int ATaskIndex);
  // Frees every task and makes the component idle again. Allowed while idle and after the
  // closing report (also from inside its handler).
  void ClearTasks();
  // Runs every task: with AThreadCount > 0 at most that many at once on worker threads (later
  // tasks start as earlier ones end); otherwise one after another inside this call. Codecs left
  // at the automatic thread count share the processors between the tasks that run at once.
  void StartTask(int AThreadCount);
  // Holds the run's tasks at their next safe point; a task due to start meanwhile is made but
  // not started. The pause belongs to the run: a new StartTask runs unpaused.
  void Pause();
  void Resume();
  bool Paused() const { return FPaused; }
  // No further task starts; running tasks are asked to stop (AWaitForStop waits for each) and
  // tasks that never started report at once. Every task reports once, then the closing report.
  void Stop(bool AWaitForStop);
  int TaskCount() const;
  // The probe attached to an input of a task when it was added. Meant for the time before the
  // run: a run closes its inputs, and the probe with them.
  TAVProbe& InputProbe(int ATaskIndex, int AInputIndex);
  // No preview of any kind for one task, added and not yet run: a task that copies its video
  // decodes no pictures to show.
  void NoTaskPreview(int ATaskIndex);
  // A task whose work is slight beside the others' (sound only, added and not yet run): the
  // tasks that run beside it keep the processors' codec threads for themselves.
  void LightTask(int ATaskIndex);

  std::string LastErrMsg() const;
  TAVProbe& Probe() { return *FProbe; }

  // Run bookkeeping.
  int FinishedCount() const { return FFinishedCount; }
  int NextIndex() const { return FNextIndex; }
  int Remaining() const { return FRemaining; }
  bool AllDone() const { return FAllDone; }
  // No further task starts; every running task is stopped and waited for, then every pending
  // termination report is delivered. Idempotent. Owners of handlers call it before the
  // handlers' objects go away.
  void StopAndWait();
  bool Threaded() const { return FThreaded; }
  bool Working() const { return FWorking; }

  static constexpr int NewTaskVerbosity = 1;
  // Asked while AddTask opens and reads the input, on its thread: True gives the input up.
  std::function<bool()> OpenCancelled;

 protected:
  // Properties (published by TFFmpegComponent).
  bool Preview() const { return FPreview; }
  void SetPreview(bool AValue);
  bool PreviewBitmap() const { return FPreviewBitmap; }
  void SetPreviewBitmap(bool AValue);
  // Milliseconds; a value of 100 or less is stored as 100.
  int ProgressInterval() const { return FProgressInterval; }
  void SetProgressInterval(int AValue);
  TThreadPriority ThreadPriority() const { return FThreadPriority; }
  void SetThreadPriority(TThreadPriority AValue) { FThreadPriority = AValue; }
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool AValue) { FTriggerEventInMainThread = AValue; }
  std::string About() const;
  void SetAbout(const std::string& AValue);
  std::string Version() const { return "3.3"; }

  // Events (published by TFFmpegComponent).
  TCustomHookEvent OnCustomHook() const { return Handler(FOnCustomHook); }
  void SetOnCustomHook(TCustomHookEvent AHandler) {
    SetHandler(FOnCustomHook, std::move(AHandler));
  }
  TPreviewBitmapEvent OnPreviewBitmap() const { return Handler(FOnPreviewBitmap); }
  void SetOnPreviewBitmap(TPreviewBitmapEvent AHandler) {
    SetHandler(FOnPreviewBitmap, std::move(AHandler));
  }
  TProgressEvent OnProgress() const { return Handler(FOnProgress); }
  void SetOnProgress(TProgressEvent AHandler) { SetHandler(FOnProgress, std::move(AHandler)); }
  TTerminateEvent OnTerminate() const { return Handler(FOnTerminate); }
  void SetOnTerminate(TTerminateEvent AHandler) { SetHandler(FOnTerminate, std::move(AHandler)); }

  // The receivers of the tasks' events. A class that overrides them calls StopAndWait in its
  // destructor, so that no worker calls into it while it goes away.
  virtual void DoCustomHook(TCustomFFmpeg* ATask, TBitmap& ABitmap, int AFrameNumber,
                            std::int64_t APTS, bool& AUpdate, bool& AStopHook);
  virtual void DoPreviewBitmap(TCustomFFmpeg* ATask, TBitmap& ABitmap, int AFrameNumber,
                               std::int64_t APTS);
  virtual void DoProgress(TCustomFFmpeg* ATask, int AFileIndex, int AFrameNumber, int AFPS,
                          float AQuality, float ABitRate, std::int64_t ACurrentSize,
                          std::int64_t ACurrentDuration, std::int64_t ATotalDuration);
  virtual void DoTerminate(TCustomFFmpeg* ATask);

  // Makes the task object for AddTask.
  virtual std::unique_ptr<TFFmpeg> CreateTask();
  TFFmpegList& Tasks() { return FTasks; }

  // Starts the task at NextIndex, if any remain.
  void StartNext();

 private:
  class TDoTerminateThread;

  // "Cannot %s while working."
  void CheckIdle(const char* AOperation) const;
  void SetLastErrMsg(const std::string& AText);
  // Delivers a termination report: on a thread of its own in threaded mode, here otherwise.
  void DeliverTermination(const TTerminateEvent& AHandler, const TTerminateInfo& AInfo);
  std::uint8_t PreviewFlags() const;

  template <typename F>
  F Handler(const F& AEvent) const {
    std::lock_guard lk(FEventsLock);
    return AEvent;
  }
  template <typename F>
  void SetHandler(F& AEvent, F AHandler) {
    std::lock_guard lk(FEventsLock);
    AEvent = std::move(AHandler);
  }

  std::atomic<bool> FPreview{false};
  std::atomic<bool> FPreviewBitmap{false};
  std::atomic<int> FProgressInterval{500};
  std::atomic<TThreadPriority> FThreadPriority{tpNormal};
  std::atomic<bool> FTriggerEventInMainThread{true};
  std::string FAbout;

  TCustomHookEvent FOnCustomHook;
  TPreviewBitmapEvent FOnPreviewBitmap;
  TProgressEvent FOnProgress;
  TTerminateEvent FOnTerminate;
  mutable std::mutex FEventsLock;  // guards the handlers and FAbout

  // One lock per event kind: handlers of one kind never run concurrently. TerminateLock also
  // guards the run bookkeeping.
  TComponentLock FHookLock;
  TComponentLock FPreviewEventLock;
  TComponentLock FProgressLock;
  TComponentLock FTerminateLock;
  // Serialises the operations that change the list or walk over its tasks.
  mutable TComponentLock FListLock;

  // One record per event kind, reused for every delivery.
  THookInfo FHookInfo;
  TPreviewInfo FPreviewInfo;
  TProgressInfo FProgressInfo;
  TTerminateInfo FTerminateInfo;

  std::atomic<int> FFinishedCount{0};
  std::atomic<int> FNextIndex{-1};
  std::atomic<int> FRemaining{0};
  std::atomic<bool> FAllDone{false};
  std::atomic<bool> FThreaded{false};
  std::atomic<bool> FPaused{false};  // changed under FTerminateLock, which StartNext holds
  int FTasksAtOnce = 1;  // under FTerminateLock; the tasks' codecs share the processors
  std::atomic<bool> FWorking{false};

  mutable std::mutex FErrLock;
  std::string FLastErrMsg;

  std::unique_ptr<TAVProbe> FProbe;
  TFFmpegList FTasks;
  // The latest termination thread; each one waits for its predecessor before it delivers, so
  // reports arrive one at a time and in order. Guarded by FTerminateLock.
  std::unique_ptr<TDoTerminateThread> FLastTerminateThread;
};

class TFFmpegComponent : public TCustomFFmpegComponent {
 public:
  TFFmpegComponent() = default;
  ~TFFmpegComponent() override { StopAndWait(); }

  using TCustomFFmpegComponent::About;
  using TCustomFFmpegComponent::Preview;
  using TCustomFFmpegComponent::PreviewBitmap;
  using TCustomFFmpegComponent::ProgressInterval;
  using TCustomFFmpegComponent::SetAbout;
  using TCustomFFmpegComponent::SetPreview;
  using TCustomFFmpegComponent::SetPreviewBitmap;
  using TCustomFFmpegComponent::SetProgressInterval;
  using TCustomFFmpegComponent::SetThreadPriority;
  using TCustomFFmpegComponent::SetTriggerEventInMainThread;
  using TCustomFFmpegComponent::ThreadPriority;
  using TCustomFFmpegComponent::TriggerEventInMainThread;
  using TCustomFFmpegComponent::Version;

  using TCustomFFmpegComponent::OnCustomHook;
  using TCustomFFmpegComponent::OnPreviewBitmap;
  using TCustomFFmpegComponent::OnProgress;
  using TCustomFFmpegComponent::OnTerminate;
  using TCustomFFmpegComponent::SetOnCustomHook;
  using TCustomFFmpegComponent::SetOnPreviewBitmap;
  using TCustomFFmpegComponent::SetOnProgress;
  using TCustomFFmpegComponent::SetOnTerminate;
};

}  // namespace tovi
