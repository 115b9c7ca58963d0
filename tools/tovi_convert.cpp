// tovi-convert: the command-line converter. Each input becomes one task of an engine component.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/option_check.h"
#include "engine_component/ffmpeg_component.h"
#include "jobs/app_folder.h"
#include "jobs/job_runner.h"
#include "jobs/short_source.h"
#include "jobs/message_box.h"
#include "media/library_versions.h"
#include "media/logger.h"
#include "media/main_thread.h"
#include "media/output_reservation.h"
#include "media/text_helpers.h"
#include "tools/convert/command_line.h"
#include "tools/convert/console.h"
#include "tools/convert/estimate_files.h"
#include "tools/convert/option_names.h"
#include "tools/convert/output_names.h"
#include "tools/convert/profile_jobs.h"
#include "tools/convert/progress_json.h"
#include "tools/convert/progress_text.h"
#include "tools/convert/record_overrides.h"
#include "tools/convert/watch_mode.h"

using namespace tovi;
using namespace tovi::convert;

namespace {

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// The signal that stops the run (0 while none came); the exit status is 128 + its number.
std::atomic<int> Interrupted{0};

extern "C" void OnInterrupt(int ASignal) {
  Interrupted = ASignal;
}

// Ctrl+C, kill and a closed terminal all stop the run the same way, so that the files under
// way are closed properly. No call is restarted after a signal: a blocking open of an input (a
// named pipe nobody writes) returns, and the preparation sees the stop. With AOnce a second
// signal ends the program at once; while the inputs are opened every signal is caught, so that
// each one breaks an open that began just after the first.
void CatchStopSignals(bool AOnce) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = AOnce ? SA_RESETHAND : 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

std::string StopNote(int ASignal) {
  switch (ASignal) {
    case SIGINT:
      return "Stopping (Ctrl+C)...";
    case SIGTERM:
      return "Stopping (SIGTERM)...";
    default:
      return "Stopping (SIGHUP)...";
  }
}

// The engine's libraries from "LibAV" beside the program, else from the system.
bool LoadLibraries(TFFmpegComponent& AComponent) {
  if (AComponent.LoadMediaLibraries(LibraryFolder())) return true;
  std::fprintf(stderr, "%s\n", AComponent.LastErrMsg().c_str());
  return false;
}

// A value that an option cannot take is a usage error, told before anything is converted.
int CheckOptionValues(const TCommandLine& ALine) {
  const std::string why = RefusedOptionValue(ALine);
  if (why.empty()) return 0;
  std::fprintf(stderr, "tovi-convert: %s\n%s", why.c_str(), UsageHint(why).c_str());
  return ExitUsage;
}

int PrintVersion() {
  TFFmpegComponent component;
  if (!LoadLibraries(component)) return ExitFailed;
  std::printf("Tovi Video Converter %s\n", component.Version().c_str());
  for (const TLibraryVersion& v : LoadedLibraryVersions(EngineLibraries))
    std::printf("  %-22s %s\n", v.FileName.c_str(), v.Version.c_str());
  return 0;
}

// --estimate: the sizes, nothing converted.
int Estimate(const TCommandLine& ALine) {
  TFFmpegComponent component;
  if (!LoadLibraries(component)) return ExitFailed;
  if (const int status = CheckOptionValues(ALine); status != 0) return status;
  return EstimateFiles(ALine, component, [&](const std::string& ANote) {
    if (ALine.Verbosity >= 0) std::fprintf(stderr, "%s\n", ANote.c_str());
  });
}

// Prints the report of each file, a blank line between two; a file that cannot be read
// prints its error on standard error and makes the status 1.
int ProbeFiles(const std::vector<std::string>& AFiles) {
  TFFmpegComponent component;
  if (!LoadLibraries(component)) return ExitFailed;
  int status = 0;
  bool first = true;
  for (const std::string& file : AFiles) {
    TAVProbe& probe = component.Probe();
    if (!probe.LoadFile(file)) {
      std::fprintf(stderr, "%s\n", probe.LastErrMsg().c_str());
      status = ExitFailed;
      continue;
    }
    // Lines end in "\n" on this platform's terminals and pipes.
    std::string text;
    for (char c : probe.GetInfoText())
      if (c != '\r') text += c;
    probe.CloseFile();
    std::printf("%s%s", first ? "" : "\n", text.c_str());
    std::fflush(stdout);
    first = false;
  }
  return status;
}

std::string Lines(const std::vector<std::string>& AItems) {
  std::string text;
  for (const std::string& item : AItems) text += (text.empty() ? "" : "\n") + item;
  return text;
}

std::int64_t NowUS() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One conversion run over every input of the command line: the console's adapter over the job
// runner.
class TConverter : private TJobRunnerObserver, private TJobPlanner {
 public:
  explicit TConverter(const TCommandLine& ALine)
      : FLine(ALine),
        FJson(ALine.Progress == pfJson),
        FConsole(isatty(STDERR_FILENO) && std::getenv("TERM") &&
                     std::string(std::getenv("TERM")) != "dumb",
                 FJson                  ? TProgressShow::Records
                 : ALine.Verbosity >= 0 ? TProgressShow::Lines
                                        : TProgressShow::None) {}
  ~TConverter() override { FFLogger().SetOnLog(nullptr); }

