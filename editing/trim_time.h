// Time texts and the seek-bar arithmetic shared by the editing windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jobs/clock_text.h"  // RoundSeconds, shared with every clock text

namespace tovi {

// Hours without leading zeros, then two-digit minutes and seconds: 0:02:05, 12:00:00.
// Negative seconds count as 0.
std::string ShortTimeText(std::int64_t ASeconds);
// "hh:mm:ss.mmm" of a number of microseconds.
std::string LongTimeText(std::int64_t AMicroseconds);

// Whole seconds of a typed time: "h:mm:ss", "m:ss" or plain seconds, each with an optional
// fraction that is dropped ("00:00:10.000" reads 10). Minutes and seconds after a colon are
// below 60. nullopt for anything else.
std::optional<std::int64_t> ParseTimeText(const std::string& AText);

// The microsecond position a seek bar position stands for; 0 when the bar has no range.
std::int64_t SeekTarget(std::int64_t APosition, std::int64_t AMaximum, std::int64_t ATotalUs);
// Trunc(AX / AUsableWidth * AMaximum), limited to 0..AMaximum: a pointer x on a seek bar.
std::int64_t SeekBarValueAt(int AX, double AUsableWidth, std::int64_t AMaximum);

}  // namespace tovi
