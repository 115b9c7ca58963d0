// Files that have stopped changing: a file counts as complete once its size and modification
// time stayed the same for the settle time. Times are the caller's clock in milliseconds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "jobs/watch_history.h"

namespace tovi {

class TSettlingFiles {
 public:
  explicit TSettlingFiles(std::int64_t ASettleMs) : FSettleMs(ASettleMs) {}

  // What AFile looks like at ANowMs; a change starts its settle time again.
  void Observe(const TWatchedFile& AFile, std::int64_t ANowMs);
  void Forget(const std::string& APath) { FFiles.erase(APath); }
  // The files unchanged for the settle time, taken off the list.
  std::vector<TWatchedFile> TakeSettled(std::int64_t ANowMs);
  bool Empty() const { return FFiles.empty(); }
  std::vector<std::string> Paths() const;

 private:
  struct TSeen {
    TWatchedFile File;
    std::int64_t SinceMs;
  };
  std::int64_t FSettleMs;
  std::map<std::string, TSeen> FFiles;
};

}  // namespace tovi
