#include "jobs/job_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "jobs/copy_policy.h"
#include "jobs/ini_file.h"
#include "jobs/job_options.h"
#include "jobs/output_name.h"
#include "jobs/profile_catalog.h"
#include "jobs/settings_keys.h"
#include "media/main_thread.h"
#include "media/output_reservation.h"

namespace tovi {

namespace fs = std::filesystem;

void TJobPlanner::ReleaseOutput(const std::string& AOutput) {
  ReleaseOutputFile(AOutput);
}

TProfilePlanner::TProfilePlanner(TEnv AEnv) : FEnv(std::move(AEnv)) {
  FCode = FEnv.ProfileCode >= 0 ? FEnv.ProfileCode
                                : ReadSetting(TIniFile(FEnv.SettingsIniPath), keys::FormatCode);
  FExtension = TIniFile(FEnv.ProfileIniPath).ReadString(ProfileSection(FCode), "FileExt", "mp4");
  // The copy rules cannot see what the user's lines change.
  FNoCopyReason = !FEnv.NoCopyReason.empty() ? FEnv.NoCopyReason
                  : !FEnv.InputLines.empty() || !FEnv.OutputLines.empty()
                      ? "-i or -x options given"
                      : CopyPolicyReason(FEnv.SettingsIniPath);
}

std::string TProfilePlanner::ReserveOutput(const TlvFilesRecord& AJob, std::string& AError) {
  int error = 0;
  std::string output = ReserveOutputFileName(AJob.SourceFile, "." + FExtension,
                                             FEnv.SettingsIniPath, FEnv.Boxes, error);
  if (output.empty())
    AError = "Cannot write into the output folder: " + std::string(std::strerror(error));
  return output;
}

bool TProfilePlanner::MakeOptions(const TlvFilesRecord& AJob, const std::string& AOutput,
                                  TAVProbe& AProbe, bool ASourceRead, TInputOptions& AInput,
                                  TOutputOptions& AOutputOptions, TWantedStreams& AWanted,
                                  std::string& AError) {
  TCopyDecision copy;
  return PlanOptions(AJob, AOutput, AProbe, ASourceRead, AInput, AOutputOptions, AWanted, copy,
                     AError);
}

bool TProfilePlanner::PlanOptions(const TlvFilesRecord& AJob, const std::string& AOutput,
                                  TAVProbe& AProbe, bool ASourceRead, TInputOptions& AInput,
                                  TOutputOptions& AOutputOptions, TWantedStreams& AWanted,
                                  TCopyDecision& ACopy, std::string& AError) {
  // A file the probe cannot read still gets its own name and no figures of another file.
  TSourceValues source;
  std::string forcedFormat;
  if (ASourceRead) {
    source = SourceValuesOf(AProbe);
    forcedFormat = AProbe.ForcedFormat();
  }
  TMappingEnv env{FEnv.SettingsIniPath, FEnv.ProfileIniPath, FEnv.Boxes, FEnv.OnLog};
  env.NoCopyReason = FNoCopyReason;
  try {
    ACopy = MakeJobOptions(AJob, FCode, AOutput, source, forcedFormat, env, AInput, AOutputOptions);
  } catch (const std::exception& e) {
    AError = e.what();
    return false;
  }
  AWanted = WantedStreams(FEnv.ProfileIniPath, FCode, source);
  return true;
}

TJobRunner::TJobRunner(TFFmpegComponent& AComponent, TJobRunnerObserver& AObserver)
    : FComponent(AComponent), FObserver(AObserver) {
  FComponent.SetOnCustomHook([this](TCustomFFmpegComponent*, PHookInfo AInfo) { OnHook(*AInfo); });
  FComponent.SetOnPreviewBitmap(
      [this](TCustomFFmpegComponent*, const TPreviewInfo& AInfo) { OnPreview(AInfo); });
  FComponent.SetOnProgress(
      [this](TCustomFFmpegComponent*, PProgressInfo AInfo) { OnProgress(*AInfo); });
  FComponent.SetOnTerminate(
      [this](TCustomFFmpegComponent*, const TTerminateInfo& AInfo) { OnTerminate(AInfo); });
}

TJobRunner::~TJobRunner() {
  Shutdown();
}

void TJobRunner::Shutdown() {
  FStopped = true;
  // A report on its way calls back into this object through the main thread: let it land first.
  FComponent.StopAndWait();
  FComponent.SetOnCustomHook(nullptr);
  FComponent.SetOnPreviewBitmap(nullptr);
  FComponent.SetOnProgress(nullptr);
  FComponent.SetOnTerminate(nullptr);
}

bool TJobRunner::Prepare(const std::vector<TlvFilesRecord*>& AJobs, TJobPlanner& APlanner,
                         const TRunnerOptions& AOptions) {
  FComponent.ClearTasks();
  FTasks.clear();
  FStopped = false;
  FStarted = false;
  FOptions = AOptions;
  TAVProbe& probe = FComponent.Probe();
  const auto clearAll = [&] {
    probe.CloseFile();
    // Freeing the tasks also removes the outputs they created and never wrote to.
    FComponent.ClearTasks();
    FTasks.clear();
  };
  for (std::size_t i = 0; i < AJobs.size(); ++i) {
    if (AOptions.Cancelled && AOptions.Cancelled()) break;
    TlvFilesRecord& job = *AJobs[i];
    if (AOptions.SkipDone && job.State == TJobState::Done) continue;
    const auto failed = [&](const std::string& AReason, const std::string& AText) {
      probe.CloseFile();
      job.State = TJobState::Error;
      job.StateReason = AReason;
      if (AOptions.Policy == TFailurePolicy::StopAll) clearAll();
      FObserver.PrepareFailed({int(i), job.SourceFile, AReason, AText});
      return AOptions.Policy == TFailurePolicy::SkipJob;
    };
    TTask task;
    task.Record = &job;
    task.Job = int(i);
    std::string error;
    // The name is claimed on disk at once, so no other job or program can take it meanwhile.
    task.Output = APlanner.ReserveOutput(job, error);
    if (task.Output.empty()) {
      if (failed(error, error)) continue;
      return false;
    }
    // Until its task owns it, a claimed name is given back on failure.
    const auto failedJob = [&](const std::string& AReason, const std::string& AText) {
      APlanner.ReleaseOutput(task.Output);
      return failed(AReason, AText);
    };
    const bool read = probe.LoadFile(job.SourceFile);
    TInputOptions input;
    TOutputOptions output;
    if (!APlanner.MakeOptions(job, task.Output, probe, read, input, output, task.Wanted, error)) {
      if (failedJob(error, "Cannot convert " + job.SourceFile + ": " + error)) continue;
      return false;
    }
    probe.CloseFile();
    const int index = FComponent.AddTask(job.SourceFile, &input);
    if (index < 0) {
      error = FComponent.LastErrMsg();
      if (failedJob(error, "Cannot convert " + job.SourceFile + ": " + error)) continue;
      return false;
    }
    if (!FComponent.SetOutputFile(index, task.Output, &output)) {
      error = FComponent.LastErrMsg();
      FComponent.RemoveTask(index);
      if (failedJob(error, "Cannot write " + task.Output + ": " + error)) continue;
      return false;
    }
    // A copied video has no decoded pictures to preview, and the engine refuses a copy that
    // would preview.
    if (output.VideoCodec == "copy") FComponent.NoTaskPreview(index);
    if (output.CustomHook && FHookFactory) task.Hook = FHookFactory(job);
    task.DurationUs = job.TrimDuration > 0 ? job.TrimDuration
                                           : std::max<std::int64_t>(
                                                 0, job.DurationSec * 1'000'000LL - job.TrimStart);
    job.State = TJobState::Waiting;
    job.StateReason.clear();
    FTasks.push_back(std::move(task));
  }
  return !FTasks.empty();
}

void TJobRunner::Start(int AThreads) {
  FRunning = true;
  if (FStopped) {             // stopped before the run: nothing starts
    FComponent.ClearTasks();  // gives back the claimed names
    for (TTask& task : FTasks) task.Record->State = TJobState::Cancelled;
    RunEnded();
    return;
  }
  FStarted = true;
  FComponent.StartTask(AThreads);
}

void TJobRunner::Pause() {
  FComponent.Pause();
}

void TJobRunner::Resume() {
  FComponent.Resume();
}

void TJobRunner::Stop(bool AWait) {
  FStopped = true;
  // Before Start nothing is under way (and the component would wait for tasks that never
  // start): Start ends the run at once.
  if (FStarted && FRunning) FComponent.Stop(AWait);
}

void TJobRunner::OnHook(THookInfo& AInfo) {
  if (AInfo.TaskIndex < 0 || AInfo.TaskIndex >= int(FTasks.size()) || !AInfo.Bitmap) return;
  const TFrameHook& hook = FTasks[std::size_t(AInfo.TaskIndex)].Hook;
  if (!hook) {
    AInfo.StopHook = true;
    return;
  }
  hook(*AInfo.Bitmap, AInfo.PTS);
  AInfo.Update = true;
}

namespace {

// The folder of an output; a bare file name lies in the current folder.
fs::path FolderOf(const std::string& AOutput) {
  const fs::path folder = fs::path(AOutput).parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

void TJobRunner::FirstReport(TTask& ATask) {
  ATask.Started = true;
  ATask.Record->State = TJobState::Converting;
}

void TJobRunner::CheckTask(TTask& ATask, bool AFirst) const {
  std::error_code ec;
  // The source stays readable through the open file, but a user who deleted it meant the job
  // to go.
  if (AFirst && !fs::exists(ATask.Record->SourceFile, ec))
    throw std::runtime_error("The source file " + ATask.Record->SourceFile +
                             " was deleted before its conversion.");
  const fs::path folder = FolderOf(ATask.Output);
  if (!fs::is_directory(folder, ec))
    throw std::runtime_error("The output folder " + folder.string() +
                             " was removed during the conversion.");
}

void TJobRunner::OnPreview(const TPreviewInfo& AInfo) {
  if (AInfo.TaskIndex < 0 || AInfo.TaskIndex >= int(FTasks.size())) return;
  TTask& task = FTasks[std::size_t(AInfo.TaskIndex)];
  if (!task.Started) {
    FirstReport(task);
    CheckTask(task, true);
  }
  if (!AInfo.Bitmap || AInfo.Bitmap->Width() <= 0 || AInfo.Bitmap->Height() <= 0) return;
  std::lock_guard lk(AInfo.Bitmap->Canvas());
  FObserver.Preview(AInfo.TaskIndex, *AInfo.Bitmap);
}

void TJobRunner::OnProgress(const TProgressInfo& AInfo) {
  if (AInfo.TaskIndex < 0 || AInfo.TaskIndex >= int(FTasks.size())) return;
  TTask& task = FTasks[std::size_t(AInfo.TaskIndex)];
  const bool first = !task.Started;
  if (first) FirstReport(task);
  CheckTask(task, first);

  TRunnerProgress p;
  p.Task = AInfo.TaskIndex;
  p.Tasks = int(FTasks.size());
  p.Info = &AInfo;
  if (AInfo.TotalDuration > 0)
    p.Percent =
        int(std::clamp<std::int64_t>(AInfo.CurrentDuration * 100 / AInfo.TotalDuration, 0, 100));
  // Time left at the speed of the job so far; later jobs are expected at the same speed.
  const std::int64_t wall = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
  task.Left.Update(AInfo.CurrentDuration, AInfo.TotalDuration, wall);
  p.JobLeftUs = task.Left.Left();
  if (const double rate = task.Left.WallPerMedia(); p.JobLeftUs >= 0 && rate >= 0) {
    double later = 0;
    for (std::size_t i = std::size_t(AInfo.TaskIndex) + 1; i < FTasks.size(); ++i)
      later += double(FTasks[i].DurationUs);
    p.BatchLeftUs = p.JobLeftUs + std::llround(rate * later);
  }
  FObserver.Progress(p);
}

void TJobRunner::OnTerminate(const TTerminateInfo& AInfo) {
  // Runs on a termination thread: records and front ends change on the main thread, in report
  // order.
  if (AInfo.TaskIndex < 0) {
    // Tasks that never ran still hold their hidden partial files: they go with the tasks, so
    // the run ends only once the output folder holds nothing but results.
    FComponent.ClearTasks();
    CallInMainThread([this] { RunEnded(); });
    return;
  }
  const TTerminateInfo info = AInfo;
  CallInMainThread([this, info] { TaskEnded(info.TaskIndex, info); });
}

void TJobRunner::Ended(TTask& ATask, int AIndex, TJobState AState, const std::string& AReason,
                       bool ARemove) {
  TlvFilesRecord& job = *ATask.Record;
  job.State = AState;
  job.StateReason = AReason;
  job.OutputFile = AState == TJobState::Done ? ATask.Output : "";
  if (ARemove) {
    std::error_code ec;  // a partial file is of no use
    if (fs::is_regular_file(ATask.Output, ec)) fs::remove(ATask.Output, ec);
  }
  FObserver.JobEnded({AIndex, &job, job.SourceFile, ATask.Output, AState, AReason});
}

void TJobRunner::TaskEnded(int AIndex, const TTerminateInfo& AInfo) {
  if (AIndex >= int(FTasks.size())) return;
  TTask& task = FTasks[std::size_t(AIndex)];
  std::error_code ec;
  const fs::path folder = FolderOf(task.Output);
  const std::string folderGone =
      "The output folder " + folder.string() + " was removed during the conversion.";
  if (!AInfo.Finished) {
    // Without its folder the finished file cannot get its name: that is the reason to show.
    const bool remove = FOptions.RemovePartial;
    if (AInfo.Exception && !fs::is_directory(folder, ec))
      Ended(task, AIndex, TJobState::Error, folderGone, remove);
    else if (AInfo.Exception)
      Ended(task, AIndex, TJobState::Error,
            AInfo.ExceptionMsg.empty() ? "The conversion failed." : AInfo.ExceptionMsg, remove);
    else
      Ended(task, AIndex, TJobState::Cancelled, "", remove);
    return;
  }
  const auto size = fs::is_regular_file(task.Output, ec) ? fs::file_size(task.Output, ec) : 0;
  if (size == 0)
    return Ended(task, AIndex, TJobState::Error,
                 fs::is_directory(folder, ec)
                     ? "The output file " + task.Output + " was not written."
                     : folderGone,
                 true);
  if (const std::string missing = MissingStreamsReason(task.Output, task.Wanted); !missing.empty())
    return Ended(task, AIndex, TJobState::Error, missing, true);
  Ended(task, AIndex, TJobState::Done, "", false);
}

void TJobRunner::RunEnded() {
  FRunning = false;
  FObserver.RunEnded();
}

}  // namespace tovi
