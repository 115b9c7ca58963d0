// Whether a job's frames must go through the per-frame hook at all.
#pragma once

#include <vector>

#include "jobs/picture_adjustments.h"
#include "jobs/watermark_item.h"

namespace tovi {

// A text item with text, or an image item with a file.
bool ItemDraws(const TWmRec& AItem);

// Adjustments that are not neutral, or an item that draws.
bool ConversionHookWanted(const TPictureAdjustments& AAdjustments,
                          const std::vector<TWmRec>& AWaterMarks);

}  // namespace tovi
