// Where a picture is drawn in an area: scaled to fit, shape kept, centred.
#pragma once

namespace tovi {

struct TFitRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// With a = picture width / area width and b = picture height / area height: a >= b takes the
// full width with equal margins above and below, otherwise the full height with margins left
// and right (rounded to nearest, halves to even). Empty for an empty picture or area.
TFitRect FitPicture(int APictureWidth, int APictureHeight, int AAreaWidth, int AAreaHeight);

}  // namespace tovi
