// The probe reports the size a display matrix shows the pictures at (portrait phone videos).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tovi
