// The picture routines against values worked out by hand.
#include "editing/rendering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace tovi {
namespace {

using TRGB = std::tuple<int, int, int>;  // bytes in memory order

// TBitmap cannot be moved: the helpers hand out owned ones.
using PBitmap = std::unique_ptr<TBitmap>;

PBitmap OnePixel(TRGB APixel) {
  auto b = std::make_unique<TBitmap>(1, 1);
  b->Pixel(0, 0)[0] = std::uint8_t(std::get<0>(APixel));
  b->Pixel(0, 0)[1] = std::uint8_t(std::get<1>(APixel));
  b->Pixel(0, 0)[2] = std::uint8_t(std::get<2>(APixel));
  return b;
}

TRGB PixelOf(const TBitmap& AB, int AX = 0, int AY = 0) {
  const std::uint8_t* p = AB.Pixel(AX, AY);
  return {p[0], p[1], p[2]};
}

TRGB Colors(TRGB APixel, int AB, int AC, int AS) {
  PBitmap bOwned = OnePixel(APixel);
  TBitmap& b = *bOwned;
  AdjustColors(b, AB, AC, AS);
  return PixelOf(b);
}

int Exposed(int AValue, float AExposure) {
  PBitmap bOwned = OnePixel({AValue, AValue, AValue});
  TBitmap& b = *bOwned;
  AdjustExposure(b, AExposure);
  return std::get<0>(PixelOf(b));
}

// A grey pixel with brightness 256 and saturation 256 comes out as K[level]; with contrast 0 it
// comes out as T[level].
TEST(AdjustColorsTest, ContrastCurveAroundPivot170) {
  // Contrast only bends levels around 170. A positive value multiplies the distance from 170 by
  // the inverse of a cosine, and a negative one by a cosine. Level 170 therefore stays 170 for
  // every contrast.
  struct Case {
    int Contrast, Level, Expected;
  };
  // Example: contrast 50 scales by about 1.414, so 128 becomes 170 - 42 × 1.414 ≈ 110.6, which
  // rounds to 111. Contrast -100 squeezes every level onto 170. Contrast 100 is worked as 99,
  // where the factor is about 63.7, so 171 becomes 170 + 63.7 ≈ 234.
  const Case cases[] = {
      {50, 0, 0},      {50, 128, 111},  {50, 170, 170},   {50, 255, 255}, {-50, 0, 50},
      {-50, 128, 140}, {-50, 255, 230}, {100, 128, 0},    {99, 128, 0},   {100, 171, 234},
      {99, 171, 234},  {-100, 0, 170},  {-100, 255, 170}, {0, 77, 77},
  };
  for (const Case& c : cases) {
    // With saturation 256 each channel keeps its grey level, so the same value is expected in all
    // three bytes.
    const TRGB out = Colors({c.Level, c.Level, c.Level}, 256, c.Contrast, 256);
    EXPECT_EQ(out, TRGB(c.Expected, c.Expected, c.Expected))
        << "contrast " << c.Contrast << " level " << c.Level;
  }
}

// Brightness maps a level n to (B × n + 255 − B) div 255. For example, 512 and 64 give (32768 −
// 257) div 255 = 127. Brightness 0 gives 1 rather than 0 for every level.
TEST(AdjustColorsTest, BrightnessTable) {
  struct Case {
    int Brightness, Level, Expected;
  };
  // The neutral 255 keeps every level: a scale of 255/256 would make white 254.
  const Case cases[] = {{512, 64, 127},  {512, 128, 255}, {512, 0, 0}, {256, 200, 200},
                        {255, 255, 255}, {255, 128, 128}, {255, 1, 1}, {128, 255, 128},
                        {0, 200, 1},     {0, 0, 1}};
  // Contrast 0 gives a factor of 1, so only the brightness formula shapes the result.
  for (const Case& c : cases)
    EXPECT_EQ(Colors({c.Level, c.Level, c.Level}, c.Brightness, 0, 256),
              TRGB(c.Expected, c.Expected, c.Expected))
        << "brightness " << c.Brightness << " level " << c.Level;
}

// Saturation moves each channel away from the pixel's average. With 0 every byte becomes the
// average 60. With 512 the distance from the average doubles: 30 becomes 0 and 90 becomes 120.
TEST(AdjustColorsTest, SaturationBrightnessContrastOnOnePixel) {
  struct Case {
    int B, C, S;
    TRGB In, Expected;
  };
  // Saturation 255 also returns the input unchanged, because ((k + 1) × 255) >> 8 is 60 for the
  // grey 60 and 30 for the byte 30.
  const Case cases[] = {
      {256, 0, 0, {30, 60, 90}, {60, 60, 60}},
      {256, 0, 512, {30, 60, 90}, {0, 60, 120}},
      {256, 0, 255, {30, 60, 90}, {30, 60, 90}},
      {256, 0, 256, {30, 60, 90}, {30, 60, 90}},
      {255, 0, 255, {30, 60, 90}, {30, 60, 90}},
      {255, 0, 255, {255, 255, 255}, {255, 255, 255}},
      // grey 60, Q[60] = 71, G = -11, T[25] = K[29] = 22
      {300, 20, 300, {30, 60, 90}, {22, 65, 108}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Colors(c.In, c.B, c.C, c.S), c.Expected) << c.B << "/" << c.C << "/" << c.S;
}

TEST(AdjustColorsTest, OutOfRangeValuesStayInsideTheTables) {
  // Would index past the tables if taken as they are; limited to 512 and 100.
  EXPECT_EQ(Colors({30, 60, 90}, 256, 0, 100000), Colors({30, 60, 90}, 256, 0, 512));
  // Contrast is limited to 100, and 100 is worked as 99, so 5000 must match the 99 result.
  EXPECT_EQ(Colors({30, 60, 90}, 256, 5000, 256), Colors({30, 60, 90}, 256, 99, 256));
  // A negative saturation acts as 0: every byte becomes the channel average (30 + 60 + 90) div 3 =
  // 60.
  EXPECT_EQ(Colors({30, 60, 90}, 256, 0, -7), TRGB(60, 60, 60));
}

// Levels 0 and 255 never move, whatever the exposure. At 0 the exponent is 0, and at 255 the room
// left, 255 − level, is 0.
TEST(AdjustExposureTest, Table) {
  struct Case {
    float E;
    int Level, Expected;
  };
  // Traced through the reference below with exposure 100 and level 128: the exponent is −1 ×
  // 0.78125. That gives 1 − e^t ≈ 0.542, so r = 139, and 128 + (139 × 127) >> 8 = 196. With −100
  // the step is −150, which is clamped to 0.
  const Case cases[] = {{100, 1, 2},     {100, 64, 125},  {100, 128, 196},  {100, 200, 238},
                        {-100, 128, 0},  {-100, 200, 69}, {0, 77, 77},      {100, 0, 0},
                        {100, 255, 255}, {-100, 0, 0},    {-100, 255, 255}, {-1e9f, 254, 0},
                        {1e9f, 1, 255}};
  for (const Case& c : cases)
    EXPECT_EQ(Exposed(c.Level, c.E), c.Expected) << "exposure " << c.E << " level " << c.Level;
}

// Applying the colour and exposure adjustments one after the other must give the same bytes as a
// single pass over tables built with the exposure composed in.
TEST(AdjustExposureTest, AfterColorsAndComposedGiveTheSame) {
  PBitmap bOwned = OnePixel({30, 60, 90});
  TBitmap& b = *bOwned;
  AdjustColors(b, 300, 20, 300);
  AdjustExposure(b, 100);
  EXPECT_EQ(PixelOf(b), TRGB(51, 127, 179));
  PBitmap cOwned = OnePixel({30, 60, 90});
  TBitmap& c = *cOwned;
  TColorTables t = MakeColorTables(300, 20, 300);
  ComposeExposure(t, MakeExposureTable(100));
  ApplyColorTables(c, t);
  EXPECT_EQ(PixelOf(c), TRGB(51, 127, 179));
}

// The routines over whole rows, which take the wide path where the processor has one, against
// the algorithm written out plainly here, pixel by pixel.
int ReferenceChannel(const int APixel[3], int AChannel, int AB, int AC, int AS) {
  // Every intermediate is clamped to 0..255 before it is used further, as the routines under test
  // must do.
  const auto clamp = [](long long v) { return int(std::clamp(v, 0LL, 255LL)); };
  // At 100 the angle reaches the point where the cosine is zero, so the reference works 100 as 99,
  // as the table tests require.
  const int c = AC == 100 ? 99 : AC;
  // Above zero the factor is the inverse cosine and grows past 1, steepening the curve. At or
  // below zero it is the cosine and shrinks toward 0, flattening levels onto 170.
  const double f = c > 0 ? 1.0 / std::cos(c * 0.015707963267948967) : std::cos(c * 0.015708);
  // Saturation scale: the value plus one, times AS, divided by 256 by shifting.
  const auto q = [&](int k) { return ((k + 1) * AS) >> 8; };
  const int s = APixel[0] + APixel[1] + APixel[2];
  // Keeps the grey average s/3 but swaps its scaled value for the channel's scaled value. With AS
  // 256 this returns the channel unchanged; with AS 0 it returns the average.
  const int n = clamp(s / 3 - q(s / 3) + q(APixel[AChannel]));
  const int x = clamp((AB * n + 255 - AB) / 255);
  // Rounding uses nearbyint in the default mode, that is ties to even, around the pivot 170.
  return clamp((long long)std::nearbyint((x - 170) * f + 170));
}

int ReferenceExposure(int AValue, float AE) {
  // A negative exposure flips the sign of t, so 1 − e^t turns negative and r pulls the level down
  // instead of up.
  const long double t = (AValue / -128.0L) * (AE / 128.0L);
  const auto r = (long long)std::nearbyintl((1.0L - std::exp(t)) * 256.0L);
  // Both branches scale r by the room above the level, 255 − AValue, so 255 stays put. The
  // negative branch shifts the magnitude, −r, so it is rounded down before being subtracted.
  const long long v =
      AE >= 0 ? AValue + ((r * (255 - AValue)) >> 8) : AValue - ((-r * (255 - AValue)) >> 8);
  return int(std::clamp(v, 0LL, 255LL));
}

TEST(AdjustColorsTest, WholeRowsMatchTheAlgorithm) {
  std::mt19937 random(18);
  const int w = 203, h = 3;  // three blocks of 64 pixels and a rest
  TBitmap source(w, h);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w * 3; ++i) source.Row(y)[i] = std::uint8_t(random());
  // Forces one pure white and one pure black pixel, so the extremes are covered whatever the
  // random bytes are.
  source.Pixel(0, 0)[0] = source.Pixel(0, 0)[1] = source.Pixel(0, 0)[2] = 255;
  source.Pixel(70, 1)[0] = source.Pixel(70, 1)[1] = source.Pixel(70, 1)[2] = 0;
  struct Case {
    int B, C, S;
  };
  // The cases run from neutral (255, 0, 255) through all-zero to the limits 512 and ±100, plus odd
  // values that fall between table steps.
  for (const Case k : {Case{255, 0, 255},
                       {300, 20, 300},
                       {0, 0, 0},
                       {512, 100, 512},
                       {17, -100, 511},
                       {256, -37, 1},
                       {400, 63, 129}}) {
    TBitmap b(w, h);
    // Copies row by row through Row, with w × 3 bytes per row, so only pixel bytes are taken from
    // the source.
    for (int y = 0; y < h; ++y) std::copy(source.Row(y), source.Row(y) + w * 3, b.Row(y));
    AdjustColors(b, k.B, k.C, k.S);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* in = source.Pixel(x, y);
        const int pixel[3] = {in[0], in[1], in[2]};
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(b.Pixel(x, y)[ch], ReferenceChannel(pixel, ch, k.B, k.C, k.S))
              << k.B << "/" << k.C << "/" << k.S << " at " << x << "," << y << " channel " << ch;
      }
  }
}

