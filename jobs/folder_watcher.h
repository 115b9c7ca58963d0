// The files of a folder (and with ARecursive of its subfolders) and the system's notices of
// changes to them (inotify). Notices can be lost (a full queue, a watch limit, a folder made
// and filled at once), so a caller rescans now and then instead of trusting them alone.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tovi {

class TFolderWatcher {
 public:
  // AExclude: a folder under AFolder that is never looked into ("" for none).
  TFolderWatcher(std::string AFolder, bool ARecursive, std::string AExclude);
  ~TFolderWatcher();
  TFolderWatcher(const TFolderWatcher&) = delete;
  TFolderWatcher& operator=(const TFolderWatcher&) = delete;

  // False with AError when the folder cannot be watched.
  bool Start(std::string& AError);
  // Readable when notices wait (for poll or a socket notifier).
  int Fd() const { return FFd; }
  // The paths the waiting notices name, without blocking; ALost when notices were lost and the
  // caller must rescan.
  void ReadNotices(std::vector<std::string>& APaths, bool& ALost);
  // Every plain file there now; subfolders not watched yet get a watch.
  std::vector<std::string> Scan();

 private:
  void WatchFolder(const std::string& APath);
  bool Excluded(const std::string& APath) const;

  std::string FFolder, FExclude;
  bool FRecursive;
  int FFd = -1;
  std::map<int, std::string> FWatches;  // watch descriptor -> folder
};

}  // namespace tovi
