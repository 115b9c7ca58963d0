// The choices of an output profile as the settings window stores them: the item texts of the
// profile's choice lists turned into the values the mapping reads.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovi {

// Nothing for an item that stores nothing (the stored value then stays as it was).
std::optional<std::string> StoredVideoEncoder(const std::string& AItem);
std::optional<std::string> StoredAudioEncoder(const std::string& AItem);
std::optional<std::string> StoredChannel(const std::string& AItem);
// "100%" gives "256" (the engine's volume); a value outside the table gives nothing, a text
// that is not a number and one more character raises EConvertError.
std::optional<std::string> StoredVolume(const std::string& AItem);

// The pieces of a choice list, cut at every ","; "null" has none.
std::vector<std::string> SplitChoiceList(const std::string& AList);

// The settings keys a profile has before the user stored any choice for it: every choice
// list's default item (its "i" key), stored as the settings window stores that item.
std::vector<std::pair<std::string, std::string>> ProfileDefaultChoices(
    const std::string& AProfileIniPath, int AFormatCode);

}  // namespace tovi
