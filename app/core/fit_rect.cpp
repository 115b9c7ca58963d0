/*
 * Computes where a picture sits in an area when it is scaled to fit, keeps its shape, and is
 * centred.
 */
#include "app/core/fit_rect.h"

#include <cmath>

namespace tovi {

TFitRect FitPicture(int APictureWidth, int APictureHeight, int AAreaWidth, int AAreaHeight) {
  if (APictureWidth <= 0 || APictureHeight <= 0 || AAreaWidth <= 0 || AAreaHeight <= 0) return {};
  const double a = double(APictureWidth) / AAreaWidth;
  const double b = double(APictureHeight) / AAreaHeight;
  if (a >= b) {
    // For example, 1920×1080 in 400×300 gives a = 4.8 and b = 3.6, so the picture takes the full
    // width. 1080/4.8 = 225, so the margin is (300−225)/2 = 37.5, which rounds to 38, giving {0,
    // 38, 400, 224}.
    const int margin = int(std::nearbyint((AAreaHeight - APictureHeight / a) / 2));
    return {0, margin, AAreaWidth, AAreaHeight - 2 * margin};
  }
  const int margin = int(std::nearbyint((AAreaWidth - APictureWidth / b) / 2));
  return {margin, 0, AAreaWidth - 2 * margin, AAreaHeight};
}

}  // namespace tovi
