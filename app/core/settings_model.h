// What the settings window shows and stores: the current profile, its ten choice lists filled
// from the profile INI, the selection read from and written to the settings INI.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/ini_file.h"
#include "jobs/settings_checks.h"

namespace tovi {

enum TSettingsList {
  slVideoSize,
  slVideoBitRate,
  slFrameRate,
  slVideoEncoder,
  slZoom,
  slSampleRate,
  slAudioBitRate,
  slAudioEncoder,
  slChannel,
  slVolume,
};
inline constexpr int SettingsListCount = slVolume + 1;

struct TSettingsCombo {
  std::vector<std::string> Items;
  // Position of each item in the profile's list; the stored indexes count there, so that an
  // item left out on this machine does not move the others.
  std::vector<int> ProfileIndex;
  int ItemIndex = -1;
  std::string Text;
  bool Enabled = false;
  bool Editable = false;  // typed text allowed
};

// Whether the loaded media libraries have an encoder of that name.
using THasEncoder = std::function<bool(const std::string&)>;
bool LoadedLibrariesHaveEncoder(const std::string& AName);

// The settings window's own default profile and the format box's default text.
inline constexpr const char* SettingsDefaultFormatName = "iPod Video MPEG-4";
inline constexpr const char* SettingsDefaultBoxText = "Apple iPod Video MPEG-4 Movie (*.mp4)";

class TSettingsModel {
 public:
  TSettingsModel(std::string ASettingsIni, std::string AProfileIni,
                 THasEncoder AHasEncoder = LoadedLibrariesHaveEncoder);

  // Loads the current profile and fills every list with the stored selection (typed values
  // included). Out-of-range stored values show as the nearest valid choice.
  void Show();
  // Another profile picked in the window's format list: lists refilled, selected by the
  // stored indexes only.
  void ChangeProfile(const std::string& AName, const std::string& ACode);
  // The profile's default items; nothing is stored.
  void Default();

  void Select(TSettingsList AList, int AItemIndex);
  // Typed text; the item with exactly that text counts as selected.
  void SetText(TSettingsList AList, const std::string& AText);
  // The check made when an editable box loses the focus; a correction or the fallback item
  // is applied here, the caller shows the message.
  TExitCheck ExitCheck(TSettingsList AList);

  struct TOkResult {
    bool Ok = false;
    std::string Message;  // why nothing was stored
  };
  // Checks every value, then writes the profile's keys, the category states (number,
  // collapsed) and the current profile. A wrong value stores nothing.
  TOkResult Ok(const std::vector<std::pair<int, bool>>& ACategoryCollapsed);

  const TSettingsCombo& Combo(TSettingsList AList) const { return FCombos[AList]; }
  const std::string& CurrentName() const { return FName; }
  const std::string& CurrentCode() const { return FCode; }
  const std::string& BoxText() const { return FBoxText; }
  std::string Section() const { return "formatInfo" + FCode; }

 private:
  enum class TSelectFrom { sfStored, sfStoredIndexOnly, sfProfileDefault };
  void FillLists();
  void SelectLists(TSelectFrom AFrom);
  void ApplyGroupRule();
  bool Stored() const;
  int DisplayIndexFor(const TSettingsCombo& ACombo, int AStoredIndex) const;
  static int StoredIndex(const TSettingsCombo& ACombo);

  TIniFile FSettings;
  TIniFile FProfiles;
  THasEncoder FHasEncoder;
  std::string FName = SettingsDefaultFormatName;
  std::string FCode = "1";
  std::string FBoxText = SettingsDefaultBoxText;
  std::array<TSettingsCombo, SettingsListCount> FCombos;
};

}  // namespace tovi
