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
#include "jobs/size_estimate.h"
#include "jobs/work_folder.h"
#include "media/logger.h"
#include "media/main_thread.h"
#include "media/output_reservation.h"
#include "media/partial_output.h"
#include "media/segment_join.h"
#include "media/text_helpers.h"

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

// The parts of a job whose video is encoded in stretches.
struct TJobRunner::TCut {
  TWorkFolder Work;
  // The output's name, held under its hidden name from the start, so that no other run takes
  // it while the parts are made and nothing unfinished ever shows at it.
  TPartialOutput Claim;
  bool MadeByRun = true;  // the name was free: what appears there meanwhile is not replaced
  std::string Format, Extension;
  std::vector<TSegment> Plan;
  std::int64_t TotalUs = 0;
  std::int64_t DoneUs = 0;  // length of the stretches finished before the run began
  bool Audio = false;       // the output has sound, made whole as one part
  int PartsLeft = 0;
  TJobState Outcome = TJobState::Done;
  std::string Reason;
};

TJobRunner::TTask::TTask() = default;
TJobRunner::TTask::TTask(TTask&&) noexcept = default;
TJobRunner::TTask& TJobRunner::TTask::operator=(TTask&&) noexcept = default;
TJobRunner::TTask::~TTask() = default;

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
  if (FStarted && FRunning) KeepEndedStretches();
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
  FParts.clear();
  FStopped = false;
  FStarted = false;
  FOptions = AOptions;
  TAVProbe& probe = FComponent.Probe();
  // A stop that comes while a source is opened (a named pipe nobody writes blocks there) gives
  // that open up, and the preparation ends.
  const auto cancelled = [this] { return FOptions.Cancelled && FOptions.Cancelled(); };
  probe.Interrupt = cancelled;
  FComponent.OpenCancelled = cancelled;
  struct TOpenCancelReset {
    TAVProbe& Probe;
    TFFmpegComponent& Component;
    ~TOpenCancelReset() {
      Probe.Interrupt = nullptr;
      Component.OpenCancelled = nullptr;
    }
  } openCancelReset{probe, FComponent};
  const auto clearAll = [&] {
    probe.CloseFile();
    // Freeing the tasks also removes the outputs they created and never wrote to.
    FComponent.ClearTasks();
    FTasks.clear();
    FParts.clear();
  };
  for (std::size_t i = 0; i < AJobs.size(); ++i) {
    if (cancelled()) break;
    TlvFilesRecord& job = *AJobs[i];
    if (AOptions.SkipDone && Converted(job.State)) continue;
    const auto failed = [&](const std::string& AReason, const std::string& AText) {
      probe.CloseFile();
      const std::string reason = PlainReason(AReason);
      std::string text = AText;
      if (reason != AReason) {
        FFLogger().Log(this, llInfo, job.SourceFile + ": " + AReason);
        if (const std::size_t at = text.find(AReason); at != std::string::npos)
          text.replace(at, AReason.size(), reason);
      }
      job.State = TJobState::Error;
      job.StateReason = reason;
      if (AOptions.Policy == TFailurePolicy::StopAll) clearAll();
      FObserver.PrepareFailed({int(i), job.SourceFile, reason, text});
      return AOptions.Policy == TFailurePolicy::SkipJob;
    };
    TTask task;
    task.Record = &job;
    task.Job = int(i);
    std::string error;
    // The source is opened before its output's name is claimed: an open that never ends (a
    // named pipe nobody writes) and is killed then leaves nothing at that name.
    const bool read = probe.LoadFile(job.SourceFile);
    if (cancelled()) {
      probe.CloseFile();
      break;
    }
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
    TInputOptions input;
    TOutputOptions output;
    if (!APlanner.MakeOptions(job, task.Output, probe, read, input, output, task.Wanted, error)) {
      if (failedJob(error, "Cannot convert " + job.SourceFile + ": " + error)) continue;
      return false;
    }
    const TSourceValues source = read ? SourceValuesOf(probe) : TSourceValues{};
    task.Source = ReasonContextOf(input, output, source.DurationUS);
    const int subtitles = read ? probe.SubtitleStreamCount() : 0;
    if (read) task.Promised = PromisedSpan(probe.FormatContext(), input, output);
    probe.CloseFile();
    const std::string refusal = PlanCut(task, input, output, source, subtitles, error);
    if (!error.empty()) {
      if (failedJob(error, "Cannot convert " + job.SourceFile + ": " + error)) continue;
      return false;
    }
    // Parts an earlier run left for this output are of no use to a job made in one piece (a
    // living run that writes the same name keeps its own).
    if (!task.Cut && !OutputBeingWritten(task.Output)) RemoveWorkFolder(task.Output);
    if (!refusal.empty() && AOptions.SegmentUs > 0)
      FFLogger().Log(this, llInfo,
                     job.SourceFile + ": converted in one piece (" + refusal +
                         "): a stopped conversion restarts from zero.");
    if (task.Cut && task.Cut->Work.SegmentsDone(task.Cut->Extension) > 0)
      FFLogger().Log(this, llInfo,
                     FormatText("%s: resumed, %d of %d stretches kept.", job.SourceFile.c_str(),
                                task.Cut->Work.SegmentsDone(task.Cut->Extension),
                                int(task.Cut->Plan.size())));
    if (std::string text; !AddJobTasks(task, int(FTasks.size()), input, output, error, text)) {
      if (cancelled()) {  // the open was given up: not a fault of the job
        APlanner.ReleaseOutput(task.Output);
        break;
      }
      if (failedJob(error, text)) continue;
      return false;
    }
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

std::string TJobRunner::PlanCut(TTask& ATask, const TInputOptions& AInput,
                                const TOutputOptions& AOutput, const TSourceValues& ASource,
                                int ASubtitleStreams, std::string& AError) {
  if (FOptions.SegmentUs <= 0) return "cutting is off";
  const std::string& name = ATask.Output;
  // Only a plain file can be claimed by a hidden name and renamed into place.
  const std::size_t colon = name.find(':');
  if (name == "-" || (colon != std::string::npos && colon < name.find('/')))
    return "not a file";
  const AVOutputFormat* format = ff.av_guess_format(
      AOutput.FileFormat.empty() ? nullptr : AOutput.FileFormat.c_str(), name.c_str(), nullptr);
  TSegmentFacts facts;
  facts.Format = format ? format->name : "";
  facts.DurationUs = KeptLengthUS(*ATask.Record, ASource);
  facts.VideoStreams = ASource.VideoStreamCount;
  facts.AudioStreams = ASource.AudioStreamCount;
  facts.SubtitleStreams = ASubtitleStreams;
  if (std::string refusal = SegmentRefusal(AInput, AOutput, facts, FOptions.SegmentUs);
      !refusal.empty())
    return refusal;

  auto cut = std::make_unique<TCut>();
  cut->Format = facts.Format;
  cut->Extension = fs::path(name).extension().string();
  cut->Extension = cut->Extension.size() > 1 ? cut->Extension.substr(1) : facts.Format;
  cut->Plan = PlanSegments(facts.DurationUs, FOptions.SegmentUs);
  cut->TotalUs = facts.DurationUs;
  cut->Audio = ASource.AudioStreamCount > 0 && !AOutput.DisableAudio;
  std::error_code ec;
  cut->MadeByRun = !fs::exists(fs::symlink_status(name, ec)) ||
                   (fs::is_regular_file(name, ec) && fs::file_size(name, ec) == 0);
  if (const int e = cut->Claim.Create(name); e != 0) {
    AError = e == EBUSY ? "Another conversion is writing " + name : std::strerror(e);
    return "";
  }
  const std::string fingerprint =
      JobFingerprint(*ATask.Record, AInput, AOutput, FOptions.SegmentUs);
  if (!cut->Work.Open(name, fingerprint, int(cut->Plan.size()), AError)) return "";
  // What a killed run ended is named in its list only.
  if (!cut->Work.AdoptListedSegments(cut->Plan, cut->Extension)) {
    AError = "Cannot write into the work folder " + cut->Work.Path();
    return "";
  }
  ATask.Cut = std::move(cut);
  return "";
}

bool TJobRunner::AddJobTasks(TTask& ATask, int ATaskPosition, const TInputOptions& AInput,
                             const TOutputOptions& AOutput, std::string& AError,
                             std::string& AText) {
  const std::string& source = ATask.Record->SourceFile;
  const std::size_t firstPart = FParts.size();
  const auto add = [&](const TInputOptions& AIn, const TOutputOptions& AOut,
                       const std::string& AFile, int ASegment, std::int64_t AOffset) {
    const int index = FComponent.AddTask(source, &AIn);
    if (index < 0) {
      AError = FComponent.LastErrMsg();
      AText = "Cannot convert " + source + ": " + AError;
      return false;
    }
    if (!FComponent.SetOutputFile(index, AFile, &AOut)) {
      AError = FComponent.LastErrMsg();
      AText = "Cannot write " + AFile + ": " + AError;
      FComponent.RemoveTask(index);
      return false;
    }
    // A copied video has no decoded pictures to preview, and the engine refuses a copy that
    // would preview.
    if (AOut.VideoCodec == "copy" || AOut.DisableVideo) FComponent.NoTaskPreview(index);
    FParts.push_back({ATaskPosition, ASegment, AOffset});
    return true;
  };
  if (!ATask.Cut) return add(AInput, AOutput, ATask.Output, kWholeJob, 0);

  TCut& cut = *ATask.Cut;
  const std::string& ext = cut.Extension;
  // Everything was made but the join never ended: a part is made again, so the job runs and
  // joins like any other; the sound when there is one (it is quick), else the last stretch.
  const bool allDone = cut.Work.SegmentsDone(ext) == int(cut.Plan.size()) &&
                       (!cut.Audio || cut.Work.AudioDone(ext));
  const bool redoAudio = allDone && cut.Audio;
  const bool redoLast = allDone && !cut.Audio;
  const auto fail = [&] {
    while (FParts.size() > firstPart) {
      FComponent.RemoveTask(int(FParts.size()) - 1);
      FParts.pop_back();
    }
    return false;
  };
  const auto fresh = [](const std::string& AFile) {
    std::error_code ec;  // what a stopped part left there
    fs::remove(AFile, ec);
  };
  if (cut.Audio && (!cut.Work.AudioDone(ext) || redoAudio)) {
    TOutputOptions out = AOutput;
    out.FileName = cut.Work.AudioFile(ext);
    out.FileFormat = cut.Format;
    out.DisableVideo = true;
    out.DisableSubtitle = true;
    out.CustomHook = false;
    fresh(out.FileName);
    if (!add(AInput, out, out.FileName, kAudioPart, 0)) return fail();
    FComponent.LightTask(int(FParts.size()) - 1);  // the pictures keep every codec thread
    ++cut.PartsLeft;
  }
  // One run encodes every stretch from the first unfinished one on, each into its own file: the
  // encoder keeps its rate control across them, and a key frame opens each.
  int first = 0;
  while (first < int(cut.Plan.size()) && cut.Work.SegmentDone(first, ext)) ++first;
  if (redoLast) first = int(cut.Plan.size()) - 1;
  cut.DoneUs = cut.TotalUs;
  if (first < int(cut.Plan.size())) {
    // The run begins exactly where the stretch before it ended, in the job's own time: at the
    // picture the uninterrupted run would have put first into this stretch.
    const std::int64_t from = cut.Work.RunStartUs(first, cut.Plan);
    cut.DoneUs = from;
    const std::int64_t trim = AInput.StartTime == AV_NOPTS_VALUE ? 0 : AInput.StartTime;
    TInputOptions in = AInput;
    if (trim + from > 0) in.StartTime = trim + from;
    TOutputOptions out = AOutput;
    out.FileName = cut.Work.SegmentPattern(ext);
    out.FileFormat = "segment";
    out.DisableAudio = true;
    out.DisableSubtitle = true;
    // An untrimmed job runs to the source's end, whatever its length said.
    if (AOutput.Duration != AV_NOPTS_VALUE) out.Duration = AOutput.Duration - from;
    // The times where the next stretches begin, and one past the end so that a single
    // stretch is never split.
    std::string times;
    for (std::size_t i = std::size_t(first) + 1; i < cut.Plan.size(); ++i)
      times += FormatText("%.6f,", double(cut.Plan[i].StartUs - from) / 1e6);
    times += FormatText("%.6f", double(cut.TotalUs - from) / 1e6 + 86400);
    std::string& lines = out.ExtOptions;
    if (!lines.empty() && lines.back() != '\n') lines += '\n';
    // Each stretch opens with a key frame that nothing before it leans on (x264 and x265
    // otherwise leave B-pictures of the stretch before behind it), and a stretch that no
    // picture falls in is still written, so that the files keep the plan's numbers.
    // The list's times are the encoder's own, not moved to keep decoding times positive.
    lines += "segment_format=" + cut.Format + "\nsegment_times=" + times +
             "\nforce_key_frames=" + times +
             "\nforced-idr=1\navoid_negative_ts=disabled\nreset_timestamps=1"
             "\nwrite_empty_segments=1\nsegment_start_number=" +
             std::to_string(first) + "\nsegment_list=" + cut.Work.SegmentList(first) +
             "\nsegment_list_type=csv\n";
    for (std::size_t i = std::size_t(first); i < cut.Plan.size(); ++i)
      fresh(cut.Work.SegmentFile(int(i), ext));
    if (!add(in, out, out.FileName, first, from)) return fail();
    ++cut.PartsLeft;
  }
  return true;
}

void TJobRunner::Start(int AThreads) {
  FRunning = true;
  if (FStopped) {             // stopped before the run: nothing starts
    FComponent.ClearTasks();  // gives back the claimed names
    for (TTask& task : FTasks)
      task.Record->State = KeepsEarlierParts(task) ? TJobState::Cancelled : TJobState::Waiting;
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
  if (!FStarted || !FRunning) return;
  KeepEndedStretches();
  FComponent.Stop(AWait);
}

void TJobRunner::OnHook(THookInfo& AInfo) {
  if (AInfo.TaskIndex < 0 || AInfo.TaskIndex >= int(FParts.size()) || !AInfo.Bitmap) return;
  const TPart& part = FParts[std::size_t(AInfo.TaskIndex)];
  const TFrameHook& hook = FTasks[std::size_t(part.Task)].Hook;
  if (!hook) {
    AInfo.StopHook = true;
    return;
  }
  // A stretch sees the times the whole job would give its pictures.
  hook(*AInfo.Bitmap, AInfo.PTS + part.OffsetUs);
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
  if (AInfo.TaskIndex < 0 || AInfo.TaskIndex >= int(FParts.size())) return;
  const int position = FParts[std::size_t(AInfo.TaskIndex)].Task;
  TTask& task = FTasks[std::size_t(position)];
  if (!task.Started) {
    FirstReport(task);
    CheckTask(task, true);
  }
  if (!AInfo.Bitmap || AInfo.Bitmap->Width() <= 0 || AInfo.Bitmap->Height() <= 0) return;
  std::lock_guard lk(AInfo.Bitmap->Canvas());
  FObserver.Preview(position, *AInfo.Bitmap);
}

void TJobRunner::OnProgress(const TProgressInfo& AReport) {
  if (AReport.TaskIndex < 0 || AReport.TaskIndex >= int(FParts.size())) return;
  TPart& part = FParts[std::size_t(AReport.TaskIndex)];
  const int position = part.Task;
  TTask& task = FTasks[std::size_t(position)];
  const bool first = !task.Started;
  if (first) FirstReport(task);
  CheckTask(task, first);

  TProgressInfo info = AReport;
  info.TaskIndex = position;
  if (task.Cut) {
    const TCut& cut = *task.Cut;
    // A part of a job that already failed need not go on.
    if (cut.Outcome == TJobState::Error) throw std::runtime_error(cut.Reason);
    // The sound is quick beside the pictures: the stretches alone tell how far the job is.
    if (part.Segment == kAudioPart) return;
    part.CurrentUs = AReport.CurrentDuration;
    info.CurrentDuration = cut.DoneUs;
    for (const TPart& p : FParts)
      if (p.Task == position && p.Segment >= 0 && !p.Ended) info.CurrentDuration += p.CurrentUs;
    info.TotalDuration = cut.TotalUs;
    // The stretches are written by a muxer without a file of its own: the size is the parts'.
    info.CurrentSize = cut.Work.PartsSize();
    info.BitRate = info.CurrentDuration > 0
                       ? float(double(info.CurrentSize) * 8 / (double(info.CurrentDuration) / 1e6) /
                               1000)
                       : 0.0f;
  }
  const TProgressInfo& AInfo = info;

  TRunnerProgress p;
  p.Task = position;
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
    for (std::size_t i = std::size_t(position) + 1; i < FTasks.size(); ++i)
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
  CallInMainThread([this, info] { PartEnded(info.TaskIndex, info); });
}

void TJobRunner::PartEnded(int AIndex, const TTerminateInfo& AInfo) {
  if (AIndex < 0 || AIndex >= int(FParts.size())) return;
  TPart& part = FParts[std::size_t(AIndex)];
  part.Ended = true;
  TTask& task = FTasks[std::size_t(part.Task)];
  if (!task.Cut) return TaskEnded(part.Task, AInfo);

  TCut& cut = *task.Cut;
  std::error_code ec;
  if (AInfo.Finished && part.Segment == kAudioPart) {
    const std::string file = cut.Work.AudioFile(cut.Extension);
    const bool written = fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0;
    const bool recorded = written && cut.Work.MarkAudioDone();
    if (!recorded && cut.Outcome != TJobState::Error) {
      cut.Outcome = TJobState::Error;
      cut.Reason = written ? "Cannot write into the work folder " + cut.Work.Path() + "."
                           : "The sound of " + task.Output + " was not written.";
    }
  } else if (AInfo.Finished) {
    // The run ended every stretch from its first one on, the last one by its end; those after
    // the source's last picture were never begun.
    std::string reason;
    if (!cut.Work.AdoptListedSegments(cut.Plan, cut.Extension, true) ||
        !cut.Work.MarkUnwrittenEmpty(part.Segment, cut.Plan, cut.Extension))
      reason = "Cannot write into the work folder " + cut.Work.Path() + ".";
    if (!reason.empty() && cut.Outcome != TJobState::Error) {
      cut.Outcome = TJobState::Error;
      cut.Reason = reason;
    }
  } else if (cut.Outcome != TJobState::Error) {
    const fs::path folder = FolderOf(task.Output);
    cut.Outcome = AInfo.Exception ? TJobState::Error : TJobState::Cancelled;
    cut.Reason = !AInfo.Exception ? ""
                 : !fs::is_directory(folder, ec)
                     ? "The output folder " + folder.string() + " was removed during the conversion."
                 : AInfo.ExceptionMsg.empty() ? "The conversion failed."
                                              : AInfo.ExceptionMsg;
  }
  if (--cut.PartsLeft > 0) return;
  if (cut.Outcome == TJobState::Done) return JoinCut(task, part.Task);
  // Stopped before it began: nothing of this run is worth keeping.
  const bool waiting =
      cut.Outcome == TJobState::Cancelled && !task.Started && !KeepsEarlierParts(task);
  // A stopped job may come back for what it finished; a failed one would fail again.
  if (waiting || !(cut.Outcome == TJobState::Cancelled && FOptions.KeepWorkOnStop))
    RemoveWorkFolder(task.Output);
  cut.Claim.Release();  // nothing will be written under the hidden name now
  Ended(task, part.Task, waiting ? TJobState::Waiting : cut.Outcome, cut.Reason, false);
}

void TJobRunner::KeepEndedStretches() {
  // A stopping run closes the stretch under way as if it had ended: the stretches its list
  // names until now are taken, and nothing it lists later.
  for (std::size_t i = 0; i < FParts.size(); ++i) {
    const TPart& part = FParts[i];
    if (part.Segment < 0 || part.Ended) continue;
    TTask& task = FTasks[std::size_t(part.Task)];
    if (!task.Cut) continue;
    task.Cut->Work.AdoptListedSegments(task.Cut->Plan, task.Cut->Extension);
    task.Cut->Work.MarkStopping();
  }
}

void TJobRunner::JoinCut(TTask& ATask, int ATaskPosition) {
  TCut& cut = *ATask.Cut;
  // Each stretch goes where its first picture lies; one without pictures adds nothing.
  std::vector<TJoinPart> parts;
  for (const TSegment& segment : cut.Plan) {
    if (cut.Work.Empty(segment.Index)) continue;
    TWorkFolder::TTimes times;
    parts.push_back({cut.Work.SegmentFile(segment.Index, cut.Extension),
                     cut.Work.Times(segment.Index, times) ? times.StartUs : segment.StartUs});
  }
  std::string error = parts.empty() ? "no picture of the source lies in the kept time" : "";
  bool ok = !parts.empty() &&
            JoinByCopy(parts, cut.Audio ? cut.Work.AudioFile(cut.Extension) : "",
                       cut.Claim.Name(), cut.Format, error);
  // The user knows the output, not the hidden files it is made of: those go to the log.
  if (!ok && !parts.empty()) {
    FFLogger().Log(this, llError, ATask.Output + ": " + error);
    error = "a stretch could not be read or written";
  }
  if (ok) {
    if (const int e = cut.Claim.Commit(cut.MadeByRun); e != 0) {
      ok = false;
      error = ATask.Output + ": " + std::strerror(e);
    }
  }
  RemoveWorkFolder(ATask.Output);
  if (!ok)
    return Ended(ATask, ATaskPosition, TJobState::Error, "Cannot join the parts: " + error, false);
  if (const std::string missing = MissingStreamsReason(ATask.Output, ATask.Wanted); !missing.empty())
    return Ended(ATask, ATaskPosition, TJobState::Error, missing, true);
  EndWritten(ATask, ATaskPosition);
}

bool TJobRunner::KeepsEarlierParts(const TTask& ATask) const {
  if (!ATask.Cut || !FOptions.KeepWorkOnStop) return false;
  const TCut& cut = *ATask.Cut;
  return cut.Work.SegmentsDone(cut.Extension) > 0 || cut.Work.AudioDone(cut.Extension);
}

void TJobRunner::EndWritten(TTask& ATask, int AIndex) {
  // The output's own index tells how far the source really went: a source cut short ends the
  // conversion early without an error.
  const std::string reason = ShortSourceReason(ATask.Promised, FileLengthUs(ATask.Output));
  Ended(ATask, AIndex, reason.empty() ? TJobState::Done : TJobState::Warning, reason, false);
}

void TJobRunner::Ended(TTask& ATask, int AIndex, TJobState AState, const std::string& AReason,
                       bool ARemove) {
  TlvFilesRecord& job = *ATask.Record;
  const std::string reason =
      AState == TJobState::Error ? PlainReason(AReason, ATask.Source) : AReason;
  if (reason != AReason) FFLogger().Log(this, llInfo, job.SourceFile + ": " + AReason);
  job.State = AState;
  job.StateReason = reason;
  job.OutputFile = Converted(AState) ? ATask.Output : "";
  if (ARemove) {
    std::error_code ec;  // a partial file is of no use
    if (fs::is_regular_file(ATask.Output, ec)) fs::remove(ATask.Output, ec);
  }
  FObserver.JobEnded({AIndex, &job, job.SourceFile, ATask.Output, AState, reason});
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
      Ended(task, AIndex, task.Started ? TJobState::Cancelled : TJobState::Waiting, "", remove);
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
  EndWritten(task, AIndex);
}

void TJobRunner::RunEnded() {
  FRunning = false;
  FObserver.RunEnded();
}

}  // namespace tovi
