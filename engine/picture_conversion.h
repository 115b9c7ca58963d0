// A frame-to-bitmap conversion record: one for the custom hook, one for the preview.
#pragma once

#include <memory>
#include <vector>

#include "engine/generic_options.h"
#include "media/bitmap.h"

namespace tovi {

// Plane pointers and line sizes of a picture.
struct TPicturePlanes {
  std::uint8_t* Data[4] = {nullptr, nullptr, nullptr, nullptr};
  int Linesize[4] = {0, 0, 0, 0};
};

struct TPictureConversion {
  AVPixelFormat RGBFormat = AV_PIX_FMT_BGR24;  // the byte order of the bitmap's pixels
  std::unique_ptr<TBitmap> Bitmap;             // made on first use
  std::vector<std::uint8_t> Buffer;            // an RGB picture, grown on demand
  TPicturePlanes RGBPicture;                   // over Buffer
  TPicturePlanes SourcePicture;                // whose rows were last copied into Bitmap
  TScalerContextPtr ToRGB;
  TScalerContextPtr FromRGB;

  // Frees the bitmap, the buffer and the scalers; the format goes back to 24-bit BGR.
  void Reset() { *this = TPictureConversion{}; }
};

// Copies a picture into ARecord's bitmap (made or resized to AWidth x AHeight), converting it
// to 24-bit BGR through the cached scaler unless it already has the bitmap's layout. False when
// no scaler can be made for the picture's format.
bool PictureToBitmap(TPictureConversion& ARecord, const TPicturePlanes& APicture,
                     AVPixelFormat AFormat, int AWidth, int AHeight);

// Writes the bitmap's rows back into the picture that PictureToBitmap read (APicture, of
// AFormat), converting from 24-bit BGR when needed. False when no scaler can be made.
bool BitmapToPicture(TPictureConversion& ARecord, const TPicturePlanes& APicture,
                     AVPixelFormat AFormat, int AWidth, int AHeight);

TPicturePlanes PlanesOf(const AVFrame* AFrame);

// A picture of the encoder's size and pixel format for the scaler to write into; raises
// FFmpegException when it cannot be made.
TFramePtr AllocTempPicture(const AVCodecContext* AEncoder);

}  // namespace tovi
