/*
 * Holds a YUV 4:2:0 picture in three owned planes whose pitch equals their width, so rows are
 * packed with no padding. The constructor and Clear fill it with black (Y 16, U and V 128).
 */
#include "player/overlay.h"

#include <algorithm>
#include <cstring>

namespace tovi {

TOverlay::TOverlay(int AWidth, int AHeight)
    : FWidth(std::max(AWidth & ~1, 2)), FHeight(std::max(AHeight & ~1, 2)) {
  FPlanes[0].assign(std::size_t(FWidth) * FHeight, 16);
  // Chroma planes are half size in each direction: an 8x6 picture gets 4x3 U and V planes.
  FPlanes[1].assign(std::size_t(FWidth / 2) * (FHeight / 2), 128);
  FPlanes[2].assign(std::size_t(FWidth / 2) * (FHeight / 2), 128);
}

void TOverlay::Planes(std::uint8_t* AData[4], int ALines[4]) {
  for (int i = 0; i < 3; ++i) {
    AData[i] = Plane(i);
    ALines[i] = Pitch(i);
  }
  AData[3] = nullptr;
  ALines[3] = 0;
}

void TOverlay::CopyFrom(const AVFrame& AFrame) {
  for (int i = 0; i < 3; ++i) {
    // Odd frame sizes round chroma up, e.g. width 7 gives 4 chroma bytes, then the overlay's pitch
    // caps it. The frame's three planes must be laid out as 4:2:0.
    const int w = std::min(i == 0 ? AFrame.width : (AFrame.width + 1) / 2, Pitch(i));
    const int h =
        std::min(i == 0 ? AFrame.height : (AFrame.height + 1) / 2, i == 0 ? FHeight : FHeight / 2);
    for (int y = 0; y < h; ++y)
      std::memcpy(Plane(i) + std::size_t(y) * Pitch(i),
                  AFrame.data[i] + std::ptrdiff_t(y) * AFrame.linesize[i], std::size_t(w));
  }
}

void TOverlay::Clear() {
  std::fill(FPlanes[0].begin(), FPlanes[0].end(), 16);
  std::fill(FPlanes[1].begin(), FPlanes[1].end(), 128);
  std::fill(FPlanes[2].begin(), FPlanes[2].end(), 128);
}

}  // namespace tovi
