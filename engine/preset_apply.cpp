// Presets: the built-in table, or a file of key=value lines.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "engine/builtin_presets.h"
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/option_values.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

bool ReadPresetFile(const std::string& AFileName, std::string& AText) {
  struct stat st {};
  // Only regular files are read; a directory or a missing path counts as not found.
  if (::stat(AFileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream file(AFileName, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  AText = text.str();
  return true;
}

}  // namespace

void TCustomFFmpeg::ApplyPreset(const std::string& AKind, const std::string& AValue) {
  if (AKind.empty() || AValue.empty()) return;
  const TOptionsPreset* preset = nullptr;
  // Kinds starting with 'f' are file presets and never consult the built-in table.
  if (AKind[0] != 'f') {
    preset = FindBuiltinPreset(AValue);
    // Any kind other than vpre and apre takes the subtitle codec name.
    const std::string& codec = AKind == "vpre"   ? FOpts.VideoCodecName
                               : AKind == "apre" ? FOpts.AudioCodecName
                                                 : FOpts.SubtitleCodecName;
    // Second try with the codec name prefixed: for vpre with video codec h264 and value fast, the
    // name looked up is h264-fast.
    if (!preset && !codec.empty()) preset = FindBuiltinPreset(codec + "-" + AValue);
  }
  std::string name = AValue;
  std::string text;
  if (preset) {
    // Error messages then use the preset's table name rather than the value given.
    name = preset->Name;
    text = preset->Options;
  } else if (!ReadPresetFile(AValue, text)) {
    throw FFmpegException(FormatText("Preset \"%s\" not found", AValue.c_str()));
  }

  std::istringstream lines(NormaliseLineBreaks(Trim(text)));
  for (std::string raw; std::getline(lines, raw);) {
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    const auto eq = line.find('=');
    // A line without '=' becomes a key with an empty value, which is rejected below.
    const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (key.empty() || value.empty())
      throw FFmpegException(FormatText("%s: Invalid syntax: \"%s\"", name.c_str(), line.c_str()));
    // Codec keys go through SetOption in lower case. Every other key must be accepted by
    // SetGenericOption, or the preset fails at that line, after the lines before it have already
    // been applied.
    if (SameText(key, "acodec") || SameText(key, "vcodec") || SameText(key, "scodec"))
      SetOption(LowerCase(key), value);
    else if (!SetGenericOption(key, value))
      throw FFmpegException(
          FormatText("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                     name.c_str(), line.c_str(), key.c_str(), value.c_str()));
  }
}

}  // namespace tovi
