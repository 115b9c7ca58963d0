// The entries of the output-format drop-down: category headers that expand and collapse, and
// the profiles of the expanded categories. The collapsed states live in [lstformat].
#pragma once

#include <string>
#include <vector>

namespace tovi {

struct TItemInfo {
  bool IsHeader = false;
  bool Collapsed = true;  // headers only
  int Code = 0;           // category number of a header, profile code of a profile
  std::string Text;
};

class TFormatListModel {
 public:
  static constexpr int EntryHeight = 20;

  // Headers in category order, each followed by its profiles when [lstformat] says expanded.
  void Build(const std::string& ASettingsIniPath);
  const std::vector<TItemInfo>& Entries() const { return FEntries; }
  int Count() const { return int(FEntries.size()); }

  // Expands a collapsed header (its profiles follow it) or collapses an expanded one.
  void Toggle(int AIndex);
  // The entry whose text equals AText with spaces trimmed; -1 when none.
  int IndexOfText(const std::string& AText) const;
  // [lstformat] "<category>" := collapsed flag, for every header.
  bool StoreStates(const std::string& ASettingsIniPath) const;
  // A profile entry chosen in the main window: "FormatName" and "FormatCode" stored.
  bool Choose(int AIndex, const std::string& ASettingsIniPath) const;

  // Height of the main window's list when it opens, and of the settings window's.
  int MainOpenHeight() const;
  int SettingsOpenHeight() const;

 private:
  std::vector<TItemInfo> FEntries;
};

// [settings] "FormatName" as the main window shows it.
std::string ChosenFormatName(const std::string& ASettingsIniPath);
inline constexpr const char* kDefaultFormatName = "Apple iPod Video MPEG-4 Movie (*.mp4)";

// A first start stores a profile that exists: read alone, the defaults would show an MP4 name
// while planning output names of profile 1 (SWF).
inline constexpr int kFirstStartFormatCode = 102;
void StoreFirstStartFormat(const std::string& ASettingsIniPath);

}  // namespace tovi
