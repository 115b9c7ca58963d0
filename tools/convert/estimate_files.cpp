#include "tools/convert/estimate_files.h"

#include <cstdio>
#include <filesystem>

#include "tools/convert/output_names.h"
#include "tools/convert/sample_encode.h"

namespace tovi::convert {

int EstimateFiles(const TCommandLine& ALine, TFFmpegComponent& AComponent, const TNote& ANote) {
  TProfileRun run;
  std::string error;
  if (!PrepareProfileRun(ALine.Profile, run, error)) {
    std::fprintf(stderr, "tovi-convert: %s\n", error.c_str());
    return 1;
  }
  run.NoCopy = ALine.NoCopy;
  int status = 0;
  TSizeEstimate total{0, false};
  for (const std::string& file : ALine.Files) {
    // The name only picks the container when the profile forces none; nothing is made.
    const std::string output = OutputNameAt(FolderOf(file), file, "." + run.Extension, 0);
    TInputOptions input;
    TOutputOptions options;
    TJobForecast forecast;
    if (!MakeProfileJob(run, AComponent.Probe(), file, output, ALine.InputOptions,
                        ALine.OutputOptions, input, options, error, ANote, nullptr, &forecast)) {
      std::fprintf(stderr, "%s: error: %s\n", file.c_str(), error.c_str());
      status = 1;
      continue;
    }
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
