/*
 * Translates the item texts shown in a profile's choice lists into the values stored under the
 * settings file's para keys, and builds the keys a profile has by default. Each Stored function is
 * a fixed table lookup that gives nothing for an unknown item, so the caller leaves that key
 * alone. ProfileDefaultChoices reads the profile INI section for a format code and picks each
 * list's default item by its "i" index. It passes that item through the matching Stored function
 * and collects the results in first-added order, where a later value for a key replaces the
 * earlier one.
 */
#include "app/core/profile_choices.h"

#include <algorithm>
#include <map>

#include "app/core/ini_file.h"
#include "app/core/profile_catalog.h"
#include "engine/ffmpeg_exception.h"
#include "engine/option_values.h"

namespace tovi {

namespace {

// Returns a copy of the mapped value, or nothing when the key is absent. The key must match
// exactly, case included.
std::optional<std::string> Lookup(const std::map<std::string, std::string>& ATable,
                                  const std::string& AKey) {
  const auto it = ATable.find(AKey);
  if (it == ATable.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<std::string> StoredVideoEncoder(const std::string& AItem) {
  static const std::map<std::string, std::string> renamed = {
      {"mpeg-4", "mpeg4"}, {"xvid", "libxvid"}, {"h264", "libx264"}};
  static const char* const same[] = {
      "3gp",     "3g2",       "mov",       "flv",        "swf",        "wmv1",  "wmv2",  "wmv3",
      "msmpeg4", "msmpeg4v1", "msmpeg4v2", "mpeg1video", "mpeg2video", "h263",  "h263p", "rawvideo",
      "rv10",    "rv20",      "dvvideo",   "huffyuv",    "ljpeg",      "mjpeg", "svq1",  "zlib"};
  // Only this function and StoredAudioEncoder lower-case the item. So "H264" and "h264" both give
  // "libx264", and "MOV" gives "mov" from the list of names stored unchanged.
  const std::string item = LowerCase(AItem);
  // Renamed items are tried first, and an item found in neither table gives nothing.
  if (auto name = Lookup(renamed, item)) return name;
  if (std::find(std::begin(same), std::end(same), item) != std::end(same)) return item;
  return std::nullopt;
}

std::optional<std::string> StoredAudioEncoder(const std::string& AItem) {
  static const std::map<std::string, std::string> table = {{"mp3", "libmp3lame"},
                                                           {"ogg", "vorbis"},
                                                           {"mp2", "mp2"},
                                                           {"aac", "libfaac"},
                                                           {"ac-3", "ac3"},
                                                           {"flac", "flac"},
                                                           {"alac", "alac"},
                                                           {"libamr_nb", "libopencore_amrnb"},
                                                           {"adpcm_swf", "adpcm_swf"},
                                                           {"adpcm_yamaha", "adpcm_yamaha"},
                                                           {"pcm_alaw", "pcm_alaw"},
                                                           {"adpcm_ms", "adpcm_ms"},
                                                           {"adpcm_ima_wav", "adpcm_ima_wav"},
                                                           {"pcm-8bit", "pcm_s8"},
                                                           {"pcm-16bit", "pcm_s16be"},
                                                           {"pcm-24bit", "pcm_s24be"},
                                                           {"pcm-32bit", "pcm_s32be"},
                                                           {"pcm-32bit float", "pcm_f32be"},
                                                           {"pcm-64bit float", "pcm_f64be"},
                                                           {"ccitt a-law(8-bit)", "pcm_alaw"},
                                                           {"ccitt mu-law(8-bit)", "pcm_mulaw"},
                                                           {"ima adpcm(4-bit)", "adpcm_ima_qt"},
                                                           {"gsm", "libgsm"},
                                                           {"pcm_s16", "pcm_s16le"},
                                                           {"pcm_u16", "pcm_u16le"},
                                                           {"pcm_mulaw ", "pcm_mulaw"},
                                                           {"wma1", "wmav1"},
                                                           {"wma2", "wmav2"}};
  // Example: "MP3" is lower-cased to "mp3" and gives "libmp3lame", and "PCM-16bit" gives
  // "pcm_s16be".
  return Lookup(table, LowerCase(AItem));
}

std::optional<std::string> StoredChannel(const std::string& AItem) {
  static const std::map<std::string, std::string> table = {
      {"as source", "as source"}, {"mono 1 channel", "1"}, {"stereo 2 channels", "2"}};
  // There is no lower-casing here. Only the exact texts "as source", "mono 1 channel" and "stereo
  // 2 channels" match, giving "as source", "1" and "2".
  return Lookup(table, AItem);
}

std::optional<std::string> StoredVolume(const std::string& AItem) {
  static const std::map<int, const char*> table = {
      {25, "64"},   {50, "128"},  {75, "192"},  {100, "256"}, {125, "320"}, {150, "384"},
      {175, "448"}, {200, "512"}, {250, "640"}, {300, "768"}, {350, "896"}, {400, "1024"}};
  // The last character, such as the percent sign in "150%", is dropped before the number is read.
  // So "150%" gives 150 and then "384", but "100" would be read as 10 and give nothing.
  const std::string number = AItem.empty() ? AItem : AItem.substr(0, AItem.size() - 1);
  const auto it = table.find(StrToInt(number));
  if (it == table.end()) return std::nullopt;
  return std::string(it->second);
}

std::vector<std::string> SplitChoiceList(const std::string& AList) {
  std::vector<std::string> items;
  // Only the exact text "null" gives no items. An empty text gives one empty item, and "a,,b"
  // gives "a", "" and "b".
  if (AList == "null") return items;
  std::size_t start = 0;
  for (std::size_t comma; (comma = AList.find(',', start)) != std::string::npos; start = comma + 1)
    items.push_back(AList.substr(start, comma - start));
  // The text after the last comma is always added, so a trailing comma yields an empty last item.
  items.push_back(AList.substr(start));
  return items;
}

std::vector<std::pair<std::string, std::string>> ProfileDefaultChoices(
    const std::string& AProfileIniPath, int AFormatCode) {
  const TIniFile profile(AProfileIniPath);
  const std::string section = ProfileSection(AFormatCode);
  std::vector<std::pair<std::string, std::string>> choices;
  // The default item of a list, when the list has one there.
  const auto item = [&](const std::string& AList) -> std::optional<std::string> {
    // A missing list key reads as "null" and so yields no items. An empty list text is refused
    // below, even though it splits into one empty item.
    const std::string text = profile.ReadString(section, AList, "null");
    const std::vector<std::string> items = SplitChoiceList(text);
    // Example: a VideoSize of "320x240,640x480" with iVideoSize=1 gives "640x480". A missing i key
    // means item 0, and an index past the end or below 0 gives nothing.
    const int index = profile.ReadInteger(section, "i" + AList, 0);
    if (text.empty() || index < 0 || index >= int(items.size())) return std::nullopt;
    return items[std::size_t(index)];
  };
  const auto add = [&](const char* AKey, const std::optional<std::string>& AValue) {
    if (!AValue) return;
    // A key already added keeps its place and takes the new value. An empty optional never
    // overwrites anything.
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
  // The encoder item is looked up only when the list has a valid default, and an item the table
  // does not know adds no key.
  if (const auto encoder = item("VideoEncoder"))
    add("paraVideoEncoder", StoredVideoEncoder(*encoder));
  add("paraSampleRate", item("SampleRate"));
  add("paraAudioBitRate", item("AudioBitRate"));
  if (const auto channel = item("Channel")) add("paraChannel", StoredChannel(*channel));
  if (const auto volume = item("Volume")) add("paraVolume", StoredVolume(*volume));
  if (const auto encoder = item("AudioEncoder")) {
    const auto stored = StoredAudioEncoder(*encoder);
    add("paraAudioEncoder", stored);
    // Comparing the optional with a string is false when the item mapped to nothing. Because add
    // replaces values in place, these two overwrite the sample rate and channel chosen above
    // without moving them.
    if (stored == "libgsm") {  // GSM knows one rate and one channel
      add("paraSampleRate", std::string("8000"));
      add("paraChannel", std::string("1"));
    }
  }
  return choices;
}

}  // namespace tovi
