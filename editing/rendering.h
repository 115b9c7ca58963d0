// The picture routines: colour and exposure adjustments through lookup tables, and blending one
// 24-bit picture over another. Results are exact integers, the same on every machine.
#pragma once

#include <array>
#include <cstdint>

#include "jobs/picture_adjustments.h"
#include "media/bitmap.h"

namespace tovi {

using TByteTable = std::array<std::uint8_t, 256>;

// The tables of one AdjustColors call: saturation scale Q, grey part G and the contrast curve K;
// Out maps the saturated level (clamped to 0..255) through brightness and contrast (and, once
// ComposeExposure ran, through the exposure table too).
struct TColorTables {
  TByteTable K{};
  TByteTable Out{};
  std::array<std::int16_t, 256> Q{};
  std::array<std::int16_t, 768> G{};
  int Saturation = 256;  // the S that made Q, limited to 0..512
};

TColorTables MakeColorTables(int ABrightness, int AContrast, int ASaturation);
TByteTable MakeExposureTable(float AExposure);
// Makes Out apply AExposure after the colour tables: one pass over the picture instead of two.
void ComposeExposure(TColorTables& ATables, const TByteTable& AExposure);

void ApplyColorTables(TBitmap& APicture, const TColorTables& ATables);
// Replaces every byte of every pixel through the table.
void ApplyByteTable(TBitmap& APicture, const TByteTable& ATable);

void AdjustColors(TBitmap& APicture, int ABrightness, int AContrast, int ASaturation);
void AdjustExposure(TBitmap& APicture, float AExposure);

// The blend weight 0..256 of an opacity 0..255 (limited to that range): 255 is the overlay
// itself, 128 an even mix.
unsigned OpacityWeight(int AOpacity);

// Draws AOverlay over ADest with its top-left corner at (AX, AY), which may lie outside ADest;
// per channel out = (dest * (256 - W) + overlay * W) >> 8 with W = OpacityWeight(AOpacity).
void BlendOverlay(TBitmap& ADest, const TBitmap& AOverlay, int AX, int AY, int AOpacity);
// The same with a per-pixel alpha (AAlpha: AOverlay.Width() bytes per row, 255 = opaque): each
// pixel's weight is AOpacity scaled by its alpha, so opaque pixels blend exactly as above.
void BlendOverlayAlpha(TBitmap& ADest, const TBitmap& AOverlay, const std::uint8_t* AAlpha, int AX,
                       int AY, int AOpacity);

// Nearest integer, ties to even, whatever the floating-point rounding mode.
double RoundHalfEven(double AValue);

}  // namespace tovi
