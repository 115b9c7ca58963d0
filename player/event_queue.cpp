/*
 * Keeps player events in a fixed ring under one mutex and sets FAvailable on each Post, resetting
 * it once Pop leaves the ring empty. An event of the same type as the newest one overwrites it
 * instead of taking a new slot.
 */
#include "player/event_queue.h"

namespace tovi {

const char* PlayStateName(TPlayState AState) {
  static const char* const names[] = {"psPlay", "psPause", "psResume", "psStep", "psStop", "psEnd"};
  return AState <= psEnd ? names[AState] : "?";
}

void TPlayerEventQueue::Post(const TPlayerEvent& AEvent) {
  {
    std::lock_guard lk(FLock);
    // With Capacity 10, FWrite 0 gives newest 9, the slot written just before the index wrapped.
    const int newest = (FWrite + Capacity - 1) % Capacity;
    if (!FEmpty && FRing[newest].Type == AEvent.Type) {
      FRing[newest] = AEvent;
    } else {
      // FWrite equal to FRead while entries exist means all ten slots are full, so the read index
      // moves on and the oldest entry is overwritten.
      if (!FEmpty && FWrite == FRead) FRead = (FRead + 1) % Capacity;  // drop the oldest
      FRing[FWrite] = AEvent;
      FWrite = (FWrite + 1) % Capacity;
      FEmpty = false;
    }
  }
  FAvailable.Set();
}

TPlayerEvent TPlayerEventQueue::Pop() {
  std::lock_guard lk(FLock);
  if (FEmpty) {
    // Popping an empty queue also resets the event, so a signal left over from before is cleared.
    FAvailable.Reset();
    return {};
  }
  const TPlayerEvent e = FRing[FRead];
  FRead = (FRead + 1) % Capacity;
  FEmpty = FRead == FWrite;
  if (FEmpty) FAvailable.Reset();
  return e;
}

bool TPlayerEventQueue::Empty() const {
  std::lock_guard lk(FLock);
  return FEmpty;
}

}  // namespace tovi
