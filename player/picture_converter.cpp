/*
 * Converts between a YUV 4:2:0 overlay and one owned 24-bit BGR bitmap of the same size with two
 * swscale contexts, one for each direction, which sws_getCachedContext reuses while the size stays
 * the same. Both directions share the bitmap, which is created on first use, so a caller reads or
 * edits it between ToBitmap and FromBitmap. Reset frees all three and also runs in the destructor.
 */
#include "player/picture_converter.h"

#include "media/loader.h"

namespace tovi {

TBitmap& TPictureConverter::Bitmap() {
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  return *FBitmap;
}

void TPictureConverter::Reset() {
  FBitmap.reset();
  if (FToRGB) ff.sws_freeContext(FToRGB);
  if (FFromRGB) ff.sws_freeContext(FFromRGB);
  FToRGB = FFromRGB = nullptr;
}

bool TPictureConverter::ToBitmap(TOverlay& APicture) {
  const int w = APicture.Width(), h = APicture.Height();
  // Input and output sizes are equal, so only the pixel format changes.
  FToRGB = ff.sws_getCachedContext(FToRGB, w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGR24,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!FToRGB) return false;
  TBitmap& bmp = Bitmap();
  bmp.SetSize(w, h);
  std::uint8_t* src[4];
  int srcLines[4];
  APicture.Planes(src, srcLines);
  // BGR24 is packed into one plane, so only the first pointer and stride are used.
  std::uint8_t* dst[4] = {bmp.Bits(), nullptr, nullptr, nullptr};
  int dstLines[4] = {bmp.Stride(), 0, 0, 0};
  ff.sws_scale(FToRGB, src, srcLines, 0, h, dst, dstLines);
  return true;
}

bool TPictureConverter::FromBitmap(TOverlay& APicture) {
  const int w = APicture.Width(), h = APicture.Height();
  TBitmap& bmp = Bitmap();
  // A bitmap of another size, e.g. one last filled from a different picture, is refused rather
  // than scaled.
  if (bmp.Width() != w || bmp.Height() != h) return false;
  FFromRGB = ff.sws_getCachedContext(FFromRGB, w, h, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!FFromRGB) return false;
  const std::uint8_t* src[4] = {bmp.Bits(), nullptr, nullptr, nullptr};
  const int srcLines[4] = {bmp.Stride(), 0, 0, 0};
  std::uint8_t* dst[4];
  int dstLines[4];
  APicture.Planes(dst, dstLines);
  ff.sws_scale(FFromRGB, src, srcLines, 0, h, dst, dstLines);
  return true;
}

}  // namespace tovi
