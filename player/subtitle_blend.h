// Bitmap subtitles: palette conversion to YUVA and blending into a YUV 4:2:0 picture.
#pragma once

#include <cstdint>

#include "media/ff_headers.h"
#include "player/overlay.h"

namespace tovi {

struct TYUVA {
  int Y, U, V, A;
};

// The studio-range conversion used for subtitle palettes.
TYUVA RGBToYUVA(int AR, int AG, int AB, int AA);

// A converted palette entry is stored in place as A << 24 | Y << 16 | U << 8 | V.
std::uint32_t PackYUVA(const TYUVA& AColour);
TYUVA UnpackYUVA(std::uint32_t AValue);

// Converts every palette colour of a bitmap rectangle (stored as 0xAARRGGBB) to packed YUVA.
void ConvertSubtitlePalette(AVSubtitleRect& ARect);

// blend(a, old, new, s) = ((255 - a) * (old << s) + a * new) / (255 << s)
int BlendValue(int AAlpha, int AOld, int ANew, int AShift);

// Blends one bitmap rectangle whose palette has been converted into the picture; the
// rectangle is clipped to the picture. Caller holds the overlay's lock.
void BlendSubtitleRect(TOverlay& APicture, const AVSubtitleRect& ARect);

}  // namespace tovi
