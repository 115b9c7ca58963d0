/*
 * Adds up the size estimates of a batch's jobs into exact, rough and unknown totals. It compares
 * what the batch may need with the free space that statvfs reports, and formats both for the
 * status text.
 */
#include "jobs/batch_fit.h"

#include <sys/statvfs.h>

#include <cstdio>

namespace tovi {

std::int64_t TDiskFreeSpace::FreeBytes(const std::string& AFolder) const {
  struct statvfs s {};
  if (AFolder.empty() || ::statvfs(AFolder.c_str(), &s) != 0) return -1;
  // f_bavail counts the blocks an unprivileged writer may use, in units of f_frsize. An empty
  // folder or a failed statvfs gives -1, which BatchFits treats as room enough.
  return std::int64_t(s.f_bavail) * std::int64_t(s.f_frsize);
}

void AddToBatch(TBatchSize& ABatch, const TSizeEstimate& AEstimate) {
  // A negative byte count marks an estimate that cannot be told, so it raises Unknown and adds
  // nothing to either sum.
  if (AEstimate.Bytes < 0)
    ++ABatch.Unknown;
  else if (AEstimate.Approximate)
    ABatch.RoughBytes += AEstimate.Bytes;
  else
    ABatch.ExactBytes += AEstimate.Bytes;
}

bool BatchFits(const TBatchSize& ABatch, std::int64_t AFreeBytes) {
  return AFreeBytes < 0 || ABatch.Needed() <= AFreeBytes;
}

std::string ByteCountText(std::int64_t ABytes) {
  char buf[32];
  const double kb = double(ABytes) / 1024.0, mb = kb / 1024.0, gb = mb / 1024.0;
  // The largest unit that reaches 1 is used: 5,000,000 bytes is about 4882.8 KB, or 4.77 MB,
  // printed "4.8 MB".
  if (gb >= 1)
    std::snprintf(buf, sizeof buf, "%.2f GB", gb);
  else if (mb >= 1)
    std::snprintf(buf, sizeof buf, "%.1f MB", mb);
  else
    std::snprintf(buf, sizeof buf, "%.0f KB", kb);
  return buf;
}

std::string BatchSizeText(const TBatchSize& ABatch, std::int64_t AFreeBytes) {
  // The "~" appears as soon as any rough bytes were added. The figure printed is Bytes(), not the
  // padded Needed() that BatchFits compares.
  std::string text = "Batch: " + std::string(ABatch.RoughBytes > 0 ? "~" : "") +
                     ByteCountText(ABatch.Bytes());
  if (ABatch.Pending > 0)
    text += " (estimating)";
  else if (ABatch.Unknown > 0)
    text += " + " + std::to_string(ABatch.Unknown) + " unknown";
  if (AFreeBytes >= 0) text += ", " + ByteCountText(AFreeBytes) + " free";
  return text;
}

}  // namespace tovi
