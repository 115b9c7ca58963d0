#include "editing/crop_preview.h"

#include <gtest/gtest.h>

#include "editing/conversion_hook.h"
#include "editing/rendering.h"

namespace {

// A 6 x 4 picture: pixel (x, y) holds (B, G, R) = (30, 60, 90), except a marker pixel.
void Fill(tovi::TBitmap& ABitmap) {
  ABitmap.SetSize(6, 4);
  ABitmap.Fill(30, 60, 90);
  std::uint8_t* p = ABitmap.Pixel(2, 1);
  p[0] = 200, p[1] = 100, p[2] = 50;
}

std::array<int, 3> At(const tovi::TBitmap& ABitmap, int AX, int AY) {
  const std::uint8_t* p = ABitmap.Pixel(AX, AY);
  return {p[0], p[1], p[2]};
}

// The preview shows the output's pixels: exposure alone runs only the exposure routine, as the
// conversion does, and the neutral colour values would not change a byte anyway.
TEST(CropPreview, ShowsExactlyWhatTheConversionMakes) {
  tovi::TBitmap frame, out;
  Fill(frame);
  // Worked out by hand: exposure 10 alone maps (30, 60, 90) to (34, 66, 99) (L[30] = 30 +
  // (r(30) * 225 >> 8) with r = Round((1 - exp(-30/128 * 10/128)) * 256) = 5, and so on).
  tovi::RenderCropPreview(frame, {255, 0, 255, 10}, {}, out);
  ASSERT_EQ(out.Width(), 6);
  ASSERT_EQ(out.Height(), 4);
  EXPECT_EQ(At(out, 0, 0), (std::array<int, 3>{34, 66, 99}));
  // Byte for byte what the conversion hook makes of the same frame, for several settings.
  for (const tovi::TPictureAdjustments a : {tovi::TPictureAdjustments{255, 0, 255, 10},
                                            {255, 0, 255, -40},
                                            {300, 20, 255, 0},
                                            {255, 0, 255, 0}}) {
    tovi::TBitmap converted;
    Fill(converted);
    tovi::TConversionHook(a, {}).Process(converted, 0);
    tovi::RenderCropPreview(frame, a, {}, out);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(At(out, x, y), At(converted, x, y)) << a.Brightness << "/" << a.Exposure;
  }
  // The frame itself is left alone.
  EXPECT_EQ(At(frame, 0, 0), (std::array<int, 3>{30, 60, 90}));
}

TEST(CropPreview, CutsTheSourceCrop) {
  tovi::TBitmap frame, out;
  Fill(frame);
  tovi::RenderCropPreview(frame, {}, {1, 2, 2, 0}, out);  // top 1, left 2, right 2
  ASSERT_EQ(out.Width(), 2);
  ASSERT_EQ(out.Height(), 3);
  EXPECT_EQ(At(out, 0, 0), (std::array<int, 3>{200, 100, 50}));  // neutral: unchanged
  EXPECT_EQ(At(out, 1, 2), (std::array<int, 3>{30, 60, 90}));
  // A crop that leaves nothing gives an empty picture, never a read outside the frame.
  tovi::RenderCropPreview(frame, {}, {2, 4, 4, 2}, out);
  EXPECT_EQ(out.Width() * out.Height(), 0);
  tovi::RenderCropPreview(frame, {}, {0, 10, 0, 0}, out);
  EXPECT_EQ(out.Width() * out.Height(), 0);
}

}  // namespace
