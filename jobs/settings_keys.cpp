/*
 * Reads and writes settings through the shared key declarations, falling back to each key's
 * default when the key is absent.
 */
#include "jobs/settings_keys.h"

#include <cstdlib>

#include "jobs/data_folder.h"
#include "jobs/ini_file.h"

namespace tovi {

int ReadSetting(const TIniFile& AIni, const TSettingKey& AKey) {
  const int value = AIni.ReadInteger(AKey.Section, AKey.Key, std::atoi(AKey.Default));
  // The range applies only when Min <= Max: FormatCode's 1..0 accepts any value, while a Volume of
  // 200 reads as 64.
  if (AKey.Min <= AKey.Max && (value < AKey.Min || value > AKey.Max)) return AKey.Outside;
  return value;
}

std::string ReadSettingText(const TIniFile& AIni, const TSettingKey& AKey) {
  return AIni.ReadString(AKey.Section, AKey.Key,
                         AKey.Default ? std::string(AKey.Default) : DefaultOutputFolder());
}

bool ReadSettingFlag(const TIniFile& AIni, const TSettingKey& AKey) {
  // A flag defaults to true only when its stored default is exactly "1".
  return AIni.ReadBool(AKey.Section, AKey.Key, std::string(AKey.Default) == "1");
}

void WriteSetting(TIniFile& AIni, const TSettingKey& AKey, const std::string& AValue) {
  AIni.WriteString(AKey.Section, AKey.Key, AValue);
}

}  // namespace tovi
