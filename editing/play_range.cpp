/*
 * Converts between a trimmed job's source times and seek-bar positions. Of builds the range once
 * from the trim and the file length, and TimeAt and PositionOf then scale linearly over LengthUs
 * in opposite directions, both truncating toward zero.
 */
#include "editing/play_range.h"

#include <algorithm>

namespace tovi {

TPlayRange TPlayRange::Of(std::int64_t ATrimStart, std::int64_t ATrimDuration,
                          std::int64_t ATotalUs) {
  const std::int64_t total = std::max<std::int64_t>(ATotalUs, 0);
  TPlayRange r{0, total};
  const std::int64_t from = std::max<std::int64_t>(ATrimStart, 0);
  // A start at or past the end gives the whole file, 0..total, never an empty range.
  if (from >= total) return r;  // nothing of the file would be played
  r.FromUs = from;
  // Example: start 2 000 000 and duration 5 000 000 in a 4 000 000 file give 2 000 000..4 000 000;
  // a duration of 0 or below keeps ToUs at the total.
  if (ATrimDuration > 0) r.ToUs = std::min(total, from + ATrimDuration);
  return r;
}

std::int64_t TPlayRange::TimeAt(std::int64_t APosition, std::int64_t AMaximum) const {
  if (AMaximum <= 0) return FromUs;
  const std::int64_t p = std::clamp<std::int64_t>(APosition, 0, AMaximum);
  return FromUs + static_cast<std::int64_t>(static_cast<double>(p) / static_cast<double>(AMaximum) *
                                            static_cast<double>(LengthUs()));
}

int TPlayRange::PositionOf(std::int64_t APTS, int AMaximum) const {
  if (LengthUs() <= 0 || AMaximum <= 0) return 0;
  const auto p = static_cast<std::int64_t>(static_cast<double>(APTS - FromUs) /
                                           static_cast<double>(LengthUs()) * AMaximum);
  return static_cast<int>(std::clamp<std::int64_t>(p, 0, AMaximum));
}

}  // namespace tovi
