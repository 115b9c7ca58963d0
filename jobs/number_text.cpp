/*
 * Parses numbers from text. Both readers skip leading spaces and tabs only, take an optional sign,
 * and fail on any trailing character, so " 12" passes and "12 " fails. ReadIntegerText also takes
 * "$" and "0x" hex prefixes. ReadFloatText checks the shape itself and leaves the conversion to
 * std::from_chars.
 */
#include "jobs/number_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

namespace tovi {

namespace {

std::size_t SkipSpaces(const std::string& AText) {
  std::size_t i = 0;
  while (i < AText.size() && (AText[i] == ' ' || AText[i] == '\t')) ++i;
  return i;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<int> ReadIntegerText(const std::string& AText) {
  std::size_t i = SkipSpaces(AText);
  bool negative = false;
  // The sign comes before the hex prefix, so "-$1F" reads as -31.
  if (i < AText.size() && (AText[i] == '+' || AText[i] == '-')) negative = AText[i++] == '-';
  int base = 10;
  if (i < AText.size() && AText[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < AText.size() && AText[i] == '0' &&
             (AText[i + 1] == 'x' || AText[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it, such as "0x" or "-", fails here.
  if (i >= AText.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < AText.size(); ++i) {
    const char c = AText[i];
    int digit;
    if (IsDigit(c))
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * base + digit;
    // The bound INT_MAX + 1 lets the magnitude of INT_MIN through before negation. Checking after
    // each digit keeps the int64 product far from overflow. "-2147483648" passes, while
    // "2147483648" is caught by the range check after the sign is applied.
    if (value > std::int64_t(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return int(value);
}

std::optional<double> ReadFloatText(const std::string& AText) {
  std::size_t i = SkipSpaces(AText);
  std::string number;
  // A '+' is dropped because std::from_chars rejects a leading plus; only '-' is carried into the
  // converted text.
  if (i < AText.size() && (AText[i] == '+' || AText[i] == '-'))
    if (AText[i++] == '-') number = "-";
  const std::size_t start = i;
  int digits = 0;
  // Digits are counted on both sides of the point, so ".5" and "5." pass and a bare "." fails.
  for (; i < AText.size() && IsDigit(AText[i]); ++i) ++digits;
  if (i < AText.size() && AText[i] == '.')
    for (++i; i < AText.size() && IsDigit(AText[i]); ++i) ++digits;
  if (digits == 0) return std::nullopt;
  if (i < AText.size() && (AText[i] == 'e' || AText[i] == 'E')) {
    ++i;
    if (i < AText.size() && (AText[i] == '+' || AText[i] == '-')) ++i;
    int exponentDigits = 0;
    for (; i < AText.size() && IsDigit(AText[i]); ++i) ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != AText.size()) return std::nullopt;
  number += AText.substr(start);
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // An out-of-range value such as "1e999" fails here through the error code.
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace tovi
