/*
 * Maps the items shown in the settings window's lists to the values that are stored or handed to
 * the encoder: encoder names, channel counts, volume levels and zoom modes. Encoder lookups
 * lowercase the item first; the channel lookup matches case included.
 */
#include "jobs/settings_tables.h"

#include <utility>

#include "jobs/number_text.h"
#include "engine/option_values.h"

namespace tovi {

namespace {

// A linear search that returns the stored text of the first pair whose item equals AKey, or
// nothing when none does.
template <size_t N>
std::optional<std::string> Lookup(const std::pair<const char*, const char*> (&ATable)[N],
                                  const std::string& AKey) {
  for (const auto& [item, stored] : ATable)
    if (AKey == item) return std::string(stored);
  return std::nullopt;
}

// Many entries map a name to itself, so that name is still accepted as a list item.
const std::pair<const char*, const char*> VideoEncoders[] = {
    {"mpeg-4", "mpeg4"},       {"xvid", "libxvid"},         {"h264", "libx264"},
    {"3gp", "3gp"},            {"3g2", "3g2"},              {"mov", "mov"},
    {"flv", "flv"},            {"swf", "swf"},              {"wmv1", "wmv1"},
    {"wmv2", "wmv2"},          {"wmv3", "wmv3"},            {"msmpeg4", "msmpeg4"},
    {"msmpeg4v1", "msmpeg4v1"}, {"msmpeg4v2", "msmpeg4v2"}, {"mpeg1video", "mpeg1video"},
    {"mpeg2video", "mpeg2video"}, {"h263", "h263"},         {"h263p", "h263p"},
    {"rawvideo", "rawvideo"},  {"rv10", "rv10"},            {"rv20", "rv20"},
    {"dvvideo", "dvvideo"},    {"huffyuv", "huffyuv"},      {"ljpeg", "ljpeg"},
    {"mjpeg", "mjpeg"},        {"svq1", "svq1"},            {"zlib", "zlib"},
};

const std::pair<const char*, const char*> AudioEncoders[] = {
    {"mp3", "libmp3lame"},
    {"ogg", "libvorbis"},  // the native vorbis encoder is experimental
    {"mp2", "mp2"},
    {"aac", "aac"},  // libfaac is gone; the native encoder replaces it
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
    {"wma2", "wmav2"},
};

const std::pair<const char*, const char*> Channels[] = {
    {"as source", "as source"}, {"mono 1 channel", "1"}, {"stereo 2 channels", "2"}};

const std::pair<int, const char*> Volumes[] = {
    {25, "64"},   {50, "128"},  {75, "192"},  {100, "256"}, {125, "320"},  {150, "384"},
    {175, "448"}, {200, "512"}, {250, "640"}, {300, "768"}, {350, "896"}, {400, "1024"}};

}  // namespace

std::optional<std::string> VideoEncoderForItem(const std::string& AItem) {
  return Lookup(VideoEncoders, LowerCase(AItem));
}

std::optional<std::string> AudioEncoderForItem(const std::string& AItem) {
  return Lookup(AudioEncoders, LowerCase(AItem));
}

std::string OptionalAudioEncoder(const std::string& AItem) {
  const std::string item = LowerCase(AItem);
  // Both items are in AudioEncoders, so the lookup always has a value here; any other item gives
  // an empty text.
  if (item == "libamr_nb" || item == "gsm") return *Lookup(AudioEncoders, item);
  return {};
}

bool AudioItemForcesGsmFormat(const std::string& AItem) { return LowerCase(AItem) == "gsm"; }

std::optional<std::string> ChannelForItem(const std::string& AItem) {
  return Lookup(Channels, AItem);
}

TVolumeValue VolumeForItem(const std::string& AItem) {
  TVolumeValue r;
  // The last character is dropped as the percent sign, so "150%" reads 150 and gives "384". A
  // number missing from the table, such as "110%", leaves Kind as TVolumeValue sets it.
  const auto percent = ReadIntegerText(AItem.empty() ? AItem : AItem.substr(0, AItem.size() - 1));
  if (!percent) {
    r.Kind = TVolumeValue::kvInvalid;
    return r;
  }
  // The loop does not stop at a match, but no percentage appears twice in the table, so the result
  // is the same.
  for (const auto& [p, value] : Volumes)
    if (p == *percent) {
      r.Kind = TVolumeValue::kvValue;
      r.Value = value;
    }
  return r;
}

const char* ZoomItemText(int AIndex) {
  static const char* const items[] = {"Full screen", "Letterbox", "Pan and Scan"};
  // An index outside the list gives an empty text instead of reading past the array.
  return AIndex >= 0 && AIndex < ZoomItemCount ? items[AIndex] : "";
}

const char* ZoomStoredText(int AIndex) {
  // Indexes 0 to 3 have stored texts; any other index gives an empty text.
  static const char* const stored[] = {"full", "lbox", "pan", "center"};
  return AIndex >= 0 && AIndex < 4 ? stored[AIndex] : "";
}

int ZoomItemForStoredText(const std::string& AText) {
  // Returns -1 when AText matches none of the list's stored texts, case included.
  for (int i = 0; i < ZoomItemCount; ++i)
    if (AText == ZoomStoredText(i)) return i;
  return -1;
}

}  // namespace tovi
