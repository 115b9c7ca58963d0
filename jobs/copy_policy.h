// The user's stream copy policy: the preference "Always re-encode", kept in the settings INI.
#pragma once

#include <string>

namespace tovi {

// [settings] AlwaysReencode=1: every stream is encoded, none copied. Off unless set.
inline constexpr const char* kAlwaysReencodeKey = "AlwaysReencode";

// "Always re-encode" when the preference is set in the settings INI, else "" (copying allowed):
// the value for TMappingEnv::NoCopyReason.
std::string CopyPolicyReason(const std::string& ASettingsIniPath);

}  // namespace tovi
