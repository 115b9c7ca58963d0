// Calls handed from worker threads to the main thread, and the main thread's sliced waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tovi {

// The thread that initialised the program; tests and tools may name another.
bool IsMainThread();
void SetMainThread();

// On the main thread runs ACall at once; elsewhere queues it for the main thread and blocks
// until it has run there. An exception thrown by ACall is rethrown to the caller.
void CallInMainThread(const std::function<void()>& ACall);

// Runs every queued call (main thread only). Returns how many ran.
int RunPendingMainThreadCalls();

// Runs queued calls, then lets the windowing toolkit process its waiting events.
void ProcessPendingMessages();

// Hooks of a windowing toolkit: Wake is called (on any thread) when a call is queued, so the
// toolkit's loop can drain the queue; Process handles the toolkit's pending events.
struct TMainThreadHooks {
  std::function<void()> Wake;
  std::function<void()> Process;
};
void SetMainThreadHooks(TMainThreadHooks AHooks);

// A manual-reset event.
class TEvent {
 public:
  explicit TEvent(bool AInitiallySet = false) : FSet(AInitiallySet) {}
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits up to AMs milliseconds (negative: forever); True when the event is set.
  bool WaitFor(int AMs) const;

 private:
  mutable std::mutex FLock;
  mutable std::condition_variable FCond;
  bool FSet;
};

// Waits until ADone returns True. On the main thread the wait is done in slices of ASliceMs
// that service queued calls and the toolkit's events; elsewhere it simply polls in slices.
// ATimeoutMs < 0 waits forever; returns ADone() at the end.
bool WaitWithMessages(const std::function<bool()>& ADone, int ASliceMs, int ATimeoutMs = -1);

}  // namespace tovi
