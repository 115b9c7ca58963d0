/*
 * Keeps a hidden folder beside an output, where a conversion in stretches leaves its parts so a
 * stopped run can resume. The manifest holds the settings' fingerprint, the stretch count, the
 * done stretch indexes with their media times, and whether the sound is done. Open reuses the
 * manifest only when both fingerprint and count match. Runs write list files naming each stretch
 * they end. AdoptListedSegments turns these into done marks, and MarkUnwrittenEmpty closes
 * stretches that got no picture. Each change rewrites the manifest through ReplaceFile, and the
 * other members rely on the path that Open sets.
 */
#include "jobs/work_folder.h"
#include "jobs/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "media/partial_output.h"

namespace tovi {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = ".";
constexpr const char* kSuffix = ".tovi-work";
constexpr const char* kManifest = "manifest";
constexpr const char* kStopping = "stopping";
// Stretch N is "video%05d.EXT"; the sound is "audio.EXT".
constexpr const char* kVideoName = "video%05d.";
constexpr const char* kVideoPrefix = "video";
constexpr const char* kAudioPrefix = "audio";

bool EndsWith(const std::string& AText, const std::string& AEnd) {
  return AText.size() >= AEnd.size() && AText.compare(AText.size() - AEnd.size(), AEnd.size(), AEnd) == 0;
}

bool NonEmptyFile(const std::string& APath) {
  std::error_code ec;
  return fs::is_regular_file(APath, ec) && fs::file_size(APath, ec) > 0 && !ec;
}

}  // namespace

// Worked example: out/movie.mp4 gives out/.movie.mp4.tovi-work.
std::string WorkFolderOf(const std::string& AOutput) {
  const fs::path path(AOutput);
  return (path.parent_path() / (kPrefix + path.filename().string() + kSuffix)).string();
}

std::string OutputOfWorkFolder(const std::string& AFolder) {
  const fs::path path(AFolder);
  const std::string name = path.filename().string();
  // A name needs at least one character between the dot and the suffix: ".x.tovi-work" gives "x"
  // in the same folder.
  if (name.size() <= 1 + std::string(kSuffix).size() || name[0] != '.' || !EndsWith(name, kSuffix))
    return "";
  return (path.parent_path() / name.substr(1, name.size() - 1 - std::string(kSuffix).size()))
      .string();
}

bool TWorkFolder::Open(const std::string& AOutput, const std::string& AFingerprint,
                       int ASegments, std::string& AError) {
  FPath = WorkFolderOf(AOutput);
  FFingerprint = AFingerprint;
  FSegments = ASegments;
  FDone.clear();
  FTimes.clear();
  FAudioDone = false;
  std::error_code ec;
  // Something else under the name (a file, a link) is not ours to use.
  if (fs::exists(fs::symlink_status(FPath, ec)) && !fs::is_directory(fs::symlink_status(FPath, ec)))
    fs::remove(FPath, ec);
  std::ifstream in(FPath + "/" + kManifest);
  std::string word, fingerprint;
  int segments = -1;
  std::set<int> done;
  std::map<int, TTimes> times;
  bool audio = false;
  std::string line;
  // Unknown words and unreadable numbers are passed over. Done indexes must not be negative, and
  // times need an end no earlier than the start.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    word.clear();
    fields >> word;
    // The fingerprint is read as one word, so only a fingerprint without spaces can match
    // AFingerprint.
    if (word == "fingerprint") fields >> fingerprint;
    else if (word == "segments") fields >> segments;
    else if (word == "audio") audio = true;
    else if (word == "done") {
      for (int i; fields >> i;)
        if (i >= 0) done.insert(i);
    } else if (word == "times") {
      int i = -1;
      TTimes t;
      if (fields >> i >> t.StartUs >> t.EndUs && i >= 0 && t.EndUs >= t.StartUs) times[i] = t;
    }
  }
  if (fingerprint == AFingerprint && segments == ASegments) {
    FDone = done;
    FTimes = times;
    FAudioDone = audio;
  } else {
    // Made for other settings (or no manifest at all): nothing in it can be used.
    fs::remove_all(FPath, ec);
  }
  // Made again after remove_all, and a manifest is written at once, so the folder names the
  // settings it belongs to.
  fs::create_directories(FPath, ec);
  if (ec || !fs::is_directory(FPath)) {
    AError = "Cannot make the work folder " + FPath + ": " +
             (ec ? ec.message() : std::string("not a folder"));
    return false;
  }
  if (!WriteManifest()) {
    AError = "Cannot write into the work folder " + FPath;
    return false;
  }
  return true;
}

