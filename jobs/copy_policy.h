// The user's stream copy policy: the preference "Always re-encode" (keys::AlwaysReencode).
#pragma once

#include <string>

namespace tovi {

// "Always re-encode" when the preference is set in the settings INI, else "" (copying allowed):
// the value for TMappingEnv::NoCopyReason.
std::string CopyPolicyReason(const std::string& ASettingsIniPath);

}  // namespace tovi
