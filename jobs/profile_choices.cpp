/*
 * Builds, from the profile INI's section for a format code, the settings keys and values that the
 * settings window would store for the profile's default items. There is one pair per key. Each
 * list's "i" key picks its default item, and encoder, channel and volume items go through the
 * settings tables before they are stored.
 */
#include "jobs/profile_choices.h"

#include <optional>

#include "jobs/ini_file.h"
#include "jobs/profile_catalog.h"
#include "jobs/settings_checks.h"
#include "jobs/settings_tables.h"
#include "engine/ffmpeg_exception.h"

namespace tovi {

std::vector<std::pair<std::string, std::string>> ProfileDefaultChoices(
    const std::string& AProfileIniPath, int AFormatCode) {
  const TIniFile profile(AProfileIniPath);
  const std::string section = ProfileSection(AFormatCode);
  std::vector<std::pair<std::string, std::string>> choices;
  // The default item of a list, when the list has one there.
  const auto item = [&](const std::string& AList) -> std::optional<std::string> {
    // A missing list reads as "null". When the list does not split, or the index (default 0) falls
    // outside it, there is no item and the key is left out.
    const auto items = SplitListValue(profile.ReadString(section, AList, "null"), true);
    const int index = profile.ReadInteger(section, "i" + AList, 0);
    if (!items || index < 0 || index >= int(items->size())) return std::nullopt;
    return (*items)[std::size_t(index)];
  };
  const auto add = [&](const char* AKey, const std::optional<std::string>& AValue) {
    if (!AValue) return;
    // A key already added gets the new value instead of a second pair, so the last add wins.
    for (auto& [key, value] : choices)
      if (key == AKey) {
        value = *AValue;
        return;
      }
    choices.emplace_back(AKey, *AValue);
  };
  add("paraVideoSize", item("VideoSize"));
  add("paraVideoBitRate", item("VideoBitRate"));
  add("paraFrameRate", item("FrameRate"));
  if (const auto encoder = item("VideoEncoder"))
    add("paraVideoEncoder", VideoEncoderForItem(*encoder));
  add("paraSampleRate", item("SampleRate"));
  add("paraAudioBitRate", item("AudioBitRate"));
  if (const auto channel = item("Channel")) add("paraChannel", ChannelForItem(*channel));
  if (const auto volume = item("Volume")) {
    const TVolumeValue stored = VolumeForItem(*volume);
    if (stored.Kind == TVolumeValue::kvInvalid)
      throw EConvertError("'" + *volume + "' is not a valid volume item");
    if (stored.Kind == TVolumeValue::kvValue) add("paraVolume", stored.Value);
  }
  if (const auto encoder = item("AudioEncoder")) {
    add("paraAudioEncoder", AudioEncoderForItem(*encoder));
    // These overwrite the sample rate and channel items added above.
    if (AudioItemForcesGsmFormat(*encoder)) {
      add("paraSampleRate", std::string("8000"));
      add("paraChannel", std::string("1"));
    }
  }
  return choices;
}

}  // namespace tovi
