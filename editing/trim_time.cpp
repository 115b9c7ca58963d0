/*
 * Converts between times and the text the trim window shows and reads, and between seek-bar
 * positions and times. ParseTimeText accepts s, m:s or h:m:s with an optional fraction. The
 * fraction is checked but dropped, and the result is in whole seconds.
 */
#include "editing/trim_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "jobs/clock_text.h"

namespace tovi {

std::string ShortTimeText(std::int64_t ASeconds) {
  return ClockText(ASeconds);
}

std::string LongTimeText(std::int64_t AMicroseconds) {
  const std::int64_t u = AMicroseconds;
  const std::int64_t secs = u / 1000000;
  char text[64];
  // %.2lld pads each field to at least two digits, so the hours can run longer, and the last field
  // is milliseconds. Example: 3 725 450 000 gives 01:02:05.450.
  std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld.%.3lld",
                static_cast<long long>(secs / 60 / 60), static_cast<long long>((secs / 60) % 60),
                static_cast<long long>(secs % 60),
                static_cast<long long>((u % 1000000) * 1000 / 1000000));
  return text;
}

std::optional<std::int64_t> ParseTimeText(const std::string& AText) {
  const auto first = AText.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const auto last = AText.find_last_not_of(" \t");
  std::string text = AText.substr(first, last - first + 1);
  // The fraction must be all digits, but its value is never counted.
  if (const auto dot = text.find('.'); dot != std::string::npos) {
    const std::string fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    text.resize(dot);
  }
  std::int64_t total = 0;
  int parts = 0;
  std::size_t at = 0;
  while (true) {
    const auto colon = text.find(':', at);
    const std::string part = text.substr(at, colon == std::string::npos ? colon : colon - at);
    // Hours (or the only part) may be long; later parts have at most two digits.
    if (part.empty() || part.size() > (parts == 0 ? 9 : 2) ||
        part.find_first_not_of("0123456789") != std::string::npos || ++parts > 3)
      return std::nullopt;
    const std::int64_t value = std::stoll(part);
    if (parts > 1 && value >= 60) return std::nullopt;
    // Example: "1:02:03" builds 1, then 62, then 3723.
    total = total * 60 + value;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return total;
}

std::int64_t SeekTarget(std::int64_t APosition, std::int64_t AMaximum, std::int64_t ATotalUs) {
  if (AMaximum <= 0 || ATotalUs <= 0) return 0;
  // The result is truncated. Example: position 50 of 100 in a 3 000 000 file gives 1 500 000.
  return static_cast<std::int64_t>(static_cast<double>(APosition) / static_cast<double>(AMaximum) *
                                   static_cast<double>(ATotalUs));
}

std::int64_t SeekBarValueAt(int AX, double AUsableWidth, std::int64_t AMaximum) {
  if (AUsableWidth <= 0 || AMaximum <= 0) return 0;
  // AX left of 0 or past the width still gives a value inside 0..AMaximum.
  const auto v = static_cast<std::int64_t>(AX / AUsableWidth * static_cast<double>(AMaximum));
  return std::clamp<std::int64_t>(v, 0, AMaximum);
}

}  // namespace tovi
