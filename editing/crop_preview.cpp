#include "editing/crop_preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovi {

namespace {

void CopyPicture(const TBitmap& AFrom, TBitmap& ATo) {
  ATo.SetSize(AFrom.Width(), AFrom.Height());
  for (int y = 0; y < AFrom.Height(); ++y)
    std::memcpy(ATo.Row(y), AFrom.Row(y), std::size_t(AFrom.Width()) * 3);
}

}  // namespace

void RenderCropPreview(const TBitmap& AFrame, const TPictureAdjustments& AAdjustments,
                       const TSourceCrop& ACrop, TBitmap& AOut) {
  const TBitmap* source = &AFrame;
  TBitmap adjusted;
  // The routines the conversion runs, and only those: the preview shows the output's pixels.
  const TAdjustmentSteps steps = ConversionAdjustmentSteps(AAdjustments);
  if (steps.Colors || steps.Exposure) {
    CopyPicture(AFrame, adjusted);
    if (steps.Colors)
      AdjustColors(adjusted, AAdjustments.Brightness, AAdjustments.Contrast,
                   AAdjustments.Saturation);
    if (steps.Exposure) AdjustExposure(adjusted, static_cast<float>(AAdjustments.Exposure));
    source = &adjusted;
  }
  const int left = std::clamp(ACrop.Left, 0, source->Width());
  const int top = std::clamp(ACrop.Top, 0, source->Height());
  const int width = std::max(source->Width() - ACrop.Left - ACrop.Right, 0);
  const int height = std::max(source->Height() - ACrop.Top - ACrop.Bottom, 0);
  AOut.SetSize(std::min(width, source->Width() - left), std::min(height, source->Height() - top));
  for (int y = 0; y < AOut.Height(); ++y)
    std::memcpy(AOut.Row(y), source->Pixel(left, top + y), std::size_t(AOut.Width()) * 3);
}

QSize ShownSize(int AWidth, int AHeight, double AAspect) {
  if (AWidth <= 0 || AHeight <= 0 || AAspect <= 0) return QSize(AWidth, AHeight);
  const double own = double(AWidth) / AHeight;
  // A frame size rounded to even numbers changes the shape a little: no one would see that,
  // but a stretch would blur the picture.
  if (std::fabs(AAspect - own) <= 0.01 * own) return QSize(AWidth, AHeight);
  // Stretched rather than squeezed, so that no detail of the cut is lost.
  if (AAspect > own) return QSize(std::max(1, int(std::lround(AHeight * AAspect))), AHeight);
  return QSize(AWidth, std::max(1, int(std::lround(AWidth / AAspect))));
}

}  // namespace tovi
