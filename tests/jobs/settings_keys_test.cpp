// Reading the declared settings keys: defaults for missing keys, ranges for stored ones.
#include "jobs/settings_keys.h"

#include <gtest/gtest.h>

#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

// A stored value outside a key's range reads as a fixed value, like a missing key. Volume accepts
// 0 to 128 and otherwise gives 64. Mute accepts 0 and 1. Priority gives 1 when missing but -1 for
// "4". JpgQuality gives 30 for "0".
TEST(SettingsKeys, MissingAndForeignValuesReadAsDeclared) {
  test::TTempDir dir;
  TIniFile ini(dir.File("settings.ini"));
  struct TCase {
    const TSettingKey& Key;
    const char* Stored;  // nullptr: the key is missing
    int Read;
  };
  const TCase cases[] = {
      {keys::Volume, nullptr, 64}, {keys::Volume, "0", 0},      {keys::Volume, "128", 128},
      {keys::Volume, "129", 64},   {keys::Volume, "-1", 64},    {keys::Mute, nullptr, 0},
      {keys::Mute, "1", 1},        {keys::Mute, "2", 0},        {keys::Priority, nullptr, 1},
      {keys::Priority, "3", 3},    {keys::Priority, "4", -1},   {keys::JpgQuality, nullptr, 30},
      {keys::JpgQuality, "0", 30}, {keys::FormatCode, "503", 503}, {keys::FormatCode, nullptr, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Key.Key) + "=" + (c.Stored ? c.Stored : "(missing)"));
    // Each case writes or deletes its key first, so it never sees the value left by the case
    // before it.
    if (c.Stored)
      ini.WriteString(c.Key.Section, c.Key.Key, c.Stored);
    else
      ini.DeleteKey(c.Key.Section, c.Key.Key);
    EXPECT_EQ(ReadSetting(ini, c.Key), c.Read);
  }
  // A missing OutputDir reads as the default folder, and a missing SnapJpg reads as true.
  EXPECT_EQ(ReadSettingText(ini, keys::OutputDir), DefaultOutputFolder());
  EXPECT_TRUE(ReadSettingFlag(ini, keys::SnapJpg));
  WriteSetting(ini, keys::SnapJpg, "0");
  // A new TIniFile on the same path reads the "0" as false, which shows that WriteSetting reached
  // the file.
  EXPECT_FALSE(ReadSettingFlag(TIniFile(dir.File("settings.ini")), keys::SnapJpg));
}

}  // namespace
}  // namespace tovi
