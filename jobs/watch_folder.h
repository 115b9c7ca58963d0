// The rules of a watch folder, shared by tovi-convert --watch and the application: each media
// file that appears in the folder is handed out once, when it has stopped changing and can be
// opened; files that are not media are recorded as skipped and told once; the history keeps
// what was done, so a restart neither repeats a file nor misses one that came meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "jobs/folder_watcher.h"
#include "jobs/settling_files.h"
#include "jobs/watch_history.h"

namespace tovi {

struct TWatchSettings {
  std::string Folder;
  bool Recursive = false;
  std::string Exclude;       // a folder under Folder left alone (the outputs), "" for none
  int SettleMs = 5000;       // unchanged this long: complete
  int RescanMs = 30000;      // the safety net under the system's notices
};

// False with AReason when a file is not media (the reason is told once).
using TMediaCheck = std::function<bool(const std::string& APath, std::string& AReason)>;
// A line for the log.
using TWatchNote = std::function<void(const std::string& ALine)>;

// Names that stand for files on their way (downloads, editors' saves) or hidden files: never
// looked at, whatever they hold.
bool TransientName(const std::string& APath);

// A monotonic clock in milliseconds, for Poll.
std::int64_t WatchClockMs();

class TWatchFolder {
 public:
  TWatchFolder(TWatchSettings ASettings, TWatchHistory& AHistory, TMediaCheck AIsMedia,
               TWatchNote ANote);

  // The folder as an absolute path (the history keys).
  const std::string& Folder() const { return FSettings.Folder; }
  // False with AError when the folder cannot be watched or the history cannot be read.
  bool Start(std::string& AError);
  // Readable when the system has notices (poll it, or call Poll when WaitMs is over).
  int Fd() const { return FWatcher.Fd(); }
  // How long the caller may wait for Fd before calling Poll again.
  int WaitMs(std::int64_t ANowMs) const;
  // The files to convert now, each handed out once.
  std::vector<TWatchedFile> Poll(std::int64_t ANowMs);
  // A handed-out file's end: recorded, so no later run takes it again.
  void Finish(const TWatchedFile& AFile, TWatchOutcome AOutcome);
  // A handed-out file that was not converted (the run stopped): not recorded, so the next run
  // takes it again.
  void Drop(const TWatchedFile& AFile);

 private:
  void Consider(const std::string& APath, std::int64_t ANowMs);
  void Record(const TWatchedFile& AFile, TWatchOutcome AOutcome);

  TWatchSettings FSettings;
  TWatchHistory& FHistory;
  TMediaCheck FIsMedia;
  TWatchNote FNote;
  TFolderWatcher FWatcher;
  TSettlingFiles FSettling;
  std::map<std::string, TWatchedFile> FDone;  // by path: handed out or recorded, as it was then
  std::int64_t FNextScanMs = 0;
};

}  // namespace tovi
