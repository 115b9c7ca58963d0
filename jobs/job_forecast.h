// What one job will make, worked out before it runs: the streams copied and the size of the
// output. Shared by the window's list and `tovi-convert --estimate`.
#pragma once

#include <functional>
#include <string>

#include "engine/option_records.h"
#include "engine_component/ffmpeg_component.h"
#include "jobs/job_record.h"
#include "jobs/profile_mapping.h"
#include "jobs/size_estimate.h"
#include "jobs/smart_copy.h"

namespace tovi {

struct TJobForecast {
  TSourceValues Source;  // what the estimate was made from
  TInputOptions Input;   // the job's final options (copies applied)
  TOutputOptions Output;
  TCopyDecision Copy;
  TSizeEstimate Size;
};

// The streams whose size follows what they hold (no bit rate to go by): they are measured on
// pieces of the source.
struct TSampleNeeds {
  bool Video = false, Audio = false;
  bool Any() const { return Video || Audio; }
};
TSampleNeeds SamplesNeeded(const TJobForecast& AForecast);

// The size from the rates alone (quality-based streams guessed), into AForecast.Size.
void EstimateByRates(const TlvFilesRecord& AJob, TJobForecast& AForecast);

// The size with the quality-based streams measured: pieces of the kept part of the source are
// encoded by AComponent into ATempFolder (sample_encode.h). ACancelled stops the pieces; a
// cancelled or failed measure leaves the guess from the rates.
void EstimateBySamples(const TlvFilesRecord& AJob, TJobForecast& AForecast,
                       TFFmpegComponent& AComponent, const std::string& ATempFolder,
                       const std::function<bool()>& ACancelled = {});

}  // namespace tovi
