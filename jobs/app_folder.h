// Folders beside the executable: "LibAV" for the media libraries and "skin" for the pictures.
#pragma once

#include <string>

namespace tovi {

// The executable's folder with a trailing "/".
std::string ExecutableFolder();
// The executable's folder followed by "LibAV" (no trailing "/").
std::string LibraryFolder();
// Full path of a skin picture: "skin/" beside the executable, else the installed
// "../share/tovi/skin/"; "" when neither has it.
std::string SkinFile(const std::string& AName);

}  // namespace tovi
