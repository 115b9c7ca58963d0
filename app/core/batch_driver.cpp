#include "app/core/batch_driver.h"

#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "jobs/copy_policy.h"
#include "jobs/clock_text.h"
#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "jobs/job_options.h"
#include "jobs/output_name.h"
#include "jobs/profile_catalog.h"
#include "editing/conversion_hook.h"
#include "media/main_thread.h"
#include "media/output_reservation.h"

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
      FEnv(std::move(AEnv)) {
  FComponent.SetPreview(true);
  FComponent.SetPreviewBitmap(true);
  FComponent.SetOnCustomHook([this](TCustomFFmpegComponent*, PHookInfo AInfo) { OnHook(*AInfo); });
  FComponent.SetOnPreviewBitmap(
      [this](TCustomFFmpegComponent*, const TPreviewInfo& AInfo) { OnPreview(AInfo); });
  FComponent.SetOnProgress(
      [this](TCustomFFmpegComponent*, PProgressInfo AInfo) { OnProgress(*AInfo); });
  FComponent.SetOnTerminate(
      [this](TCustomFFmpegComponent*, const TTerminateInfo& AInfo) { OnTerminate(AInfo); });
}

TBatchDriver::~TBatchDriver() {
  Shutdown();
}

void TBatchDriver::Shutdown() {
  FStopped = true;  // a window going away powers nothing off
  // A report on its way calls back into this object through the main thread: let it land first.
  FComponent.StopAndWait();
  FComponent.SetOnCustomHook(nullptr);
  FComponent.SetOnPreviewBitmap(nullptr);
  FComponent.SetOnProgress(nullptr);
  FComponent.SetOnTerminate(nullptr);
}

bool TBatchDriver::Start() {
  const TIniFile settings(FEnv.SettingsIniPath);
  TThreadPriority priority;
  if (PriorityFromSetting(settings.ReadInteger("settings", "priority", 1), priority))
    FComponent.SetThreadPriority(priority);

  FCheckedRows = 0;
  for (int row = 0; row < FJobs.Count(); ++row) FCheckedRows += FJobs.Checked(row) ? 1 : 0;
  if (FCheckedRows == 0) {
    if (FEnv.Boxes)
      FEnv.Boxes->Show("Please select a file by clicking the check box!", "Warning",
                       TMsgButtons::mbOk, TMsgIcon::miWarning);
    return false;
  }
  FJobRows.assign(std::size_t(FCheckedRows), -1);
  FView.StopPreview();
  std::string error;
  if (!SetUp(error)) {
    FView.ShowSetupError(error);
    return false;
  }
  FResult = {};
  FResult.Jobs = int(FTasks.size());
  FStopped = false;
  FTasksStarted = false;
  FPreview.SetSize(0, 0);
  FRunning = true;
  FView.SetIdle(false);
  FView.ShowProgressWindow();
  return true;
}

bool TBatchDriver::SetUp(std::string& AError) {
  FComponent.ClearTasks();
  FComponent.SetPreview(true);
  FTasks.clear();
  const TIniFile settings(FEnv.SettingsIniPath);
  const int code = settings.ReadInteger("settings", "FormatCode", 1);
  const std::string suffix =
      "." + TIniFile(FEnv.ProfileIniPath).ReadString(ProfileSection(code), "FileExt", "mp4");
  TMappingEnv env{FEnv.SettingsIniPath, FEnv.ProfileIniPath, FEnv.Boxes, FEnv.OnLog};
  env.NoCopyReason = CopyPolicyReason(FEnv.SettingsIniPath);

  auto fail = [&](const std::string& AText) {
    FComponent.Probe().CloseFile();
    // Freeing the tasks also removes the outputs they created and never wrote to.
    FComponent.ClearTasks();
    FTasks.clear();
    FJobRows.clear();
    AError = AText;
    return false;
  };
  int k = 0;
  for (int row = 0; row < FJobs.Count(); ++row) {
    if (!FJobs.Checked(row)) continue;
    FJobRows[std::size_t(k++)] = row;
    const TlvFilesRecord& job = FJobs.Record(row);
    TTask task;
    task.Row = row;
    task.Source = job.SourceFile;

    // A file the probe cannot read still gets its own name and no figures of another file.
    TAVProbe& probe = FComponent.Probe();
    TSourceValues source;
    std::string forcedFormat;
    if (probe.LoadFile(job.SourceFile)) {
      source = SourceValuesOf(probe);
      forcedFormat = probe.ForcedFormat();
    }
    // The name is claimed on disk at once, so no other job or program can take it meanwhile.
    int reserveError = 0;
    task.Output = ReserveOutputFileName(job.SourceFile, suffix, FEnv.SettingsIniPath, FEnv.Boxes,
                                        reserveError);
    if (task.Output.empty())
      return fail("Cannot write into the output folder: " +
                  std::string(std::strerror(reserveError)));
    // Until its task owns it, a reserved name is given back on failure.
    auto failJob = [&](const std::string& AText) {
      ReleaseOutputFile(task.Output);
      return fail(AText);
    };

    TInputOptions input;
    TOutputOptions output;
    TCopyDecision copy;
    try {
      copy = MakeJobOptions(job, code, task.Output, source, forcedFormat, env, input, output);
    } catch (const std::exception& e) {
      return failJob("Cannot convert " + job.SourceFile + ": " + e.what());
    }
    task.Wanted = WantedStreams(FEnv.ProfileIniPath, code, source);
    const int index = FComponent.AddTask(job.SourceFile, &input);
    if (index < 0)
      return failJob("Cannot convert " + job.SourceFile + ": " + FComponent.LastErrMsg());
    if (!FComponent.SetOutputFile(index, task.Output, &output))
      return failJob("Cannot write " + task.Output + ": " + FComponent.LastErrMsg());
    // A copied video has no decoded pictures to preview, and the engine refuses a copy that
    // would preview.
    if (copy.Video.Copy) FComponent.NoTaskPreview(index);
    probe.CloseFile();

    if (output.CustomHook) {
      if (FHookFactory) {
        task.Hook = FHookFactory(job);
      } else {
        auto hook = std::make_shared<TConversionHook>(JobAdjustments(job), job.WaterMarks,
                                                      FEnv.OnLog, job.TrimStart);
        task.Hook = [hook](TBitmap& AFrame, std::int64_t APTS) { hook->Process(AFrame, APTS); };
      }
    }
    if (job.TrimDuration > 0)
      task.DurationUs = job.TrimDuration;
    else
      task.DurationUs = std::max<std::int64_t>(0, job.DurationSec * 1'000'000LL - job.TrimStart);
    FTasks.push_back(std::move(task));
  }
  return true;
}

