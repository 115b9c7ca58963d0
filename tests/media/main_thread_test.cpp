/*
 * Tests the main-thread call mechanism. CallInMainThread runs at once when called on the main
 * thread. From a worker it waits until the main thread services the call inside WaitWithMessages
 * or ProcessPendingMessages, and an exception thrown by the call comes back to the worker. The
 * file also checks the toolkit hook set through SetMainThreadHooks and the TEvent wait primitive.
 */
#include "media/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tovi {
namespace {

TEST(MainThreadTest, RunsAtOnceOnTheMainThread) {
  ASSERT_TRUE(IsMainThread());
  int ran = 0;
  CallInMainThread([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

TEST(MainThreadTest, WorkerCallsRunOnTheMainThreadDuringSlicedWaits) {
  const auto mainId = std::this_thread::get_id();
  std::atomic<int> calls{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      CallInMainThread([&] {
        EXPECT_EQ(std::this_thread::get_id(), mainId);
        ++calls;
      });
    done = true;
  });
  // The main thread waits in slices and runs queued calls between them. All 50 calls must run
  // there, on mainId.
  EXPECT_TRUE(WaitWithMessages([&] { return done.load(); }, 20, 60000));
  worker.join();
  EXPECT_EQ(calls, 50);
}

TEST(MainThreadTest, ExceptionsReachTheCaller) {
  std::string caught;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      CallInMainThread([] { throw std::runtime_error("boom"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
    done = true;
  });
  // The worker's catch only sees "boom" if the exception thrown on the main thread is passed back
  // through CallInMainThread.
  WaitWithMessages([&] { return done.load(); }, 20, 60000);
  worker.join();
  EXPECT_EQ(caught, "boom");
}

TEST(MainThreadTest, ProcessPendingMessagesRunsQueuedCallsAndTheToolkitHook) {
  int toolkit = 0;
  // Only the second hook is given. The test expects it to run at least once while the main thread
  // processes messages.
  SetMainThreadHooks({nullptr, [&] { ++toolkit; }});
  std::atomic<bool> queued{false}, done{false};
  int ran = 0;
  std::thread worker([&] {
    queued = true;
    CallInMainThread([&] { ++ran; });
    done = true;
  });
  while (!done) ProcessPendingMessages();
  worker.join();
  // Empty hooks are set so that no later test calls the lambda that captured this test's local
  // variable.
  SetMainThreadHooks({});
  EXPECT_EQ(ran, 1);
  EXPECT_GE(toolkit, 1);
}

TEST(MainThreadTest, WaitTimesOutAndEventsWork) {
  TEvent ev;
  EXPECT_FALSE(ev.WaitFor(10));
  // Nothing sets the event, so the wait gives up and returns false.
  EXPECT_FALSE(WaitWithMessages([&] { return ev.IsSet(); }, 5, 30));
  std::thread setter([&] { ev.Set(); });
  EXPECT_TRUE(ev.WaitFor(5000));
  setter.join();
  ev.Reset();
  EXPECT_FALSE(ev.IsSet());
}

}  // namespace
}  // namespace tovi
