// What a watch folder did with each file it saw: converted, failed or skipped. Kept in a file
// of the data folder, so that a restart converts no file twice. A file is known by its path,
// size and modification time: a file that is replaced or changed counts as a new one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace tovi {

struct TWatchedFile {
  std::string Path;
  std::int64_t Size = 0;
  std::int64_t MTimeNs = 0;  // nanoseconds since 1970
  auto operator<=>(const TWatchedFile&) const = default;
};

enum class TWatchOutcome { Converted, Failed, Skipped };

// "converted", "failed", "skipped".
const char* WatchOutcomeName(TWatchOutcome AOutcome);

// "watch_history.txt" in the data folder.
std::string DefaultWatchHistoryFile();

// Several processes (the application and tovi-convert) may share one file: each write takes a
// lock, merges what the others recorded meanwhile and replaces the file in one step (written
// under a new name, flushed to disk, renamed).
class TWatchHistory {
 public:
  explicit TWatchHistory(std::string AFile) : FFile(std::move(AFile)) {}

  const std::string& FileName() const { return FFile; }
  // Reads the file (none yet: an empty history). False with AError when it cannot be read.
  bool Load(std::string& AError);
  bool Contains(const TWatchedFile& AFile) const { return FEntries.count(AFile) != 0; }
  // Remembered at once; False with AError when the file could not be written (this process
  // still remembers it).
  bool Record(const TWatchedFile& AFile, TWatchOutcome AOutcome, std::string& AError);

 private:
  std::string FFile;
  std::map<TWatchedFile, TWatchOutcome> FEntries;
};

}  // namespace tovi