void TBatchDriver::Run() {
  if (FStopped) {  // stopped while the window was opening: nothing starts
    FView.SetIdle(true);
    FComponent.ClearTasks();
    RunEnded();
    return;
  }
  FCurrentTask = -1;
  FTaskStart = std::chrono::steady_clock::now();
  FTasksStarted = true;
  FComponent.StartTask(1);
}

void TBatchDriver::Pause() {
  FComponent.Pause();
}

void TBatchDriver::Resume() {
  FComponent.Resume();
}

void TBatchDriver::Stop() {
  if (!FRunning) return;
  FStopped = true;
  // Before Run nothing is under way (and the component would wait for tasks that never start):
  // Run ends the batch at once.
  if (FTasksStarted) FComponent.Stop(true);
}

void TBatchDriver::OnHook(THookInfo& AInfo) {
  if (AInfo.TaskIndex < 0 || AInfo.TaskIndex >= int(FTasks.size()) || !AInfo.Bitmap) return;
  const TFrameHook& hook = FTasks[std::size_t(AInfo.TaskIndex)].Hook;
  if (!hook) {
    AInfo.StopHook = true;
    return;
  }
  hook(*AInfo.Bitmap, AInfo.PTS);
  AInfo.Update = true;
}

void TBatchDriver::CheckTask(TTask& ATask, bool AFirst) {
  if (AFirst) {
    // The source stays readable through the open file, but a user who deleted it meant the
    // job to go.
    std::error_code ec;
    if (!fs::exists(ATask.Source, ec))
      throw std::runtime_error("The source file " + ATask.Source +
                               " was deleted before its conversion.");
  }
  std::error_code ec;
  const fs::path folder = fs::path(ATask.Output).parent_path();
  if (!fs::is_directory(folder, ec))
    throw std::runtime_error("The output folder " + folder.string() +
                             " was removed during the conversion.");
}

void TBatchDriver::OnPreview(const TPreviewInfo& AInfo) {
  if (AInfo.TaskIndex < 0 || AInfo.TaskIndex >= int(FTasks.size())) return;
  if (AInfo.TaskIndex != FCurrentTask) {
    FCurrentTask = AInfo.TaskIndex;
    FTaskStart = std::chrono::steady_clock::now();
    CheckTask(FTasks[std::size_t(AInfo.TaskIndex)], true);
  }
  if (!AInfo.Bitmap || AInfo.Bitmap->Width() <= 0 || AInfo.Bitmap->Height() <= 0) return;
  const TBitmap& from = *AInfo.Bitmap;
  std::lock_guard lk(from.Canvas());
  FPreview.SetSize(from.Width(), from.Height());
  std::memcpy(FPreview.Bits(), from.Bits(),
              std::size_t(from.Stride()) * std::size_t(from.Height()));
}

