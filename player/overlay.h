// A planar YUV 4:2:0 picture store that can be locked, written and shown.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "media/ff_headers.h"

namespace tovi {

class TOverlay {
 public:
  // Sizes are made even (rounded down) and at least 2.
  TOverlay(int AWidth, int AHeight);
  TOverlay(const TOverlay&) = delete;
  TOverlay& operator=(const TOverlay&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Plane 0 is Y, 1 is U, 2 is V.
  std::uint8_t* Plane(int AIndex) { return FPlanes[AIndex].data(); }
  const std::uint8_t* Plane(int AIndex) const { return FPlanes[AIndex].data(); }
  int Pitch(int AIndex) const { return AIndex == 0 ? FWidth : FWidth / 2; }
  // The plane pointers and pitches in the form the scaler takes.
  void Planes(std::uint8_t* AData[4], int ALines[4]);

  // Held while the pixels are written or read.
  std::mutex& Lock() const { return FLock; }

  // Copies a YUV 4:2:0 frame (its top-left part when it is larger). Caller holds Lock().
  void CopyFrom(const AVFrame& AFrame);
  void Clear();

  // About the picture held (guarded by Lock()): its time in seconds, its sample aspect ratio,
  // and the serial of the subtitle blended into it (0: none).
  double Pts = 0;
  AVRational SampleAspect{0, 1};
  std::uint64_t BlendedSubtitle = 0;

 private:
  int FWidth;
  int FHeight;
  std::vector<std::uint8_t> FPlanes[3];
  mutable std::mutex FLock;
};

}  // namespace tovi
