/*
 * Picks the aspect ratio a picture is laid out with and fits the largest centred rectangle of that
 * ratio into the display area.
 */
#include "player/layout.h"

#include <cmath>

namespace tovi {

double DisplayAspect(float AAspectRatio, AVRational ASampleAspect, int APictureWidth,
                     int APictureHeight, int ADisplayWidth, int ADisplayHeight) {
  if (AAspectRatio > 0) return AAspectRatio;
  if (AAspectRatio < 0 && ADisplayWidth > 0 && ADisplayHeight > 0)
    return double(ADisplayWidth) / ADisplayHeight;
  // A missing or invalid sample aspect counts as square pixels; e.g. 720x576 with 16/15 gives
  // 1.0667 * 720 / 576, about 1.333.
  double sar = ASampleAspect.num > 0 && ASampleAspect.den > 0 ? av_q2d(ASampleAspect) : 1.0;
  if (sar <= 0) sar = 1.0;
  return APictureHeight > 0 ? sar * APictureWidth / APictureHeight : 1.0;
}

TDisplayRect FitPicture(int ADisplayWidth, int ADisplayHeight, int ALeft, int ATop,
                        double AAspect) {
  TDisplayRect r;
  if (!(AAspect > 0)) AAspect = 1.0;
  r.Height = ADisplayHeight;
  // Height binds first, and width binds if the result is too wide. Example: area 1280x720 with
  // aspect 4/3 gives width 960, X 160. Masking bit 0 makes each size even.
  r.Width = int(std::lrint(r.Height * AAspect)) & ~1;
  if (r.Width > ADisplayWidth) {
    r.Width = ADisplayWidth;
    r.Height = int(std::lrint(r.Width / AAspect)) & ~1;
  }
  r.X = (ADisplayWidth - r.Width) / 2 + ALeft;
  r.Y = (ADisplayHeight - r.Height) / 2 + ATop;
  return r;
}

}  // namespace tovi
