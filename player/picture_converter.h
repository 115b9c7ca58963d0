// Converts YUV 4:2:0 pictures to the 24-bit BGR bitmaps handed out (snapshots, the frame
// hook) and back.
#pragma once

#include <memory>

#include "media/bitmap.h"
#include "media/ff_headers.h"
#include "player/overlay.h"

namespace tovi {

class TPictureConverter {
 public:
  TPictureConverter() = default;
  TPictureConverter(const TPictureConverter&) = delete;
  TPictureConverter& operator=(const TPictureConverter&) = delete;
  ~TPictureConverter() { Reset(); }

  // The bitmap, created on first use and owned by the converter.
  TBitmap& Bitmap();
  // Frees the bitmap and the scalers.
  void Reset();

  // Sizes the bitmap to the picture and converts the picture into it; False when no scaler
  // can be made (the bitmap keeps its size). Caller holds the overlay's lock.
  bool ToBitmap(TOverlay& APicture);
  // Converts the bitmap (the picture's size) back into the picture; False without a scaler.
  bool FromBitmap(TOverlay& APicture);

 private:
  std::unique_ptr<TBitmap> FBitmap;
  SwsContext* FToRGB = nullptr;
  SwsContext* FFromRGB = nullptr;
};

}  // namespace tovi
