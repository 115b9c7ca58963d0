/*
 * Keeps the drop-down's entries as one flat vector in which each header is followed directly by
 * its profiles while expanded. Build creates the vector from the catalogue and the [lstformat]
 * flags, Toggle inserts or removes the profiles after a header, and StoreStates writes the flags
 * back. Choose stores a picked profile's name and code in the settings, and the height helpers
 * size the open list.
 */
#include "app/core/format_list_model.h"

#include <algorithm>

#include "engine/option_values.h"
#include "jobs/ini_file.h"
#include "jobs/profile_catalog.h"
#include "jobs/settings_keys.h"

namespace tovi {

namespace {

const TProfileCategory* Category(int ANumber) {
  for (const auto& c : ProfileCategories())
    if (c.Number == ANumber) return &c;
  return nullptr;
}

std::vector<TItemInfo> ProfilesOf(const TProfileCategory& ACategory) {
  std::vector<TItemInfo> items;
  for (const auto& p : ACategory.Profiles) items.push_back({false, false, p.Code, p.Name});
  return items;
}

// Tall enough for a dozen rows even while every category is collapsed, so that expanding one
// shows its profiles without scrolling at once.
constexpr int kMinRows = 12;

int OpenHeight(int ACount, int ALimit) {
  // The list counts as at least 11 rows, plus one more row when under the limit. For example, 5
  // entries give 11 × 20 + 20 = 240, while 30 entries give 600, which is capped to 422 with
  // nothing added.
  const int h = std::max(ACount, kMinRows - 1) * TFormatListModel::EntryHeight;
  return h > ALimit ? ALimit : h + TFormatListModel::EntryHeight;
}

}  // namespace

void TFormatListModel::Build(const std::string& ASettingsIniPath) {
  const TIniFile ini(ASettingsIniPath);
  FEntries.clear();
  for (const auto& c : ProfileCategories()) {
    // A category with no stored flag starts collapsed.
    const bool collapsed = ini.ReadBool("lstformat", std::to_string(c.Number), true);
    FEntries.push_back({true, collapsed, c.Number, c.Header});
    if (!collapsed) {
      auto items = ProfilesOf(c);
      FEntries.insert(FEntries.end(), items.begin(), items.end());
    }
  }
}

void TFormatListModel::Toggle(int AIndex) {
  if (AIndex < 0 || AIndex >= Count() || !FEntries[AIndex].IsHeader) return;
  TItemInfo& header = FEntries[AIndex];
  const auto after = FEntries.begin() + AIndex + 1;
  if (header.Collapsed) {
    header.Collapsed = false;
    // A header whose category number is no longer in the catalogue is marked expanded with nothing
    // inserted.
    if (const TProfileCategory* c = Category(header.Code)) {
      auto items = ProfilesOf(*c);
      FEntries.insert(after, items.begin(), items.end());
    }
  } else {
    header.Collapsed = true;
    auto end = after;
    while (end != FEntries.end() && !end->IsHeader) ++end;
    FEntries.erase(after, end);
  }
}

int TFormatListModel::IndexOfText(const std::string& AText) const {
  // Both sides are trimmed, so padded display texts still match.
  const std::string wanted = Trim(AText);
  for (int i = 0; i < Count(); ++i)
    if (Trim(FEntries[i].Text) == wanted) return i;
  return -1;
}

bool TFormatListModel::StoreStates(const std::string& ASettingsIniPath) const {
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& e : FEntries)
    if (e.IsHeader) values.emplace_back(std::to_string(e.Code), e.Collapsed ? "1" : "0");
  return TIniFile(ASettingsIniPath).WriteValues("lstformat", values);
}

bool TFormatListModel::Choose(int AIndex, const std::string& ASettingsIniPath) const {
  // Headers and out-of-range indexes store nothing and return false.
  if (AIndex < 0 || AIndex >= Count() || FEntries[AIndex].IsHeader) return false;
  const TItemInfo& e = FEntries[AIndex];
  return TIniFile(ASettingsIniPath)
      .WriteValues(keys::FormatCode.Section, {{keys::FormatName.Key, e.Text},
                                              {keys::FormatCode.Key, std::to_string(e.Code)}});
}

int TFormatListModel::MainOpenHeight() const {
  return OpenHeight(Count(), 422);
}
int TFormatListModel::SettingsOpenHeight() const {
  return OpenHeight(Count(), 247);
}

void StoreFirstStartFormat(const std::string& ASettingsIniPath) {
  TIniFile ini(ASettingsIniPath);
  // A stored code or name means a format was chosen before, and neither is overwritten.
  if (ini.ValueExists(keys::FormatCode.Section, keys::FormatCode.Key) ||
      ini.ValueExists(keys::FormatName.Section, keys::FormatName.Key))
    return;
  // Nothing is stored when the first-start profile is missing from the catalogue.
  if (const TProfileEntry* p = FindProfile(kFirstStartFormatCode))
    ini.WriteValues("settings", {{keys::FormatName.Key, p->Name},
                                 {keys::FormatCode.Key, std::to_string(p->Code)}});
}

std::string ChosenFormatName(const std::string& ASettingsIniPath) {
  return TIniFile(ASettingsIniPath)
      .ReadString(keys::FormatName.Section, keys::FormatName.Key, kDefaultFormatName);
}

}  // namespace tovi
