/*
 * Builds the planned output path for a source file. The folder comes from the settings file; if it
 * cannot be created, the default folder is used and written back, with a warning when a message
 * box is given. The name is the source's name without its last extension, then "_(new)" and the
 * suffix. Numbered variants are tried while a name is already planned or exists on disk.
 */
#include "app/core/output_name.h"

#include <filesystem>

#include "app/core/data_folder.h"
#include "app/core/ini_file.h"
#include "app/core/message_box.h"

namespace tovi {

namespace fs = std::filesystem;

namespace {

bool MakeFolder(const std::string& AFolder) {
  std::error_code ec;
  // An empty folder name fails rather than meaning the current folder.
  if (AFolder.empty()) return false;
  if (fs::is_directory(AFolder, ec)) return true;
  fs::create_directories(AFolder, ec);
  return fs::is_directory(AFolder, ec);
}

std::string OutputFolder(const std::string& ASettingsIniPath, TMessageBoxes* ABoxes) {
  TIniFile ini(ASettingsIniPath);
  std::string folder = ini.ReadString("settings", "OutPutDir", DefaultOutputFolder());
  if (!MakeFolder(folder)) {
    const std::string fallback = DefaultOutputFolder();
    if (ABoxes)
      ABoxes->Show("Cannot create output directory:" + folder +
                       ".It will create default directory " + fallback + "!",
                   "Warning", TMsgButtons::mbOk, TMsgIcon::miWarning);
    MakeFolder(fallback);
    ini.WriteString("settings", "OutPutDir", fallback);
    folder = fallback;
  }
  // Ensures a trailing '/' so the name can be appended directly.
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool Taken(const std::string& AName, const std::set<std::string>& ATaken) {
  std::error_code ec;
  // symlink_status counts a broken link as existing, so its name is not reused.
  return ATaken.count(AName) || fs::exists(fs::symlink_status(AName, ec));
}

}  // namespace

std::string ExtractFileName(const std::string& APath) {
  // Only '/' separates folders here.
  const auto slash = APath.find_last_of('/');
  return slash == std::string::npos ? APath : APath.substr(slash + 1);
}

std::string MakeOutputFileName(const std::string& ASourceFile, const std::string& ASuffix,
                               const std::string& ASettingsIniPath, TMessageBoxes* ABoxes,
                               const std::set<std::string>& ATaken) {
  const std::string folder = OutputFolder(ASettingsIniPath, ABoxes);
  std::string stem = ExtractFileName(ASourceFile);
  // A leading dot names a hidden file, not an extension.
  const auto dot = stem.find_last_of('.');
  // Example: "clip.mov" gives "clip", "a.b.c" gives "a.b", and ".hidden" stays as it is.
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  std::string name = folder + stem + "_(new)" + ASuffix;
  // Example: out/clip_(new).mp4, then out/clip_(new_1).mp4, out/clip_(new_2).mp4, until one is
  // free.
  for (int n = 1; Taken(name, ATaken); ++n)
    name = folder + stem + "_(new_" + std::to_string(n) + ")" + ASuffix;
  return name;
}

}  // namespace tovi
