/*
 * Formats whole seconds as h:mm:ss and rounds microsecond times to whole seconds for that text.
 */
#include "jobs/clock_text.h"

#include <cmath>
#include <cstdio>

namespace tovi {

std::string ClockText(std::int64_t ASeconds) {
  if (ASeconds < 0) ASeconds = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(ASeconds / 3600),
                int(ASeconds / 60 % 60), int(ASeconds % 60));
  return text;
}

std::int64_t RoundSeconds(std::int64_t AMicroseconds) {
  // nearbyint follows the current rounding mode, which is ties to even by default: 2,500,000 us
  // gives 2 and 3,500,000 us gives 4.
  return std::int64_t(std::nearbyint(double(AMicroseconds) / 1e6));
}

std::string ClockTextUs(std::int64_t AMicroseconds) {
  return ClockText(RoundSeconds(AMicroseconds));
}

}  // namespace tovi
