/*
 * Drives a batch conversion for the main window. Start gathers the checked rows that are not yet
 * converted, has the runner prepare one task per job through a planner that records each output
 * name in the list, and shows the progress window, whose showing calls Run. The runner then
 * reports back through the observer methods on the main thread. Progress and Preview refresh the
 * progress window and the preview picture, and JobEnded writes each job's final state into its row
 * and tallies FResult. RunEnded releases unused name claims and runs the after-batch actions,
 * while FJobRows maps the runner's job or task index to a list row throughout.
 */
#include "app/core/batch_driver.h"

#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "editing/conversion_hook.h"
#include "jobs/clock_text.h"
#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "jobs/job_options.h"
#include "jobs/output_name.h"
#include "jobs/settings_keys.h"
#include "jobs/work_folder.h"
#include "media/main_thread.h"
#include "media/output_reservation.h"

namespace tovi {

namespace fs = std::filesystem;

// Maps the stored priority setting to a thread priority: 0 idle, 1 normal, 2 lower, 3 lowest. Any
// other value leaves APriority untouched and returns false, so the caller keeps the component's
// current priority.
bool PriorityFromSetting(int AValue, TThreadPriority& APriority) {
  switch (AValue) {
    case 0:
      APriority = tpIdle;
      return true;
    case 1:
      APriority = tpNormal;
      return true;
    case 2:
      APriority = tpLower;
      return true;
    case 3:
      APriority = tpLowest;
      return true;
    default:
      return false;
  }
}

std::string ShortFileText(const std::string& APath) {
  // Keeps the progress window's File text short. For example, a 60-character path ending in .mkv
  // gives its first 44 characters, "..", and ".mkv", 50 in all; a long path with no extension
  // gives 46.
  if (APath.size() <= 50) return APath;
  const std::string ext = fs::path(APath).extension().string();
  return APath.substr(0, 44) + ".." + ext;
}

std::string PowerOffCommand() {
  const char* command = std::getenv("TOVI_POWEROFF_COMMAND");
  // An unset or empty variable falls back to the default command.
  return command && *command ? command : "systemctl poweroff";
}

bool PowerOff() {
  // Runs the command through the shell, so the variable may hold arguments; it is detached, so the
  // program does not wait for it.
  return QProcess::startDetached("/bin/sh", {"-c", QString::fromStdString(PowerOffCommand())});
}

namespace {

// The list records a job's planned name before it is claimed on disk, and the claimed name
// after: a program killed in between leaves nothing that the next start cannot clear away.
class TListedPlanner : public TProfilePlanner {
 public:
  TListedPlanner(TEnv AEnv, TJobList& AJobs)
      : TProfilePlanner(AEnv), FJobs(AJobs), FSettingsIniPath(AEnv.SettingsIniPath) {}

  // Wraps the profile planner's reservation with job-list updates. The row is found by address, so
  // AJob must be a record held by FJobs; a job outside the list is still planned but touches no
  // row.
  std::string ReserveOutput(const TlvFilesRecord& AJob, std::string& AError) override {
    const int row = RowOf(AJob);
    // An interrupted job goes on under the name it had, where its finished parts wait.
    std::error_code ec;
    // Resumes only when the interrupted job still has its output name, that name's work folder
    // still exists, and the name can be reserved again (0 means reserved). Otherwise the job is
    // planned afresh below.
    if (AJob.State == TJobState::Interrupted && !AJob.OutputFile.empty() &&
        fs::is_directory(WorkFolderOf(AJob.OutputFile), ec) &&
        ReserveOutputFile(AJob.OutputFile) == 0) {
      const std::string output = AJob.OutputFile;
      if (row >= 0) {
        FJobs.Record(row).DestFile = output;
        FJobs.SetState(row, TJobState::Waiting, {}, output);
      }
      return output;
    }
    // The planned name goes into the row before the base planner claims it on disk, so a kill
    // between the two leaves only a list entry for the next start to clear.
    if (row >= 0)
      FJobs.SetState(row, TJobState::Waiting, {},
                     MakeOutputFileName(AJob.SourceFile, "." + Extension(), FSettingsIniPath,
                                        nullptr));
    // An empty result means the reservation failed, with the reason in AError; the row then keeps
    // the planned name until ForgetClaims.
    std::string output = TProfilePlanner::ReserveOutput(AJob, AError);
    if (row >= 0 && !output.empty()) {
      FJobs.Record(row).DestFile = output;  // the row shows the name the job gets
      FJobs.SetState(row, TJobState::Waiting, {}, output);
    }
    return output;
  }

