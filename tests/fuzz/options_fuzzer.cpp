// The option vocabulary on arbitrary names and values: a task takes SetOption pairs or an
// ExtOptions text, and every refusal is one of the engine's two exceptions. Accepted values
// must leave settings the run can use, and an input and an output opened after them consume
// them without fault.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/option_values.h"
#include "media/logger.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tovi;

namespace {

std::string ScratchFolder;

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchFolder, ec);
}

void Check(bool ACondition, const char* AWhat, const std::string& AName, const std::string& AValue) {
  if (ACondition) return;
  std::fprintf(stderr, "check failed: %s (option \"%s\" = \"%s\")\n", AWhat, AName.c_str(),
               AValue.c_str());
  std::abort();
}

// Options that load code or read files by the name in their value are no parsing matter.
bool Skipped(const std::string& AName, const std::string& AValue) {
  if (AName == "vhook") return true;
  const bool preset = AName == "apre" || AName == "vpre" || AName == "spre" || AName == "fpre";
  return preset && AValue.find('/') != std::string::npos;
}

// What an accepted value must have set.
void CheckAccepted(const TCustomFFmpeg& ATask, const std::string& AName, const std::string& AValue) {
  const TOptionState& o = ATask.Options();
  if (AName == "vtag" || AName == "atag" || AName == "stag") {
    const std::uint32_t tag = AName == "vtag"   ? o.VideoCodecTag
                              : AName == "atag" ? o.AudioCodecTag
                                                : o.SubtitleCodecTag;
    for (int i = 0; i < 4; ++i)
      Check(((tag >> (8 * i)) & 0xFF) == static_cast<unsigned char>(AValue[i]),
            "a codec tag holds its four characters", AName, AValue);
  } else if (AName == "s") {
    Check(o.FrameWidth > 0 && o.FrameHeight > 0, "a frame size is positive", AName, AValue);
  } else if (AName == "r") {
    Check(o.FrameRate.num > 0 && o.FrameRate.den > 0, "a frame rate is positive", AName, AValue);
  } else if (AName == "aspect") {
    Check(std::isfinite(o.FrameAspectRatio) && o.FrameAspectRatio != 0,
          "an aspect ratio is a finite number", AName, AValue);
  } else if (AName == "qscale") {
    Check(o.QScale > 0 && o.QScale <= 255, "qscale is in its range", AName, AValue);
  }
}

bool Apply(TFFmpeg& ATask, const std::string& AName, const std::string& AValue) {
  try {
    ATask.SetOption(AName, AValue);
    return true;
  } catch (const FFmpegException&) {
  } catch (const EConvertError&) {
  }
  return false;
}

// The files that consume the file options: a small media file and an output in the scratch
// folder.
void OpenFiles(TFFmpeg& ATask, bool AInput, bool AOutput) {
  try {
    if (AInput) ATask.AddInputFile(TOVI_FUZZ_MEDIA_FILE);
    if (AOutput) ATask.AddOutputFile(ScratchFolder + "/out.mkv", false);
  } catch (const FFmpegException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitLibraries();
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovi-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  ScratchFolder = tmpl;
  std::atexit(RemoveScratch);
  return 0;
}

// The first byte picks the form: bit 0 clear, name and value pairs ended by 0 bytes; set, the
// rest is one ExtOptions text, applied with codec names when bit 1 is set. Bits 2 and 3 open
// an input and an output after the options.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) return 0;
  TFFmpeg task;
  task.Reset();
  bool applied = true;
  if (AData[0] & 1) {
    const std::string text(reinterpret_cast<const char*>(AData + 1), ASize - 1);
    for (const TOptionLine& line : ParseOptionLines(text))
      if (Skipped(line.Name, line.Value)) return 0;
    try {
      task.ApplyOptionLines(text, (AData[0] & 2) != 0);
    } catch (const FFmpegException&) {
      applied = false;  // a record whose options fail is not used
    } catch (const EConvertError&) {
      applied = false;
    }
  } else {
    fuzz::TTextReader texts(AData + 1, ASize - 1);
    while (!texts.AtEnd()) {
      const std::string name = texts.Next();
      const std::string value = texts.Next();
      if (Skipped(name, value)) continue;
      if (Apply(task, name, value)) CheckAccepted(task, name, value);
    }
  }
  if (applied) OpenFiles(task, (AData[0] & 4) != 0, (AData[0] & 8) != 0);
  // "loglevel" and debug options change the process-wide level.
  FFLogger().SetLogLevel(llQuiet);
  return 0;
}
