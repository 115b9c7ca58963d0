// The profile INI shipped inside the program.
#pragma once

#include <string>

namespace tovi {

const std::string& ShippedProfileIniText();
// Writes the shipped profile INI into `folder` (with trailing "/") when it holds none;
// False when the file is missing and cannot be written.
bool InstallShippedProfileIni(const std::string& folder);

}  // namespace tovi
