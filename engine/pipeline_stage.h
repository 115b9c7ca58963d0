// A stage of a run on a thread of its own: it runs the jobs handed to it in order, with at most
// a few waiting, so that the thread feeding it works ahead by that many and memory stays flat.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tovi {

// The first error of the threads of a run; later ones are consequences and are dropped.
class TFirstError {
 public:
  void Keep(std::exception_ptr AError);
  // Raises the error kept, if any.
  void Raise() const;
  bool Failed() const;

 private:
  mutable std::mutex FLock;
  std::exception_ptr FError;
};

class TPipelineStage {
 public:
  using TJob = std::function<void()>;
  struct TSetup {
    std::size_t Depth = 4;        // jobs that may wait
    std::function<void()> Enter;  // first, on the stage's thread (priority, identity)
    std::function<void()> Gate;   // before each job: blocks while the run is paused
    std::mutex* Busy = nullptr;  // held while a job runs, so others can read its state between jobs
  };
  TPipelineStage(TSetup ASetup, TFirstError& AErrors);
  TPipelineStage(const TPipelineStage&) = delete;
  TPipelineStage& operator=(const TPipelineStage&) = delete;
  // Drops what waits and joins the thread.
  ~TPipelineStage();

  // Queues a job, waiting while the queue is full. Raises the run's first error once any stage
  // of the run has failed (the job is dropped then).
  void Push(TJob AJob);
  // Waits until every queued job has run (or the stage has failed), so that the caller may read
  // what the jobs wrote; the stage goes on taking jobs.
  void Drain();
  // Waits until every queued job has run and the thread has ended; raises the first error.
  void Finish();
  // Drops what waits, lets the running job end and joins the thread.
  void Abort();

 private:
  void Run();
  void Join();

  const TSetup FSetup;
  TFirstError& FErrors;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TJob> FJobs;
  bool FClosed = false;  // no more jobs come
  bool FFailed = false;  // a job raised, or the stage was aborted
  bool FWorking = false;  // a job is running
  std::thread FThread;
};

}  // namespace tovi
