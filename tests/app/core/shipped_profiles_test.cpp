// Every shipped profile names only encoders and muxers that the loaded libraries have.
#include "jobs/shipped_profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "jobs/profile_catalog.h"
#include "jobs/profile_choices.h"
#include "jobs/profile_mapping.h"
#include "jobs/settings_checks.h"
#include "app/core/settings_model.h"
#include "jobs/settings_tables.h"
#include "engine/option_records.h"
#include "media/loader.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

// avcodec_find_encoder_by_name returns null for an unknown name. The engine libraries must already
// be loaded.
bool EncoderExists(const std::string& AName) {
  return ff.avcodec_find_encoder_by_name(AName.c_str()) != nullptr;
}

// The current name of a stored audio encoder, as the application maps old names.
std::string CurrentAudioEncoder(const std::string& AStored) {
  // Only the audio codec field is set, so only that mapping takes effect; the null second argument
  // is passed as given.
  TOutputOptions o;
  o.AudioCodec = AStored;
  UseCurrentEncoderNames(o, nullptr);
  return o.AudioCodec;
}

// For each profile of each category, checks that the section exists, has a file extension, and
// finds a muxer both by its Format name and by a dummy file name with that extension.
TEST(ShippedProfilesTest, EverySectionNamesEncodersAndMuxersThatExist) {
  test::LoadEngineLibraries();
  test::TTempDir dir;
  // Installs into an empty temporary folder; the folder is passed with a trailing slash.
  ASSERT_TRUE(InstallShippedProfileIni(dir.Path() + "/"));
  const TIniFile ini(dir.File(kProfileIniName));
  for (const TProfileCategory& category : ProfileCategories())
    for (const TProfileEntry& profile : category.Profiles) {
      const std::string s = ProfileSection(profile.Code);
      SCOPED_TRACE(s + " " + profile.Name);
      ASSERT_TRUE(ini.SectionExists(s));
      const std::string format = ini.ReadString(s, "Format", "");
      const std::string ext = ini.ReadString(s, "FileExt", "");
      ASSERT_FALSE(ext.empty());
      // The muxer: by "Format" where the mapping names it, else by the extension.
      const AVOutputFormat* byName = ff.av_guess_format(format.c_str(), nullptr, nullptr);
      const AVOutputFormat* byExt = ff.av_guess_format(nullptr, ("x." + ext).c_str(), nullptr);
      EXPECT_TRUE(byName) << "no muxer " << format;
      // The extension lookup must succeed, since its muxer supplies the default video encoder
      // checked below.
      ASSERT_TRUE(byExt) << "no muxer for ." << ext;

      // A missing key reads as "null", and a value SplitListValue refuses yields no items, so such
      // profiles skip the encoder checks.
      const auto items = [&](const char* AKey) {
        return SplitListValue(ini.ReadString(s, AKey, "null"), true)
            .value_or(std::vector<std::string>{});
      };
      for (const std::string& item : items("VideoEncoder")) {
        const auto stored = VideoEncoderForItem(item);
        ASSERT_TRUE(stored) << "video item " << item << " stores nothing";
        // Names the mapping does not pass on leave the muxer's own encoder.
        const bool own = *stored == "flv" || *stored == "swf" || *stored == "mov" ||
                         *stored == "3gp" || *stored == "3g2" || *stored == "wmv3";
        // These stored names pass no encoder on, so the muxer's own default video codec must have
        // an encoder.
        if (own)
          EXPECT_TRUE(ff.avcodec_find_encoder(byExt->video_codec)) << item;
        else
          EXPECT_TRUE(EncoderExists(*stored)) << item << " -> " << *stored;
      }
      for (const std::string& item : items("AudioEncoder")) {
        const auto stored = AudioEncoderForItem(item);
        ASSERT_TRUE(stored) << "audio item " << item << " stores nothing";
        // Old stored audio names are mapped to current ones before the lookup.
        EXPECT_TRUE(EncoderExists(CurrentAudioEncoder(*stored))) << item << " -> " << *stored;
      }
      // Every default item exists, and the fallbacks are numbers or "as source".
      const auto defaults = ProfileDefaultChoices(ini.FileName(), profile.Code);
      EXPECT_FALSE(defaults.empty());
      // These fallback values must be "as source" or text IsFloatText accepts; a missing key reads
      // as empty text.
      for (const char* key : {"paraSampleRate", "paraAudioBitRate", "paraVideoBitRate"}) {
        const std::string v = ini.ReadString(s, key, "");
        EXPECT_TRUE(v == "as source" || IsFloatText(v)) << key << "=" << v;
      }
    }
}

// A profile nobody stored choices for converts with exactly what "&Default" then "&Ok" of the
// settings window would store for it.
TEST(ShippedProfilesTest, DefaultChoicesAreWhatTheSettingsWindowStores) {
  // For each profile, a fresh settings file named after the profile code receives what Default
  // then Ok store. Every default choice must equal the stored value. The four listed keys must be
  // written exactly when the defaults contain them.
  test::LoadEngineLibraries();
  test::TTempDir dir;
  ASSERT_TRUE(InstallShippedProfileIni(dir.Path() + "/"));
  const std::string profiles = dir.File(kProfileIniName);
  for (const TProfileCategory& category : ProfileCategories())
    for (const TProfileEntry& profile : category.Profiles) {
      SCOPED_TRACE(profile.Name);
      const std::string settings = dir.File(std::to_string(profile.Code) + ".ini");
      TSettingsModel window(settings, profiles);
      window.ChangeProfile(profile.Name, std::to_string(profile.Code));
      window.Default();
      ASSERT_TRUE(window.Ok({}).Ok);
      const TIniFile stored(settings);
      const auto defaults = ProfileDefaultChoices(profiles, profile.Code);
      for (const auto& [key, value] : defaults)
        EXPECT_EQ(stored.ReadString(ProfileSection(profile.Code), key, "(none)"), value) << key;
      for (const char* key :
           {"paraVideoEncoder", "paraAudioEncoder", "paraChannel", "paraVolume"}) {
        const std::string written = stored.ReadString(ProfileSection(profile.Code), key, "");
        const bool inDefaults = std::any_of(defaults.begin(), defaults.end(),
                                            [&](const auto& AKey) { return AKey.first == key; });
        EXPECT_EQ(inDefaults, !written.empty()) << key << "=" << written;
      }
    }
}

// A second install must leave the existing file, including the added [mine] key, untouched. The
// first section of the shipped text must be present and non-empty after the first install.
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