std::string TWorkFolder::SegmentFile(int AIndex, const std::string& AExtension) const {
  char name[32];
  // Worked example: index 7 with "mkv" gives video00007.mkv. SegmentPattern leaves %05d for the
  // writer to fill.
  std::snprintf(name, sizeof name, kVideoName, AIndex);
  return FPath + "/" + name + AExtension;
}

std::string TWorkFolder::AudioFile(const std::string& AExtension) const {
  return FPath + "/" + kAudioPrefix + "." + AExtension;
}

std::string TWorkFolder::SegmentPattern(const std::string& AExtension) const {
  return FPath + "/" + kVideoName + AExtension;
}

std::string TWorkFolder::SegmentList(int AFirst) const {
  char name[32];
  // One list per run, named after its first stretch: a run starting at stretch 12 writes
  // list00012.csv.
  std::snprintf(name, sizeof name, "list%05d.csv", AFirst);
  return FPath + "/" + name;
}


std::int64_t TWorkFolder::PartsSize() const {
  std::int64_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(FPath, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only part files count, meaning names that begin with video or audio; the manifest and the
    // lists are left out.
    if (name.rfind(kVideoPrefix, 0) != 0 && name.rfind(kAudioPrefix, 0) != 0) continue;
    std::error_code sec;
    const auto size = it->file_size(sec);
    if (!sec) total += std::int64_t(size);
  }
  return total;
}

bool TWorkFolder::SegmentDone(int AIndex, const std::string& AExtension) const {
  // A stretch is done when it has the manifest mark and either recorded empty times or a non-empty
  // part on disk. A marked stretch whose file is gone counts as not done.
  return FDone.count(AIndex) && (Empty(AIndex) || NonEmptyFile(SegmentFile(AIndex, AExtension)));
}

bool TWorkFolder::Times(int AIndex, TTimes& ATimes) const {
  const auto it = FTimes.find(AIndex);
  if (!FDone.count(AIndex) || it == FTimes.end()) return false;
  ATimes = it->second;
  return true;
}

bool TWorkFolder::Empty(int AIndex) const {
  TTimes t;
  return Times(AIndex, t) && t.EndUs == t.StartUs;
}

// A stretch starts where the previous one ended if that one is done, otherwise at its planned
// start; stretch 0 starts at 0. Worked example: with stretch 3 done at 10–20 s, stretch 4 starts
// at 20 s whatever the plan says.
std::int64_t TWorkFolder::RunStartUs(int AIndex, const std::vector<TSegment>& APlan) const {
  if (AIndex <= 0) return 0;
  if (TTimes t; Times(AIndex - 1, t)) return t.EndUs;
  return AIndex < int(APlan.size()) ? APlan[std::size_t(AIndex)].StartUs : 0;
}

bool TWorkFolder::AudioDone(const std::string& AExtension) const {
  return FAudioDone && NonEmptyFile(AudioFile(AExtension));
}

int TWorkFolder::SegmentsDone(const std::string& AExtension) const {
  int n = 0;
  for (int i = 0; i < FSegments; ++i) n += SegmentDone(i, AExtension);
  return n;
}

bool TWorkFolder::MarkAudioDone() {
  FAudioDone = true;
  return WriteManifest();
}

