// The job list's output sizes, worked out on a worker thread so that the window never waits:
// the runner's planner decides the options and the copies, sizes follow the bit rates, and
// quality-based streams are measured on pieces of the source. Each result comes back on the
// main thread through the event loop; a request superseded or forgotten meanwhile is dropped
// (a measure under way is stopped), and destroying the estimator stops and joins its thread.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "jobs/job_forecast.h"
#include "jobs/job_record.h"

namespace tovi {

struct TEstimateRequest {
  std::uint64_t Key = 0;         // the row's, never reused
  std::uint64_t Generation = 0;  // grows with every request of the row
  TlvFilesRecord Job;
};

struct TEstimateResult {
  std::uint64_t Key = 0, Generation = 0;
  bool Final = true;  // false: a measure of the quality-based streams follows
  std::string Error;  // the job could not be planned
  TCopyDecision Copy;
  TSizeEstimate Size;
};

struct TEstimatorEnv {
  std::string SettingsIniPath;
  std::string ProfileIniPath;
  std::string LibraryFolder;
  std::string TempFolder;  // for the measured pieces
};

class TSizeEstimator : public QObject {
  Q_OBJECT

 public:
  using TDone = std::function<void(const TEstimateResult&)>;
  TSizeEstimator(TEstimatorEnv AEnv, TDone ADone, QObject* AParent = nullptr);
  ~TSizeEstimator() override;
  TSizeEstimator(const TSizeEstimator&) = delete;
  TSizeEstimator& operator=(const TSizeEstimator&) = delete;

  // Replaces what was asked for the same key before.
  void Request(TEstimateRequest ARequest);
  // The key's row is gone: nothing more is worked out or delivered for it.
  void Forget(std::uint64_t AKey);

 private:
  struct TMeasure {
    std::uint64_t Key, Generation;
    TlvFilesRecord Job;
    TJobForecast Forecast;
  };
  void Work();
  TEstimateResult Plan(TFFmpegComponent& AComponent, const TEstimateRequest& ARequest,
                       TJobForecast& AForecast);
  bool Current(std::uint64_t AKey, std::uint64_t AGeneration);  // takes FLock
  void Deliver(const TEstimateResult& AResult);

  const TEstimatorEnv FEnv;
  const TDone FDone;
  std::mutex FLock;  // leaf; guards what follows
  std::condition_variable FWake;
  std::deque<TEstimateRequest> FPlans;  // planned first: they are quick
  std::deque<TMeasure> FMeasures;
  std::map<std::uint64_t, std::uint64_t> FLatest;  // key -> generation still wanted
  bool FStop = false;
  std::thread FThread;  // last: starts once the rest is made
};

}  // namespace tovi
