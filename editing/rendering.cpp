#include "editing/rendering.h"

#include <algorithm>
#include <cmath>

#include "editing/rendering_wide.h"

namespace tovi {
namespace {

int Clamp255(std::int64_t AValue) {
  return int(std::clamp<std::int64_t>(AValue, 0, 255));
}

// The clipped part of an overlay placed at (AX, AY): the first overlay column and row and the
// first destination column and row, with the number of columns and rows both have.
struct TOverlap {
  int SrcX = 0, SrcY = 0, DstX = 0, DstY = 0, Columns = 0, Rows = 0;
};

int OverlapLength(int AOffset, int AOverlaySize, int ADestSize) {
  // 64-bit: offsets far outside must not wrap around.
  const std::int64_t offset = AOffset, overlay = AOverlaySize, dest = ADestSize;
  if (offset >= 0)
    return int(std::max<std::int64_t>(offset + overlay < dest ? overlay : dest - offset, 0));
  return int(std::max<std::int64_t>(std::min(overlay + offset, dest), 0));
}

TOverlap Overlap(const TBitmap& ADest, const TBitmap& AOverlay, int AX, int AY) {
  TOverlap o;
  o.Columns = OverlapLength(AX, AOverlay.Width(), ADest.Width());
  o.Rows = OverlapLength(AY, AOverlay.Height(), ADest.Height());
  o.SrcX = AX < 0 ? -AX : 0;
  o.SrcY = AY < 0 ? -AY : 0;
  o.DstX = std::max(AX, 0);
  o.DstY = std::max(AY, 0);
  return o;
}

}  // namespace

double RoundHalfEven(double AValue) {
  const double low = std::floor(AValue);
  const double diff = AValue - low;
  if (diff > 0.5) return low + 1.0;
  if (diff < 0.5) return low;
  return std::fmod(low, 2.0) == 0.0 ? low : low + 1.0;
}

TColorTables MakeColorTables(int ABrightness, int AContrast, int ASaturation) {
  TColorTables t;
  // Out-of-range values are limited so that no table index can leave its table.
  const int c = std::clamp(AContrast, -100, 99);
  // The two constants differ on purpose: stored pictures were made with exactly these curves.
  const double f = c > 0 ? 1.0 / std::cos(c * 0.015707963267948967) : std::cos(c * 0.015708);
  for (int i = 0; i < 256; ++i)
    t.K[i] = std::uint8_t(Clamp255(std::int64_t(RoundHalfEven((i - 170) * f + 170))));
  // Brightness scales by B / 255 around level 1, so the neutral 255 keeps every level (a scale
  // of B / 256 would darken white to 254 at the value every new job has).
  for (int j = 0; j < 256; ++j) {
    const std::int64_t x = (std::int64_t(ABrightness) * j + 255 - ABrightness) / 255;
    t.Out[j] = t.K[Clamp255(x)];
  }
  const std::int64_t s = std::clamp(ASaturation, 0, 512);
  t.Saturation = int(s);
  for (int k = 0; k < 256; ++k) t.Q[k] = std::int16_t(((k + 1) * s) >> 8);
  for (int i = 0; i < 768; ++i) t.G[i] = std::int16_t(i / 3 - t.Q[i / 3]);
  return t;
}

TByteTable MakeExposureTable(float AExposure) {
  TByteTable l{};
  const long double e = AExposure;
  for (int i = 0; i < 256; ++i) {
    const long double t = (i / -128.0L) * (e / 128.0L);
    // A strong negative exposure overflows exp: any r below -2^40 already maps to 0.
    const double scaled = double(std::clamp((1.0L - std::exp(t)) * 256.0L, -0x1p40L, 256.0L));
    const auto r = std::int64_t(RoundHalfEven(scaled));
    const std::int64_t rest = 255 - i;
    const std::int64_t v = AExposure >= 0 ? i + ((r * rest) >> 8) : i - ((-r * rest) >> 8);
    l[i] = std::uint8_t(Clamp255(v));
  }
  return l;
}

void ComposeExposure(TColorTables& ATables, const TByteTable& AExposure) {
  for (std::uint8_t& v : ATables.Out) v = AExposure[v];
}

void ApplyColorTables(TBitmap& APicture, const TColorTables& ATables) {
  // g + Q[c] lies in -512..1023: one table folds the clamp into the output lookup.
  constexpr int Bias = 512;
  std::array<std::uint8_t, 1536> out;
  for (int i = 0; i < int(out.size()); ++i) out[i] = ATables.Out[std::clamp(i - Bias, 0, 255)];
  std::array<std::int16_t, 768> g;
  for (int i = 0; i < 768; ++i) g[i] = std::int16_t(ATables.G[i] + Bias);
  const std::int16_t* q = ATables.Q.data();
  const std::uint8_t* o = out.data();
  const int width = APicture.Width();
  for (int y = 0; y < APicture.Height(); ++y) {
    const int done =
        wide::ApplyColors(APicture.Row(y), width, ATables.Saturation, ATables.Out.data());
    std::uint8_t* p = APicture.Pixel(done, y);
    for (int x = done; x < width; ++x, p += 3) {
      const int c0 = p[0], c1 = p[1], c2 = p[2];
      const int grey = g[c0 + c1 + c2];
      p[0] = o[grey + q[c0]];
      p[1] = o[grey + q[c1]];
      p[2] = o[grey + q[c2]];
    }
  }
}

void ApplyByteTable(TBitmap& APicture, const TByteTable& ATable) {
  const std::size_t bytes = std::size_t(APicture.Width()) * 3;
  for (int y = 0; y < APicture.Height(); ++y) {
    std::uint8_t* p = APicture.Row(y);
    for (std::size_t i = wide::ApplyTable(p, bytes, ATable.data()); i < bytes; ++i)
      p[i] = ATable[p[i]];
  }
}

void AdjustColors(TBitmap& APicture, int ABrightness, int AContrast, int ASaturation) {
  ApplyColorTables(APicture, MakeColorTables(ABrightness, AContrast, ASaturation));
}

void AdjustExposure(TBitmap& APicture, float AExposure) {
  ApplyByteTable(APicture, MakeExposureTable(AExposure));
}

unsigned OpacityWeight(int AOpacity) {
  // Rounded 256 / 255 scale: the full opacity replaces the picture, 128 still mixes evenly.
  return (unsigned(std::clamp(AOpacity, 0, 255)) * 256 + 127) / 255;
}

void BlendOverlay(TBitmap& ADest, const TBitmap& AOverlay, int AX, int AY, int AOpacity) {
  const TOverlap o = Overlap(ADest, AOverlay, AX, AY);
  if (o.Rows <= 0 || o.Columns <= 0) return;
  const unsigned a = OpacityWeight(AOpacity);
  const unsigned keep = 256 - a;
  const std::size_t bytes = std::size_t(o.Columns) * 3;
  for (int r = 0; r < o.Rows; ++r) {
    std::uint8_t* d = ADest.Pixel(o.DstX, o.DstY + r);
    const std::uint8_t* s = AOverlay.Pixel(o.SrcX, o.SrcY + r);
    // Fits 16 bits: 255 * 256 at most.
    for (std::size_t i = 0; i < bytes; ++i)
      d[i] = std::uint8_t(std::uint16_t(d[i] * keep + s[i] * a) >> 8);
  }
}

void BlendOverlayAlpha(TBitmap& ADest, const TBitmap& AOverlay, const std::uint8_t* AAlpha, int AX,
                       int AY, int AOpacity) {
  const TOverlap o = Overlap(ADest, AOverlay, AX, AY);
  if (o.Rows <= 0 || o.Columns <= 0) return;
  const unsigned opacity = unsigned(std::clamp(AOpacity, 0, 255));
  for (int r = 0; r < o.Rows; ++r) {
    std::uint8_t* d = ADest.Pixel(o.DstX, o.DstY + r);
    const std::uint8_t* s = AOverlay.Pixel(o.SrcX, o.SrcY + r);
    const std::uint8_t* alpha =
        AAlpha + std::size_t(o.SrcY + r) * std::size_t(AOverlay.Width()) + o.SrcX;
    for (int c = 0; c < o.Columns; ++c, d += 3, s += 3) {
      // Weight 0..256: opacity and alpha both full give the overlay pixel itself.
      const unsigned a = (opacity * alpha[c] * 256 + 32512) / 65025;
      if (a == 0) continue;
      const unsigned keep = 256 - a;
      for (int k = 0; k < 3; ++k) d[k] = std::uint8_t((d[k] * keep + s[k] * a) >> 8);
    }
  }
}

}  // namespace tovi
