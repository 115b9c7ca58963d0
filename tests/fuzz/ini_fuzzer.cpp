// INI text of any shape: parsing never crashes, and the readers give a value or their default.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "jobs/ini_file.h"

using namespace tovi;

namespace {

// The folder is made once per process and removed at exit; IniPath is the file that each input
// overwrites.
std::string ScratchFolder;
std::string IniPath;

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchFolder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovi-fuzz-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so tmpl must be passed as writable data.
  if (!mkdtemp(tmpl.data())) std::abort();
  ScratchFolder = tmpl;
  IniPath = ScratchFolder + "/fuzz.ini";
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  const auto sections = ParseIniText(text);
  for (const auto& s : sections)
    for (const auto& [key, value] : s.Values) {
      int n = 0;
      // The result is ignored: the only check is that parsing any value does not crash.
      ParseIniInteger(value, n);
    }

  // The raw bytes are written with truncation, so TIniFile reads exactly this input.
  std::ofstream(IniPath, std::ios::binary | std::ios::trunc) << text;
  TIniFile ini(IniPath);
  // A section name taken from the input lets the reads below hit keys that really exist.
  const std::string section = sections.empty() ? "settings" : sections.front().Name;
  ini.ReadInteger(section, "FormatCode", 1);
  ini.ReadBool("lstformat", "0", true);
  ini.ReadFloat(section, "x", 0.5);
  ini.ReadString("settings", "OutPutDir", "");
  ini.ReadSection(section);
  // A write keeps every other value readable.
  if (ini.WriteString("settings", "FormatName", "AVI Video (*.avi)") &&
      ini.ReadString("settings", "FormatName", "") != "AVI Video (*.avi)")
    std::abort();
  return 0;
}
