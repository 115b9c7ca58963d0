// One libswscale conversion between two fixed picture layouts, with the library's slice threads
// where it has them.
#pragma once

#include <cstdint>

#include "engine/generic_options.h"

namespace tovi {

// Plane pointers and line sizes of a picture.
struct TPicturePlanes {
  std::uint8_t* Data[4] = {nullptr, nullptr, nullptr, nullptr};
  int Linesize[4] = {0, 0, 0, 0};
};

struct TPictureLayout {
  int Width = 0;
  int Height = 0;
  AVPixelFormat Format = AV_PIX_FMT_NONE;
  bool operator==(const TPictureLayout&) const = default;
};

// The threads for a conversion between two layouts: AThreads when the size changes, else one.
// At equal sizes the library's unscaled converters may treat the rows at slice edges another
// way, so slices could change the picture.
int ScalingThreads(const TPictureLayout& ASource, const TPictureLayout& ATarget, int AThreads);

class TPictureScaler {
 public:
  // Makes the context unless the one held already converts ASource to ATarget with AFlags and
  // AThreads (0 = as many as the library thinks fit). Libraries without slice threading get
  // one thread. False when the library cannot convert between the two.
  bool Prepare(const TPictureLayout& ASource, const TPictureLayout& ATarget, int AFlags,
               int AThreads);
  bool Ready() const { return bool(FContext); }
  void Reset() { *this = TPictureScaler{}; }

  // Converts a whole picture of the prepared source layout into one of the target layout.
  bool Scale(const TPicturePlanes& ASource, const TPicturePlanes& ATarget);

 private:
  TScalerContextPtr FContext;
  TPictureLayout FSource, FTarget;
  int FFlags = 0;
  int FThreads = 1;
  // Frames that borrow the caller's planes for the frame interface (the one that threads).
  TFramePtr FSourceFrame, FTargetFrame;
};

}  // namespace tovi
