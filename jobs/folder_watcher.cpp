/*
 * Watches a folder tree through one non-blocking inotify descriptor. A map from watch descriptors
 * to folder paths turns each notice back into a full file path. Start checks the folder and adds
 * the first watch. ReadNotices drains every queued event, reports the file paths, watches new
 * subfolders and sets ALost whenever events may have been missed. Scan lists the files on disk and
 * puts back any watch dropped in the meantime; hidden and excluded folders get neither watches nor
 * a scan.
 */
#include "jobs/folder_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace tovi {

namespace {

// Watches files arriving (created, written and closed, moved in, attributes changed) and leaving,
// and the watched folder itself being deleted or moved. IN_ONLYDIR makes the watch fail on
// anything that is not a folder.
constexpr std::uint32_t FolderEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB |
                                       IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF |
                                       IN_MOVE_SELF | IN_ONLYDIR;

// A name that starts with '.' is hidden; such folders get no watch and are not scanned.
bool HiddenName(const fs::path& APath) {
  const std::string name = APath.filename().string();
  return !name.empty() && name[0] == '.';
}

}  // namespace

TFolderWatcher::TFolderWatcher(std::string AFolder, bool ARecursive, std::string AExclude)
    : FFolder(std::move(AFolder)), FExclude(std::move(AExclude)), FRecursive(ARecursive) {}

TFolderWatcher::~TFolderWatcher() {
  if (FFd >= 0) ::close(FFd);
}

bool TFolderWatcher::Start(std::string& AError) {
  std::error_code ec;
  if (!fs::is_directory(FFolder, ec)) {
    AError = FFolder + ": " + (ec ? ec.message() : std::string("not a folder"));
    return false;
  }
  // Non-blocking, so ReadNotices can drain the queue and return when read fails with EAGAIN
  // instead of waiting.
  FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FFd < 0) {
    AError = std::string("inotify: ") + std::strerror(errno);
    return false;
  }
  WatchFolder(FFolder);
  // WatchFolder reports no error itself. An empty map right after it means the first watch failed,
  // and errno still holds the reason inotify_add_watch gave.
  if (FWatches.empty()) {
    AError = FFolder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void TFolderWatcher::WatchFolder(const std::string& APath) {
  // A folder watched already gives its descriptor again; one that cannot be watched (the
  // watch limit) is still found by the rescans.
  const int wd = ::inotify_add_watch(FFd, APath.c_str(), FolderEvents);
  // inotify returns the same descriptor for a folder that is already watched, so the map entry is
  // only rewritten and no duplicate appears.
  if (wd >= 0) FWatches[wd] = APath;
}

bool TFolderWatcher::Excluded(const std::string& APath) const {
  // Only an exact string match counts; folders below the excluded one are never reached, because
  // it is neither watched nor descended into.
  return !FExclude.empty() && APath == FExclude;
}

void TFolderWatcher::ReadNotices(std::vector<std::string>& APaths, bool& ALost) {
  // Aligned for inotify_event so the records can be read in place; each read returns whole events
  // only.
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(FFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each record is the fixed header plus e->len name bytes, so the offset moves past both
      // before the record is examined.
      at += ssize_t(sizeof(inotify_event) + e->len);
      // A queue overflow event belongs to no folder: the kernel dropped notices, so the caller
      // must rescan.
      if (e->mask & IN_Q_OVERFLOW) {
        ALost = true;
        continue;
      }
      const auto it = FWatches.find(e->wd);
      if (it == FWatches.end()) continue;
      // Only IN_IGNORED removes the map entry, since only then has the kernel dropped the watch.
      // Delete-self and move-self still set ALost.
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        // The folder is gone or moved: its files are looked for again by a rescan.
        if (e->mask & IN_IGNORED) FWatches.erase(it);
        ALost = true;
        continue;
      }
      // Events without a name concern the watched folder itself and name no file.
      if (e->len == 0) continue;
      const std::string path = it->second + "/" + e->name;
      if (e->mask & IN_ISDIR) {
        // A folder made or moved in may hold files already: the caller rescans.
        if (FRecursive && (e->mask & (IN_CREATE | IN_MOVED_TO)) && !HiddenName(path) &&
            !Excluded(path)) {
          WatchFolder(path);
          ALost = true;
        }
        continue;
      }
      // Every named event that is not about a subfolder is reported, deletions and moves out
      // included, so the same path can appear more than once in one call.
      APaths.push_back(path);
    }
  }
}

std::vector<std::string> TFolderWatcher::Scan() {
  std::vector<std::string> files;
  std::error_code ec;
  // Adding the watch again does no harm for a folder still watched, because the same descriptor
  // comes back.
  if (FFd >= 0) WatchFolder(FFolder);  // back again after it was removed or moved away
  if (!FRecursive) {
    // Errors end the listing quietly: ec stops the loop, and an entry whose type cannot be read is
    // left out.
    for (fs::directory_iterator it(FFolder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code fec;
      if (it->is_regular_file(fec)) files.push_back(it->path().string());
    }
    return files;
  }
  const auto options = fs::directory_options::skip_permission_denied;
  // skip_permission_denied passes over unreadable subfolders instead of failing the whole walk.
  // The symlink check below keeps linked folders out of the watch list.
  for (fs::recursive_directory_iterator it(FFolder, options, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code fec;
    const std::string path = it->path().string();
    if (it->is_directory(fec) && !it->is_symlink(fec)) {
      if (HiddenName(it->path()) || Excluded(path)) {
        // Pruning a hidden or excluded folder keeps all its files out of the list and all its
        // subfolders unwatched.
        it.disable_recursion_pending();
      } else if (FFd >= 0) {
        WatchFolder(path);
      }
    } else if (it->is_regular_file(fec)) {
      files.push_back(path);
    }
  }
  return files;
}

}  // namespace tovi
