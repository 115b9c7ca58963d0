// The output profiles offered by the format chooser, in three categories. A profile's code is
// category * 100 + its position in the category; its settings live in [formatInfo<code>].
#pragma once

#include <string>
#include <vector>

namespace tovi {

struct TProfileEntry {
  int Code = 0;
  std::string Name;  // display name
};

struct TProfileCategory {
  int Number = 0;
  std::string Header;
  std::vector<TProfileEntry> Profiles;
};

const std::vector<TProfileCategory>& ProfileCategories();
// Null when no profile has this code.
const TProfileEntry* FindProfile(int code);
std::string ProfileSection(int code);  // "formatInfo" + code

}  // namespace tovi
