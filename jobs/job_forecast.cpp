/*
 * Works out a job's output size in two ways: EstimateByRates uses the configured rates alone,
 * while EstimateBySamples first asks SamplesNeeded which streams are quality-based and measures
 * only those by encoding pieces of the kept part of the source.
 */
#include "jobs/job_forecast.h"

#include "jobs/sample_encode.h"

namespace tovi {

TSampleNeeds SamplesNeeded(const TJobForecast& AForecast) {
  const TSourceValues& s = AForecast.Source;
  const TOutputOptions& o = AForecast.Output;
  TSampleNeeds needs;
  // A stream is measured only when it is re-encoded, enabled, present in the source and
  // quality-based; a copied stream or dvvideo output is never sampled.
  needs.Video = !AForecast.Copy.Video.Copy && !o.DisableVideo && s.VideoStreamCount > 0 &&
                o.VideoCodec != "dvvideo" && VideoQualityBased(o);
  needs.Audio = !AForecast.Copy.Audio.Copy && !o.DisableAudio && s.AudioStreamCount > 0 &&
                AudioQualityBased(o);
  return needs;
}

void EstimateByRates(const TlvFilesRecord& AJob, TJobForecast& AForecast) {
  AForecast.Size = EstimateOutputSize(AJob, AForecast.Source, AForecast.Output, AForecast.Copy);
}

void EstimateBySamples(const TlvFilesRecord& AJob, TJobForecast& AForecast,
                       TFFmpegComponent& AComponent, const std::string& ATempFolder,
                       const std::function<bool()>& ACancelled) {
  const TSampleNeeds needs = SamplesNeeded(AForecast);
  // The pieces come from the part the job keeps; the input's start time is the trim's.
  const std::int64_t kept = KeptLengthUS(AJob, AForecast.Source);
  // Video is sampled before audio, one after the other, and a stream that is not needed passes 0.0
  // to EstimateOutputSize.
  const auto sample = [&](bool AVideo, bool AWanted) {
    return AWanted ? SampleBitRate(AComponent, AForecast.Input, AForecast.Output, AVideo, kept,
                                   ATempFolder, 3000000, ACancelled)
                   : 0.0;
  };
  const double video = sample(true, needs.Video);
  const double audio = sample(false, needs.Audio);
  AForecast.Size =
      EstimateOutputSize(AJob, AForecast.Source, AForecast.Output, AForecast.Copy, video, audio);
}

}  // namespace tovi
