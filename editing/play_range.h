// The part of a job's source the editing previews play: the kept part of a trimmed job, else
// the whole file. Times are source microseconds.
#pragma once

#include <cstdint>

namespace tovi {

struct TPlayRange {
  std::int64_t FromUs = 0;
  std::int64_t ToUs = 0;

  // The kept part of a job trimmed to ATrimStart and ATrimDuration (0: to the end) inside a
  // file of ATotalUs; the whole file when not trimmed or when the trim lies outside the file.
  static TPlayRange Of(std::int64_t ATrimStart, std::int64_t ATrimDuration, std::int64_t ATotalUs);

  std::int64_t LengthUs() const { return ToUs - FromUs; }
  // A frame at APTS lies at or beyond the end of a range that ends before the file does.
  bool Ended(std::int64_t APTS, std::int64_t ATotalUs) const {
    return ToUs < ATotalUs && APTS >= ToUs;
  }
  // The source time a seek-bar position of 0..AMaximum stands for (truncated).
  std::int64_t TimeAt(std::int64_t APosition, std::int64_t AMaximum) const;
  // The seek-bar position of source time APTS, limited to 0..AMaximum (truncated).
  int PositionOf(std::int64_t APTS, int AMaximum) const;
};

}  // namespace tovi
