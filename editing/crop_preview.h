// The crop window's right-hand picture: the last frame adjusted as the conversion adjusts it,
// cut to the part the output shows and drawn at the shape it shows it at.
#pragma once

#include <QSize>

#include "editing/crop_model.h"
#include "media/bitmap.h"

namespace tovi {

// AOut becomes the cropped, adjusted copy of AFrame (0 x 0 when the crop leaves nothing).
void RenderCropPreview(const TBitmap& AFrame, const TPictureAdjustments& AAdjustments,
                       const TSourceCrop& ACrop, TBitmap& AOut);

// The size a AWidth x AHeight picture is drawn at to show it at AAspect (width / height; 0
// keeps its own): one side is kept and the other stretched. Within 1 % of its own shape it
// keeps its size.
QSize ShownSize(int AWidth, int AHeight, double AAspect);

}  // namespace tovi
