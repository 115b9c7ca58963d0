/*
 * Keeps display events in a mutex-guarded first-in, first-out queue: Push appends an event and
 * wakes one waiter, Wait blocks until an event is present and removes the oldest, and Clear drops
 * every pending event.
 */
#include "player/display_events.h"

namespace tovi {

void TDisplayEventQueue::Push(const TDisplayEvent& AEvent) {
  {
    std::lock_guard lk(FLock);
    FEvents.push_back(AEvent);
  }
  FCond.notify_one();
}

TDisplayEvent TDisplayEventQueue::Wait() {
  std::unique_lock lk(FLock);
  FCond.wait(lk, [&] { return !FEvents.empty(); });
  const TDisplayEvent e = FEvents.front();
  FEvents.pop_front();
  return e;
}

void TDisplayEventQueue::Clear() {
  std::lock_guard lk(FLock);
  FEvents.clear();
}

}  // namespace tovi
