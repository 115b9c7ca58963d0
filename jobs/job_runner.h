// One runner under every front end (the window's batch, tovi --convert, tovi-convert): it makes
// the tasks of a list of jobs under a failure policy, runs them, checks each job as it starts and
// as it goes, computes progress and time left, and writes each job's result into its record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_component/ffmpeg_component.h"
#include "jobs/job_record.h"
#include "jobs/plain_reason.h"
#include "jobs/missing_streams.h"
#include "jobs/segment_plan.h"
#include "jobs/short_source.h"
#include "jobs/smart_copy.h"
#include "jobs/time_left.h"
#include "media/bitmap.h"

namespace tovi {

class TMessageBoxes;

// Draws into every frame of one job; called on the job's worker thread.
using TFrameHook = std::function<void(TBitmap& AFrame, std::int64_t APTS)>;
// Made per job while it is prepared (on the preparing thread). The owner of the drawing code
// (editing/, with QPainter) hands it over, so this library needs no Qt.
using THookFactory = std::function<TFrameHook(const TlvFilesRecord& AJob)>;

// How a front end names and maps one job. Called on the thread that calls Prepare.
class TJobPlanner {
 public:
  virtual ~TJobPlanner() = default;
  // The output of AJob, claimed on disk; "" with AError when none can be had.
  virtual std::string ReserveOutput(const TlvFilesRecord& AJob, std::string& AError) = 0;
  // Gives back a claim no task took over.
  virtual void ReleaseOutput(const std::string& AOutput);
  // Fills the options of AJob written into AOutput; false with AError. AProbe holds the
  // source when ASourceRead, and the planner may read it.
  virtual bool MakeOptions(const TlvFilesRecord& AJob, const std::string& AOutput, TAVProbe& AProbe,
                           bool ASourceRead, TInputOptions& AInput, TOutputOptions& AOutputOptions,
                           TWantedStreams& AWanted, std::string& AError) = 0;
};

// The application's planner: profile AProfileCode (-1: the settings' "FormatCode"), outputs
// named in the settings' output folder (the one fallback when it cannot be made), the record's
// own choices mapped as the application maps them, and AUserLines after the profile's.
class TProfilePlanner : public TJobPlanner {
 public:
  struct TEnv {
    std::string SettingsIniPath;
    std::string ProfileIniPath;
    TMessageBoxes* Boxes = nullptr;  // questions of the mapping and the folder warning
    std::function<void(const std::string&)> OnLog;
    int ProfileCode = -1;
    std::vector<std::string> InputLines, OutputLines;
    // Set: no stream is copied, for this reason ("--no-copy"). Else user lines turn copying
    // off, and so does the preference "Always re-encode".
    std::string NoCopyReason;
  };
  explicit TProfilePlanner(TEnv AEnv);
  int Code() const { return FCode; }
  std::string Extension() const { return FExtension; }  // without the dot

  std::string ReserveOutput(const TlvFilesRecord& AJob, std::string& AError) override;
  bool MakeOptions(const TlvFilesRecord& AJob, const std::string& AOutput, TAVProbe& AProbe,
                   bool ASourceRead, TInputOptions& AInput, TOutputOptions& AOutputOptions,
                   TWantedStreams& AWanted, std::string& AError) override;
  // MakeOptions that also tells what is copied of each stream.
  bool PlanOptions(const TlvFilesRecord& AJob, const std::string& AOutput, TAVProbe& AProbe,
                   bool ASourceRead, TInputOptions& AInput, TOutputOptions& AOutputOptions,
                   TWantedStreams& AWanted, TCopyDecision& ACopy, std::string& AError);

