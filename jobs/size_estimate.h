// How big a job's output will be, worked out before it is converted.
#pragma once

#include <cstdint>
#include <string>

#include "engine/option_records.h"
#include "jobs/job_record.h"
#include "jobs/profile_mapping.h"
#include "jobs/smart_copy.h"

namespace tovi {

struct TSizeEstimate {
  std::int64_t Bytes = -1;   // -1: cannot be told (no length known)
  bool Approximate = false;  // a quality-based encoder: the size follows the pictures
};

// The length the job keeps of the source: its trim, else the whole source; -1 when unknown.
std::int64_t KeptLengthUS(const TlvFilesRecord& AJob, const TSourceValues& ASource);

// Bit rate x kept length for each stream plus the container's overhead; a copied stream takes
// its share of the source's size. AOutput is the job's final options (copies applied).
// A quality-based encoder (no bit rate, a quality option, or libvorbis, whose bit rate is only
// a loose average) makes the estimate approximate. The sampled rates (bit/s), when > 0, are what
// a sample encode measured for such a stream; without them a video is guessed from its picture
// size and a sound from the bit rate asked for.
TSizeEstimate EstimateOutputSize(const TlvFilesRecord& AJob, const TSourceValues& ASource,
                                 const TOutputOptions& AOutput, const TCopyDecision& ACopy,
                                 double ASampledVideoBitRate = 0, double ASampledAudioBitRate = 0);

// Whether the stream's size follows the content rather than a bit rate (see above).
bool VideoQualityBased(const TOutputOptions& AOutput);
bool AudioQualityBased(const TOutputOptions& AOutput);

// "12.3 MB", "~12.3 MB" when approximate, "?" when unknown.
std::string SizeEstimateText(const TSizeEstimate& AEstimate);

}  // namespace tovi
