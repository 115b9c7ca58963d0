// The probe reports the size a display matrix shows the pictures at (portrait phone videos).
#include <gtest/gtest.h>

#include "media/display_rotation.h"
#include "media/loader.h"
#include "media/probe.h"
#include "tests/support/rotated_clips.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

TEST(ProbeRotationTest, SizeAndAspectAreThoseOfTheUprightPicture) {
  test::LoadEngineLibraries();
  test::TTempDir dir;
  // 640x360 with pixels 4/3 wide: 853.3 x 360 as shown; a quarter turn shows 360 x 853.3.
  struct TCase {
    int Rotate, Width, Height;
    float Aspect;
  };
  for (const TCase& c :
       {TCase{0, 640, 360, 640 * 4.0f / 3 / 360}, TCase{90, 360, 640, 360 * 3.0f / 4 / 640},
        TCase{180, 640, 360, 640 * 4.0f / 3 / 360}, TCase{270, 360, 640, 360 * 3.0f / 4 / 640}}) {
    SCOPED_TRACE(c.Rotate);
    const std::string file =
        test::MakeRotatedClip(dir, c.Rotate, "640x360", "libx264 -pix_fmt yuv420p -vf setsar=4/3");
    ASSERT_FALSE(file.empty());
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(file)) << probe.LastErrMsg();
    TVideoStreamInfo info;
    ASSERT_TRUE(probe.GetVideoStreamInfo(-1, info));
    EXPECT_EQ(info.Width, c.Width);
    EXPECT_EQ(info.Height, c.Height);
    EXPECT_FLOAT_EQ(info.AspectRatio, c.Aspect);
  }
}

// The eight quarter turns and mirrors a display matrix can ask for, as the ffmpeg program's
// filters show them (worked out on its output), and matrices that are no quarter turn.
TEST(DisplayTurnTest, MatricesGiveTheirTurnAndMirror) {
  struct TCase {
    std::int32_t A, B, C, D;
    int Rotation;
    bool Mirror, Quarter;
  };
  const int one = 65536, slant = 46341;  // 1 and cos 45 in 16.16
  const TCase cases[] = {
      {one, 0, 0, one, 0, false, true},
      {0, one, -one, 0, 90, false, true},    // transpose=clock
      {-one, 0, 0, -one, 180, false, true},  // hflip,vflip
      {0, -one, one, 0, 270, false, true},   // transpose=cclock
      {-one, 0, 0, one, 0, true, true},      // hflip: what a front camera writes
      {0, -one, -one, 0, 90, true, true},    // transpose=clock_flip
      {one, 0, 0, -one, 180, true, true},    // vflip
      {0, one, one, 0, 270, true, true},     // transpose=cclock_flip
      {2 * one, 0, 0, 2 * one, 0, false, true},  // scaled only
      {slant, slant, -slant, slant, 0, false, false},
      {-slant, slant, slant, slant, 0, true, false},
      {one, 0, one / 2, one, 0, false, false},  // skewed
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.A << " " << c.B << " / " << c.C << " " << c.D);
    const std::int32_t matrix[9] = {c.A, c.B, 0, c.C, c.D, 0, 0, 0, 1 << 30};
    const TDisplayTurn turn = MatrixTurn(matrix);
    EXPECT_EQ(turn.Quarter, c.Quarter);
    if (!c.Quarter) {
      EXPECT_FALSE(turn.Turns());
      continue;
    }
    EXPECT_EQ(turn.Rotation, c.Rotation);
    EXPECT_EQ(turn.Mirror, c.Mirror);
  }
}

}  // namespace
}  // namespace tovi
