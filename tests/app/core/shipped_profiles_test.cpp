// Every profile the program ships names a muxer and encoders that the loaded libraries have.
#include "app/core/shipped_profiles.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <sstream>

#include "app/core/ini_file.h"
#include "app/core/profile_catalog.h"
#include "media/loader.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

std::vector<std::string> Items(const std::string& AList) {
  std::vector<std::string> out;
  std::stringstream ss(AList);
  std::string item;
  while (std::getline(ss, item, ','))
    if (!item.empty() && item != "null") out.push_back(item);
  return out;
}

// Disc targets ("ntsc-dvd", "pal-vcd", ...) write through the muxer of their kind.
std::string MuxerOf(std::string AFormat) {
  for (const char* prefix : {"ntsc-", "pal-", "film-"})
    if (AFormat.rfind(prefix, 0) == 0) return AFormat.substr(std::string(prefix).size());
  return AFormat;
}

TEST(ShippedProfilesTest, EverySectionNamesWhatTheLibrariesHave) {
  test::LoadEngineLibraries();
  const auto sections = ParseIniText(ShippedProfileIniText());
  ASSERT_FALSE(sections.empty());
  for (const auto& s : sections) {
    SCOPED_TRACE(s.Name);
    ASSERT_EQ(s.Name.rfind("formatInfo", 0), 0u);
    EXPECT_NE(FindProfile(std::stoi(s.Name.substr(10))), nullptr);
    auto value = [&](const char* AKey) {
      for (const auto& [k, v] : s.Values)
        if (strcasecmp(k.c_str(), AKey) == 0) return v;
      return std::string();
    };
    const std::string format = value("Format");
    ASSERT_FALSE(format.empty());
    EXPECT_NE(ff.av_guess_format(MuxerOf(format).c_str(), nullptr, nullptr), nullptr) << format;
    int encoders = 0;
    for (const char* key : {"VideoEncoder", "AudioEncoder"})
      for (const std::string& name : Items(value(key))) {
        EXPECT_NE(ff.avcodec_find_encoder_by_name(name.c_str()), nullptr) << name;
        ++encoders;
      }
    EXPECT_GT(encoders, 0);
  }
}

TEST(ShippedProfilesTest, InstalledOnceAndNeverOverwritten) {
  test::TTempDir dir;
  ASSERT_TRUE(InstallShippedProfileIni(dir.Path() + "/"));
  TIniFile ini(dir.File("toviflvformat.ini"));
  EXPECT_FALSE(ini.ReadSection(ParseIniText(ShippedProfileIniText()).front().Name).empty());
  ini.WriteString("mine", "k", "v");
  ASSERT_TRUE(InstallShippedProfileIni(dir.Path() + "/"));
  EXPECT_EQ(ini.ReadString("mine", "k", ""), "v");
}

}  // namespace
}  // namespace tovi
