/*
 * Decides whether a job needs per-frame processing: only when its picture adjustments change
 * something, or when at least one watermark item would actually draw.
 */
#include "jobs/hook_wanted.h"

#include <algorithm>

namespace tovi {

bool ItemDraws(const TWmRec& AItem) {
  return (AItem.Kind == TWmRec::wkText && !AItem.Text.empty()) ||
         (AItem.Kind == TWmRec::wkImage && !AItem.ImageFile.empty());
}

bool ConversionHookWanted(const TPictureAdjustments& AAdjustments,
                          const std::vector<TWmRec>& AWaterMarks) {
  return !AAdjustments.Neutral() || std::any_of(AWaterMarks.begin(), AWaterMarks.end(), ItemDraws);
}

}  // namespace tovi
