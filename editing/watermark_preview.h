// What the watermark editor's preview does with each frame its player shows, apart from the
// window itself: which layers are visible at the frame's time, the crop guide, the position.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "media/bitmap.h"

namespace tovi {

// The editor's busy flag, shared by the player's thread and the editor's commands.
class TBusyFlag {
 public:
  // Waits, sleeping 1 ms between checks, until the flag is free, and sets it.
  void Acquire();
  bool TryAcquire() { return !FBusy.exchange(true, std::memory_order_acquire); }
  void Release() { FBusy.store(false, std::memory_order_release); }
  bool Busy() const { return FBusy.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> FBusy{false};
};

struct TLayerTimes {
  int StartTime = 0;  // whole seconds, both inclusive
  int EndTime = 0;
};

// For each row in order, under the busy flag: shows its layer when the frame time (APTS div
// 1,000,000) lies in the row's seconds and hides it otherwise, calling ASetVisible only for a
// layer whose visibility changes.
void UpdateLayerVisibility(const std::vector<TLayerTimes>& ARows, std::int64_t APTS,
                           TBusyFlag& ABusy, const std::function<bool(int ARow)>& AIsVisible,
                           const std::function<void(int ARow, bool AVisible)>& ASetVisible);

// The crop rectangle as a guide: a solid green (0, 128, 0) outline two pixels wide along the
// inside of (ALeft, ATop) - (width - ARight, height - ABottom); the inside keeps the picture.
void DrawCropGuide(TBitmap& AFrame, int ALeft, int ATop, int ARight, int ABottom);

// The position label's seconds: APTS / 1,000,000 rounded, ties to even.
std::int64_t PreviewSeconds(std::int64_t APTS);
// The seek bar position for APTS: (AMax * APTS) div ATotal; 0 without a known total.
int PreviewSeekPosition(int AMax, std::int64_t APTS, std::int64_t ATotal);

}  // namespace tovi
