#include "tools/convert/estimate_files.h"

#include <cstdio>
#include <filesystem>

#include "jobs/message_box.h"
#include "jobs/profile_mapping.h"
#include "jobs/size_estimate.h"
#include "tools/convert/output_names.h"
#include "tools/convert/sample_encode.h"

namespace tovi::convert {

namespace {

// What a job will do: the streams copied and the size of the output.
struct TJobForecast {
  TCopyDecision Copy;
  TSizeEstimate Size;
  TSourceValues Source;  // what the estimate was made from
};

}  // namespace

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
  TAVProbe& probe = AComponent.Probe();
  int status = 0;
  TSizeEstimate total{0, false};
  for (const std::string& file : ALine.Files) {
    // The name only picks the container when the profile forces none; nothing is made.
    const std::string output = OutputNameAt(FolderOf(file), file, "." + run.Extension, 0);
    TlvFilesRecord job;
    job.SourceFile = file;
    TInputOptions input;
    TOutputOptions options;
    TWantedStreams wanted;
    TJobForecast forecast;
    const bool read = probe.LoadFile(file);
    if (read) forecast.Source = SourceValuesOf(probe);
    const bool made = MakeProfileOptions(planner, run, ALine.InputOptions, ALine.OutputOptions, job,
                                         output, probe, read, input, options, wanted,
                                         forecast.Copy, error);
    probe.CloseFile();
    if (!made) {
      std::fprintf(stderr, "%s: error: %s\n", file.c_str(), error.c_str());
      status = 1;
      continue;
    }
    forecast.Size = EstimateOutputSize(job, forecast.Source, options, forecast.Copy);
    if (forecast.Size.Approximate) {
      // Measured on pieces of the source: the streams whose size follows what they hold.
      const std::string temp = std::filesystem::temp_directory_path().string();
      const TSourceValues& source = forecast.Source;
      const auto sample = [&](bool AVideo, bool AWanted) {
        return AWanted ? SampleBitRate(AComponent, input, options, AVideo, source.DurationUS, temp)
                       : 0.0;
      };
      const double video =
          sample(true, !forecast.Copy.Video.Copy && !options.DisableVideo &&
                           source.VideoStreamCount > 0 && VideoQualityBased(options));
      const double audio =
          sample(false, !forecast.Copy.Audio.Copy && !options.DisableAudio &&
                            source.AudioStreamCount > 0 && AudioQualityBased(options));
      forecast.Size =
          EstimateOutputSize(TlvFilesRecord{}, source, options, forecast.Copy, video, audio);
    }
    std::printf("%s: %s, %lld bytes; %s\n", file.c_str(), SizeEstimateText(forecast.Size).c_str(),
                static_cast<long long>(forecast.Size.Bytes),
                CopyDecisionText(forecast.Copy).c_str());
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
