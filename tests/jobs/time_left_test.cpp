// The time-left estimate, with figures worked out by hand.
#include "jobs/time_left.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

TEST(TimeLeft, SpeedIsMeasuredFromTheFirstKnownOutputTime) {
  TTimeLeft left;
  EXPECT_EQ(left.Left(), -1);
  left.Update(10000000000000000LL, 8000000, 0);  // the engine's "no output time yet"
  EXPECT_EQ(left.Left(), -1);
  left.Update(1000000, 8000000, 5000000);  // the first known time: one point gives no speed
  EXPECT_EQ(left.Left(), -1);
  EXPECT_EQ(left.WallPerMedia(), -1);
  // 2 s of media in 1 s of wall time: 5 s of media left take 2.5 s.
  left.Update(3000000, 8000000, 6000000);
  EXPECT_DOUBLE_EQ(left.WallPerMedia(), 0.5);
  EXPECT_EQ(left.Left(), 2500000);
  left.Update(9000000, 8000000, 7000000);  // past the expected end
  EXPECT_EQ(left.Left(), 0);
  TTimeLeft unknownTotal;
  unknownTotal.Update(1000000, -1, 0);
  unknownTotal.Update(2000000, -1, 1000000);
  EXPECT_EQ(unknownTotal.Left(), -1);
}

}  // namespace
}  // namespace tovi
