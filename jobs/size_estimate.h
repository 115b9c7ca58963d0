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
// AQualityVideoBitRate (bit/s), when > 0, is what a sample encode measured for a video encoder
// without a bit rate; without it such a video is guessed from its picture size.
TSizeEstimate EstimateOutputSize(const TlvFilesRecord& AJob, const TSourceValues& ASource,
                                 const TOutputOptions& AOutput, const TCopyDecision& ACopy,
                                 double AQualityVideoBitRate = 0);

// "12.3 MB", "~12.3 MB" when approximate, "?" when unknown.
std::string SizeEstimateText(const TSizeEstimate& AEstimate);

}  // namespace tovi
