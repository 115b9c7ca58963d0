/*
 * Turns the "Always re-encode" setting, read again from the settings INI on each call, into a
 * reason against stream copying.
 */
#include "jobs/copy_policy.h"

#include "jobs/ini_file.h"
#include "jobs/settings_keys.h"

namespace tovi {

std::string CopyPolicyReason(const std::string& ASettingsIniPath) {
  return ReadSettingFlag(TIniFile(ASettingsIniPath), keys::AlwaysReencode) ? "Always re-encode"
                                                                           : "";
}

}  // namespace tovi
