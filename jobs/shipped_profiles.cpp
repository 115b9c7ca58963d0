/*
 * Holds the profile INI built into the program and writes it into a data folder only when that
 * folder has no profile INI yet.
 */
#include "jobs/shipped_profiles.h"

#include <filesystem>

#include "jobs/data_folder.h"
#include "jobs/replace_file.h"

namespace tovi {

extern const char kShippedProfileIni[];  // generated from toviflvformat.ini

const std::string& ShippedProfileIniText() {
  static const std::string text(kShippedProfileIni);
  return text;
}

bool InstallShippedProfileIni(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::path(folder) / kProfileIniName;
  // An existing profile INI is never overwritten.
  if (std::filesystem::exists(target, ec)) return true;
  std::filesystem::create_directories(folder, ec);
  return ReplaceFile(target.string(), ShippedProfileIniText()) == 0;
}

}  // namespace tovi
