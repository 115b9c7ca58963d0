// Whether a text is a number, and its value: the one reading of numbers typed by the user
// or stored in the INI files, shared by the settings checks and the profile mapping.
#pragma once

#include <optional>
#include <string>

namespace tovi {

// An optionally signed integer (decimal, or hexadecimal after "$" or "0x") filling the whole
// text after leading spaces; nothing when the text is anything else or leaves the int range.
std::optional<int> ReadIntegerText(const std::string& AText);
// An optionally signed decimal number with optional fraction and exponent, after leading spaces.
std::optional<double> ReadFloatText(const std::string& AText);
inline bool IsIntegerText(const std::string& AText) {
  return ReadIntegerText(AText).has_value();
}
inline bool IsFloatText(const std::string& AText) {
  return ReadFloatText(AText).has_value();
}

}  // namespace tovi