  int Run();

 private:
  struct TJob {
    std::string Input, Output;
    TTaskProgress Progress;
    std::string Copy;  // streams copied by --profile: told in the final line of a success
  };

  void SetUpLog();
  void ProfileNote(const std::string& ANote);
  // Warns about option names no table knows; the run goes on.
  void WarnUnknownOptions();
  // The output folder of folder mode ("" for the other modes); False when it cannot be made.
  bool PrepareFolder();
  // The output of an input, reserved on disk unless -y lets it replace a file; "" with AError.
  std::string OutputFor(const std::string& AInput, std::string& AError);
  bool AddJobs();
  // The final line of each input that a stop kept from being converted before the run began.
  void StoppedBeforeRun();

  // How each input is named and mapped (the runner asks, on this thread).
  std::string ReserveOutput(const TlvFilesRecord& AJob, std::string& AError) override;
  void ReleaseOutput(const std::string& AOutput) override;
  bool MakeOptions(const TlvFilesRecord& AJob, const std::string& AOutput, TAVProbe& AProbe,
                   bool ASourceRead, TInputOptions& AInput, TOutputOptions& AOutputOptions,
                   TWantedStreams& AWanted, std::string& AError) override;

  // The runner's reports, on this thread.
  void PrepareFailed(const TPrepareError& AError) override;
  void Progress(const TRunnerProgress& AProgress) override;
  void JobEnded(const TJobResult& AResult) override;
  void RunEnded() override { FClosed = true; }

