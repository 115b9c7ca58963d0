/*
 * Keeps the preferences window's values in a TPreferenceState and moves them between that state
 * and the [settings] section of the settings INI. Show loads the stored values and repairs them.
 * The Click and Set methods change the state the way the window's controls do, and Ok writes the
 * whole state back in one WriteValues call. Besides Ok, only Show and Browse touch the file, and
 * both write the snapshot folder at once. Whether a folder can be written, and the user name, come
 * from the TFolderServices given to the constructor.
 */
#include "app/core/preferences_model.h"

#include <algorithm>

#include <filesystem>

#include "jobs/data_folder.h"
#include "jobs/profile_catalog.h"
#include "jobs/settings_keys.h"

namespace tovi {

namespace {

constexpr const char* Section = "settings";

// Strips only the space character at both ends, and a text of spaces alone gives ''. Example: "
// bob " gives "bob".
std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Clicking the box of a pair: it may go off only while its partner is ticked.
void ClickCoupled(bool& ABox, bool APartner) {
  // Example: with FullSize ticked and SmallSize not, clicking FullSize returns here and FullSize
  // stays ticked. With both ticked, the click turns FullSize off.
  if (ABox && !APartner) return;
  ABox = !ABox;
}

}  // namespace

TPreferenceModel::TPreferenceModel(std::string ASettingsIni, TFolderServices AServices)
    : FSettings(std::move(ASettingsIni)), FServices(std::move(AServices)) {}

std::string TPreferenceModel::SnapFolder() const {
  return ReadSettingText(FSettings, keys::SnapOutputDir);
}

void TPreferenceModel::Show() {
  // The stored folder is shown unless the services say it cannot be written. In that case the
  // default replaces it both on screen and in the file.
  FState.Folder = SnapFolder();
  if (!FServices.IsFolderWritable(FState.Folder)) {
    FState.Folder = DefaultOutputFolder();
    WriteSetting(FSettings, keys::SnapOutputDir, FState.Folder);
  }
  // Each box shows what is stored, so a box changed and cancelled last time shows the truth.
  FState.FullSize = FSettings.ReadInteger(Section, keys::SnapFullSize.Key, 1) == 1;
  FState.SmallSize = FSettings.ReadInteger(Section, keys::SnapSmallSize.Key, 1) == 1;
  FState.Bmp = FSettings.ReadInteger(Section, keys::SnapBmp.Key, 1) == 1;
  FState.Jpg = FSettings.ReadInteger(Section, keys::SnapJpg.Key, 1) == 1;
  // At least one size and one format, as the boxes allow.
  if (!FState.FullSize && !FState.SmallSize) FState.FullSize = true;
  if (!FState.Bmp && !FState.Jpg) FState.Bmp = true;
  // Goes through SetQuality, so a stored 0 or 250 shows as 1 or 100.
  SetQuality(FSettings.ReadInteger(Section, keys::JpgQuality.Key, 30));
  // A stored priority below Idle or past Lowest shows as the nearest end; for example, a stored 7
  // shows as Lowest.
  FState.Priority = std::clamp(FSettings.ReadInteger(Section, "Priority", wpNormal), int(wpIdle),
                               int(wpLowest));
  FState.AlwaysReencode = ReadSettingFlag(FSettings, keys::AlwaysReencode);
  FState.WatchOn = FSettings.ReadBool(Section, keys::WatchOn.Key, false);
  FState.WatchFolder = FSettings.ReadString(Section, keys::WatchFolder.Key, "");
  // The struct's default code is restored first, so a stored code the catalog does not know leaves
  // that default rather than whatever profile the state held before.
  FState.WatchProfile = TPreferenceState{}.WatchProfile;
  SetWatchProfile(FSettings.ReadInteger(Section, keys::WatchFormatCode.Key, FState.WatchProfile));
}

void TPreferenceModel::SetWatchProfile(int ACode) {
  if (FindProfile(ACode)) FState.WatchProfile = ACode;
}

std::string TPreferenceModel::WatchProblem() const {
  // While watching is off, the watch folder is never checked, so any text may be stored.
  if (!FState.WatchOn) return "";
  std::error_code ec;
  // The error_code overloads keep filesystem failures from throwing. A failed query returns false,
  // so an unreadable path counts as not a directory and as not the output folder.
  if (FState.WatchFolder.empty() || !std::filesystem::is_directory(FState.WatchFolder, ec))
    return "The path " + FState.WatchFolder + " is not a valid directory.";
  // The outputs would be taken for arrivals.
  if (std::filesystem::equivalent(FState.WatchFolder,
                                  ReadSettingText(FSettings, keys::OutputDir),
                                  ec))
    return "The watch folder must not be the output folder.";
  return "";
}

void TPreferenceModel::ClickFullSize() { ClickCoupled(FState.FullSize, FState.SmallSize); }
void TPreferenceModel::ClickSmallSize() { ClickCoupled(FState.SmallSize, FState.FullSize); }
void TPreferenceModel::ClickBmp() { ClickCoupled(FState.Bmp, FState.Jpg); }
void TPreferenceModel::ClickJpg() { ClickCoupled(FState.Jpg, FState.Bmp); }

void TPreferenceModel::SetQuality(int AValue) {
  FState.Quality = std::clamp(AValue, JpegQualityMin, JpegQualityMax);
}

void TPreferenceModel::SetPriority(int AIndex) {
  // Indexes follow the list order Idle, Normal, Lower, Lowest, that is 0 to 3. Any other index
  // becomes -1, and Ok stores it as it is.
  FState.Priority = AIndex >= wpIdle && AIndex <= wpLowest ? AIndex : -1;
}

void TPreferenceModel::Browse(const std::string& AFolder, TMessageBoxes& ABoxes) {
  // An empty choice, or the folder already shown, changes nothing and writes nothing.
  if (AFolder.empty() || AFolder == FState.Folder) return;
  if (AFolder.size() < 4) {
    ABoxes.Show("The path " + AFolder + " is not a valid directory.", "Warning", TMsgButtons::mbOk,
                TMsgIcon::miWarning);
    return;
  }
  // A writable folder is stored at once, before Ok. An unwritable one stores the default folder
  // instead, after the user has been told.
  if (FServices.IsFolderWritable(AFolder)) {
    WriteSetting(FSettings, keys::SnapOutputDir, AFolder);
  } else {
    ABoxes.Show("You login as " + Trimmed(FServices.UserName()) +
                    " .You don't have permission to write to directory:" + AFolder,
                "Warning", TMsgButtons::mbOk, TMsgIcon::miWarning);
    WriteSetting(FSettings, keys::SnapOutputDir, DefaultOutputFolder());
  }
  // The state re-reads the file, so it shows what either branch actually stored.
  FState.Folder = SnapFolder();
}

std::string TPreferenceModel::FolderToOpen() const {
  // A shown folder of two characters or fewer gives ''. Otherwise the folder is read again from
  // the settings rather than taken from the state.
  return FState.Folder.size() > 2 ? SnapFolder() : std::string();
}

void TPreferenceModel::Default() {
  // Only the state changes: the watch folder and watch profile keep their current values, and
  // nothing is stored until Ok.
  FState.Folder = DefaultOutputFolder();
  FState.Bmp = true;
  FState.FullSize = true;
  FState.Jpg = false;
  FState.SmallSize = false;
  FState.Priority = wpNormal;
  FState.Quality = 20;
  FState.AlwaysReencode = false;
  FState.WatchOn = false;
}

bool TPreferenceModel::Ok() {
  // Keys are written in this order, and an empty folder is stored as the default folder.
  std::vector<std::pair<std::string, std::string>> values = {
      {keys::SnapOutputDir.Key, FState.Folder.empty() ? DefaultOutputFolder() : FState.Folder},
      {keys::SnapBmp.Key, FState.Bmp ? "1" : "0"},
      {keys::SnapJpg.Key, FState.Jpg ? "1" : "0"},
      {keys::SnapFullSize.Key, FState.FullSize ? "1" : "0"},
      {keys::SnapSmallSize.Key, FState.SmallSize ? "1" : "0"}};
  // A quality of 0 or less is not written, which leaves the stored value as it was.
  if (FState.Quality > 0) values.emplace_back(keys::JpgQuality.Key, std::to_string(FState.Quality));
  values.emplace_back(keys::Priority.Key, std::to_string(FState.Priority));
  values.emplace_back(keys::WatchOn.Key, FState.WatchOn ? "1" : "0");
  values.emplace_back(keys::WatchFolder.Key, FState.WatchFolder);
  values.emplace_back(keys::WatchFormatCode.Key, std::to_string(FState.WatchProfile));
  // Off is the default: written only to turn off a stored "on".
  if (FState.AlwaysReencode || FSettings.ValueExists(Section, keys::AlwaysReencode.Key))
    values.emplace_back(keys::AlwaysReencode.Key, FState.AlwaysReencode ? "1" : "0");
  return FSettings.WriteValues(Section, values);
}

}  // namespace tovi