TEST(AdjustExposureTest, WholeRowsMatchTheAlgorithm) {
  const int w = 150;
  // Exposure −250 lies beyond the −100 used elsewhere and checks the routine against the formula
  // outside the usual range.
  for (float e : {100.0f, -100.0f, 37.0f, -250.0f}) {
    TBitmap b(w, 2);
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < w * 3; ++i) b.Row(y)[i] = std::uint8_t(i + 101 * y);
    AdjustExposure(b, e);
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < w * 3; ++i)
        ASSERT_EQ(b.Row(y)[i], ReferenceExposure(std::uint8_t(i + 101 * y), e)) << e << " " << i;
  }
}

// Sets all three channels of every pixel to AValue.
PBitmap Filled(int AW, int AH, std::uint8_t AValue) {
  auto b = std::make_unique<TBitmap>(AW, AH);
  b->Fill(AValue, AValue, AValue);
  return b;
}

// Every byte value in every channel, in rows long enough for the wide path and its rest.
PBitmap EveryValue() {
  // Fixed seeds keep the random rows, and so any failure, the same on every run.
  std::mt19937 random(7);
  auto b = std::make_unique<TBitmap>(203, 4);
  for (int y = 0; y < b->Height(); ++y)
    for (int i = 0; i < b->Width() * 3; ++i) b->Row(y)[i] = std::uint8_t(y == 0 ? i : random());
  return b;
}

