/*
 * Works out an encoder's colour description from its decoder. Primaries and transfer pass through
 * unchanged. The matrix and range follow how the pixel format moves between RGB, plain YUV and
 * full-range "J" YUV.
 */
#include "engine/colour_description.h"

#include "media/loader.h"

namespace tovi {

namespace {

// RGB is judged by the descriptor's flag, so a format with no descriptor counts as not RGB.
bool IsRGB(AVPixelFormat AFormat) {
  const AVPixFmtDescriptor* desc = ff.av_pix_fmt_desc_get(AFormat);
  return desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
}

// The formats that say full range by their name.
bool IsFullRangeFormat(AVPixelFormat AFormat) {
  switch (AFormat) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

}  // namespace

void DescribeColours(const AVCodecContext* ADecoder, AVCodecContext* AEncoder) {
  if (!ADecoder || !AEncoder) return;
  const AVPixelFormat from = ADecoder->pix_fmt, to = AEncoder->pix_fmt;
  if (AEncoder->color_primaries == AVCOL_PRI_UNSPECIFIED)
    AEncoder->color_primaries = ADecoder->color_primaries;
  if (AEncoder->color_trc == AVCOL_TRC_UNSPECIFIED) AEncoder->color_trc = ADecoder->color_trc;

  AVColorSpace matrix = ADecoder->colorspace;
  AVColorRange range = ADecoder->color_range;
  // A "J" source with an unspecified range is full range; for example, YUVJ420P to YUVJ420P ends
  // with JPEG range.
  if (range == AVCOL_RANGE_UNSPECIFIED && IsFullRangeFormat(from)) range = AVCOL_RANGE_JPEG;
  if (IsRGB(to)) {
    // RGB to RGB keeps the decoder's matrix, while YUV to RGB gets the RGB matrix.
    matrix = IsRGB(from) ? matrix : AVCOL_SPC_RGB;
    range = AVCOL_RANGE_JPEG;
  } else if (IsRGB(from)) {
    // For example, RGB to YUV420P gets SMPTE170M with MPEG range, and RGB to YUVJ420P gets
    // SMPTE170M with JPEG range.
    matrix = AVCOL_SPC_SMPTE170M;
    range = IsFullRangeFormat(to) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  } else if (IsFullRangeFormat(to)) {
    range = AVCOL_RANGE_JPEG;
  } else if (IsFullRangeFormat(from)) {
    // The scaler squeezes a "J" format into the limited range of a plain one.
    range = AVCOL_RANGE_MPEG;
  }
  if (AEncoder->colorspace == AVCOL_SPC_UNSPECIFIED) AEncoder->colorspace = matrix;
  if (AEncoder->color_range == AVCOL_RANGE_UNSPECIFIED) AEncoder->color_range = range;
}

}  // namespace tovi