void TBatchDriver::OnProgress(const TProgressInfo& AInfo) {
  if (AInfo.TaskIndex < 0 || AInfo.TaskIndex >= int(FTasks.size())) return;
  TTask& task = FTasks[std::size_t(AInfo.TaskIndex)];
  const bool first = AInfo.TaskIndex != FCurrentTask;
  if (first) {
    FCurrentTask = AInfo.TaskIndex;
    FTaskStart = std::chrono::steady_clock::now();
  }
  CheckTask(task, first);

  TBatchProgress p;
  if (AInfo.TotalDuration > 0)
    p.Percent =
        int(std::clamp<std::int64_t>(AInfo.CurrentDuration * 100 / AInfo.TotalDuration, 0, 100));
  FJobs.SetProgressText(task.Row, std::to_string(p.Percent) + "%");
  p.CurrentTime = std::to_string(AInfo.CurrentDuration / 1'000'000) + " Second";
  p.Length = std::to_string(std::max<std::int64_t>(AInfo.TotalDuration, 0) / 1'000'000) + " Second";
  p.FileSize = std::to_string(AInfo.CurrentSize / 1000) + " kb";
  p.Progress =
      "[" + std::to_string(AInfo.TaskIndex + 1) + "/" + std::to_string(FTasks.size()) + "]";
  p.File = ShortFileText(task.Source);

  // Time left at the speed of the job so far; later jobs are expected at the same speed.
  if (AInfo.CurrentDuration > 0 && AInfo.TotalDuration > 0) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - FTaskStart).count();
    const double perUs = elapsed / double(AInfo.CurrentDuration);
    const double jobLeft =
        perUs * double(std::max<std::int64_t>(0, AInfo.TotalDuration - AInfo.CurrentDuration));
    double later = 0;
    for (std::size_t i = std::size_t(AInfo.TaskIndex) + 1; i < FTasks.size(); ++i)
      later += double(FTasks[i].DurationUs);
    p.JobTimeLeft = ClockText(std::llround(jobLeft));
    p.BatchTimeLeft = ClockText(std::llround(jobLeft + perUs * later));
  }
  FView.ShowProgress(p);
}

void TBatchDriver::OnTerminate(const TTerminateInfo& AInfo) {
  // Runs on a termination thread: the windows change on the main thread, in report order.
  if (AInfo.TaskIndex < 0) {
    // Tasks that never ran still hold their hidden partial files: they go with the tasks, so
    // the window is idle only once the output folder holds nothing but results.
    FComponent.ClearTasks();
    CallInMainThread([this] { FView.SetIdle(true); });
    CallInMainThread([this] { RunEnded(); });
    return;
  }
  const TTerminateInfo info = AInfo;
  CallInMainThread([this, info] { TaskEnded(info); });
}

void TBatchDriver::TaskEnded(const TTerminateInfo& AInfo) {
  if (AInfo.TaskIndex >= int(FTasks.size())) return;
  const TTask& task = FTasks[std::size_t(AInfo.TaskIndex)];
  auto removePartial = [&] {
    std::error_code ec;
    if (fs::is_regular_file(task.Output, ec)) fs::remove(task.Output, ec);
  };
  auto ended = [&](const std::string& AHow) {
    FView.JobEnded(task.Source + " -> " + task.Output + ": " + AHow);
  };
  auto fail = [&](const std::string& AReason) {
    removePartial();
    ended("failed: " + AReason);
    ++FResult.Failed;
    if (task.Row < FJobs.Count()) FJobs.SetProgressError(task.Row, AReason);
    if (FEnv.OnLog) FEnv.OnLog(AReason);
  };

  std::error_code ec;
  const fs::path folder = fs::path(task.Output).parent_path();
  const std::string folderGone =
      "The output folder " + folder.string() + " was removed during the conversion.";
  if (!AInfo.Finished) {
    // Without its folder the finished file cannot get its name: that is the reason to show.
    if (AInfo.Exception && !fs::is_directory(folder, ec))
      fail(folderGone);
    else if (AInfo.Exception)
      fail(AInfo.ExceptionMsg.empty() ? "The conversion failed." : AInfo.ExceptionMsg);
    else {
      removePartial();  // stopped: a partial file is of no use
      ended("stopped");
    }
    return;
  }
  const auto size = fs::is_regular_file(task.Output, ec) ? fs::file_size(task.Output, ec) : 0;
  if (size == 0) {
    fail(fs::is_directory(folder, ec) ? "The output file " + task.Output + " was not written."
                                      : folderGone);
    return;
  }
  if (const std::string missing = MissingStreamsReason(task.Output, task.Wanted); !missing.empty())
    return fail(missing);
  if (task.Row < FJobs.Count()) FJobs.SetProgressText(task.Row, "100%");
  FView.SetProgressBar(100);
  ++FResult.Finished;
  FResult.Outputs.push_back(task.Output);
  ended("finished");
}

std::string TBatchDriver::OutputFolder() const {
  return TIniFile(FEnv.SettingsIniPath).ReadString("settings", "OutPutDir", DefaultOutputFolder());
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
  FRunning = false;
  // The batch has ended, whatever its last job did; a stopped batch asked for nothing more.
  if (!FStopped) AfterBatch();
  FView.CloseProgressWindow();
  FView.BatchEnded(FResult);
}

}  // namespace tovi