// Compares only the Width × 3 pixel bytes of each row, and relies on B being at least as large as
// A.
bool SameBytes(const TBitmap& A, const TBitmap& B) {
  for (int y = 0; y < A.Height(); ++y)
    if (!std::equal(A.Row(y), A.Row(y) + A.Width() * 3, B.Row(y))) return false;
  return true;
}

// The neutral settings are brightness 255, contrast 0, saturation 255 and exposure 0, applied both
// separately and as composed tables.
TEST(NeutralAdjustmentsTest, LeaveEveryByteAsItWas) {
  const PBitmap source = EveryValue();
  PBitmap b = EveryValue();
  AdjustColors(*b, 255, 0, 255);
  EXPECT_TRUE(SameBytes(*b, *source));
  AdjustExposure(*b, 0);
  EXPECT_TRUE(SameBytes(*b, *source));
  TColorTables t = MakeColorTables(255, 0, 255);
  ComposeExposure(t, MakeExposureTable(0));
  ApplyColorTables(*b, t);
  EXPECT_TRUE(SameBytes(*b, *source));
}

TEST(BlendOverlayTest, FullOpacityDrawsTheOverlayExactly) {
  const PBitmap overlay = EveryValue();
  PBitmap d = Filled(203, 4, 77);
  BlendOverlay(*d, *overlay, 0, 0, 255);
  EXPECT_TRUE(SameBytes(*d, *overlay));
  d = Filled(203, 4, 77);
  // One alpha byte per overlay pixel, all opaque, so the alpha path must match the plain one byte
  // for byte.
  const std::vector<std::uint8_t> opaque(203 * 4, 255);
  BlendOverlayAlpha(*d, *overlay, opaque.data(), 0, 0, 255);
  EXPECT_TRUE(SameBytes(*d, *overlay));
}

