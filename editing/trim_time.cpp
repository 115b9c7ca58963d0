#include "editing/trim_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tovi {

std::string ShortTimeText(std::int64_t ASeconds) {
  const std::int64_t s = std::max<std::int64_t>(ASeconds, 0);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(s / 3600),
                static_cast<int>((s / 60) % 60), static_cast<int>(s % 60));
  return text;
}

std::string LongTimeText(std::int64_t AMicroseconds) {
  const std::int64_t u = AMicroseconds;
  const std::int64_t secs = u / 1000000;
  char text[64];
  std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld.%.3lld",
                static_cast<long long>(secs / 60 / 60), static_cast<long long>((secs / 60) % 60),
                static_cast<long long>(secs % 60),
                static_cast<long long>((u % 1000000) * 1000 / 1000000));
  return text;
}

std::int64_t RoundSeconds(std::int64_t AMicroseconds) {
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(AMicroseconds) / 1e6));
}

std::int64_t SeekTarget(std::int64_t APosition, std::int64_t AMaximum, std::int64_t ATotalUs) {
  if (AMaximum <= 0 || ATotalUs <= 0) return 0;
  return static_cast<std::int64_t>(static_cast<double>(APosition) / static_cast<double>(AMaximum) *
                                   static_cast<double>(ATotalUs));
}

std::int64_t SeekBarValueAt(int AX, double AUsableWidth, std::int64_t AMaximum) {
  if (AUsableWidth <= 0 || AMaximum <= 0) return 0;
  const auto v = static_cast<std::int64_t>(AX / AUsableWidth * static_cast<double>(AMaximum));
  return std::clamp<std::int64_t>(v, 0, AMaximum);
}

}  // namespace tovi
