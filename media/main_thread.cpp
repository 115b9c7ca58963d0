/*
 * Hands calls from worker threads to the main thread through one shared queue, guarded by a single
 * mutex and condition variable. CallInMainThread queues a request and blocks until
 * RunPendingMainThreadCalls marks it done; the main thread reaches that loop directly, through
 * ProcessPendingMessages, or from the toolkit after the Wake hook. The same condition variable
 * wakes a main-thread sliced wait early when a request arrives. TEvent is a separate manual-reset
 * event.
 */
#include "media/main_thread.h"

#include <deque>
#include <exception>
#include <memory>
#include <thread>

namespace tovi {

namespace {

// Shared by the blocked caller and the draining thread; Done is written under the queue lock so
// the caller's wait predicate cannot miss it, and Error carries an exception across threads.
struct TRequest {
  std::function<void()> Call;
  std::exception_ptr Error;
  bool Done = false;
};

struct TMainQueue {
  std::mutex Lock;
  std::condition_variable Changed;  // a request queued or one finished
  std::deque<std::shared_ptr<TRequest>> Pending;
  // The thread that first calls Queue(); MainQueueReady below makes that the static-initialisation
  // thread.
  std::thread::id MainId = std::this_thread::get_id();
  TMainThreadHooks Hooks;
};

TMainQueue& Queue() {
  static TMainQueue q;
  return q;
}

// Created during static initialisation, which runs on the main thread.
const bool MainQueueReady = (Queue(), true);

}  // namespace

bool IsMainThread() {
  std::lock_guard lk(Queue().Lock);
  return Queue().MainId == std::this_thread::get_id();
}

void SetMainThread() {
  std::lock_guard lk(Queue().Lock);
  Queue().MainId = std::this_thread::get_id();
}

void SetMainThreadHooks(TMainThreadHooks AHooks) {
  std::lock_guard lk(Queue().Lock);
  Queue().Hooks = std::move(AHooks);
}

void CallInMainThread(const std::function<void()>& ACall) {
  if (IsMainThread()) {
    ACall();
    return;
  }
  auto req = std::make_shared<TRequest>();
  req->Call = ACall;
  TMainQueue& q = Queue();
  std::function<void()> wake;
  {
    std::lock_guard lk(q.Lock);
    q.Pending.push_back(req);
    // Copied under the lock and called after it is released, so the hook runs without the queue
    // lock held.
    wake = q.Hooks.Wake;
  }
  q.Changed.notify_all();
  if (wake) wake();
  std::unique_lock lk(q.Lock);
  q.Changed.wait(lk, [&] { return req->Done; });
  if (req->Error) std::rethrow_exception(req->Error);
}

int RunPendingMainThreadCalls() {
  TMainQueue& q = Queue();
  int ran = 0;
  for (;;) {
    std::shared_ptr<TRequest> req;
    {
      std::lock_guard lk(q.Lock);
      // Each request is popped under the lock but run outside it, so a call may queue further
      // requests; the loop keeps going until the queue is empty.
      if (q.Pending.empty()) break;
      req = q.Pending.front();
      q.Pending.pop_front();
    }
    try {
      req->Call();
    } catch (...) {
      req->Error = std::current_exception();
    }
    {
      std::lock_guard lk(q.Lock);
      // Set under the lock so a caller between checking its predicate and sleeping still sees it.
      req->Done = true;
    }
    q.Changed.notify_all();
    ++ran;
  }
  return ran;
}

void ProcessPendingMessages() {
  RunPendingMainThreadCalls();
  std::function<void()> process;
  {
    std::lock_guard lk(Queue().Lock);
    process = Queue().Hooks.Process;
  }
  if (process) process();
}

void TEvent::Set() {
  {
    std::lock_guard lk(FLock);
    FSet = true;
  }
  FCond.notify_all();
}

void TEvent::Reset() {
  std::lock_guard lk(FLock);
  FSet = false;
}

bool TEvent::IsSet() const {
  std::lock_guard lk(FLock);
  return FSet;
}

bool TEvent::WaitFor(int AMs) const {
  std::unique_lock lk(FLock);
  if (AMs < 0) {
    FCond.wait(lk, [&] { return FSet; });
    return true;
  }
  return FCond.wait_for(lk, std::chrono::milliseconds(AMs), [&] { return FSet; });
}

bool WaitWithMessages(const std::function<bool()>& ADone, int ASliceMs, int ATimeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  const bool onMain = IsMainThread();
  TMainQueue& q = Queue();
  for (;;) {
    // Runs calls that workers are blocked on in CallInMainThread; they only finish when this
    // thread drains them.
    if (onMain) ProcessPendingMessages();
    if (ADone()) return true;
    // ADone is asked once more at the deadline; with ATimeoutMs 0 the loop makes exactly one pass.
    if (ATimeoutMs >= 0 && std::chrono::steady_clock::now() - start >=
                               std::chrono::milliseconds(ATimeoutMs))
      return ADone();
    // Sleep one slice, waking early when a call for the main thread arrives.
    std::unique_lock lk(q.Lock);
    // Off the main thread the predicate is always false, so the wait lasts the whole slice.
    q.Changed.wait_for(lk, std::chrono::milliseconds(ASliceMs),
                       [&] { return onMain && !q.Pending.empty(); });
  }
}

}  // namespace tovi
