// The batch: the window's adapter over the job runner. Every checked row of the job list
// becomes one job; the runner's reports keep the job list, the progress window and the preview
// picture up to date, and the end of the batch may open the output folder or power the computer
// off.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/job_list.h"
#include "engine_component/ffmpeg_component.h"
#include "jobs/job_runner.h"
#include "jobs/message_box.h"
#include "media/bitmap.h"

namespace tovi {

// The value texts of the progress window for one progress report.
struct TBatchProgress {
  int Percent = 0;
  std::string CurrentTime, Length, FileSize, Progress, File;
  std::string JobTimeLeft, BatchTimeLeft;  // empty while not yet known
};

struct TBatchResult {
  int Jobs = 0;
  int Finished = 0;  // converted and verified, Warned among them
  int Warned = 0;    // converted, but shorter than the source promised
  int Failed = 0;    // ended with an error
  std::vector<std::string> Outputs;  // of the finished jobs
};

// What the batch asks of the windows. Every call comes on the main thread.
class TBatchView {
 public:
  virtual ~TBatchView() = default;
  virtual void StopPreview() = 0;
  // Shows the progress window modally; showing it calls TBatchDriver::Run. Returns when the
  // window has closed.
  virtual void ShowProgressWindow() = 0;
  virtual void CloseProgressWindow() = 0;
  virtual void ShowProgress(const TBatchProgress& AProgress) = 0;
  virtual void SetProgressBar(int APercent) = 0;
  // AIdle: the toolbar's Add, Remove, Clear and Start work again.
  virtual void SetIdle(bool AIdle) = 0;
  virtual bool OpenFolderTicked() = 0;
  virtual bool ShutDownTicked() = 0;
  virtual void OpenFolder(const std::string& AFolder) = 0;
  // The set-up of the batch failed; nothing runs.
  virtual void ShowSetupError(const std::string& AText) = 0;
  // After the closing report, once the progress window is closed.
  virtual void BatchEnded(const TBatchResult& AResult) = 0;
  // One line per job as it ends: "SOURCE -> OUTPUT: finished", ": warning: REASON",
  // ": stopped" or ": failed: REASON".
  virtual void JobEnded(const std::string& AResultLine) {}
};

struct TBatchEnv {
  std::string SettingsIniPath;
  std::string ProfileIniPath;
  TMessageBoxes* Boxes = nullptr;
  std::function<void(const std::string&)> OnLog;  // notes of the mapping
};

// The component's ThreadPriority for the settings' "priority" value; false for values that
// leave it unchanged.
bool PriorityFromSetting(int AValue, TThreadPriority& APriority);

// "File" value: the path when it has at most 50 characters, else its first 44, "..", and
// its extension with the dot.
std::string ShortFileText(const std::string& APath);

// The command that powers the computer off: TOVI_POWEROFF_COMMAND when set, else
// "systemctl poweroff". Started without waiting; false when it cannot be started.
std::string PowerOffCommand();
bool PowerOff();

class TBatchDriver : private TJobRunnerObserver {
 public:
  TBatchDriver(TFFmpegComponent& AComponent, TJobList& AJobs, std::vector<int>& AJobRows,
               TBatchView& AView, TBatchEnv AEnv);
  ~TBatchDriver() override;
  // Stops a run and delivers its pending reports, then detaches from the component. Idempotent.
  void Shutdown();
  TBatchDriver(const TBatchDriver&) = delete;
  TBatchDriver& operator=(const TBatchDriver&) = delete;

  // By default the job's adjustments and watermarks are drawn.
  void SetHookFactory(THookFactory AFactory) { FRunner.SetHookFactory(std::move(AFactory)); }
  void SetBoxes(TMessageBoxes* ABoxes) { FEnv.Boxes = ABoxes; }

  // Builds the tasks of the checked rows and shows the progress window, which runs them.
  // False when nothing ran: no checked row (the user is told), or the set-up failed.
  bool Start();
  // Starts the tasks; called by the progress window when it is shown.
  void Run();
  void Pause();
  void Resume();
  // Stops the run and waits for it, unless it has already ended. A stopped run skips the
  // after-batch actions. The job under way is cancelled, or with AInterrupt (the program
  // ends) interrupted: it is converted again at the next start.
  void Stop(bool AInterrupt = false);
  bool Running() const { return FRunning; }

  // The last preview frame of the run (0 x 0 before the first). Main thread only.
  const TBitmap& PreviewPicture() const { return FPreview; }
  const TBatchResult& LastResult() const { return FResult; }

 private:
  // The runner's reports, all on the main thread.
  void PrepareFailed(const TPrepareError& AError) override;
  void Progress(const TRunnerProgress& AProgress) override;
  void Preview(int ATask, const TBitmap& AFrame) override;
  void JobEnded(const TJobResult& AResult) override;
  void RunEnded() override;
  // The job list keeps each job's state (saved with the list).
  void MarkConverting(int ATask);
  void ForgetClaims();
  // Opening the output folder and powering off, as ticked, once the batch has ended.
  void AfterBatch();
  std::string OutputFolder() const;

  TFFmpegComponent& FComponent;
  TJobList& FJobs;
  std::vector<int>& FJobRows;
  TBatchView& FView;
  TBatchEnv FEnv;
  TJobRunner FRunner;

  TBitmap FPreview;
  TBatchResult FResult;
  std::string FSetupError;
  bool FRunning = false;  // main thread
  bool FInterrupted = false;  // the run was stopped because the program ends
  int FCurrentTask = -1;      // the task whose reports came last
};

}  // namespace tovi
