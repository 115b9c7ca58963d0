/*
 * Estimates the size of the output a --profile run would make for each input file, without
 * converting anything. The profile INI is prepared once, and one planner and the component's probe
 * serve every file. For each file, the source is probed and the profile's options are planned. The
 * size is then forecast by sample encodes or by rates, and a line is printed. Sizes add into a
 * total that stays unknown (-1) once any file's size is unknown.
 */
#include "tools/convert/estimate_files.h"

#include <cstdio>
#include <filesystem>

#include "jobs/job_forecast.h"
#include "jobs/message_box.h"
#include "jobs/profile_mapping.h"
#include "jobs/size_estimate.h"
#include "tools/convert/output_names.h"

namespace tovi::convert {

int EstimateFiles(const TCommandLine& ALine, TFFmpegComponent& AComponent, const TNote& ANote) {
  TProfileRun run;
  std::string error;
  if (!PrepareProfileRun(ALine.Profile, run, error)) {
    std::fprintf(stderr, "tovi-convert: %s\n", error.c_str());
    return 1;
  }
  TAnswerQuestionsYes boxes;  // nobody is there to ask
  // The planner that converting would use, so the estimate sees the same options.
  TProfilePlanner planner({run.SettingsIniPath, run.ProfileIniPath, &boxes, ANote, run.Code, {}, {},
                           ConsoleNoCopyReason(ALine.NoCopy, !ALine.InputOptions.empty() ||
                                                                 !ALine.OutputOptions.empty())});
  // One probe serves every file: each file is loaded, read and closed before the next.
  TAVProbe& probe = AComponent.Probe();
  int status = 0;
  TSizeEstimate total{0, false};
  for (const std::string& file : ALine.Files) {
    // The name only picks the container when the profile forces none; nothing is made.
    const std::string output = OutputNameAt(FolderOf(file), file, "." + run.Extension, 0);
    TlvFilesRecord job;
    job.SourceFile = file;
    TWantedStreams wanted;
    TJobForecast forecast;
    // When loading fails, Source keeps its default and MakeProfileOptions below returns the
    // probe's own error.
    const bool read = probe.LoadFile(file);
    if (read) forecast.Source = SourceValuesOf(probe);
    const bool made = MakeProfileOptions(planner, run, ALine.InputOptions, ALine.OutputOptions, job,
                                         output, probe, read, forecast.Input, forecast.Output, wanted,
                                         forecast.Copy, error);
    // The probe is closed before the result is checked, so a failed file still leaves it free for
    // the next one.
    probe.CloseFile();
    if (!made) {
      std::fprintf(stderr, "%s: error: %s\n", file.c_str(), error.c_str());
      status = 1;
      continue;
    }
    // A stream whose size follows what it holds is measured on pieces of the source.
    if (SamplesNeeded(forecast).Any())
      EstimateBySamples(job, forecast, AComponent,
                        std::filesystem::temp_directory_path().string());
    else
      EstimateByRates(job, forecast);
    std::printf("%s: %s, %lld bytes; %s\n", file.c_str(), SizeEstimateText(forecast.Size).c_str(),
                static_cast<long long>(forecast.Size.Bytes),
                CopyDecisionText(forecast.Copy).c_str());
    // A negative size means unknown and sticks: sizes 100, -1 and 50 give a total of -1, not 149.
    if (forecast.Size.Bytes < 0 || total.Bytes < 0)
      total.Bytes = -1;
    else
      total.Bytes += forecast.Size.Bytes;
    total.Approximate = total.Approximate || forecast.Size.Approximate;
  }
  std::printf("total: %s, %lld bytes\n", SizeEstimateText(total).c_str(),
              static_cast<long long>(total.Bytes));
  std::fflush(stdout);
  return status;
}

}  // namespace tovi::convert
