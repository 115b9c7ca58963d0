// The player shows and snapshots portrait phone videos upright, as their display matrix says.
#include <gtest/gtest.h>

#include <cmath>

#include "player/player.h"
#include "tests/player/player_test_support.h"
#include "tests/support/rotated_clips.h"

namespace tovi {
namespace {

using test::ShellQuote;

// PSNR (dB) of a bitmap against a picture of the same size in BGR bytes, rows packed.
double BitmapPsnr(const TBitmap& ABitmap, const std::string& ABgr) {
  const std::size_t row = std::size_t(ABitmap.Width()) * 3;
  if (ABgr.size() != row * std::size_t(ABitmap.Height()) || ABgr.empty()) return -1;
  double sum = 0;
  for (int y = 0; y < ABitmap.Height(); ++y)
    for (std::size_t x = 0; x < row; ++x) {
      const double d = double(ABitmap.Row(y)[x]) - double(std::uint8_t(ABgr[y * row + x]));
      sum += d * d;
    }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / double(ABgr.size())));
}

struct PlayerRotationTest : ::testing::TestWithParam<int> {
  void SetUp() override { test::LoadPlayerLibraries(); }
  test::TTempDir Dir;
};

TEST_P(PlayerRotationTest, PicturesAndSnapshotsStandUpright) {
  const std::string file = test::MakeRotatedClip(Dir, GetParam());
  ASSERT_FALSE(file.empty());
  // The ffmpeg program's upright picture (every picture of the clip is the same).
  const std::string upright = test::RunCommand("ffmpeg -v error -i " + ShellQuote(file) +
                                               " -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
  const bool quarter = GetParam() != 180;
  const int width = quarter ? 360 : 640, height = quarter ? 640 : 360;

  test::TTestHost host(width, height);
  test::TRecorder recorder;
  TFFPlayer player;
  recorder.Attach(player);
  ASSERT_TRUE(player.Open(file, &host, true));
  ASSERT_TRUE(test::WaitUntil([&] { return player.Stats().PicturesQueued > 0; }, 60000));
  EXPECT_EQ(recorder.FrameWidth, width);
  EXPECT_EQ(recorder.FrameHeight, height);

  std::int64_t pts = -2;
  const TBitmap& frame = player.CurrentFrameWithPTS(pts);
  ASSERT_EQ(frame.Width(), width);
  ASSERT_EQ(frame.Height(), height);
  EXPECT_GE(BitmapPsnr(frame, upright), 30.0);
  // On screen, in a window of the upright size, the white block is in the corner the ffmpeg
  // program puts it: "rotate" 90 turns the picture a quarter counter-clockwise.
  const int x = GetParam() == 90 ? 20 : width - 20;
  const int y = GetParam() == 270 ? 20 : height - 20;
  const auto white = [&](int AX, int AY) {
    const auto p = host.PixelAt(AX, AY);
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
  };
  EXPECT_TRUE(test::WaitUntil([&] { return white(x, y); }, 60000));
  EXPECT_FALSE(white(width - 1 - x, y));
  EXPECT_FALSE(white(x, height - 1 - y));
  player.Stop(true);
}

INSTANTIATE_TEST_SUITE_P(Turns, PlayerRotationTest, ::testing::Values(90, 180, 270));

// A mirrored clip (front camera) shows mirrored left-right, as the ffmpeg program's hflip of
// the stored pictures, not turned half way round.
TEST(PlayerMirrorTest, MirroredClipsShowMirrored) {
  test::LoadPlayerLibraries();
  test::TTempDir dir;
  const std::string file = test::MakeMatrixClip(dir, {-65536, 0, 0, 65536});
  ASSERT_FALSE(file.empty());
  const std::string plain = test::MakeRotatedClip(dir, 0);
  const std::string mirrored = test::RunCommand("ffmpeg -v error -i " + ShellQuote(plain) +
                                                " -vf hflip -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
  test::TTestHost host(640, 360);
  test::TRecorder recorder;
  TFFPlayer player;
  recorder.Attach(player);
  ASSERT_TRUE(player.Open(file, &host, true));
  ASSERT_TRUE(test::WaitUntil([&] { return player.Stats().PicturesQueued > 0; }, 60000));
  std::int64_t pts = -2;
  const TBitmap& frame = player.CurrentFrameWithPTS(pts);
  ASSERT_EQ(frame.Width(), 640);
  ASSERT_EQ(frame.Height(), 360);
  EXPECT_GE(BitmapPsnr(frame, mirrored), 30.0);
  // The white block of the stored top-left corner is in the top-right one on screen.
  const auto white = [&](int AX, int AY) {
    const auto p = host.PixelAt(AX, AY);
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
  };
  EXPECT_TRUE(test::WaitUntil([&] { return white(620, 20); }, 60000));
  EXPECT_FALSE(white(20, 20));
  EXPECT_FALSE(white(620, 340));
  player.Stop(true);
}

}  // namespace
}  // namespace tovi
