// The crop window's right-hand picture: the last frame adjusted as the preview shows it, then
// cut to the source crop.
#pragma once

#include "editing/crop_model.h"
#include "media/bitmap.h"

namespace tovi {

// AOut becomes the cropped, adjusted copy of AFrame (0 x 0 when the crop leaves nothing).
void RenderCropPreview(const TBitmap& AFrame, const TPictureAdjustments& AAdjustments,
                       const TSourceCrop& ACrop, TBitmap& AOut);

}  // namespace tovi
