#include "editing/play_range.h"

#include <gtest/gtest.h>

using tovi::TPlayRange;

namespace {

constexpr std::int64_t kSec = 1000000;

TEST(PlayRange, TheKeptPartOfATrimmedJob) {
  const struct {
    std::int64_t Start, Duration, Total, From, To;
  } cases[] = {
      {0, 0, 10 * kSec, 0, 10 * kSec},  // not trimmed
      {3 * kSec, 2 * kSec, 10 * kSec, 3 * kSec, 5 * kSec},
      {3 * kSec, 0, 10 * kSec, 3 * kSec, 10 * kSec},         // to the end
      {8 * kSec, 5 * kSec, 10 * kSec, 8 * kSec, 10 * kSec},  // beyond the end: cut there
      {12 * kSec, 1 * kSec, 10 * kSec, 0, 10 * kSec},        // outside the file: the whole file
      {-1, 0, 10 * kSec, 0, 10 * kSec},
  };
  for (const auto& c : cases) {
    const TPlayRange r = TPlayRange::Of(c.Start, c.Duration, c.Total);
    EXPECT_EQ(std::make_pair(r.FromUs, r.ToUs), std::make_pair(c.From, c.To)) << c.Start;
  }
}

TEST(PlayRange, SeekBarAndEnd) {
  const TPlayRange r = TPlayRange::Of(3 * kSec, 2 * kSec, 10 * kSec);
  // A 380-position bar over 3 s .. 5 s.
  EXPECT_EQ(r.TimeAt(0, 380), 3 * kSec);
  EXPECT_EQ(r.TimeAt(190, 380), 4 * kSec);
  EXPECT_EQ(r.TimeAt(380, 380), 5 * kSec);
  EXPECT_EQ(r.TimeAt(500, 380), 5 * kSec);
  EXPECT_EQ(r.PositionOf(4 * kSec, 380), 190);
  EXPECT_EQ(r.PositionOf(1 * kSec, 380), 0);
  EXPECT_EQ(r.PositionOf(9 * kSec, 380), 380);
  EXPECT_FALSE(r.Ended(4960000, 10 * kSec));
  EXPECT_TRUE(r.Ended(5 * kSec, 10 * kSec));
  // A range to the file's end leaves the end to the player.
  EXPECT_FALSE(TPlayRange::Of(3 * kSec, 0, 10 * kSec).Ended(10 * kSec, 10 * kSec));
}

}  // namespace
