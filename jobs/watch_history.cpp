/*
 * Keeps watch outcomes in a text file, one line per file with the path escaped. Load merges the
 * file into memory. Record updates memory first, then takes an exclusive flock on a side file,
 * rereads the file, merges in entries other processes wrote, and rewrites the whole history
 * through ReplaceFile. Entries are keyed by the whole TWatchedFile, so one path with another size
 * or time is a separate entry.
 */
#include "jobs/watch_history.h"
#include "jobs/replace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "jobs/data_folder.h"

namespace tovi {

namespace {

constexpr const char* Header = "# tovi watch history 1";

// A path on one line: "\" and line breaks escaped.
std::string Escape(const std::string& AText) {
  std::string out;
  for (char c : AText) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string Unescape(const std::string& AText) {
  std::string out;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    // A lone backslash at the end is kept as it is. After a backslash, n and r give line breaks
    // and any other character stands for itself, so a doubled backslash gives one.
    if (AText[i] != '\\' || i + 1 == AText.size()) {
      out += AText[i];
      continue;
    }
    const char c = AText[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

bool ParseOutcome(const std::string& AName, TWatchOutcome& AOutcome) {
  for (TWatchOutcome o : {TWatchOutcome::Converted, TWatchOutcome::Failed, TWatchOutcome::Skipped})
    if (AName == WatchOutcomeName(o)) {
      AOutcome = o;
      return true;
    }
  return false;
}

// Lines "OUTCOME<TAB>SIZE<TAB>MTIME_NS<TAB>PATH"; lines that do not parse are passed over.
bool ReadEntries(const std::string& AFile, std::map<TWatchedFile, TWatchOutcome>& AEntries,
                 std::string& AError) {
  std::error_code ec;
  // A file that does not exist is an empty history. An error while checking falls through to the
  // open, which then reports the failure.
  if (!std::filesystem::exists(AFile, ec) && !ec) return true;
  std::ifstream in(AFile, std::ios::binary);
  if (!in) {
    AError = AFile + ": cannot be read";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string outcome, size, mtime;
    if (!std::getline(fields, outcome, '\t') || !std::getline(fields, size, '\t') ||
        !std::getline(fields, mtime, '\t'))
      continue;
    std::string path;
    // The path takes the rest of the line, so tabs inside it are kept.
    std::getline(fields, path);
    TWatchOutcome o;
    if (path.empty() || !ParseOutcome(outcome, o)) continue;
    try {
      // stoll throws on a size or time that is not a number, and such a line is dropped like any
      // other that does not parse. When a file appears twice, the later line's outcome wins.
      AEntries[{Unescape(path), std::stoll(size), std::stoll(mtime)}] = o;
    } catch (const std::exception&) {
    }
  }
  return true;
}

// The whole history under a new name, flushed, then renamed over the file and the folder
// flushed: a crash leaves the old file or the new one, never half of one.
bool WriteEntries(const std::string& AFile, const std::map<TWatchedFile, TWatchOutcome>& AEntries,
                  std::string& AError) {
  std::string text = std::string(Header) + "\n";
  for (const auto& [file, outcome] : AEntries)
    text += std::string(WatchOutcomeName(outcome)) + "\t" + std::to_string(file.Size) + "\t" +
            std::to_string(file.MTimeNs) + "\t" + Escape(file.Path) + "\n";
  const int error = ReplaceFile(AFile, text);
  if (error) AError = AFile + ": " + std::strerror(error);
  return error == 0;
}

// An exclusive lock on "FILE.lock" for the life of the object.
class TFileLock {
 public:
  explicit TFileLock(const std::string& AFile)
      : FFd(::open((AFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    // Waits until no other process holds the lock, and retries when a signal interrupts the wait.
    if (FFd >= 0)
      while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TFileLock() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  bool Held() const { return FFd >= 0; }

 private:
  int FFd;
};

}  // namespace

// Skipped, and any value outside the enum, both give "skipped", the name that ParseOutcome reads
// back.
const char* WatchOutcomeName(TWatchOutcome AOutcome) {
  switch (AOutcome) {
    case TWatchOutcome::Converted:
      return "converted";
    case TWatchOutcome::Failed:
      return "failed";
    case TWatchOutcome::Skipped:
      break;
  }
  return "skipped";
}

std::string DefaultWatchHistoryFile() { return CommonAppDataFolder() + "watch_history.txt"; }

bool TWatchHistory::Load(std::string& AError) {
  std::map<TWatchedFile, TWatchOutcome> entries;
  if (!ReadEntries(FFile, entries, AError)) return false;
  // merge moves in only the files memory lacks, so outcomes recorded before Load are kept.
  FEntries.merge(entries);
  return true;
}

bool TWatchHistory::Record(const TWatchedFile& AFile, TWatchOutcome AOutcome,
                           std::string& AError) {
  // Memory changes first, so Contains sees the file even when the write below fails.
  FEntries[AFile] = AOutcome;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(FFile).parent_path();
  // The data folder may not exist yet. A failure here shows up later as a lock or write error.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  const TFileLock lock(FFile);
  if (!lock.Held()) {
    AError = FFile + ".lock: " + std::strerror(errno);
    return false;
  }
  std::map<TWatchedFile, TWatchOutcome> entries;
  if (!ReadEntries(FFile, entries, AError)) return false;
  FEntries.merge(entries);  // ours win where both know a file
  return WriteEntries(FFile, FEntries, AError);
}

}  // namespace tovi
