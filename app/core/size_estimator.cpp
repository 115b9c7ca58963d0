/*
 * Works out size estimates on one worker thread that owns its own media component. Request queues
 * one plan per row key, replacing any earlier plan for that key, and records in FLatest the
 * generation still wanted. Work plans each request and delivers that result, then queues a sample
 * measure when quality-based streams still need one. Current is checked before, during and after
 * each step, so a Forget or a newer Request drops work that has gone stale. Each result reaches
 * FDone on the main thread through a queued call.
 */
#include "app/core/size_estimator.h"

#include <QMetaObject>
#include <algorithm>
#include <filesystem>

#include "jobs/job_runner.h"
#include "jobs/message_box.h"
#include "jobs/profile_mapping.h"

namespace tovi {

TSizeEstimator::TSizeEstimator(TEstimatorEnv AEnv, TDone ADone, QObject* AParent)
    : QObject(AParent), FEnv(std::move(AEnv)), FDone(std::move(ADone)) {
  // The thread starts in the body, after every member is made, and runs until the destructor sets
  // FStop.
  FThread = std::thread([this] { Work(); });
}

TSizeEstimator::~TSizeEstimator() {
  {
    std::lock_guard lk(FLock);
    // FStop is set under the lock, so the wait predicate in Work cannot miss it between its check
    // and its wait.
    FStop = true;
  }
  FWake.notify_all();
  // The thread never waits for the main thread: a measure under way sees FStop and stops.
  FThread.join();
  // Results posted and not yet delivered go with this object.
}

void TSizeEstimator::Request(TEstimateRequest ARequest) {
  {
    std::lock_guard lk(FLock);
    // The generation is recorded before queueing, so older work for this key fails Current and is
    // dropped: with generation 3 being measured, a request for 4 stops that measure at its next
    // check.
    FLatest[ARequest.Key] = ARequest.Generation;
    const std::uint64_t key = ARequest.Key;
    FPlans.erase(std::remove_if(FPlans.begin(), FPlans.end(),
                                [key](const TEstimateRequest& r) { return r.Key == key; }),
                 FPlans.end());
    FPlans.push_back(std::move(ARequest));
  }
  FWake.notify_all();
}

void TSizeEstimator::Forget(std::uint64_t AKey) {
  std::lock_guard lk(FLock);
  FLatest.erase(AKey);
}

bool TSizeEstimator::Current(std::uint64_t AKey, std::uint64_t AGeneration) {
  std::lock_guard lk(FLock);
  // Once stopping, every item counts as stale, so the stop callback given to EstimateBySamples
  // reports true.
  if (FStop) return false;
  const auto it = FLatest.find(AKey);
  return it != FLatest.end() && it->second == AGeneration;
}

void TSizeEstimator::Deliver(const TEstimateResult& AResult) {
  // Queued to this object: a result still on its way when it is destroyed is dropped.
  QMetaObject::invokeMethod(
      this,
      [this, AResult] {
        if (FDone) FDone(AResult);
      },
      Qt::QueuedConnection);
}

TEstimateResult TSizeEstimator::Plan(TFFmpegComponent& AComponent,
                                     const TEstimateRequest& ARequest, TJobForecast& AForecast) {
  TEstimateResult r;
  r.Key = ARequest.Key;
  r.Generation = ARequest.Generation;
  // The settings as they are now, as Start would read them; nobody is asked anything.
  TAnswerQuestionsYes boxes;
  TProfilePlanner planner({FEnv.SettingsIniPath, FEnv.ProfileIniPath, &boxes, {}});
  // Only the extension matters (the container); the name is not reserved.
  const TlvFilesRecord& job = ARequest.Job;
  std::filesystem::path output(job.DestFile.empty() ? job.SourceFile : job.DestFile);
  output.replace_extension("." + planner.Extension());
  TAVProbe& probe = AComponent.Probe();
  // A source that cannot be read is still planned, so that a planner error is reported first;
  // "cannot be read" comes only when planning itself succeeds.
  const bool read = probe.LoadFile(job.SourceFile);
  if (read) AForecast.Source = SourceValuesOf(probe);
  TWantedStreams wanted;
  const bool made = planner.PlanOptions(job, output.string(), probe, read, AForecast.Input,
                                        AForecast.Output, wanted, AForecast.Copy, r.Error);
  probe.CloseFile();
  if (!made) return r;
  if (!read) {
    r.Error = "the file cannot be read";
    return r;
  }
  EstimateByRates(job, AForecast);
  r.Copy = AForecast.Copy;
  r.Size = AForecast.Size;
  // Final is false when SamplesNeeded still finds a stream to measure; Work then queues a measure
  // with this forecast.
  r.Final = !SamplesNeeded(AForecast).Any();
  return r;
}

void TSizeEstimator::Work() {
  TFFmpegComponent component;
  component.SetPreview(false);
  component.SetTriggerEventInMainThread(false);
  // Conversions the user started come first.
  component.SetThreadPriority(tpLowest);
  const bool loaded = component.LoadMediaLibraries(FEnv.LibraryFolder);
  for (;;) {
    std::unique_lock lk(FLock);
    // Plans are taken before measures because this branch checks FPlans first, so a measure waits
    // until every queued plan is done.
    FWake.wait(lk, [this] { return FStop || !FPlans.empty() || !FMeasures.empty(); });
    if (FStop) break;
    if (!FPlans.empty()) {
      TEstimateRequest request = std::move(FPlans.front());
      FPlans.pop_front();
      lk.unlock();
      // Current is called after unlocking because it takes FLock itself, and std::mutex is not
      // recursive.
      if (!Current(request.Key, request.Generation)) continue;
      TJobForecast forecast;
      TEstimateResult result;
      if (!loaded) {
        result.Key = request.Key;
        result.Generation = request.Generation;
        result.Error = component.LastErrMsg();
      } else {
        result = Plan(component, request, forecast);
      }
      Deliver(result);
      // Only a result with no error and no final size leads to a measure, and the forecast from
      // the rates goes with it.
      if (result.Error.empty() && !result.Final) {
        lk.lock();
        FMeasures.push_back({request.Key, request.Generation, std::move(request.Job), forecast});
      }
      continue;
    }
    TMeasure measure = std::move(FMeasures.front());
    FMeasures.pop_front();
    lk.unlock();
    if (!Current(measure.Key, measure.Generation)) continue;
    EstimateBySamples(measure.Job, measure.Forecast, component, FEnv.TempFolder,
                      [&] { return !Current(measure.Key, measure.Generation); });
    if (!Current(measure.Key, measure.Generation)) continue;
    TEstimateResult result;
    result.Key = measure.Key;
    result.Generation = measure.Generation;
    result.Copy = measure.Forecast.Copy;
    result.Size = measure.Forecast.Size;
    Deliver(result);
  }
}

}  // namespace tovi
