#include "engine/picture_conversion.h"
#include "engine/ffmpeg_exception.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tovi {

namespace {

bool NeedsConversion(const TPictureConversion& ARecord, const TPicturePlanes& APicture,
                     AVPixelFormat AFormat, int AWidth, int AHeight) {
  return AFormat != ARecord.RGBFormat || AWidth % 2 != 0 || AHeight % 2 != 0 ||
         TBitmap::StrideFor(AWidth) != APicture.Linesize[0];
}

constexpr int ScalerFlags = SWS_BICUBIC;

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

  if (NeedsConversion(ARecord, APicture, AFormat, AWidth, AHeight)) {
    if (!ff.sws_isSupportedInput(AFormat)) return false;
    // Rows of the RGB picture are aligned like the bitmap's.
    const int size = ff.av_image_get_buffer_size(ARecord.RGBFormat, AWidth, AHeight, 4);
    if (size < 0) return false;
    if (ARecord.Buffer.size() < std::size_t(size)) ARecord.Buffer.resize(std::size_t(size));
    ff.av_image_fill_arrays(ARecord.RGBPicture.Data, ARecord.RGBPicture.Linesize,
                            ARecord.Buffer.data(), ARecord.RGBFormat, AWidth, AHeight, 4);
    ARecord.ToRGB.reset(ff.sws_getCachedContext(ARecord.ToRGB.release(), AWidth, AHeight, AFormat,
                                                AWidth, AHeight, ARecord.RGBFormat, ScalerFlags,
                                                nullptr, nullptr, nullptr));
    if (!ARecord.ToRGB) return false;
    ff.sws_scale(ARecord.ToRGB.get(), APicture.Data, APicture.Linesize, 0, AHeight,
                 ARecord.RGBPicture.Data, ARecord.RGBPicture.Linesize);
    ARecord.SourcePicture = ARecord.RGBPicture;
  } else {
    ARecord.SourcePicture = APicture;
  }
  const TPicturePlanes& src = ARecord.SourcePicture;
  const std::size_t row = std::size_t(std::min(src.Linesize[0], bitmap.Stride()));
  for (int y = 0; y < AHeight; ++y)
    std::memcpy(bitmap.Row(y), src.Data[0] + std::ptrdiff_t(y) * src.Linesize[0], row);
  return true;
}

bool BitmapToPicture(TPictureConversion& ARecord, const TPicturePlanes& APicture,
                     AVPixelFormat AFormat, int AWidth, int AHeight) {
  if (!ARecord.Bitmap) return false;
  const TBitmap& bitmap = *ARecord.Bitmap;
  const TPicturePlanes& src = ARecord.SourcePicture;
  {
    std::lock_guard canvas(bitmap.Canvas());
    const std::size_t row = std::size_t(std::min(src.Linesize[0], bitmap.Stride()));
    const int height = std::min(AHeight, bitmap.Height());
    for (int y = 0; y < height; ++y)
      std::memcpy(src.Data[0] + std::ptrdiff_t(y) * src.Linesize[0], bitmap.Row(y), row);
  }
  // Without a conversion the rows were written straight into the picture.
  if (src.Data[0] == APicture.Data[0]) return true;
  if (AFormat < 0 || AFormat >= AV_PIX_FMT_NB || !ff.sws_isSupportedOutput(AFormat)) return false;
  ARecord.FromRGB.reset(ff.sws_getCachedContext(ARecord.FromRGB.release(), AWidth, AHeight,
                                                ARecord.RGBFormat, AWidth, AHeight, AFormat,
                                                ScalerFlags, nullptr, nullptr, nullptr));
  if (!ARecord.FromRGB) return false;
  ff.sws_scale(ARecord.FromRGB.get(), ARecord.RGBPicture.Data, ARecord.RGBPicture.Linesize, 0,
               AHeight, APicture.Data, APicture.Linesize);
  return true;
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
