// A thread that reports when its work is over, so the main thread can wait for it in slices.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace tovi {

class TWorkerThread {
 public:
  TWorkerThread() = default;
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;
  ~TWorkerThread() { Join(); }

  // False when the thread cannot be created.
  bool Start(std::function<void()> AWork);
  bool Running() const { return FThread.joinable(); }
  // True once the work has returned (the thread may still be winding down).
  bool Finished() const { return FFinished->load(); }
  bool IsCurrent() const { return FThread.get_id() == std::this_thread::get_id(); }
  // Waits for the end; on the main thread in slices that keep serving calls queued for it,
  // because the thread may be blocked handing a call to the main thread.
  void Join();
  // Lets the thread end on its own.
  void Detach();

 private:
  std::thread FThread;
  // Shared with the thread, which may outlive this object once detached.
  std::shared_ptr<std::atomic<bool>> FFinished = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tovi
