// Adding source files to the job list: each file is opened once by the engine component to
// probe it, gets its planned output name and a fresh job record, and is appended checked.
#pragma once

#include <string>
#include <vector>

namespace tovi {

class TCustomFFmpegComponent;
class TJobList;
class TMessageBoxes;

struct TSkippedFile {
  std::string Path;
  std::string Reason;
};

struct TAddResult {
  int Added = 0;
  std::vector<TSkippedFile> Skipped;
  std::string LibraryError;  // the engine's libraries could not be loaded: nothing was added
};

struct TJobAddContext {
  TCustomFFmpegComponent* Component = nullptr;
  std::string LibraryFolder;  // "LibAV" beside the executable
  std::string SettingsIniPath;
  std::string ProfileIniPath;
  TMessageBoxes* Boxes = nullptr;
};

// Paths in the given order; folders and paths already listed are skipped with their reason.
TAddResult AddJobFiles(TJobList& AList, const std::vector<std::string>& APaths,
                       const TJobAddContext& AContext);

// Dropped paths: a folder stands for the files directly in it, in name order.
std::vector<std::string> ExpandDroppedPaths(const std::vector<std::string>& APaths);

// The status line after an add: how many were added and which files were skipped and why;
// empty when nothing was added or skipped.
std::string AddResultText(const TAddResult& AResult);

// Whole seconds of a duration in microseconds; 0 when unknown.
int DurationSeconds(long long ADurationUS);

}  // namespace tovi
