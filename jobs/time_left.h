// The time a conversion has left, estimated at the speed measured since its first report with a
// known output time. One estimate for the window, tovi --convert and tovi-convert.
#pragma once

#include <cstdint>

namespace tovi {

// The engine reports 10^16 us until an output stream has a positive time.
bool KnownMediaTime(std::int64_t AMicroseconds);

class TTimeLeft {
 public:
  // A report: the output time and the expected total (microseconds; -1 when unknown), received
  // at AWallUs (microseconds of a steady clock).
  void Update(std::int64_t ANowUs, std::int64_t ATotalUs, std::int64_t AWallUs);
  // Microseconds left, or -1 while unknown (before two reports with known times).
  std::int64_t Left() const;
  // Wall time per media time measured so far; -1 while unknown.
  double WallPerMedia() const;

 private:
  bool FHas = false;
  std::int64_t FNow = -1, FTotal = -1;
  std::int64_t FFirstWall = 0, FFirstMedia = 0, FLastWall = 0;
};

}  // namespace tovi
