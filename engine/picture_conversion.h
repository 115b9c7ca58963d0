// A frame-to-bitmap conversion record: one for the custom hook, one for the preview.
#pragma once

#include <memory>
#include <vector>

#include "engine/generic_options.h"
#include "media/bitmap.h"

namespace tovi {

struct TPictureConversion {
  AVPixelFormat RGBFormat = AV_PIX_FMT_BGR24;  // the byte order of the bitmap's pixels
  std::unique_ptr<TBitmap> Bitmap;             // made on first use
  std::vector<std::uint8_t> Buffer;            // an RGB picture, grown on demand
  TScalerContextPtr ToRGB;
  TScalerContextPtr FromRGB;

  // Frees the bitmap, the buffer and the scalers; the format goes back to 24-bit BGR.
  void Reset() { *this = TPictureConversion{}; }
};

}  // namespace tovi