  const TCommandLine& FLine;
  const bool FJson;  // --progress json: JSON lines on standard output
  TConsole FConsole;
  std::vector<TlvFilesRecord> FRecords;  // one per input; fixed once the jobs are made
  std::vector<std::string> FCopyNotes;   // by input: what its MakeOptions copied
  std::vector<std::string> FReserved;    // by input: the output name claimed for it
  std::vector<bool> FReported;           // by input: its final line was printed
  std::vector<TJob> FJobs;               // by task position
  std::string FFolder;
  bool FFolderMode = false;
  TProfileRun FProfile;  // with --profile
  TAnswerQuestionsYes FBoxes;  // nobody is there to ask
  std::unique_ptr<TProfilePlanner> FProfilePlanner;
  std::string FExtension;
  bool FAnyFailed = false;
  bool FAnyShort = false;  // a file was written short of its source
  bool FClosed = false;
  int FEnded = 0;  // jobs that reported their end
  TFFmpegComponent FComponent;
  TJobRunner FRunner{FComponent, *this};  // last: goes first, before what its reports use
};

void TConverter::SetUpLog() {
  const int verbosity = FLine.Verbosity;
  const TLogLevel level = verbosity < 0    ? llQuiet
                          : verbosity == 0 ? llWarning
                          : verbosity == 1 ? llInfo
                          : verbosity == 2 ? llVerbose
                                           : llDebug;
  FFLogger().TriggerEventInMainThread = false;  // straight to standard error, from any thread
  FFLogger().SetLogLevel(level);
  FFLogger().SetOnLog([this, level, verbosity](const void*, std::uint32_t, TLogLevel ALevel,
                                               const std::string& AMsg) {
    // The error that ends a run is logged at the quiet level; the task's final line shows it.
    if (verbosity < 0 || ALevel > level || (ALevel == llQuiet && verbosity < 1)) return;
    FConsole.Note(AMsg);
  });
}

// Notes of the profile mapping (answered questions, renamed encoders); -q shows none.
void TConverter::ProfileNote(const std::string& ANote) {
  if (FLine.Verbosity >= 0) FConsole.Note(ANote);
}

void TConverter::WarnUnknownOptions() {
  std::vector<std::string> lines = FLine.InputOptions;
  lines.insert(lines.end(), FLine.OutputOptions.begin(), FLine.OutputOptions.end());
  for (const TUnknownOption& u : UnknownOptions(lines))
    std::fprintf(stderr, "tovi-convert: warning: no option is named \"%s\" (%s)%s\n",
                 u.Name.c_str(), u.Line.c_str(),
                 u.Closest.empty() ? "" : ("; did you mean \"" + u.Closest + "\"?").c_str());
}

bool TConverter::PrepareFolder() {
  const std::string& out = FLine.Output;
  if (out.empty() && FLine.Profile >= 0) {
    FFolderMode = true;
    FFolder =
        ProfileOutputFolder(FProfile, [this](const std::string& ANote) { ProfileNote(ANote); });
    return true;
  }
  if (out.empty()) return true;
  std::error_code ec;
  FFolderMode =
      FLine.Files.size() > 1 || out.back() == '/' || std::filesystem::is_directory(out, ec);
  if (!FFolderMode) return true;
  FFolder = out;
  std::filesystem::create_directories(out, ec);
  if (ec || !std::filesystem::is_directory(out)) {
    std::fprintf(stderr, "Cannot create the output folder %s: %s\n", out.c_str(),
                 (ec ? ec.message() : std::string("not a folder")).c_str());
    return false;
  }
  return true;
}

std::string TConverter::OutputFor(const std::string& AInput, std::string& AError) {
  if (!FLine.Output.empty() && !FFolderMode) {
    if (SameFile(AInput, FLine.Output)) {
      AError = "the output file is the input file";
      return "";
    }
    if (FLine.Overwrite) return FLine.Output;
    if (const int r = ReserveOutputFile(FLine.Output); r != 0) {
      AError = r == EEXIST ? FLine.Output + " exists (-y replaces it)"
                           : FLine.Output + ": " + std::strerror(r);
      return "";
    }
    return FLine.Output;
  }
  // Created exclusively, so that another run choosing names in the same folder at the same
  // moment moves on to the next one.
  const std::string folder = FFolderMode ? FFolder : FolderOf(AInput);
  const std::string suffix = "." + FExtension;
  int error = 0;
  const std::string name = ReserveFirstFreeName(
      [&](int AStep) { return OutputNameAt(folder, AInput, suffix, AStep); }, error);
  if (name.empty()) AError = OutputNameAt(folder, AInput, suffix, 0) + ": " + std::strerror(error);
  return name;
}

std::string TConverter::ReserveOutput(const TlvFilesRecord& AJob, std::string& AError) {
  return FReserved[std::size_t(&AJob - FRecords.data())] = OutputFor(AJob.SourceFile, AError);
}

// A reservation that is not used goes away again; a file that -y would replace stays.
void TConverter::ReleaseOutput(const std::string& AOutput) {
  if (!FLine.Overwrite || FFolderMode || FLine.Output.empty()) ReleaseOutputFile(AOutput);
}

bool TConverter::MakeOptions(const TlvFilesRecord& AJob, const std::string& AOutput,
                             TAVProbe& AProbe, bool ASourceRead, TInputOptions& AInput,
                             TOutputOptions& AOutputOptions, TWantedStreams& AWanted,
                             std::string& AError) {
  if (!FProfilePlanner) {
    InitInputOptions(AInput);
    AInput.ExtOptions = Lines(FLine.InputOptions);
    InitOutputOptions(AOutputOptions);
    AOutputOptions.ExtOptions = Lines(FLine.OutputOptions);
    LetLinesDecide(AOutputOptions, FLine.OutputOptions);
    return true;
  }
  TCopyDecision copy;
  if (!MakeProfileOptions(*FProfilePlanner, FProfile, FLine.InputOptions, FLine.OutputOptions, AJob,
                          AOutput, AProbe, ASourceRead, AInput, AOutputOptions, AWanted, copy,
                          AError))
    return false;
  FCopyNotes[std::size_t(&AJob - FRecords.data())] = copy.Any() ? CopyDecisionText(copy) : "";
  return true;
}

bool TConverter::AddJobs() {
  if (FLine.Profile >= 0) {
    FProfilePlanner = std::make_unique<TProfilePlanner>(TProfilePlanner::TEnv{
        FProfile.SettingsIniPath, FProfile.ProfileIniPath, &FBoxes,
        [this](const std::string& ANote) { ProfileNote(ANote); }, FProfile.Code, {}, {},
        ConsoleNoCopyReason(FLine.NoCopy,
                            !FLine.InputOptions.empty() || !FLine.OutputOptions.empty())});
  }
  FRecords.assign(FLine.Files.size(), {});
  FCopyNotes.assign(FLine.Files.size(), {});
  FReserved.assign(FLine.Files.size(), {});
  FReported.assign(FLine.Files.size(), false);
  std::vector<TlvFilesRecord*> jobs;
  for (std::size_t i = 0; i < FLine.Files.size(); ++i) {
    FRecords[i].SourceFile = FLine.Files[i];
    jobs.push_back(&FRecords[i]);
  }
  TRunnerOptions options;
  options.Policy = TFailurePolicy::SkipJob;
  options.RemovePartial = false;  // the engine keeps a stopped file playable
  options.SegmentUs = std::int64_t(FLine.SegmentSec) * 1'000'000;
  options.KeepWorkOnStop = true;  // the same command continues from the finished stretches
  options.Cancelled = [] { return Interrupted != 0; };
  if (!FRunner.Prepare(jobs, *this, options)) return false;
  for (int task = 0; task < FRunner.Tasks(); ++task) {
    const std::string& file = FRunner.TaskRecord(task).SourceFile;
    const std::string label = FormatText("[%d/%d] ", task + 1, int(FLine.Files.size())) +
                              std::filesystem::path(file).filename().string();
    FJobs.push_back({file, FRunner.TaskOutput(task), TTaskProgress(label),
                     FCopyNotes[std::size_t(FRunner.TaskJob(task))]});
  }
  return true;
}

void TConverter::StoppedBeforeRun() {
  FConsole.Note(StopNote(Interrupted));
  for (std::size_t i = 0; i < FLine.Files.size(); ++i) {
    if (FReported[i]) continue;
    // The name claimed for it was given back; -o FILE names it all the same.
    const std::string& output = !FReserved[i].empty() || FFolderMode ? FReserved[i] : FLine.Output;
    const TTerminateInfo stopped;
    FConsole.Result(-1, FJson            ? ResultJson(FLine.Files[i], output, stopped)
                        : output.empty() ? FLine.Files[i] + ": stopped"
                                         : ResultLine(FLine.Files[i], output, stopped));
  }
}

void TConverter::PrepareFailed(const TPrepareError& AError) {
  if (AError.Job >= 0 && std::size_t(AError.Job) < FReported.size())
    FReported[std::size_t(AError.Job)] = true;
  FConsole.Result(
      -1, FJson ? ResultJson(AError.Source, "", {.Exception = true, .ExceptionMsg = AError.Reason})
                : AError.Source + ": error: " + AError.Reason);
  FAnyFailed = true;
}

void TConverter::Progress(const TRunnerProgress& AProgress) {
  TJob& job = FJobs[std::size_t(AProgress.Task)];
  job.Progress.Update(*AProgress.Info, NowUS());
  FConsole.Progress(AProgress.Task, FJson ? ProgressJson(job.Input, job.Output, job.Progress)
                                          : job.Progress.Line(FConsole.LineColumns()));
}

void TConverter::JobEnded(const TJobResult& AResult) {
  TTerminateInfo info;
  info.TaskIndex = AResult.Task;
  info.Finished = Converted(AResult.State);
  info.Exception = AResult.State == TJobState::Error;
  info.ExceptionMsg = AResult.Reason;
  const std::string warning = AResult.State == TJobState::Warning ? AResult.Reason : "";
  ++FEnded;
  if (!info.Finished) FAnyFailed = true;
  if (!warning.empty()) FAnyShort = true;
  const std::string& copy = FJobs[std::size_t(AResult.Task)].Copy;
  FConsole.Result(AResult.Task,
                  FJson ? ResultJson(AResult.Source, AResult.Output, info, warning)
                        : ResultLine(AResult.Source, AResult.Output, info, warning) +
                              (copy.empty() || info.Exception ? "" : " [" + copy + "]"));
}

int TConverter::Run() {
  SetUpLog();
  if (!LoadLibraries(FComponent)) return ExitFailed;
  WarnUnknownOptions();
  if (const int status = CheckOptionValues(FLine); status != 0) return status;
  FExtension = FLine.Extension;
  if (FLine.Profile >= 0) {
    std::string error;
    if (!PrepareProfileRun(FLine.Profile, FProfile, error)) {
      std::fprintf(stderr, "tovi-convert: %s\n", error.c_str());
      return ExitFailed;
    }
    FExtension = FProfile.Extension;
  }
  if (!PrepareFolder()) return ExitFailed;

  CatchStopSignals(false);
  const bool any = AddJobs();
  if (Interrupted) {
    StoppedBeforeRun();
    return 128 + Interrupted;
  }
  if (!any) return ExitFailed;
  CatchStopSignals(true);

  // Reports arrive on this thread, served below.
  FRunner.Start(FLine.Jobs);
  bool stopping = false, stopped = false;
  while (!FClosed) {
    WaitWithMessages([&] { return FClosed || (Interrupted && !stopping); }, 50);
    if (Interrupted && !stopping) {
      stopping = true;
      // A signal after the last file ended stops nothing: the files' own outcome stands.
      if (FEnded == int(FJobs.size())) continue;
      stopped = true;
      FConsole.Note(StopNote(Interrupted));
      FRunner.Stop(true);
    }
  }
  // A stop that came as the last files finished cut nothing short: the run's own status.
  if (stopped && FAnyFailed) return 128 + Interrupted;
  return FAnyFailed ? ExitFailed : FAnyShort ? kExitShortSource : 0;
}

}  // namespace

int main(int argc, char** argv) {
  TCommandLine line;
  try {
    line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EUsageError& e) {
    std::fprintf(stderr, "tovi-convert: %s\n%s", e.what(), UsageHint(e.what()).c_str());
    return ExitUsage;
  }
  switch (line.Command) {
    case cmHelp:
      std::printf("%s", UsageText().c_str());
      return 0;
    case cmVersion:
      return PrintVersion();
    case cmProbe:
      return ProbeFiles(line.Files);
    case cmProfileList:
      std::printf("%s", ProfileListText().c_str());
      return 0;
    case cmConvert:
      break;
  }
  if (line.Estimate) return Estimate(line);
  if (!line.WatchFolder.empty()) return RunWatchMode(line, LoadLibraries);
  return TConverter(line).Run();
}
