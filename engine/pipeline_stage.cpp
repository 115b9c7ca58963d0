/*
 * Runs the queued jobs of one stage on a worker thread of its own, with a bounded deque and a
 * single condition variable that every waiter shares. Push blocks while the queue is full, Drain
 * waits for an empty queue and an idle worker, Finish closes and joins, and Abort clears and
 * joins. A failure in this stage, or in any stage sharing the TFirstError, sets FFailed, clears
 * the queue and wakes all waiters. Producers then raise the first error instead of blocking.
 */
#include "engine/pipeline_stage.h"

#include <utility>

namespace tovi {

void TFirstError::Keep(std::exception_ptr AError) {
  std::lock_guard lk(FLock);
  if (!FError) FError = std::move(AError);
}

void TFirstError::Raise() const {
  // The error is copied under the lock and rethrown outside it, so the lock is not held while the
  // exception unwinds.
  std::exception_ptr error;
  {
    std::lock_guard lk(FLock);
    error = FError;
  }
  if (error) std::rethrow_exception(error);
}

bool TFirstError::Failed() const {
  std::lock_guard lk(FLock);
  return bool(FError);
}

TPipelineStage::TPipelineStage(TSetup ASetup, TFirstError& AErrors)
    : FSetup(std::move(ASetup)), FErrors(AErrors) {
  // The thread starts in the constructor body, after FSetup and FErrors are initialised, because
  // Run reads them.
  FThread = std::thread([this] { Run(); });
}

TPipelineStage::~TPipelineStage() {
  Abort();
}

void TPipelineStage::Push(TJob AJob) {
  // Raises at once if any stage has already failed, without waiting on a full queue.
  if (FErrors.Failed()) FErrors.Raise();
  {
    std::unique_lock lk(FLock);
    // With the default Depth of 4, a fifth Push waits until the worker takes a job.
    FChanged.wait(lk, [&] { return FFailed || FJobs.size() < FSetup.Depth; });
    if (!FFailed) {
      FJobs.push_back(std::move(AJob));
      // notify_all, because producers, Drain and the worker all wait on the same condition
      // variable.
      FChanged.notify_all();
      return;
    }
  }
  FErrors.Raise();
}

void TPipelineStage::Drain() {
  std::unique_lock lk(FLock);
  // FWorking is needed as well as an empty queue: the queue empties when the worker takes the last
  // job, before that job has run.
  FChanged.wait(lk, [&] { return FFailed || (FJobs.empty() && !FWorking); });
}

void TPipelineStage::Finish() {
  {
    std::lock_guard lk(FLock);
    FClosed = true;
    FChanged.notify_all();
  }
  Join();
  FErrors.Raise();
}

void TPipelineStage::Abort() {
  {
    std::lock_guard lk(FLock);
    FClosed = true;
    FFailed = true;
    FJobs.clear();
    FChanged.notify_all();
  }
  Join();
}

void TPipelineStage::Join() {
  if (FThread.joinable()) FThread.join();
}

void TPipelineStage::Run() {
  const auto fail = [&] {
    FErrors.Keep(std::current_exception());
    std::lock_guard lk(FLock);
    FFailed = true;
    FJobs.clear();
    FChanged.notify_all();
  };
  try {
    if (FSetup.Enter) FSetup.Enter();
  } catch (...) {
    return fail();
  }
  for (;;) {
    TJob job;
    {
      std::unique_lock lk(FLock);
      FChanged.wait(lk, [&] { return FFailed || FClosed || !FJobs.empty(); });
      // Another stage's failure ends this one too: what it would make is not wanted.
      if (!FFailed && FErrors.Failed()) {
        FFailed = true;
        FJobs.clear();
        FChanged.notify_all();
      }
      // With FClosed set, the worker still runs the jobs already queued and ends only once the
      // queue is empty.
      if (FFailed || FJobs.empty()) return;
      job = std::move(FJobs.front());
      FJobs.pop_front();
      FWorking = true;
      FChanged.notify_all();
    }
    try {
      if (FSetup.Gate) FSetup.Gate();
      std::unique_lock<std::mutex> busy;
      // Busy is taken only after Gate, so a paused stage does not hold it and others can read its
      // state while it waits.
      if (FSetup.Busy) busy = std::unique_lock(*FSetup.Busy);
      job();
    } catch (...) {
      return fail();
    }
    std::lock_guard lk(FLock);
    FWorking = false;
    FChanged.notify_all();
  }
}

}  // namespace tovi
