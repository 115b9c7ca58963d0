// The text the application's error display shows for an exception's message.
#pragma once

#include <string>

namespace tovi {

// A "." is appended when the message's last character sorts after ".".
std::string ErrorDisplayText(const std::string& AMessage);

}  // namespace tovi
