// A re-entrant lock for the component's bookkeeping and event deliveries.
#pragma once

#include <mutex>

#include "media/main_thread.h"

namespace tovi {

// On the main thread, waiting for it keeps servicing calls handed to the main thread: the holder
// may be a worker blocked in one of them (a progress event, a log line).
class TComponentLock {
 public:
  void lock() {
    if (FMutex.try_lock()) return;
    if (IsMainThread())
      WaitWithMessages([this] { return FMutex.try_lock(); }, 1);
    else
      FMutex.lock();
  }
  bool try_lock() { return FMutex.try_lock(); }
  void unlock() { FMutex.unlock(); }

 private:
  std::recursive_mutex FMutex;
};

}  // namespace tovi
