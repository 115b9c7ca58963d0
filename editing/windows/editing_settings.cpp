#include "editing/windows/editing_settings.h"

#include "jobs/data_folder.h"
#include "jobs/ini_file.h"

namespace tovi {

namespace {
TIniFile Settings() {
  return TIniFile(CommonAppDataFolder() + kSettingsIniName);
}
}  // namespace

int ReadMuteSetting() {
  const int v = Settings().ReadInteger("settings", "mute", -1);
  return v == 0 || v == 1 ? v : -1;
}

void WriteMuteSetting(bool AMuted) {
  Settings().WriteBool("settings", "mute", AMuted);
}

int ReadVolumeSetting() {
  const int v = Settings().ReadInteger("settings", "volume", 64);
  return v >= 0 && v <= 128 ? v : 64;
}

void WriteVolumeSetting(int AVolume) {
  Settings().WriteInteger("settings", "volume", AVolume);
}

}  // namespace tovi
