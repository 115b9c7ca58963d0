/*
 * Helpers the watermark preview runs for each frame. They set layer visibility from whole-second
 * windows under a shared busy flag, paint a green crop outline into the frame, and compute the
 * position label and seek bar values. TBusyFlag::Acquire polls TryAcquire with short sleeps.
 * UpdateLayerVisibility takes and releases the flag once per row, not around the whole loop.
 */
#include "editing/watermark_preview.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "editing/conversion_hook.h"
#include "editing/rendering.h"

namespace tovi {

// Polls instead of blocking; the 1 ms sleep keeps the waiting thread from spinning hard.
void TBusyFlag::Acquire() {
  while (!TryAcquire()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void UpdateLayerVisibility(const std::vector<TLayerTimes>& ARows, std::int64_t APTS,
                           TBusyFlag& ABusy, const std::function<bool(int ARow)>& AIsVisible,
                           const std::function<void(int ARow, bool AVisible)>& ASetVisible) {
  for (int i = 0; i < int(ARows.size()); ++i) {
    // The flag is held for one row at a time, so editor commands can take it between rows.
    ABusy.Acquire();
    const bool due = ItemDueAt(ARows[i].StartTime, ARows[i].EndTime, APTS);
    // The setter is called only on a change, so layers whose state is already right are left
    // alone.
    if (due != AIsVisible(i)) ASetVisible(i, due);
    ABusy.Release();
  }
}

namespace {

void FillRect(TBitmap& AFrame, std::int64_t AX0, std::int64_t AY0, std::int64_t AX1,
              std::int64_t AY1) {
  // Each edge is clamped to the frame, so a rectangle partly outside paints only its inside part,
  // and nothing at all once x0 >= x1 or y0 >= y1.
  const int x0 = int(std::clamp<std::int64_t>(AX0, 0, AFrame.Width()));
  const int x1 = int(std::clamp<std::int64_t>(AX1, 0, AFrame.Width()));
  const int y0 = int(std::clamp<std::int64_t>(AY0, 0, AFrame.Height()));
  const int y1 = int(std::clamp<std::int64_t>(AY1, 0, AFrame.Height()));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      std::uint8_t* p = AFrame.Pixel(x, y);
      // The bytes 0, 128, 0 give the same green whether the bitmap is BGR or RGB, because the
      // outer two bytes are equal.
      p[0] = 0;
      p[1] = 128;
      p[2] = 0;
    }
}

}  // namespace

void DrawCropGuide(TBitmap& AFrame, int ALeft, int ATop, int ARight, int ABottom) {
  const std::int64_t l = ALeft, t = ATop;
  // Right and bottom are insets from the far edges; 64-bit arithmetic keeps large insets from
  // overflowing.
  const std::int64_t r = std::int64_t(AFrame.Width()) - ARight;
  const std::int64_t b = std::int64_t(AFrame.Height()) - ABottom;
  // If no crop area is left, nothing is drawn; for example, a left of 50 and an r of 40.
  if (r <= l || b <= t) return;
  // Each strip is two pixels, cut short at the opposite edge, so in a crop 3 pixels high the top
  // and bottom strips overlap.
  const std::int64_t w = 2;
  FillRect(AFrame, l, t, r, std::min(t + w, b));  // top
  FillRect(AFrame, l, std::max(b - w, t), r, b);  // bottom
  FillRect(AFrame, l, t, std::min(l + w, r), b);  // left
  FillRect(AFrame, std::max(r - w, l), t, r, b);  // right
}

std::int64_t PreviewSeconds(std::int64_t APTS) {
  // 2,500,000 microseconds gives 2.5, which rounds to 2; 3,500,000 gives 3.5, which rounds to 4.
  return std::int64_t(RoundHalfEven(double(APTS) / 1000000.0));
}

int PreviewSeekPosition(int AMax, std::int64_t APTS, std::int64_t ATotal) {
  // An unknown or zero total puts the bar at the start and avoids a division by zero.
  if (ATotal <= 0) return 0;
  // 128-bit product: a long file's microseconds times the bar's maximum may pass 2^63.
  return int(static_cast<__int128>(AMax) * APTS / ATotal);
}

}  // namespace tovi
