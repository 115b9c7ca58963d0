/*
 * Turns the system's file notices and periodic full scans into a stream of finished media files.
 * Poll gathers paths from three sources: the notices, a full scan when one is due or notices were
 * lost, and the files still settling. Consider passes each path through the name, type and history
 * checks into TSettlingFiles. Settled files that open are handed out, or recorded as skipped when
 * they are not media. FDone holds each such path with its size and time, so the file is passed
 * over until it changes or leaves the folder. Start must succeed before Poll is used.
 */
#include "jobs/watch_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>

namespace tovi {

namespace {

// Resolves links and dots where it can, falls back to a lexical absolute path when that fails, and
// strips trailing slashes except for "/". This way differently written forms of one folder give
// one history key. An empty path stays empty.
std::string Absolute(const std::string& APath) {
  if (APath.empty()) return APath;
  std::error_code ec;
  std::string path = std::filesystem::weakly_canonical(APath, ec).string();
  if (ec) path = std::filesystem::absolute(APath, ec).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Only checks that the file opens for reading. O_NONBLOCK keeps open from waiting, and the
// descriptor is closed at once.
bool Openable(const std::string& APath) {
  const int fd = ::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

bool TransientName(const std::string& APath) {
  std::string name = std::filesystem::path(APath).filename().string();
  if (name.empty() || name[0] == '.' || name.back() == '~') return true;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* ext : {".part", ".partial", ".crdownload", ".download", ".tmp", ".temp",
                          ".!qb", ".filepart", ".swp"})
    if (name.ends_with(ext)) return true;
  return false;
}

std::int64_t WatchClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TWatchFolder::TWatchFolder(TWatchSettings ASettings, TWatchHistory& AHistory,
                           TMediaCheck AIsMedia, TWatchNote ANote)
    : FSettings([&] {
        ASettings.Folder = Absolute(ASettings.Folder);
        ASettings.Exclude = Absolute(ASettings.Exclude);
        return ASettings;
      }()),
      FHistory(AHistory),
      FIsMedia(std::move(AIsMedia)),
      FNote(std::move(ANote)),
      FWatcher(FSettings.Folder, FSettings.Recursive, FSettings.Exclude),
      FSettling(FSettings.SettleMs) {}

bool TWatchFolder::Start(std::string& AError) {
  return FHistory.Load(AError) && FWatcher.Start(AError);
}

int TWatchFolder::WaitMs(std::int64_t ANowMs) const {
  // While files settle, Poll must run soon: a quarter of the settle time, kept between 10 and 250
  // ms (5000 ms gives 250, 20 ms gives 10). Otherwise the wait lasts until the next scan, from 0
  // up to RescanMs.
  if (!FSettling.Empty()) return std::min(250, std::max(FSettings.SettleMs / 4, 10));
  return int(std::clamp<std::int64_t>(FNextScanMs - ANowMs, 0, FSettings.RescanMs));
}

void TWatchFolder::Consider(const std::string& APath, std::int64_t ANowMs) {
  struct stat st {};
  // A path that is transient, gone or not a regular file leaves the settling set, so a deleted
  // download is no longer tracked.
  if (TransientName(APath) || ::stat(APath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    FSettling.Forget(APath);
    return;
  }
  const TWatchedFile file{APath, std::int64_t(st.st_size),
                          std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  // If the file is unchanged since it was handed out or recorded, nothing is done. A new size or
  // modification time makes it a new file.
  if (const auto it = FDone.find(APath); it != FDone.end() && it->second == file) return;
  if (FHistory.Contains(file)) {
    FDone[APath] = file;
    FSettling.Forget(APath);
    return;
  }
  FSettling.Observe(file, ANowMs);
}

std::vector<TWatchedFile> TWatchFolder::Poll(std::int64_t ANowMs) {
  std::vector<std::string> paths;
  bool lost = false;
  FWatcher.ReadNotices(paths, lost);
  // FNextScanMs starts at 0, so the first Poll scans the whole folder and finds files that came
  // while nothing was watching.
  if (lost || ANowMs >= FNextScanMs) {
    FNextScanMs = ANowMs + FSettings.RescanMs;
    const std::vector<std::string> all = FWatcher.Scan();
    // Files gone from the folder are forgotten; one that comes back is looked at afresh.
    const std::set<std::string> present(all.begin(), all.end());
    std::erase_if(FDone, [&](const auto& AEntry) { return !present.count(AEntry.first); });
    paths.insert(paths.end(), all.begin(), all.end());
  }
  // The files settling are looked at every time: growth shows without any notice.
  const std::vector<std::string> settling = FSettling.Paths();
  paths.insert(paths.end(), settling.begin(), settling.end());
  for (const std::string& path : paths) Consider(path, ANowMs);

  std::vector<TWatchedFile> ready;
  for (const TWatchedFile& file : FSettling.TakeSettled(ANowMs)) {
    if (!Openable(file.Path)) {
      FSettling.Observe(file, ANowMs);  // tried again after another settle time
      continue;
    }
    // The file is marked done before the media check, so a non-media file is neither checked nor
    // reported again while it stays unchanged.
    FDone[file.Path] = file;
    std::string reason;
    if (!FIsMedia(file.Path, reason)) {
      FNote(file.Path + ": skipped: " + reason);
      Record(file, TWatchOutcome::Skipped);
      continue;
    }
    ready.push_back(file);
  }
  return ready;
}

void TWatchFolder::Record(const TWatchedFile& AFile, TWatchOutcome AOutcome) {
  std::string error;
  if (!FHistory.Record(AFile, AOutcome, error)) FNote("watch history: " + error);
}

void TWatchFolder::Finish(const TWatchedFile& AFile, TWatchOutcome AOutcome) {
  Record(AFile, AOutcome);
}

void TWatchFolder::Drop(const TWatchedFile& AFile) {
  FDone.erase(AFile.Path);
}

}  // namespace tovi
