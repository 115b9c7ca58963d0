/*
 * Builds the input and output option records for one conversion job and decides per stream whether
 * to copy. MakeJobOptions resets both records, sets the source, trim and crop, then lets the
 * profile mapping fill in the rest from a copy of the job that carries the profile's stored zoom
 * mode.
 */
#include "jobs/job_options.h"

#include "jobs/ini_file.h"
#include "jobs/profile_catalog.h"
#include "jobs/hook_wanted.h"
#include "jobs/copy_facts.h"

namespace tovi {

TPictureAdjustments JobAdjustments(const TlvFilesRecord& AJob) {
  return {AJob.Brightness, AJob.Contrast, AJob.Saturation, AJob.Exposure};
}

bool JobWantsHook(const TlvFilesRecord& AJob) {
  // Any item that draws counts, not only the first: a later watermark is never dropped.
  return ConversionHookWanted(JobAdjustments(AJob), AJob.WaterMarks);
}

TCopyDecision MakeJobOptions(const TlvFilesRecord& AJob, int ACode, const std::string& AOutputFile,
                    const TSourceValues& ASource, const std::string& AForcedFormat,
                    const TMappingEnv& AEnv, TInputOptions& AInput, TOutputOptions& AOutput) {
  InitInputOptions(AInput);
  AInput.FileName = AJob.SourceFile;
  AInput.FileFormat = AForcedFormat;
  // A start of 0 is the file's own start: no seek is asked for.
  if (AJob.TrimStart > 0) AInput.StartTime = AJob.TrimStart;

  // The copy leaves AJob untouched: the zoom mode read for profile ACode applies to this mapping
  // only.
  TlvFilesRecord job = AJob;
  job.ZoomMode =
      TIniFile(AEnv.SettingsIniPath).ReadString(ProfileSection(ACode), "parazoom", kDefaultZoomMode);

  InitOutputOptions(AOutput);
  AOutput.FileName = AOutputFile;
  // All sides zero keeps the reset crop values.
  if (job.CropTop > 0 || job.CropBottom > 0 || job.CropLeft > 0 || job.CropRight > 0) {
    AOutput.CropTop = job.CropTop;
    AOutput.CropBottom = job.CropBottom;
    AOutput.CropLeft = job.CropLeft;
    AOutput.CropRight = job.CropRight;
  }
  if (job.TrimDuration > 0) AOutput.Duration = job.TrimDuration;

  MapProfileToOptions(job, ACode, AOutput, ASource, AInput, AEnv);
  UseCurrentEncoderNames(AOutput, AEnv.OnNote);
  AOutput.CustomHook = JobWantsHook(job);

  // The copy rules see the output as mapped, with its hook switch, so a job needing the hook can
  // be judged as not left alone.
  const TCopyDecision copy =
      DecideCopy(job, AOutput, ASource, CopyFactsOf(job, AOutput, ASource, AEnv.NoCopyReason));
  ApplyCopy(copy, AOutput);
  return copy;
}

}  // namespace tovi
