/*
 * Keeps one entry per path with the file's last seen state and the time that state was first seen;
 * TakeSettled hands out and removes the entries whose state has held for the settle time.
 */
#include "jobs/settling_files.h"

namespace tovi {

void TSettlingFiles::Observe(const TWatchedFile& AFile, std::int64_t ANowMs) {
  const auto it = FFiles.find(AFile.Path);
  if (it == FFiles.end())
    FFiles.emplace(AFile.Path, TSeen{AFile, ANowMs});
  else if (it->second.File != AFile)
    it->second = {AFile, ANowMs};
}

std::vector<TWatchedFile> TSettlingFiles::TakeSettled(std::int64_t ANowMs) {
  std::vector<TWatchedFile> settled;
  for (auto it = FFiles.begin(); it != FFiles.end();) {
    if (ANowMs - it->second.SinceMs >= FSettleMs) {
      settled.push_back(it->second.File);
      it = FFiles.erase(it);
    } else {
      ++it;
    }
  }
  return settled;
}

std::vector<std::string> TSettlingFiles::Paths() const {
  std::vector<std::string> paths;
  for (const auto& entry : FFiles) paths.push_back(entry.first);
  return paths;
}

}  // namespace tovi
