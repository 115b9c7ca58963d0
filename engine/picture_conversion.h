// A frame-to-bitmap conversion record: one for the custom hook, one for the preview.
#pragma once

#include <memory>

#include "engine/picture_scaler.h"
#include "media/bitmap.h"

namespace tovi {

struct TPictureConversion {
  AVPixelFormat RGBFormat = AV_PIX_FMT_BGR24;  // the byte order of the bitmap's pixels
  int Threads = 1;                             // for the conversions, 0 = automatic
  std::unique_ptr<TBitmap> Bitmap;             // made on first use
  bool Converted = false;  // the bitmap holds a conversion of the picture, not a copy of its rows
  TPictureScaler ToRGB;
  TPictureScaler FromRGB;

  // Frees the bitmap and the scalers; the format goes back to 24-bit BGR, one thread.
  void Reset() { *this = TPictureConversion{}; }
};

// Copies a picture into ARecord's bitmap (made or resized to AWidth x AHeight), converting it
// to 24-bit BGR straight into the bitmap's rows unless it already has the bitmap's layout.
// False when no scaler can be made for the picture's format.
bool PictureToBitmap(TPictureConversion& ARecord, const TPicturePlanes& APicture,
                     AVPixelFormat AFormat, int AWidth, int AHeight);

// Writes the bitmap back into the picture that PictureToBitmap read (APicture, of AFormat),
// converting from 24-bit BGR when needed. False when no scaler can be made or the bitmap no
// longer has the picture's size.
bool BitmapToPicture(TPictureConversion& ARecord, const TPicturePlanes& APicture,
                     AVPixelFormat AFormat, int AWidth, int AHeight);

TPicturePlanes PlanesOf(const AVFrame* AFrame);

// A picture of the encoder's size and pixel format for the scaler to write into; raises
// FFmpegException when it cannot be made.
TFramePtr AllocTempPicture(const AVCodecContext* AEncoder);

}  // namespace tovi
