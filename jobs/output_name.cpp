/*
 * Builds output names of the form folder + stem + "_(new)" + suffix, and settles the output
 * folder. SettingsOutputFolder returns the stored folder, creating it when needed, or else the
 * default folder, which it writes back to the settings. CandidateNames turns folder and stem into
 * a numbered name generator. MakeOutputFileName walks it until a name is neither on disk nor in
 * ATaken, and ReserveOutputFileName hands it to ReserveFirstFreeName.
 */
#include "jobs/output_name.h"

#include <filesystem>
#include <functional>

#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "jobs/message_box.h"
#include "jobs/settings_keys.h"
#include "media/output_reservation.h"

namespace tovi {

namespace fs = std::filesystem;

namespace {

// Errors go into ec, and success is judged only by whether the directory exists afterwards.
bool MakeFolder(const std::string& AFolder) {
  std::error_code ec;
  if (AFolder.empty()) return false;
  if (fs::is_directory(AFolder, ec)) return true;
  fs::create_directories(AFolder, ec);
  return fs::is_directory(AFolder, ec);
}

std::string OutputFolder(const std::string& ASettingsIniPath, TMessageBoxes* ABoxes) {
  std::string folder = SettingsOutputFolder(ASettingsIniPath, [ABoxes](const std::string& AText) {
    if (ABoxes) ABoxes->Show(AText, "Warning", TMsgButtons::mbOk, TMsgIcon::miWarning);
  });
  // The trailing slash lets candidate names be plain concatenations of folder and stem.
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool Taken(const std::string& AName, const std::set<std::string>& ATaken) {
  std::error_code ec;
  // symlink_status makes a dangling symbolic link count as taken. ATaken holds names already
  // claimed that may not exist on disk yet.
  return ATaken.count(AName) || fs::exists(fs::symlink_status(AName, ec));
}

}  // namespace

std::string SettingsOutputFolder(const std::string& ASettingsIniPath,
                                 const std::function<void(const std::string&)>& AWarn) {
  TIniFile ini(ASettingsIniPath);
  const std::string folder = ReadSettingText(ini, keys::OutputDir);
  if (MakeFolder(folder)) return folder;
  // The fallback is written back to OutputDir, so later reads get it directly.
  const std::string fallback = DefaultOutputFolder();
  if (AWarn)
    AWarn("Cannot create output directory:" + folder + ".It will create default directory " +
          fallback + "!");
  MakeFolder(fallback);
  WriteSetting(ini, keys::OutputDir, fallback);
  return fallback;
}

std::string ExtractFileName(const std::string& APath) {
  const auto slash = APath.find_last_of('/');
  // A path without '/' is returned whole.
  return slash == std::string::npos ? APath : APath.substr(slash + 1);
}

// The N-th candidate name: N = 0 gives "_(new)", then "_(new_1)", "_(new_2)", ...
static std::function<std::string(int)> CandidateNames(const std::string& ASourceFile,
                                                      const std::string& ASuffix,
                                                      const std::string& ASettingsIniPath,
                                                      TMessageBoxes* ABoxes) {
  const std::string folder = OutputFolder(ASettingsIniPath, ABoxes);
  std::string stem = ExtractFileName(ASourceFile);
  // A leading dot names a hidden file, not an extension.
  const auto dot = stem.find_last_of('.');
  // "clip.mp4" becomes "clip", "a.b.c" becomes "a.b", and ".hidden" is kept whole.
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  // Folder and stem are captured by value, so the generator outlives this call. With folder
  // "/out/", source "/in/clip.mp4" and suffix ".mkv", N = 0 gives "/out/clip_(new).mkv" and N = 2
  // gives "/out/clip_(new_2).mkv".
  return [folder, stem, ASuffix](int N) {
    return folder + stem + (N == 0 ? "_(new)" : "_(new_" + std::to_string(N) + ")") + ASuffix;
  };
}

std::string MakeOutputFileName(const std::string& ASourceFile, const std::string& ASuffix,
                               const std::string& ASettingsIniPath, TMessageBoxes* ABoxes,
                               const std::set<std::string>& ATaken) {
  // The folder is read once here, not for each candidate.
  const auto nameAt = CandidateNames(ASourceFile, ASuffix, ASettingsIniPath, ABoxes);
  int n = 0;
  while (Taken(nameAt(n), ATaken)) ++n;
  return nameAt(n);
}

std::string ReserveOutputFileName(const std::string& ASourceFile, const std::string& ASuffix,
                                  const std::string& ASettingsIniPath, TMessageBoxes* ABoxes,
                                  int& AError) {
  return ReserveFirstFreeName(CandidateNames(ASourceFile, ASuffix, ASettingsIniPath, ABoxes),
                              AError);
}

}  // namespace tovi
