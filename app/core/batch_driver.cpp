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
#include "jobs/settings_keys.h"
#include "media/main_thread.h"

namespace tovi {

namespace fs = std::filesystem;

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
  if (APath.size() <= 50) return APath;
  const std::string ext = fs::path(APath).extension().string();
  return APath.substr(0, 44) + ".." + ext;
}

std::string PowerOffCommand() {
  const char* command = std::getenv("TOVI_POWEROFF_COMMAND");
  return command && *command ? command : "systemctl poweroff";
}

bool PowerOff() {
  return QProcess::startDetached("/bin/sh", {"-c", QString::fromStdString(PowerOffCommand())});
}

TBatchDriver::TBatchDriver(TFFmpegComponent& AComponent, TJobList& AJobs,
                           std::vector<int>& AJobRows, TBatchView& AView, TBatchEnv AEnv)
    : FComponent(AComponent),
      FJobs(AJobs),
      FJobRows(AJobRows),
      FView(AView),
      FEnv(std::move(AEnv)),
      FRunner(AComponent, *this) {
  FComponent.SetPreview(true);
  FComponent.SetPreviewBitmap(true);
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
  if (PriorityFromSetting(ReadSetting(settings, keys::Priority), priority))
    FComponent.SetThreadPriority(priority);

  std::vector<TlvFilesRecord*> jobs;
  std::vector<int> rows;
  for (int row = 0; row < FJobs.Count(); ++row) {
    if (!FJobs.Checked(row)) continue;
    jobs.push_back(&FJobs.Record(row));
    rows.push_back(row);
  }
  if (jobs.empty()) {
    if (FEnv.Boxes)
      FEnv.Boxes->Show("Please select a file by clicking the check box!", "Warning",
                       TMsgButtons::mbOk, TMsgIcon::miWarning);
    return false;
  }
  FView.StopPreview();
  FComponent.SetPreview(true);
  FSetupError.clear();
  TProfilePlanner planner({FEnv.SettingsIniPath, FEnv.ProfileIniPath, FEnv.Boxes, FEnv.OnLog});
  if (!FRunner.Prepare(jobs, planner, {TFailurePolicy::StopAll, FSkipDone, true})) {
    FJobRows.clear();
    if (!FSetupError.empty()) FView.ShowSetupError(FSetupError);
    return false;
  }
  FJobRows.clear();
  for (int task = 0; task < FRunner.Tasks(); ++task)
    FJobRows.push_back(rows[std::size_t(FRunner.TaskJob(task))]);
  FResult = {};
  FResult.Jobs = FRunner.Tasks();
  FPreview.SetSize(0, 0);
  FRunning = true;
  FView.SetIdle(false);
  FView.ShowProgressWindow();
  return true;
}

void TBatchDriver::PrepareFailed(const TPrepareError& AError) {
  if (FSetupError.empty()) FSetupError = AError.Text;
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

void TBatchDriver::Stop() {
  if (FRunning) FRunner.Stop(true);
}

void TBatchDriver::Preview(int, const TBitmap& AFrame) {
  FPreview.SetSize(AFrame.Width(), AFrame.Height());
  std::memcpy(FPreview.Bits(), AFrame.Bits(),
              std::size_t(AFrame.Stride()) * std::size_t(AFrame.Height()));
}

void TBatchDriver::Progress(const TRunnerProgress& AProgress) {
  const TProgressInfo& info = *AProgress.Info;
  const int row = FJobRows[std::size_t(AProgress.Task)];
  TBatchProgress p;
  p.Percent = AProgress.Percent;
  FJobs.SetProgressText(row, std::to_string(p.Percent) + "%");
  p.CurrentTime = std::to_string(info.CurrentDuration / 1'000'000) + " Second";
  p.Length = std::to_string(std::max<std::int64_t>(info.TotalDuration, 0) / 1'000'000) + " Second";
  p.FileSize = std::to_string(info.CurrentSize / 1000) + " kb";
  p.Progress =
      "[" + std::to_string(AProgress.Task + 1) + "/" + std::to_string(AProgress.Tasks) + "]";
  p.File = ShortFileText(FRunner.TaskRecord(AProgress.Task).SourceFile);
  if (AProgress.JobLeftUs >= 0) p.JobTimeLeft = ClockTextUs(AProgress.JobLeftUs);
  if (AProgress.BatchLeftUs >= 0) p.BatchTimeLeft = ClockTextUs(AProgress.BatchLeftUs);
  FView.ShowProgress(p);
}

void TBatchDriver::JobEnded(const TJobResult& AResult) {
  const int row = FJobRows[std::size_t(AResult.Task)];
  const std::string line = AResult.Source + " -> " + AResult.Output + ": ";
  switch (AResult.State) {
    case TJobState::Done:
      if (row < FJobs.Count()) FJobs.SetProgressText(row, "100%");
      FView.SetProgressBar(100);
      ++FResult.Finished;
      FResult.Outputs.push_back(AResult.Output);
      FView.JobEnded(line + "finished");
      break;
    case TJobState::Error:
      FView.JobEnded(line + "failed: " + AResult.Reason);
      ++FResult.Failed;
      if (row < FJobs.Count()) FJobs.SetProgressError(row, AResult.Reason);
      if (FEnv.OnLog) FEnv.OnLog(AResult.Reason);
      break;
    default:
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
  if (FView.ShutDownTicked() && !PowerOff() && FEnv.OnLog)
    FEnv.OnLog("Cannot start the power-off command: " + PowerOffCommand());
}

void TBatchDriver::RunEnded() {
  // The tasks are gone with their hidden partial files: the window may turn idle.
  FView.SetIdle(true);
  FRunning = false;
  // The batch has ended, whatever its last job did; a stopped batch asked for nothing more.
  if (!FRunner.Stopped()) AfterBatch();
  FView.CloseProgressWindow();
  FView.BatchEnded(FResult);
}

}  // namespace tovi
