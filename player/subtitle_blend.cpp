/*
 * Turns the palettes of bitmap subtitles from packed ARGB into packed YUVA in place, then blends
 * such rectangles into a three-plane picture with half-size chroma planes. ConvertSubtitlePalette
 * must run on a rectangle before BlendSubtitleRect, which reads each palette entry as A, Y, U, V
 * bytes through UnpackYUVA. BlendValue does the per-sample alpha mix for both the luma pass and
 * the 2 x 2 chroma pass.
 */
#include "player/subtitle_blend.h"

#include <algorithm>

namespace tovi {

TYUVA RGBToYUVA(int AR, int AG, int AB, int AA) {
  constexpr int s = 0;
  TYUVA c;
  // Fixed-point with a 10-bit shift; black (0, 0, 0) gives Y = 16896 >> 10 = 16 and U = V = (511
  // >> 10) + 128 = 128.
  c.Y = (263 * AR + 517 * AG + 101 * AB + 16896) >> 10;
  c.U = ((-152 * AR - 298 * AG + 450 * AB + (512 << s) - 1) >> (10 + s)) + 128;
  c.V = ((450 * AR - 377 * AG - 74 * AB + (512 << s) - 1) >> (10 + s)) + 128;
  c.A = AA;
  return c;
}

std::uint32_t PackYUVA(const TYUVA& AColour) {
  return std::uint32_t(AColour.A & 0xFF) << 24 | std::uint32_t(AColour.Y & 0xFF) << 16 |
         std::uint32_t(AColour.U & 0xFF) << 8 | std::uint32_t(AColour.V & 0xFF);
}

TYUVA UnpackYUVA(std::uint32_t AValue) {
  return {int(AValue >> 16 & 0xFF), int(AValue >> 8 & 0xFF), int(AValue & 0xFF), int(AValue >> 24)};
}

void ConvertSubtitlePalette(AVSubtitleRect& ARect) {
  if (ARect.type != SUBTITLE_BITMAP || !ARect.data[1]) return;
  auto* palette = reinterpret_cast<std::uint32_t*>(ARect.data[1]);
  for (int i = 0; i < ARect.nb_colors; ++i) {
    const std::uint32_t c = palette[i];
    // The source entry is 0xAARRGGBB, so alpha comes from the top byte and red from bits 16 to 23.
    palette[i] =
        PackYUVA(RGBToYUVA(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF), int(c >> 24)));
  }
}

int BlendValue(int AAlpha, int AOld, int ANew, int AShift) {
  // With AShift 0, alpha 255 gives the new value and alpha 0 the old one. With AShift s, ANew is a
  // sum of 2^s samples and the old value is scaled to match: alpha 255 and samples 100, 102, 98,
  // 100 give 255 * 400 / 1020 = 100.
  return ((255 - AAlpha) * (AOld << AShift) + AAlpha * ANew) / (255 << AShift);
}

void BlendSubtitleRect(TOverlay& APicture, const AVSubtitleRect& ARect) {
  if (ARect.type != SUBTITLE_BITMAP || !ARect.data[0] || !ARect.data[1]) return;
  const int pw = APicture.Width(), ph = APicture.Height();
  const int w = std::clamp(ARect.w, 0, pw);
  const int h = std::clamp(ARect.h, 0, ph);
  // The size is clamped first, so an overhanging rectangle is moved inside: a rectangle 100 wide
  // at x 700 in a picture 720 wide starts at 620.
  const int x0 = std::clamp(ARect.x, 0, pw - w);
  const int y0 = std::clamp(ARect.y, 0, ph - h);
  if (w == 0 || h == 0) return;
  const auto* palette = reinterpret_cast<const std::uint32_t*>(ARect.data[1]);
  auto colour = [&](int AX, int AY) {  // rectangle coordinates
    const int index = ARect.data[0][std::ptrdiff_t(AY) * ARect.linesize[0] + AX];
    // An index at or past nb_colors reads as 0, which unpacks to alpha 0 and leaves the picture
    // unchanged.
    return UnpackYUVA(index < ARect.nb_colors ? palette[index] : 0);
  };

  std::uint8_t* luma = APicture.Plane(0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TYUVA c = colour(x, y);
      std::uint8_t& p = luma[std::size_t(y0 + y) * APicture.Pitch(0) + std::size_t(x0 + x)];
      p = std::uint8_t(BlendValue(c.A, p, c.Y, 0));
    }

  // Chroma once per 2 x 2 block of the picture, from the rectangle pixels the block covers.
  std::uint8_t* cb = APicture.Plane(1);
  std::uint8_t* cr = APicture.Plane(2);
  const int cpitch = APicture.Pitch(1);
  // Block rows and columns run from the block holding the first covered pixel to the block holding
  // the last, so an odd x0 or width still reaches its partial edge blocks.
  for (int by = y0 >> 1; by <= (y0 + h - 1) >> 1; ++by)
    for (int bx = x0 >> 1; bx <= (x0 + w - 1) >> 1; ++bx) {
      int n = 0, sumA = 0, sumU = 0, sumV = 0;
      for (int py = by * 2; py < by * 2 + 2; ++py)
        for (int px = bx * 2; px < bx * 2 + 2; ++px) {
          // Block pixels outside the rectangle stay out of the sums, so n is 1, 2 or 4.
          if (px < x0 || px >= x0 + w || py < y0 || py >= y0 + h) continue;
          const TYUVA c = colour(px - x0, py - y0);
          ++n;
          sumA += c.A;
          sumU += c.U;
          sumV += c.V;
        }
      // The shift matches the sample count, so BlendValue averages sumU and sumV; the alpha is the
      // sum divided by four whatever n is.
      const int s = n == 4 ? 2 : n == 2 ? 1 : 0;
      const int a = sumA >> 2;
      std::uint8_t& u = cb[std::size_t(by) * cpitch + bx];
      std::uint8_t& v = cr[std::size_t(by) * cpitch + bx];
      u = std::uint8_t(BlendValue(a, u, sumU, s));
      v = std::uint8_t(BlendValue(a, v, sumV, s));
    }
}

}  // namespace tovi
