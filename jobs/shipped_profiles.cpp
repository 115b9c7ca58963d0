#include "jobs/shipped_profiles.h"

#include <filesystem>
#include <fstream>

#include "jobs/data_folder.h"

namespace tovi {

extern const char kShippedProfileIni[];  // generated from toviflvformat.ini

const std::string& ShippedProfileIniText() {
  static const std::string text(kShippedProfileIni);
  return text;
}

bool InstallShippedProfileIni(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::path(folder) / kProfileIniName;
  if (std::filesystem::exists(target, ec)) return true;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::path tmp = target;
  tmp += ".part";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << ShippedProfileIniText();
    if (!out.flush()) {
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::filesystem::rename(tmp, target, ec);
  if (ec) std::filesystem::remove(tmp, ec);
  return !ec;
}

}  // namespace tovi