 private:
  int RowOf(const TlvFilesRecord& AJob) {
    for (int row = 0; row < FJobs.Count(); ++row)
      if (&FJobs.Record(row) == &AJob) return row;
    return -1;
  }

  TJobList& FJobs;
  std::string FSettingsIniPath;
};

}  // namespace

TBatchDriver::TBatchDriver(TFFmpegComponent& AComponent, TJobList& AJobs,
                           std::vector<int>& AJobRows, TBatchView& AView, TBatchEnv AEnv)
    : FComponent(AComponent),
      FJobs(AJobs),
      FJobRows(AJobRows),
      FView(AView),
      FEnv(std::move(AEnv)),
      FRunner(AComponent, *this) {
  // Preview frames are requested from construction on; Start sets preview again before each run.
  FComponent.SetPreview(true);
  FComponent.SetPreviewBitmap(true);
  // Each job gets its own conversion hook built from its adjustments, watermarks and trim start.
  // The frame callback holds the hook by shared pointer, so the hook lives as long as the
  // callback.
  FRunner.SetHookFactory([this](const TlvFilesRecord& AJob) -> TFrameHook {
    auto hook = std::make_shared<TConversionHook>(JobAdjustments(AJob), AJob.WaterMarks, FEnv.OnLog,
                                                  AJob.TrimStart);
    return [hook](TBitmap& AFrame, std::int64_t APTS) { hook->Process(AFrame, APTS); };
  });
}

TBatchDriver::~TBatchDriver() {
  Shutdown();
}

void TBatchDriver::Shutdown() {
  FRunner.Shutdown();  // a window going away powers nothing off
}

bool TBatchDriver::Start() {
  const TIniFile settings(FEnv.SettingsIniPath);
  TThreadPriority priority;
  // The priority is applied only for a recognised setting value.
  if (PriorityFromSetting(ReadSetting(settings, keys::Priority), priority))
    FComponent.SetThreadPriority(priority);

  std::vector<TlvFilesRecord*> jobs;
  std::vector<int> rows;
  int done = 0;  // converted already: skipped until the user asks to convert them again
  for (int row = 0; row < FJobs.Count(); ++row) {
    if (!FJobs.Checked(row)) continue;
    if (Converted(FJobs.Record(row).State)) {
      ++done;
      continue;
    }
    jobs.push_back(&FJobs.Record(row));
    rows.push_back(row);
  }
  // With nothing to run, the user is told why: either every checked row is converted or none is
  // checked. Without a message-box service, Start just returns false.
  if (jobs.empty()) {
    if (FEnv.Boxes)
      FEnv.Boxes->Show(done > 0 ? "Every checked file has been converted. To convert a file once "
                                  "more, choose Convert again on its row."
                                : "Please select a file by clicking the check box!",
                       "Warning", TMsgButtons::mbOk, TMsgIcon::miWarning);
    return false;
  }
  FView.StopPreview();
  FComponent.SetPreview(true);
  FSetupError.clear();
  FJobRows = rows;  // by job position while the jobs are prepared
  TListedPlanner planner({FEnv.SettingsIniPath, FEnv.ProfileIniPath, FEnv.Boxes, FEnv.OnLog},
                         FJobs);
  // During preparation the runner reports set-up failures through PrepareFailed while FJobRows
  // still maps job positions to rows. On failure the rows give up their planned names and the
  // first error is shown.
  if (!FRunner.Prepare(jobs, planner, {TFailurePolicy::StopAll, true, true})) {
    FJobRows.clear();
    ForgetClaims();
    if (!FSetupError.empty()) FView.ShowSetupError(FSetupError);
    return false;
  }
  // From here on FJobRows is indexed by task: TaskJob gives the job position each task came from,
  // and rows turns that position into a list row.
  FJobRows.clear();
  for (int task = 0; task < FRunner.Tasks(); ++task)
    FJobRows.push_back(rows[std::size_t(FRunner.TaskJob(task))]);
  // The previous run's result, flags and preview are reset before the progress window opens,
  // because showing the window starts the run.
  FResult = {};
  FResult.Jobs = FRunner.Tasks();
  FInterrupted = false;
  FCurrentTask = -1;
  FPreview.SetSize(0, 0);
  FRunning = true;
  FView.SetIdle(false);
  FView.ShowProgressWindow();
  return true;
}

void TBatchDriver::PrepareFailed(const TPrepareError& AError) {
  // Only the first failure's text is kept for the set-up error that Start shows; a job index
  // outside FJobRows marks no row.
  if (FSetupError.empty()) FSetupError = AError.Text;
  if (AError.Job >= 0 && AError.Job < int(FJobRows.size()))
    FJobs.SetState(FJobRows[std::size_t(AError.Job)], TJobState::Error, AError.Reason);
}

void TBatchDriver::Run() {
  FRunner.Start(1);
}

void TBatchDriver::Pause() {
  FRunner.Pause();
}

void TBatchDriver::Resume() {
  FRunner.Resume();
}

void TBatchDriver::Stop(bool AInterrupt) {
  // Does nothing once the run has ended. The keep-work flag is set before stopping, so an
  // interrupted job's finished parts stay on disk for the next start.
  if (!FRunning) return;
  FInterrupted = AInterrupt;
  FRunner.SetKeepWorkOnStop(AInterrupt);
  FRunner.Stop(true);
}

void TBatchDriver::MarkConverting(int ATask) {
  // The same task reports many times, so its row is switched to Converting only on the first
  // report. A row at or past the list's current count is left alone.
  if (ATask == FCurrentTask) return;
  FCurrentTask = ATask;
  const int row = FJobRows[std::size_t(ATask)];
  if (row < FJobs.Count())
    FJobs.SetState(row, TJobState::Converting, {}, FRunner.TaskOutput(ATask));
}

void TBatchDriver::ForgetClaims() {
  // Jobs the batch never reached gave their names back with their tasks: they claim none.
  for (int row = 0; row < FJobs.Count(); ++row)
    if (FJobs.Record(row).State == TJobState::Waiting && !FJobs.Record(row).OutputFile.empty())
      FJobs.SetState(row, TJobState::Waiting);
}

void TBatchDriver::Preview(int ATask, const TBitmap& AFrame) {
  MarkConverting(ATask);
  // The frame is copied into FPreview, resized to the frame first, so PreviewPicture keeps the
  // picture after the report returns.
  FPreview.SetSize(AFrame.Width(), AFrame.Height());
  std::memcpy(FPreview.Bits(), AFrame.Bits(),
              std::size_t(AFrame.Stride()) * std::size_t(AFrame.Height()));
}

void TBatchDriver::Progress(const TRunnerProgress& AProgress) {
  const TProgressInfo& info = *AProgress.Info;
  MarkConverting(AProgress.Task);
  const int row = FJobRows[std::size_t(AProgress.Task)];
  TBatchProgress p;
  p.Percent = AProgress.Percent;
  FJobs.SetProgressText(row, std::to_string(p.Percent) + "%");
  // Microseconds become whole seconds, truncated: 125,500,000 gives "125 Second". A negative total
  // length shows as 0, and sizes are in kilobytes of 1000 bytes.
  p.CurrentTime = std::to_string(info.CurrentDuration / 1'000'000) + " Second";
  p.Length = std::to_string(std::max<std::int64_t>(info.TotalDuration, 0) / 1'000'000) + " Second";
  p.FileSize = std::to_string(info.CurrentSize / 1000) + " kb";
  // The task index is zero-based, so task 1 of 5 shows "[2/5]".
  p.Progress =
      "[" + std::to_string(AProgress.Task + 1) + "/" + std::to_string(AProgress.Tasks) + "]";
  p.File = ShortFileText(FRunner.TaskRecord(AProgress.Task).SourceFile);
  // The time-left texts stay empty while the runner's estimate is negative.
  if (AProgress.JobLeftUs >= 0) p.JobTimeLeft = ClockTextUs(AProgress.JobLeftUs);
  if (AProgress.BatchLeftUs >= 0) p.BatchTimeLeft = ClockTextUs(AProgress.BatchLeftUs);
  FView.ShowProgress(p);
}

void TBatchDriver::JobEnded(const TJobResult& AResult) {
  const int row = FJobRows[std::size_t(AResult.Task)];
  // The row may no longer exist, so every list update is guarded, while the view and the tallies
  // still count the job.
  const bool listed = row < FJobs.Count();
  const std::string line = AResult.Source + " -> " + AResult.Output + ": ";
  switch (AResult.State) {
    case TJobState::Done:
      if (listed) FJobs.SetState(row, TJobState::Done, {}, AResult.Output);
      FView.SetProgressBar(100);
      ++FResult.Finished;
      FResult.Outputs.push_back(AResult.Output);
      FView.JobEnded(line + "finished");
      break;
    // A warned job counts as finished too, and its reason also goes to the log.
    case TJobState::Warning:
      if (listed) FJobs.SetState(row, TJobState::Warning, AResult.Reason, AResult.Output);
      FView.SetProgressBar(100);
      ++FResult.Finished;
      ++FResult.Warned;
      FResult.Outputs.push_back(AResult.Output);
      FView.JobEnded(line + "warning: " + AResult.Reason);
      if (FEnv.OnLog) FEnv.OnLog(AResult.Source + ": " + AResult.Reason);
      break;
    case TJobState::Waiting:
      // Stopped before it began: it waits for the next Start and claims no name.
      if (listed) FJobs.SetState(row, TJobState::Waiting);
      FView.JobEnded(line + "stopped");
      break;
    case TJobState::Error:
      FView.JobEnded(line + "failed: " + AResult.Reason);
      ++FResult.Failed;
      if (listed) FJobs.SetState(row, TJobState::Error, AResult.Reason);
      if (FEnv.OnLog) FEnv.OnLog(AResult.Reason);
      break;
    default:
      // An interrupted job keeps its name: its finished parts wait beside it.
      if (listed && FInterrupted)
        FJobs.SetState(row, TJobState::Interrupted, {}, AResult.Output);
      else if (listed)
        FJobs.SetState(row, TJobState::Cancelled);
      FView.JobEnded(line + "stopped");
      break;
  }
}

std::string TBatchDriver::OutputFolder() const {
  return ReadSettingText(TIniFile(FEnv.SettingsIniPath), keys::OutputDir);
}

void TBatchDriver::AfterBatch() {
  const std::string folder = OutputFolder();
  std::error_code ec;
  // A folder removed meanwhile has nothing to show.
  if (FView.OpenFolderTicked() && folder.size() > 2 && fs::is_directory(folder, ec))
    FView.OpenFolder(folder);
  // A power-off command that cannot be started is only logged, and only when there is a log
  // callback.
  if (FView.ShutDownTicked() && !PowerOff() && FEnv.OnLog)
    FEnv.OnLog("Cannot start the power-off command: " + PowerOffCommand());
}

void TBatchDriver::RunEnded() {
  // The tasks are gone with their hidden partial files: the window may turn idle.
  FView.SetIdle(true);
  FRunning = false;
  // Claims are released before the after-batch actions and BatchEnded, so rows that never ran hold
  // no name when the view hears that the batch ended.
  ForgetClaims();
  // The batch has ended, whatever its last job did; a stopped batch asked for nothing more.
  if (!FRunner.Stopped()) AfterBatch();
  // The progress window closes before BatchEnded, as the view expects BatchEnded only once the
  // window is closed.
  FView.CloseProgressWindow();
  FView.BatchEnded(FResult);
}

}  // namespace tovi
