// tovi-convert --profile: the profile and output folder of a run, from the profile INI and the
// settings INI of the data folder; the job runner makes each job as the application's batch does.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovi::convert {

using TNote = std::function<void(const std::string&)>;

// Prints "CODE<TAB>display name" for every profile of the catalog, in catalog order.
std::string ProfileListText();

struct TProfileRun {
  int Code = -1;
  std::string SettingsIniPath;
  std::string ProfileIniPath;
  std::string Extension;  // "FileExt", without the dot
};

// Installs the shipped profile INI into the data folder when it holds none and reads what
// every job of the run shares. False with AError when the profile cannot be used.
bool PrepareProfileRun(int ACode, TProfileRun& ARun, std::string& AError);

// The settings' output folder ("OutPutDir"), made when missing. A folder that cannot be made
// is replaced, as the application does, by the default output folder, which is stored and told.
std::string ProfileOutputFolder(const TProfileRun& ARun, const TNote& ANote);

}  // namespace tovi::convert