// Halfway values go to the even neighbour, both above and below zero.
TEST(RoundHalfEvenTest, Ties) {
  EXPECT_EQ(RoundHalfEven(2.5), 2.0);
  EXPECT_EQ(RoundHalfEven(3.5), 4.0);
  EXPECT_EQ(RoundHalfEven(-2.5), -2.0);
  EXPECT_EQ(RoundHalfEven(-3.5), -4.0);
  EXPECT_EQ(RoundHalfEven(2.4999), 2.0);
}

// Opacity 128 puts 200 over 100 at the midpoint 150. Opacity is limited to 0..255, so 300 draws
// the overlay itself and −5 leaves the destination unchanged.
TEST(BlendOverlayTest, Opacity) {
  for (auto [opacity, expected] :
       std::vector<std::pair<int, int>>{{128, 150}, {255, 200}, {0, 100}, {300, 200}, {-5, 100}}) {
    PBitmap dOwned = Filled(2, 2, 100);
    TBitmap& d = *dOwned;
    BlendOverlay(d, *Filled(2, 2, 200), 0, 0, opacity);
    EXPECT_EQ(PixelOf(d, 1, 1), TRGB(expected, expected, expected)) << opacity;
  }
}

// A 4x3 destination of value 0 and an overlay whose pixel (c, r) holds 10 * c + r + 1 in every
// channel, blended at opacity 255 so a covered pixel becomes o.
TEST(BlendOverlayTest, Clipping) {
  struct Case {
    int X, Y;
    // overlay pixel drawn at each destination pixel, or -1 for none
    std::vector<std::vector<int>> Map;
  };
  // Offsets to the left or above skip the overlay's first columns or rows. Offsets that put the
  // overlay fully outside, including those near the int limits, must draw nothing.
  const Case cases[] = {
      {0, 0, {{0, 10, 20, -1}, {1, 11, 21, -1}, {-1, -1, -1, -1}}},
      {-1, 0, {{10, 20, -1, -1}, {11, 21, -1, -1}, {-1, -1, -1, -1}}},
      {2, 2, {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, 0, 10}}},
      {1, -1, {{-1, 1, 11, 21}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
      {-3, 0, {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
      {4, 0, {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
      {0, -2, {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
      {-2147483647, -2147483647, {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
      {2147483647, 0, {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
  };
  // A 3 × 2 overlay on the 4 × 3 destination, so every placement also leaves uncovered pixels to
  // check.
  TBitmap overlay(3, 2);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      const auto v = std::uint8_t(10 * c + r + 1);
      overlay.Pixel(c, r)[0] = overlay.Pixel(c, r)[1] = overlay.Pixel(c, r)[2] = v;
    }
  for (const Case& k : cases) {
    PBitmap dOwned = Filled(4, 3, 0);
    TBitmap& d = *dOwned;
    BlendOverlay(d, overlay, k.X, k.Y, 255);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        const int src = k.Map[r][c];
        const int expected = src < 0 ? 0 : src + 1;
        // Only channel 1 is checked, since all three channels hold the same value.
        EXPECT_EQ(d.Pixel(c, r)[1], expected)
            << "at " << k.X << "," << k.Y << " pixel " << c << "," << r;
      }
  }
}

// The Part's x = -10 case on a wider picture: overlay column 10 lands on column 0.
TEST(BlendOverlayTest, NegativeOffsetSkipsTheLeftColumns) {
  // Channel 0 of column c holds c × 8, up to 232, so each column is recognisable after blending.
  TBitmap overlay(30, 1);
  for (int c = 0; c < 30; ++c) overlay.Pixel(c, 0)[0] = std::uint8_t(c * 8);
  PBitmap dOwned = Filled(40, 1, 0);
  TBitmap& d = *dOwned;
  // Overlay columns 10 to 29 land on destination columns 0 to 19. Opacity 128 over 0 gives (v ×
  // 128) >> 8, half of v.
  BlendOverlay(d, overlay, -10, 0, 128);
  for (int c = 0; c < 40; ++c)
    EXPECT_EQ(d.Pixel(c, 0)[0], c < 20 ? ((c + 10) * 8 * 128) >> 8 : 0) << c;
}

TEST(BlendOverlayTest, AlphaScalesTheOpacityPerPixel) {
  PBitmap dOwned = Filled(3, 1, 100);
  TBitmap& d = *dOwned;
  // Each alpha byte scales the opacity for its own pixel.
  const std::uint8_t alpha[3] = {255, 0, 128};
  BlendOverlayAlpha(d, *Filled(3, 1, 200), alpha, 0, 0, 255);
  EXPECT_EQ(d.Pixel(0, 0)[0], 200);                           // opaque: the overlay itself
  EXPECT_EQ(d.Pixel(1, 0)[0], 100);                           // transparent: untouched
  EXPECT_EQ(d.Pixel(2, 0)[0], (100 * 127 + 200 * 129) >> 8);  // weight 255*128*256/65025 = 129
}

}  // namespace
}  // namespace tovi