 private:
  TEnv FEnv;
  int FCode;
  std::string FExtension;
  std::string FNoCopyReason;  // "" when streams that fit may be copied
};

// What happens to the other jobs when one cannot be set up.
enum class TFailurePolicy {
  StopAll,  // nothing runs; every claim is given back (the window's batch)
  SkipJob,  // that job fails alone, the others run (tovi-convert)
};

struct TRunnerOptions {
  TFailurePolicy Policy = TFailurePolicy::StopAll;
  // Records whose State is Done or Warning are left out, so a restored list converts only what
  // is left.
  bool SkipDone = true;
  // A job stopped or failed by the engine loses what it wrote (the window's batch); else the
  // engine's own handling stands (tovi-convert keeps a stopped file playable). A finished file
  // that lacks what it must hold is removed either way.
  bool RemovePartial = true;
  // Asked before each job: true ends the preparation there (a stop signal came meanwhile).
  std::function<bool()> Cancelled;
  // The video of a job that can be cut is encoded in stretches this long, kept in a work folder
  // beside the output until they are joined, so that a run stopped or killed resumes from the
  // last finished stretch. 0: never cut.
  std::int64_t SegmentUs = kSegmentUs;
  // A stopped job keeps its work folder for a later resume (else it goes, as with a failure).
  bool KeepWorkOnStop = false;
};

// A job that could not be set up.
struct TPrepareError {
  int Job = -1;        // position in the list given to Prepare
  std::string Source;  // the job's source file
  std::string Reason;  // what went wrong
  std::string Text;    // the sentence for a box: "Cannot convert SOURCE: REASON", ...
};

// One progress report, computed once for every front end.
struct TRunnerProgress {
  int Task = -1;  // position among the prepared jobs
  int Tasks = 0;
  int Percent = 0;                // 0..100
  std::int64_t JobLeftUs = -1;    // -1 while unknown
  std::int64_t BatchLeftUs = -1;  // this job and the later ones at this job's speed
  // Both estimated by TTimeLeft, as tovi-convert's progress line does.
  const TProgressInfo* Info = nullptr;  // the engine's report, valid during the call
};

struct TJobResult {
  int Task = -1;
  TlvFilesRecord* Record = nullptr;
  std::string Source, Output;
  // Done, Warning, Error or Cancelled; Waiting for a job stopped before it began (its record
  // is waiting again and claims no name).
  TJobState State = TJobState::Waiting;
  std::string Reason;  // with Error and Warning
};

// What the runner tells its front end.
class TJobRunnerObserver {
 public:
  virtual ~TJobRunnerObserver() = default;
  // A job that could not be set up; on the thread that calls Prepare.
  virtual void PrepareFailed(const TPrepareError& AError) {}
  // A progress report; on the main thread (the one that serves CallInMainThread).
  virtual void Progress(const TRunnerProgress& AProgress) {}
  // A preview frame, locked for the call; on the main thread.
  virtual void Preview(int ATask, const TBitmap& AFrame) {}
  // A job ended; its record holds its state. On the main thread, in report order.
  virtual void JobEnded(const TJobResult& AResult) {}
  // Every job has ended and the tasks are gone; on the main thread, after the last JobEnded.
  virtual void RunEnded() {}
};

class TJobRunner {
 public:
  TJobRunner(TFFmpegComponent& AComponent, TJobRunnerObserver& AObserver);
  ~TJobRunner();
  TJobRunner(const TJobRunner&) = delete;
  TJobRunner& operator=(const TJobRunner&) = delete;

  void SetHookFactory(THookFactory AFactory) { FHookFactory = std::move(AFactory); }
  // Stops a run and lets its reports land, then detaches from the component. Idempotent.
  void Shutdown();

  // Makes one task per job of AJobs (records the caller keeps alive until RunEnded). False when
  // no task could be made; under StopAll, false on the first failure with no task left. Each
  // failure goes to PrepareFailed. Main thread.
  bool Prepare(const std::vector<TlvFilesRecord*>& AJobs, TJobPlanner& APlanner,
               const TRunnerOptions& AOptions);
  // The records of the prepared tasks, by task position.
  int Tasks() const { return int(FTasks.size()); }
  const TlvFilesRecord& TaskRecord(int ATask) const { return *FTasks[std::size_t(ATask)].Record; }
  // The position in the list given to Prepare of a task's job.
  int TaskJob(int ATask) const { return FTasks[std::size_t(ATask)].Job; }
  std::string TaskOutput(int ATask) const { return FTasks[std::size_t(ATask)].Output; }