namespace {

bool SyncFile(const std::string& APath) {
  const int fd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The result of fsync is kept while close still runs; both must succeed.
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

void TWorkFolder::MarkStopping() {
  const int fd = ::open((FPath + "/" + kStopping).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool TWorkFolder::AdoptListedSegments(const std::vector<TSegment>& APlan,
                                      const std::string& AExtension, bool ARunEnded) {
  std::error_code ec;
  // The marker means the run was being stopped. Unless that run ended on its own, its lists are
  // only collected and deleted, and nothing is adopted from them.
  const bool stopped = fs::exists(FPath + "/" + kStopping, ec);
  const bool stopping = stopped && !ARunEnded;
  std::vector<std::string> lists;
  bool changed = false;
  for (const TSegment& run : APlan) {
    const std::string list = SegmentList(run.Index);
    std::ifstream in(list);
    if (!in) continue;
    lists.push_back(list);
    if (stopping) continue;
    // Only whole lines: a line being written when the run died is not an ended stretch.
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = text.substr(at, end - at);
      int index = -1;
      // Lines look like video00012.EXT,FIRST,LAST; the index is read right after the prefix.
      if (line.rfind(kVideoPrefix, 0) != 0 ||
          std::sscanf(line.c_str() + std::strlen(kVideoPrefix), "%d.", &index) != 1)
        continue;
      // A run adopts only stretches from its own first one onward that lie within both the count
      // and the plan.
      if (index < run.Index || index >= FSegments || index >= int(APlan.size())) continue;
      // The part must exist, hold data and be synced to disk before it is marked done.
      if (!NonEmptyFile(SegmentFile(index, AExtension)) ||
          !SyncFile(SegmentFile(index, AExtension)))
        continue;
      // The run's own time began where the stretch before its first one ended.
      const std::size_t comma = line.find(',');
      double first = 0, last = 0;
      // Times in the list are seconds from the run's start. Worked example: a run from stretch 5,
      // where stretch 4 ended at 40 s, lists 2.5 and 5.0 for stretch 6, which gives 42.5 s to 45
      // s. Without valid times the stretch is still marked done but has no times.
      if (comma != std::string::npos &&
          std::sscanf(line.c_str() + comma, ",%lf,%lf", &first, &last) == 2 && last >= first) {
        const std::int64_t offset = RunStartUs(run.Index, APlan);
        FTimes[index] = {offset + std::llround(first * 1e6), offset + std::llround(last * 1e6)};
      } else {
        FTimes.erase(index);
      }
      FDone.insert(index);
      changed = true;
    }
  }
  // Lists are removed only after the manifest holds what they said; if the manifest write fails,
  // they stay for the next try.
  if (changed && !WriteManifest()) return false;
  for (const std::string& list : lists) fs::remove(list, ec);
  if (stopped) fs::remove(FPath + "/" + kStopping, ec);
  return true;
}

bool TWorkFolder::MarkUnwrittenEmpty(int AFirst, const std::vector<TSegment>& APlan,
                                     const std::string& AExtension) {
  bool changed = false;
  // From AFirst on, each stretch that is not done gets zero-length times at the point where the
  // one before it ended. Each is marked done in turn, so a row of such stretches all share one
  // time.
  for (int i = std::max(AFirst, 0); i < FSegments && i < int(APlan.size()); ++i) {
    if (SegmentDone(i, AExtension)) continue;
    // No picture came after the last one written: this stretch begins and ends there.
    const std::int64_t at = RunStartUs(i, APlan);
    FTimes[i] = {at, at};
    FDone.insert(i);
    changed = true;
  }
  return !changed || WriteManifest();
}

bool TWorkFolder::WriteManifest() {
  std::ostringstream text;
  // Open passes over the first line as an unknown word. The done line is written even when no
  // stretch is done.
  text << "tovi-work 1\nfingerprint " << FFingerprint << "\nsegments " << FSegments << "\ndone";
  for (const int i : FDone) text << ' ' << i;
  text << '\n';
  // Times of stretches that are not done are left out, so a time never outlives its done mark.
  for (const auto& [i, t] : FTimes)
    if (FDone.count(i)) text << "times " << i << ' ' << t.StartUs << ' ' << t.EndUs << '\n';
  if (FAudioDone) text << "audio done\n";
  return ReplaceFile(FPath + "/" + kManifest, text.str()) == 0;
}

void RemoveWorkFolder(const std::string& AOutput) {
  std::error_code ec;
  const std::string path = WorkFolderOf(AOutput);
  // symlink_status keeps a link bearing the folder's name from being followed, so its target is
  // not removed.
  if (fs::is_directory(fs::symlink_status(path, ec))) fs::remove_all(path, ec);
}

int RemoveUnownedWorkFolders(const std::string& AFolder, const std::set<std::string>& AOwned) {
  std::error_code ec;
  std::set<fs::path> owned;
  // Owned outputs are compared as absolute, normalised paths, so a relative name and an absolute
  // name of one output match.
  for (const std::string& o : AOwned) owned.insert(fs::absolute(o, ec).lexically_normal());
  int removed = 0;
  for (fs::directory_iterator it(AFolder.empty() ? "." : AFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    const std::string output = OutputOfWorkFolder(it->path().string());
    // Folders whose names are not shaped like a work folder, and those of owned outputs, are left
    // alone.
    if (output.empty() || owned.count(fs::absolute(output, ec).lexically_normal())) continue;
    // A living run holds its output's hidden name while it works in the folder.
    if (OutputBeingWritten(output)) continue;
    std::error_code rec;
    if (fs::remove_all(it->path(), rec) > 0 && !rec) ++removed;
  }
  return removed;
}

}  // namespace tovi
