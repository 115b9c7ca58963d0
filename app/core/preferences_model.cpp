#include "app/core/preferences_model.h"

#include <algorithm>

#include "jobs/copy_policy.h"
#include "jobs/data_folder.h"

namespace tovi {

namespace {

constexpr const char* Section = "settings";

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Clicking the box of a pair: it may go off only while its partner is ticked.
void ClickCoupled(bool& ABox, bool APartner) {
  if (ABox && !APartner) return;
  ABox = !ABox;
}

}  // namespace

TPreferenceModel::TPreferenceModel(std::string ASettingsIni, TFolderServices AServices)
    : FSettings(std::move(ASettingsIni)), FServices(std::move(AServices)) {}

std::string TPreferenceModel::SnapFolder() const {
  return FSettings.ReadString(Section, "SnapOutPutDir", DefaultOutputFolder());
}

void TPreferenceModel::Show() {
  FState.Folder = SnapFolder();
  if (!FServices.IsFolderWritable(FState.Folder)) {
    FState.Folder = DefaultOutputFolder();
    FSettings.WriteString(Section, "SnapOutPutDir", FState.Folder);
  }
  // Each box shows what is stored, so a box changed and cancelled last time shows the truth.
  FState.FullSize = FSettings.ReadInteger(Section, "snapFullSize", 1) == 1;
  FState.SmallSize = FSettings.ReadInteger(Section, "snapSmallSize", 1) == 1;
  FState.Bmp = FSettings.ReadInteger(Section, "snapBmp", 1) == 1;
  FState.Jpg = FSettings.ReadInteger(Section, "snapJpg", 1) == 1;
  // At least one size and one format, as the boxes allow.
  if (!FState.FullSize && !FState.SmallSize) FState.FullSize = true;
  if (!FState.Bmp && !FState.Jpg) FState.Bmp = true;
  SetQuality(FSettings.ReadInteger(Section, "jpgCmp", 30));
  FState.Priority = std::clamp(FSettings.ReadInteger(Section, "Priority", wpNormal), int(wpIdle),
                               int(wpLowest));
  FState.AlwaysReencode = FSettings.ReadBool(Section, kAlwaysReencodeKey, false);
}

void TPreferenceModel::ClickFullSize() { ClickCoupled(FState.FullSize, FState.SmallSize); }
void TPreferenceModel::ClickSmallSize() { ClickCoupled(FState.SmallSize, FState.FullSize); }
void TPreferenceModel::ClickBmp() { ClickCoupled(FState.Bmp, FState.Jpg); }
void TPreferenceModel::ClickJpg() { ClickCoupled(FState.Jpg, FState.Bmp); }

void TPreferenceModel::SetQuality(int AValue) {
  FState.Quality = std::clamp(AValue, JpegQualityMin, JpegQualityMax);
}

void TPreferenceModel::SetPriority(int AIndex) {
  FState.Priority = AIndex >= wpIdle && AIndex <= wpLowest ? AIndex : -1;
}

void TPreferenceModel::Browse(const std::string& AFolder, TMessageBoxes& ABoxes) {
  if (AFolder.empty() || AFolder == FState.Folder) return;
  if (AFolder.size() < 4) {
    ABoxes.Show("The path " + AFolder + " is not a valid directory.", "Warning", TMsgButtons::mbOk,
                TMsgIcon::miWarning);
    return;
  }
  if (FServices.IsFolderWritable(AFolder)) {
    FSettings.WriteString(Section, "SnapOutPutDir", AFolder);
  } else {
    ABoxes.Show("You login as " + Trimmed(FServices.UserName()) +
                    " .You don't have permission to write to directory:" + AFolder,
                "Warning", TMsgButtons::mbOk, TMsgIcon::miWarning);
    FSettings.WriteString(Section, "SnapOutPutDir", DefaultOutputFolder());
  }
  FState.Folder = SnapFolder();
}

std::string TPreferenceModel::FolderToOpen() const {
  return FState.Folder.size() > 2 ? SnapFolder() : std::string();
}

void TPreferenceModel::Default() {
  FState.Folder = DefaultOutputFolder();
  FState.Bmp = true;
  FState.FullSize = true;
  FState.Jpg = false;
  FState.SmallSize = false;
  FState.Priority = wpNormal;
  FState.Quality = 20;
  FState.AlwaysReencode = false;
}

bool TPreferenceModel::Ok() {
  std::vector<std::pair<std::string, std::string>> values = {
      {"SnapOutPutDir", FState.Folder.empty() ? DefaultOutputFolder() : FState.Folder},
      {"snapBmp", FState.Bmp ? "1" : "0"},
      {"snapJpg", FState.Jpg ? "1" : "0"},
      {"snapFullSize", FState.FullSize ? "1" : "0"},
      {"snapSmallSize", FState.SmallSize ? "1" : "0"}};
  if (FState.Quality > 0) values.emplace_back("jpgCmp", std::to_string(FState.Quality));
  values.emplace_back("priority", std::to_string(FState.Priority));
  // Off is the default: written only to turn off a stored "on".
  if (FState.AlwaysReencode || FSettings.ValueExists(Section, kAlwaysReencodeKey))
    values.emplace_back(kAlwaysReencodeKey, FState.AlwaysReencode ? "1" : "0");
  return FSettings.WriteValues(Section, values);
}

}  // namespace tovi
