/*
 * Estimates the time left from the speed measured since the first report with a known output time.
 * Update keeps that first report as an anchor, WallPerMedia divides the wall time since the anchor
 * by the media time since it, and Left multiplies the media time still to go by that ratio.
 */
#include "jobs/time_left.h"

namespace tovi {

bool KnownMediaTime(std::int64_t AMicroseconds) {
  return AMicroseconds >= 0 && AMicroseconds < 1000000000000000LL;
}

void TTimeLeft::Update(std::int64_t ANowUs, std::int64_t ATotalUs, std::int64_t AWallUs) {
  // A report with a known time sets the anchor when it is the first report, or when the report
  // before it had an unknown time.
  if (KnownMediaTime(ANowUs) && (!FHas || !KnownMediaTime(FNow))) {
    FFirstWall = AWallUs;
    FFirstMedia = ANowUs;
  }
  FNow = ANowUs;
  FTotal = ATotalUs;
  FLastWall = AWallUs;
  FHas = true;
}

double TTimeLeft::WallPerMedia() const {
  if (!FHas || !KnownMediaTime(FNow)) return -1;
  const std::int64_t media = FNow - FFirstMedia, wall = FLastWall - FFirstWall;
  if (media <= 0 || wall <= 0) return -1;
  return double(wall) / double(media);
}

std::int64_t TTimeLeft::Left() const {
  if (!FHas || FTotal <= 0 || !KnownMediaTime(FNow)) return -1;
  if (FNow >= FTotal) return 0;
  const double rate = WallPerMedia();
  if (rate < 0) return -1;
  // Worked example: total 60 s, now 20 s, and 10 s of wall time for 20 s of media (ratio 0.5)
  // leaves 40 s × 0.5 = 20 s.
  return std::int64_t(double(FTotal - FNow) * rate);
}

}  // namespace tovi