  // Runs the prepared tasks, AThreads at once; a run stopped before it started ends at once.
  void Start(int AThreads = 1);
  void Pause();
  void Resume();
  // Stops the run; waits for the tasks when AWait. Before Start: Start ends the run at once.
  void Stop(bool AWait = true);
  // Whether jobs stopped from now on keep their work folder (TRunnerOptions::KeepWorkOnStop):
  // a program that ends resumes them at its next start.
  void SetKeepWorkOnStop(bool AKeep) { FOptions.KeepWorkOnStop = AKeep; }
  bool Stopped() const { return FStopped; }
  bool Running() const { return FRunning; }

 private:
  struct TCut;  // the parts of a job encoded in stretches
  struct TTask {
    TTask();
    TTask(TTask&&) noexcept;
    TTask& operator=(TTask&&) noexcept;
    ~TTask();
    TlvFilesRecord* Record = nullptr;
    int Job = -1;
    std::string Output;
    std::unique_ptr<TCut> Cut;  // null: one engine task writes the output
    std::int64_t DurationUs = 0;  // expected length of the output, 0 when unknown
    TReasonContext Source;        // what a failure's reason may tell of the source
    TPromisedSpan Promised;       // what the source's index promises the job
    TFrameHook Hook;
    TWantedStreams Wanted;
    bool Started = false;  // its first report came: the start checks were done
    TTimeLeft Left;
  };

  // One engine task: a whole job, or one part of a cut job.
  // Takes the stretches that running cut jobs have ended so far and drops their lists (main
  // thread, before a stop).
  void KeepEndedStretches();
  struct TPart {
    int Task = -1;
    int Segment = -1;             // the stretch; kAudioPart: the sound of a cut job
    std::int64_t OffsetUs = 0;    // where the part starts in the job's output
    std::int64_t CurrentUs = 0;   // how far it got
    bool Ended = false;
  };
  static constexpr int kWholeJob = -2, kAudioPart = -1;

  // Adds the engine tasks of one job; false with AError and the sentence for a box in AText
  // (its tasks removed again).
  bool AddJobTasks(TTask& ATask, int ATaskPosition, const TInputOptions& AInput,
                   const TOutputOptions& AOutput, std::string& AError, std::string& AText);
  // Sets up the cut of a job when it can be cut; "" or why it cannot.
  std::string PlanCut(TTask& ATask, const TInputOptions& AInput, const TOutputOptions& AOutput,
                      const TSourceValues& ASource, int ASubtitleStreams, std::string& AError);
  void PartEnded(int AIndex, const TTerminateInfo& AInfo);
  void JoinCut(TTask& ATask, int ATaskPosition);
  void OnHook(THookInfo& AInfo);
  void OnPreview(const TPreviewInfo& AInfo);
  void OnProgress(const TProgressInfo& AInfo);
  void OnTerminate(const TTerminateInfo& AInfo);
  void FirstReport(TTask& ATask);
  // Faults that end a job while it runs; throws to end it with its reason.
  void CheckTask(TTask& ATask, bool AFirst) const;
  void TaskEnded(int ATask, const TTerminateInfo& AInfo);
  void Ended(TTask& ATask, int AIndex, TJobState AState, const std::string& AReason, bool ARemove);
  // A job whose output was written: Done, or Warning when it falls short of its source.
  void EndWritten(TTask& ATask, int AIndex);
  // A job stopped before its first report: waiting again, unless it holds parts an earlier run
  // finished (stopped then, so that it goes on from them).
  bool KeepsEarlierParts(const TTask& ATask) const;
  void RunEnded();

  TFFmpegComponent& FComponent;
  TJobRunnerObserver& FObserver;
  THookFactory FHookFactory;
  std::vector<TTask> FTasks;  // by task position; fixed while the run goes on
  std::vector<TPart> FParts;  // by engine task index
  TRunnerOptions FOptions;
  bool FRunning = false;  // main thread
  bool FStopped = false;
  bool FStarted = false;  // Start has started the tasks
};

}  // namespace tovi
