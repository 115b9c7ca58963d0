/*
 * Runs work on a thread that sets a shared flag when the work returns; Join polls that flag on the
 * main thread while serving queued calls.
 */
#include "player/worker_thread.h"

#include <system_error>

#include "media/main_thread.h"

namespace tovi {

bool TWorkerThread::Start(std::function<void()> AWork) {
  // Joins any earlier thread first, because assigning over a joinable std::thread calls
  // std::terminate.
  Join();
  FFinished = std::make_shared<std::atomic<bool>>(false);
  try {
    FThread = std::thread([finished = FFinished, work = std::move(AWork)] {
      work();
      *finished = true;
    });
  } catch (const std::system_error&) {
    *FFinished = true;
    return false;
  }
  return true;
}

void TWorkerThread::Join() {
  if (!FThread.joinable()) return;
  if (IsMainThread()) WaitWithMessages([this] { return FFinished->load(); }, 10);
  FThread.join();
}

void TWorkerThread::Detach() {
  if (FThread.joinable()) FThread.detach();
}

}  // namespace tovi
