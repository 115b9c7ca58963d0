/*
 * Adds source files to the job list and reports what happened. AddJobFiles first loads the
 * engine's media libraries. It then reads the output extension and zoom mode for the selected
 * profile and checks each path in order: the file must be usable, must not be listed already, and
 * must open in the engine component. A path that passes gets a job record with its planned output
 * name and duration, appended as one row. Each refusal goes into Skipped with a short reason.
 * ExpandDroppedPaths turns folders into their files, and AddResultText turns the result into a
 * status line.
 */
#include "app/core/job_adder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/core/job_list.h"
#include "engine_component/ffmpeg_component.h"
#include "jobs/ini_file.h"
#include "jobs/job_record.h"
#include "jobs/output_name.h"
#include "jobs/profile_catalog.h"
#include "jobs/settings_keys.h"

namespace tovi {

namespace fs = std::filesystem;

namespace {

// Why a path cannot be a source, in a few words; "" when it may be one.
std::string FileProblem(const std::string& APath) {
  // Errors are kept in ec and ignored; a status that cannot be read counts as not existing.
  std::error_code ec;
  const fs::file_status status = fs::status(APath, ec);
  if (!fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "a folder";
  if (!fs::is_regular_file(status)) return "not a file";
  // Only a size that was actually read as zero counts as empty; a failed size query falls through
  // to the read test.
  if (fs::file_size(APath, ec) == 0 && !ec) return "empty file";
  // Opening a stream is the test that the file can actually be read.
  if (!std::ifstream(APath, std::ios::binary)) return "cannot be read";
  return {};
}

}  // namespace

int DurationSeconds(long long ADurationUS) {
  // Example: 75,500,000 µs gives 75; zero or a negative value (unknown) gives 0.
  return ADurationUS > 0 ? int(ADurationUS / 1000000) : 0;
}

TAddResult AddJobFiles(TJobList& AList, const std::vector<std::string>& APaths,
                       const TJobAddContext& AContext) {
  TAddResult result;
  TCustomFFmpegComponent& component = *AContext.Component;
  // If loading fails, no path is examined, so Skipped stays empty and only LibraryError is set.
  if (!component.LoadMediaLibraries(AContext.LibraryFolder)) {
    result.LibraryError = component.LastErrMsg();
    return result;
  }
  // Leaves no earlier task in the component before the first probe.
  component.ClearTasks();
  const TIniFile settings(AContext.SettingsIniPath);
  const TIniFile profiles(AContext.ProfileIniPath);
  const int code = ReadSetting(settings, keys::FormatCode);
  const std::string section = ProfileSection(code);
  // The profile's FileExt becomes the suffix, e.g. "mkv" gives ".mkv"; when the key is missing it
  // is ".mp4".
  const std::string suffix = "." + profiles.ReadString(section, "FileExt", "mp4");
  const std::string zoom = settings.ReadString(section, "parazoom", kDefaultZoomMode);

  for (std::size_t i = 0; i < APaths.size(); ++i) {
    const std::string& path = APaths[i];
    if (const std::string problem = FileProblem(path); !problem.empty()) {
      result.Skipped.push_back({path, problem});
      continue;
    }
    // The exact path string is compared, so the same file under a different spelling is not caught
    // here.
    if (AList.Contains(path)) {
      result.Skipped.push_back({path, "already in the list"});
      continue;
    }
    TInputOptions options;
    InitInputOptions(options);
    options.FileName = path;
    // A negative task means the engine could not open the path as media.
    const int task = component.AddTask(path, &options);
    if (task < 0) {
      // The library's own words mean little to the user.
      result.Skipped.push_back({path, "not a media file"});
      continue;
    }
    TFileStreamInfo info;
    component.InputProbe(task, 0).GetFileStreamInfo(info);
    // The task exists only for the probe; removing and clearing it leaves the component empty
    // between files.
    component.RemoveTask(task);
    component.ClearTasks();

    auto record = std::make_unique<TlvFilesRecord>();
    // The index into APaths, which also counts paths skipped before this one.
    record->SelectionIndex = int(i);
    record->SourceFile = path;
    // The names already planned include rows appended earlier in this loop, so two sources with
    // the same stem get different output names.
    record->DestFile = MakeOutputFileName(path, suffix, AContext.SettingsIniPath, AContext.Boxes,
                                          AList.PlannedNames());
    record->DurationSec = DurationSeconds(info.Duration);
    record->ZoomMode = zoom;

    TJobRow row;
    row.LengthText = LengthCellText(std::to_string(record->DurationSec));
    // Untrimmed, the kept length is the whole length.
    row.TrimmedText = row.LengthText;
    row.DestText = ExtractFileName(record->DestFile);
    row.Record = std::move(record);
    AList.Append(std::move(row));
    ++result.Added;
  }
  return result;
}

std::vector<std::string> ExpandDroppedPaths(const std::vector<std::string>& APaths) {
  std::vector<std::string> out;
  for (const auto& path : APaths) {
    std::error_code ec;
    // A path whose type cannot be read is passed on as a file, and AddJobFiles then reports its
    // problem.
    if (!fs::is_directory(path, ec)) {
      out.push_back(path);
      continue;
    }
    std::vector<std::string> files;
    // Only the folder's own entries are taken; subfolders and a folder that cannot be read add
    // nothing.
    for (const auto& entry : fs::directory_iterator(path, ec))
      if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    out.insert(out.end(), files.begin(), files.end());
  }
  return out;
}

std::string AddResultText(const TAddResult& AResult) {
  if (!AResult.LibraryError.empty())
    return "Cannot load the media libraries: " + AResult.LibraryError;
  std::string text =
      std::to_string(AResult.Added) + (AResult.Added == 1 ? " file" : " files") + " added";
  // Example: 1 added and nothing skipped gives "1 file added."; 0 added and 0 skipped gives "".
  if (AResult.Skipped.empty()) return AResult.Added ? text + "." : "";
  text += "; skipped: ";
  // Example: "0 files added; skipped: a.txt (not a media file); b (a folder)".
  for (std::size_t i = 0; i < AResult.Skipped.size(); ++i) {
    if (i) text += "; ";
    text += ExtractFileName(AResult.Skipped[i].Path) + " (" + AResult.Skipped[i].Reason + ")";
  }
  return text;
}

}  // namespace tovi
