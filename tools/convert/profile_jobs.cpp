#include "tools/convert/profile_jobs.h"

#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "jobs/output_name.h"
#include "jobs/profile_catalog.h"
#include "jobs/shipped_profiles.h"

namespace tovi::convert {

std::string ProfileListText() {
  std::string text;
  for (const TProfileCategory& category : ProfileCategories())
    for (const TProfileEntry& profile : category.Profiles)
      text += std::to_string(profile.Code) + "\t" + profile.Name + "\n";
  return text;
}

bool PrepareProfileRun(int ACode, TProfileRun& ARun, std::string& AError) {
  const std::string folder = CommonAppDataFolder();
  ARun.Code = ACode;
  ARun.SettingsIniPath = folder + kSettingsIniName;
  ARun.ProfileIniPath = folder + kProfileIniName;
  if (!InstallShippedProfileIni(folder)) {
    AError = "cannot write the profile file " + ARun.ProfileIniPath;
    return false;
  }
  const TIniFile profile(ARun.ProfileIniPath);
  if (!profile.SectionExists(ProfileSection(ACode))) {
    AError = "the profile file " + ARun.ProfileIniPath + " has no profile " +
             std::to_string(ACode) + " ([" + ProfileSection(ACode) + "])";
    return false;
  }
  ARun.Extension = profile.ReadString(ProfileSection(ACode), "FileExt", "mp4");
  return true;
}

std::string ProfileOutputFolder(const TProfileRun& ARun, const TNote& ANote) {
  return SettingsOutputFolder(ARun.SettingsIniPath, ANote);
}

}  // namespace tovi::convert
