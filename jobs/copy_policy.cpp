#include "jobs/copy_policy.h"

#include "jobs/ini_file.h"

namespace tovi {

std::string CopyPolicyReason(const std::string& ASettingsIniPath) {
  return TIniFile(ASettingsIniPath).ReadBool("settings", kAlwaysReencodeKey, false)
             ? "Always re-encode"
             : "";
}

}  // namespace tovi
