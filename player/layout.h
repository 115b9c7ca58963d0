// Where a picture goes inside the display area.
#pragma once

#include "media/ff_headers.h"

namespace tovi {

struct TDisplayRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const TDisplayRect&) const = default;
};

// The aspect ratio to lay a picture out with: a forced value (AAspectRatio > 0), the
// picture's own (0, or below 0 while the display area is unknown), or the display area's
// (below 0: the picture fills the area).
double DisplayAspect(float AAspectRatio, AVRational ASampleAspect, int APictureWidth,
                     int APictureHeight, int ADisplayWidth, int ADisplayHeight);

// The largest rectangle of that aspect centred in the display area (even sizes).
TDisplayRect FitPicture(int ADisplayWidth, int ADisplayHeight, int ALeft, int ATop, double AAspect);

}  // namespace tovi
