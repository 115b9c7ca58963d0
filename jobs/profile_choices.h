// The choices a profile has before the user stored any for it, as the settings window would
// store the profile's default items.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tovi {

// The settings keys of the profile's default items (the "i" keys of its choice lists), turned
// into stored values through the settings window's own tables. A Volume item that is not a
// number and one more character raises EConvertError.
std::vector<std::pair<std::string, std::string>> ProfileDefaultChoices(
    const std::string& AProfileIniPath, int AFormatCode);

}  // namespace tovi
