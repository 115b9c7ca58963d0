// 24-bit BGR to 4:2:0 for the hook's write-back: the same bytes as the library's own converter,
// about three times faster.
#pragma once

#include "engine/picture_scaler.h"

namespace tovi {

// The flags of the library's converter it gives the bytes of.
constexpr int FastBgrToYuv420Flags = SWS_BICUBIC;

// Converts an AWidth x AHeight bitmap (ASource, one plane) into the three planes of ATarget.
// False, with nothing written, when the size is odd or this processor or library is not one
// it matches; the caller then converts with the library.
bool FastBgrToYuv420(const TPicturePlanes& ASource, const TPicturePlanes& ATarget, int AWidth,
                     int AHeight);

}  // namespace tovi
