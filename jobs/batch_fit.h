// Whether a batch's outputs fit into the free space of the output folder, from the estimates.
#pragma once

#include <cstdint>
#include <string>

#include "jobs/size_estimate.h"

namespace tovi {

// The free bytes of the file system holding a folder; -1 when it cannot be told.
class TFreeSpace {
 public:
  virtual ~TFreeSpace() = default;
  virtual std::int64_t FreeBytes(const std::string& AFolder) const = 0;
};

// The real file system's figure (statvfs, what an unprivileged writer may use).
class TDiskFreeSpace : public TFreeSpace {
 public:
  std::int64_t FreeBytes(const std::string& AFolder) const override;
};

struct TBatchSize {
  std::int64_t ExactBytes = 0;  // jobs whose size follows bit rates
  std::int64_t RoughBytes = 0;  // jobs estimated from samples or guessed ("~")
  int Unknown = 0;              // jobs whose size cannot be told (no length known)
  int Pending = 0;              // jobs still being estimated
  std::int64_t Bytes() const { return ExactBytes + RoughBytes; }
  // What the batch may take: a rough estimate can miss by a quarter.
  std::int64_t Needed() const { return ExactBytes + RoughBytes + RoughBytes / 4; }
};

void AddToBatch(TBatchSize& ABatch, const TSizeEstimate& AEstimate);

// False only when the free space is known and smaller than what the batch may take.
bool BatchFits(const TBatchSize& ABatch, std::int64_t AFreeBytes);

// "850 KB", "12.3 MB", "4.20 GB".
std::string ByteCountText(std::int64_t ABytes);

// "Batch: ~1.2 MB, 4.20 GB free" (the free part left out when unknown); "(estimating)" follows
// the size while jobs are being estimated, else "+ 2 unknown" for jobs that cannot be.
std::string BatchSizeText(const TBatchSize& ABatch, std::int64_t AFreeBytes);

}  // namespace tovi
