// Where the application keeps its two INI files.
#pragma once

#include <string>

namespace tovi {

inline constexpr const char* kSettingsIniName = "toviflvvideoconverter.ini";
inline constexpr const char* kProfileIniName = "toviflvformat.ini";

// TOVI_DATA_DIR when set, else $XDG_CONFIG_HOME/tovi, else ~/.config/tovi; with a trailing "/".
std::string CommonAppDataFolder();
// $HOME/videoconverter: the default output and snapshot folder.
std::string DefaultOutputFolder();

}  // namespace tovi
