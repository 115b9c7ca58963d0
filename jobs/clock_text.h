// The short time text of the windows: hours, then two-digit minutes and seconds.
#pragma once

#include <cstdint>
#include <string>

namespace tovi {

// 3725 gives "1:02:05"; negative values count as 0.
std::string ClockText(std::int64_t ASeconds);

// Round(AMicroseconds / 1,000,000), ties to even: the whole seconds every clock text shows.
std::int64_t RoundSeconds(std::int64_t AMicroseconds);

// Microseconds rounded as RoundSeconds, as ClockText.
std::string ClockTextUs(std::int64_t AMicroseconds);

}  // namespace tovi
