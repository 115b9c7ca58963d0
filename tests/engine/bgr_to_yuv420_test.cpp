// The hook's fast conversion back to 4:2:0 against the library's converter, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/bgr_to_yuv420.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

struct TPlanes {
  std::vector<std::uint8_t> Y, U, V;
  TPlanes(int AWidth, int AHeight)
      : Y(std::size_t(AWidth) * AHeight, 7), U(Y.size() / 4, 7), V(Y.size() / 4, 7) {}
  TPicturePlanes Planes(int AWidth) {
    TPicturePlanes p;
    p.Data[0] = Y.data();
    p.Data[1] = U.data();
    p.Data[2] = V.data();
    p.Linesize[0] = AWidth;
    p.Linesize[1] = p.Linesize[2] = AWidth / 2;
    return p;
  }
};

// Rows exactly 3 x width bytes long, so that a read past a row's end reads the next row and one
// past the picture's end is caught by the address sanitizer.
TPicturePlanes Bitmap(std::vector<std::uint8_t>& ABytes, int AWidth) {
  TPicturePlanes p;
  p.Data[0] = ABytes.data();
  p.Linesize[0] = 3 * AWidth;
  return p;
}

bool HasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

TEST(FastBgrToYuv420, GivesTheLibrarysBytes) {
  test::LoadEngineLibraries();
  if (!HasAvx2()) GTEST_SKIP() << "the fast conversion needs AVX2";
  std::mt19937 random(42);
  // Tiny pictures (outer row pairs only), widths with and without a scalar tail, the usual sizes.
  const std::pair<int, int> sizes[] = {{2, 2},   {4, 4},     {16, 6},     {18, 4},     {34, 6},
                                       {50, 8},  {100, 10},  {130, 12},   {1282, 722}, {1920, 1080}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::vector<std::uint8_t> bgr(std::size_t(3) * w * h);
    for (std::uint8_t& b : bgr) b = std::uint8_t(random());
    // Some rows at the ends of the range, where a rounding or a saturation would show.
    for (int x = 0; x < 3 * w; ++x) {
      bgr[x] = 255;
      if (h > 4) bgr[std::size_t(3) * w * 3 + x] = 0;
    }
    TPlanes mine(w, h), library(w, h);
    ASSERT_TRUE(FastBgrToYuv420(Bitmap(bgr, w), mine.Planes(w), w, h));

    SwsContext* sws = ff.sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_YUV420P,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const TPicturePlanes source = Bitmap(bgr, w), target = library.Planes(w);
    ff.sws_scale(sws, source.Data, source.Linesize, 0, h, target.Data, target.Linesize);
    ff.sws_freeContext(sws);
    EXPECT_EQ(mine.Y, library.Y);
    EXPECT_EQ(mine.U, library.U);
    EXPECT_EQ(mine.V, library.V);
  }
}

// Odd sizes are left to the library: nothing is written.
TEST(FastBgrToYuv420, RefusesOddSizes) {
  test::LoadEngineLibraries();
  for (const auto& [w, h] : {std::pair{3, 2}, {2, 3}, {0, 0}, {1, 1}, {33, 17}}) {
    std::vector<std::uint8_t> bgr(std::size_t(3) * (w + 1) * (h + 1), 100);
    TPlanes out(w + 1, h + 1);
    const std::vector<std::uint8_t> before = out.Y;
    EXPECT_FALSE(FastBgrToYuv420(Bitmap(bgr, w), out.Planes(w + 1), w, h)) << w << "x" << h;
    EXPECT_EQ(out.Y, before);
  }
}

}  // namespace
}  // namespace tovi
