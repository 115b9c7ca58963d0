// Presets on arbitrary names and preset files: every refusal is one of the engine's two
// exceptions, and nothing crashes, hangs or leaks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "media/logger.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tovi;

namespace {

std::string ScratchFolder;
std::string PresetFile;

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchFolder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitLibraries();
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovi-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  ScratchFolder = tmpl;
  PresetFile = ScratchFolder + "/fuzz.ffpreset";
  std::atexit(RemoveScratch);
  return 0;
}

// The first byte: bits 0-1 the kind (apre, vpre, spre, fpre); bit 2 sets the codec of that
// kind first (so that "<codec>-<name>" is looked up); bit 3 makes the rest the preset's name,
// else the rest is the text of a preset file that is named.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) return 0;
  static const char* const kinds[] = {"apre", "vpre", "spre", "fpre"};
  static const char* const codecs[][2] = {
      {"acodec", "aac"}, {"vcodec", "libx264"}, {"scodec", "srt"}, {"vcodec", "mpeg4"}};
  const int kind = AData[0] & 3;
  const std::string rest(reinterpret_cast<const char*>(AData + 1), ASize - 1);
  std::string value;
  if (AData[0] & 8) {
    if (rest.find('/') != std::string::npos) return 0;  // no other files than ours
    value = rest;
  } else {
    std::ofstream(PresetFile, std::ios::binary | std::ios::trunc) << rest;
    value = PresetFile;
  }

  TFFmpeg task;
  task.Reset();
  try {
    if (AData[0] & 4) task.SetOption(codecs[kind][0], codecs[kind][1]);
    task.SetOption(kinds[kind], value);
  } catch (const FFmpegException&) {
  } catch (const EConvertError&) {
  }
  FFLogger().SetLogLevel(llQuiet);
  return 0;
}
