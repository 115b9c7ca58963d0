/*
 * Reads and writes the mute and volume settings, opening a new TIniFile on the common data
 * folder's settings file for each call; mute is written as "1" or "0", and volume as its decimal
 * text.
 */
#include "editing/windows/editing_settings.h"

#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "jobs/settings_keys.h"

namespace tovi {

namespace {
TIniFile Settings() {
  return TIniFile(CommonAppDataFolder() + kSettingsIniName);
}
}  // namespace

int ReadMuteSetting() {
  return ReadSetting(Settings(), keys::Mute);
}

void WriteMuteSetting(bool AMuted) {
  TIniFile ini = Settings();
  WriteSetting(ini, keys::Mute, AMuted ? "1" : "0");
}

int ReadVolumeSetting() {
  return ReadSetting(Settings(), keys::Volume);
}

void WriteVolumeSetting(int AVolume) {
  TIniFile ini = Settings();
  WriteSetting(ini, keys::Volume, std::to_string(AVolume));
}

}  // namespace tovi
