#include "engine/picture_conversion.h"
#include "engine/bgr_to_yuv420.h"
#include "engine/ffmpeg_exception.h"

#include <cstring>
#include <mutex>

namespace tovi {

namespace {

bool NeedsConversion(const TPictureConversion& ARecord, const TPicturePlanes& APicture,
                     AVPixelFormat AFormat, int AWidth, int AHeight) {
  return AFormat != ARecord.RGBFormat || AWidth % 2 != 0 || AHeight % 2 != 0 ||
         TBitmap::StrideFor(AWidth) != APicture.Linesize[0];
}

// At equal sizes the library converts 4:2:0 to 24-bit BGR and back with its fast unscaled
// converters whatever the interpolation; rounding flags (accurate_rnd) would leave them.
constexpr int ScalerFlags = SWS_BICUBIC;
static_assert(ScalerFlags == FastBgrToYuv420Flags, "the fast conversion back matches these flags");

// Threads for the conversion into the bitmap. The library writes rows in blocks of 16 pixels:
// on other widths a block spills into the first bytes of the next row, which a slice on another
// thread may already have written.
int ToBitmapThreads(const TPictureConversion& ARecord, int AWidth) {
  return AWidth % 16 == 0 ? ARecord.Threads : 1;
}

// The conversion back always runs on one thread: the library's converter from 24-bit BGR to
// 4:2:0 treats the last rows of each slice differently, so slices would change the picture.
constexpr int FromBitmapThreads = 1;

// The bitmap's rows as a one-plane picture. Callers hold its canvas lock.
TPicturePlanes BitmapPlanes(const TBitmap& ABitmap) {
  TPicturePlanes p;
  p.Data[0] = const_cast<std::uint8_t*>(ABitmap.Bits());
  p.Linesize[0] = ABitmap.Stride();
  return p;
}

// Copies AHeight rows of ALength bytes.
void CopyRows(const TPicturePlanes& ATarget, const TPicturePlanes& ASource, std::size_t ALength,
              int AHeight) {
  for (int y = 0; y < AHeight; ++y)
    std::memcpy(ATarget.Data[0] + std::ptrdiff_t(y) * ATarget.Linesize[0],
                ASource.Data[0] + std::ptrdiff_t(y) * ASource.Linesize[0], ALength);
}

}  // namespace

TPicturePlanes PlanesOf(const AVFrame* AFrame) {
  TPicturePlanes p;
  for (int i = 0; i < 4; ++i) {
    p.Data[i] = AFrame->data[i];
    p.Linesize[i] = AFrame->linesize[i];
  }
  return p;
}

bool PictureToBitmap(TPictureConversion& ARecord, const TPicturePlanes& APicture,
                     AVPixelFormat AFormat, int AWidth, int AHeight) {
  if (AWidth <= 0 || AHeight <= 0 || AFormat < 0 || AFormat >= AV_PIX_FMT_NB) return false;
  if (!ARecord.Bitmap) ARecord.Bitmap = std::make_unique<TBitmap>();
  TBitmap& bitmap = *ARecord.Bitmap;
  // Whoever shows the bitmap on another thread reads it under its canvas lock.
  std::lock_guard canvas(bitmap.Canvas());
  if (bitmap.Width() != AWidth || bitmap.Height() != AHeight) bitmap.SetSize(AWidth, AHeight);

  ARecord.Converted = NeedsConversion(ARecord, APicture, AFormat, AWidth, AHeight);
  if (!ARecord.Converted) {
    CopyRows(BitmapPlanes(bitmap), APicture, std::size_t(bitmap.Stride()), AHeight);
    return true;
  }
  if (!ff.sws_isSupportedInput(AFormat)) return false;
  return ARecord.ToRGB.Prepare({AWidth, AHeight, AFormat}, {AWidth, AHeight, ARecord.RGBFormat},
                               ScalerFlags, ToBitmapThreads(ARecord, AWidth)) &&
         ARecord.ToRGB.Scale(APicture, BitmapPlanes(bitmap));
}

bool BitmapToPicture(TPictureConversion& ARecord, const TPicturePlanes& APicture,
                     AVPixelFormat AFormat, int AWidth, int AHeight) {
  if (!ARecord.Bitmap) return false;
  const TBitmap& bitmap = *ARecord.Bitmap;
  std::lock_guard canvas(bitmap.Canvas());
  if (bitmap.Width() != AWidth || bitmap.Height() != AHeight) return false;
  if (!ARecord.Converted) {
    CopyRows(APicture, BitmapPlanes(bitmap), std::size_t(bitmap.Stride()), AHeight);
    return true;
  }
  if (AFormat == AV_PIX_FMT_YUV420P && ARecord.RGBFormat == AV_PIX_FMT_BGR24 &&
      FastBgrToYuv420(BitmapPlanes(bitmap), APicture, AWidth, AHeight))
    return true;
  if (AFormat < 0 || AFormat >= AV_PIX_FMT_NB || !ff.sws_isSupportedOutput(AFormat)) return false;
  return ARecord.FromRGB.Prepare({AWidth, AHeight, ARecord.RGBFormat}, {AWidth, AHeight, AFormat},
                                 ScalerFlags, FromBitmapThreads) &&
         ARecord.FromRGB.Scale(BitmapPlanes(bitmap), APicture);
}

TFramePtr AllocTempPicture(const AVCodecContext* AEncoder) {
  TFramePtr temp(ff.av_frame_alloc());
  if (!temp) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  temp->format = AEncoder->pix_fmt;
  temp->width = AEncoder->width;
  temp->height = AEncoder->height;
  if (ff.av_frame_get_buffer(temp.get(), 0) < 0)
    throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  return temp;
}

}  // namespace tovi
