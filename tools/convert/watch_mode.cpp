#include "tools/convert/watch_mode.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine_component/ffmpeg_component.h"
#include "jobs/short_source.h"
#include "jobs/watch_folder.h"
#include "media/output_reservation.h"
#include "media/partial_output.h"
#include "tools/convert/option_names.h"
#include "tools/convert/output_names.h"
#include "tools/convert/profile_jobs.h"

namespace tovi::convert {

namespace {

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// The stop signals arrive through a descriptor, read in the loop with the folder's notices.
class TStopSignals {
 public:
  TStopSignals() {
    sigemptyset(&FSet);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&FSet, s);
    sigprocmask(SIG_BLOCK, &FSet, &FOld);
    FFd = signalfd(-1, &FSet, SFD_NONBLOCK | SFD_CLOEXEC);
  }
  ~TStopSignals() {
    if (FFd >= 0) close(FFd);
    sigprocmask(SIG_SETMASK, &FOld, nullptr);
  }
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;
  int Fd() const { return FFd; }
  // The signal that came, 0 when none.
  int Take() const {
    signalfd_siginfo info{};
    return read(FFd, &info, sizeof info) == ssize_t(sizeof info) ? int(info.ssi_signo) : 0;
  }
  // What a child gets back before it runs the converter.
  const sigset_t& OldMask() const { return FOld; }

 private:
  sigset_t FSet{}, FOld{};
  int FFd = -1;
};

std::string SignalName(int ASignal) {
  return ASignal == SIGINT ? "Ctrl+C" : ASignal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

std::string OwnProgram() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, std::size_t(n)) : "tovi-convert";
}

class TWatchRun {
 public:
  TWatchRun(const TCommandLine& ALine, TFFmpegComponent& AComponent)
      : FLine(ALine),
        FComponent(AComponent),
        FHistory(DefaultWatchHistoryFile()),
        FWatch(
            {.Folder = ALine.WatchFolder,
             .Recursive = ALine.Recursive,
             .Exclude = ALine.Output,
             .SettleMs = ALine.SettleMs},
            FHistory, [this](const std::string& APath, std::string& AReason) {
              return IsMedia(APath, AReason);
            },
            [this](const std::string& ALine) { Skipped(ALine); }) {}

  int Run();

 private:
  struct TChild {
    TWatchedFile File;
    std::string Output;
  };

  bool IsMedia(const std::string& APath, std::string& AReason);
  void Skipped(const std::string& ALine);
  void Note(const std::string& AText) const;
  // Starts the conversion of AFile; False when it could not be started (recorded as failed).
  bool Start(const TWatchedFile& AFile);
  void Ended(pid_t APid, int AStatus);
  void ReapChildren(bool AWait);

  const TCommandLine& FLine;
  TFFmpegComponent& FComponent;
  TWatchHistory FHistory;
  TWatchFolder FWatch;
  TStopSignals FSignals;
  std::string FProgram = OwnProgram();
  std::string FExtension;
  std::map<pid_t, TChild> FChildren;
  std::deque<TWatchedFile> FQueue;
};

bool TWatchRun::IsMedia(const std::string& APath, std::string& AReason) {
  TAVProbe& probe = FComponent.Probe();
  if (!probe.LoadFile(APath)) {
    AReason = "not a media file (" + probe.LastErrMsg() + ")";
    return false;
  }
  const std::string format = probe.GetFormatName();
  const bool streams = probe.AudioStreamCount() + probe.VideoStreamCount() > 0;
  probe.CloseFile();
  // The demuxers that take a single picture or plain text are not what a watch folder is for.
  if (!streams || format == "tty" || format == "image2" || format.ends_with("_pipe")) {
    AReason = "not a media file (" + (streams ? format : std::string("no audio or video")) + ")";
    return false;
  }
  return true;
}

// The line of a skipped file stands with the results; JSON lines keep standard output.
void TWatchRun::Skipped(const std::string& ALine) {
  std::fprintf(FLine.Progress == pfJson ? stderr : stdout, "%s\n", ALine.c_str());
  std::fflush(nullptr);
}

void TWatchRun::Note(const std::string& AText) const {
  if (FLine.Verbosity >= 0) {
    std::fprintf(stderr, "%s\n", AText.c_str());
    std::fflush(stderr);
  }
}

bool TWatchRun::Start(const TWatchedFile& AFile) {
  int error = 0;
  const std::string suffix = "." + FExtension;
  const std::string output = ReserveFirstFreeName(
      [&](int AStep) { return OutputNameAt(FLine.Output, AFile.Path, suffix, AStep); }, error);
  if (output.empty()) {
    std::printf("%s: error: %s: %s\n", AFile.Path.c_str(), FLine.Output.c_str(),
                std::strerror(error));
    std::fflush(stdout);
    FWatch.Finish(AFile, TWatchOutcome::Failed);
    return false;
  }
  // The same program converts the file into the name reserved here, which -y lets it replace.
  std::vector<std::string> args = {FProgram, "-j", "1", "-y", "-o", output};
  if (FLine.Profile >= 0) args.insert(args.end(), {"--profile", std::to_string(FLine.Profile)});
  if (FLine.NoCopy) args.push_back("--no-copy");
  for (const std::string& i : FLine.InputOptions) args.insert(args.end(), {"-i", i});
  for (const std::string& x : FLine.OutputOptions) args.insert(args.end(), {"-x", x});
  if (FLine.Verbosity < 0) args.push_back("-q");
  if (FLine.Verbosity > 0) args.push_back("-" + std::string(std::size_t(FLine.Verbosity), 'v'));
  if (FLine.Progress == pfJson) args.insert(args.end(), {"--progress", "json"});
  args.insert(args.end(), {"--", AFile.Path});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // A group of its own: Ctrl+C in a terminal reaches the watch alone, which passes it on
    // once. The child stops when the watch dies.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigprocmask(SIG_SETMASK, &FSignals.OldMask(), nullptr);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) {
    std::printf("%s: error: %s\n", AFile.Path.c_str(), std::strerror(errno));
    std::fflush(stdout);
    ReleaseOutputFile(output);
    FWatch.Drop(AFile);
    return false;
  }
  FChildren[pid] = {AFile, output};
  return true;
}

void TWatchRun::Ended(pid_t APid, int AStatus) {
  const auto it = FChildren.find(APid);
  if (it == FChildren.end()) return;
  const TChild child = it->second;
  FChildren.erase(it);
  const int code = WIFEXITED(AStatus) ? WEXITSTATUS(AStatus) : -1;
  // A converter that died leaves its hidden partial file: removed here.
  OutputBeingWritten(child.Output);
  // A file written short of its source was converted all the same: its source has no more.
  if (code == 0 || code == kExitShortSource) {
    FWatch.Finish(child.File, TWatchOutcome::Converted);
    return;
  }
  if (code > 128) {
    // Stopped: the output is unfinished, and the file is converted again by the next run.
    std::error_code ec;
    std::filesystem::remove(child.Output, ec);
    FWatch.Drop(child.File);
    return;
  }
  ReleaseOutputFile(child.Output);
  FWatch.Finish(child.File, TWatchOutcome::Failed);
}

void TWatchRun::ReapChildren(bool AWait) {
  while (!FChildren.empty()) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, AWait ? 0 : WNOHANG);
    if (pid < 0 && errno == EINTR) continue;
    if (pid <= 0) return;
    Ended(pid, status);
  }
}

int TWatchRun::Run() {
  std::string error;
  FExtension = FLine.Extension;
  if (FLine.Profile >= 0) {
    TProfileRun profile;
    if (!PrepareProfileRun(FLine.Profile, profile, error)) {
      std::fprintf(stderr, "tovi-convert: %s\n", error.c_str());
      return ExitFailed;
    }
    FExtension = profile.Extension;
  }
  std::error_code ec;
  std::filesystem::create_directories(FLine.Output, ec);
  if (!std::filesystem::is_directory(FLine.Output, ec)) {
    std::fprintf(stderr, "Cannot create the output folder %s\n", FLine.Output.c_str());
    return ExitFailed;
  }
  if (FSignals.Fd() < 0 || !FWatch.Start(error)) {
    std::fprintf(stderr, "tovi-convert: cannot watch %s: %s\n", FLine.WatchFolder.c_str(),
                 FSignals.Fd() < 0 ? std::strerror(errno) : error.c_str());
    return ExitFailed;
  }
  Note("Watching " + FWatch.Folder() + " (stop with Ctrl+C or SIGTERM)");
  int stop = 0;
  while (!stop) {
    const std::int64_t now = WatchClockMs();
    int wait = FWatch.WaitMs(now);
    if (!FChildren.empty()) wait = std::min(wait, 100);  // children are reaped by polling
    pollfd fds[2] = {{FWatch.Fd(), POLLIN, 0}, {FSignals.Fd(), POLLIN, 0}};
    poll(fds, 2, wait);
    stop = FSignals.Take();
    if (stop) break;
    ReapChildren(false);
    for (const TWatchedFile& file : FWatch.Poll(WatchClockMs())) FQueue.push_back(file);
    while (!FQueue.empty() && int(FChildren.size()) < FLine.Jobs) {
      const TWatchedFile file = FQueue.front();
      FQueue.pop_front();
      Start(file);
    }
  }
  Note("Stopping (" + SignalName(stop) + ")...");
  for (const auto& [pid, child] : FChildren) kill(pid, stop);
  ReapChildren(true);
  return 128 + stop;
}

}  // namespace

int RunWatchMode(const TCommandLine& ALine, const TLoadLibraries& ALoadLibraries) {
  TFFmpegComponent component;
  if (!ALoadLibraries(component)) return ExitFailed;
  // Each file's run would refuse the same value.
  if (const std::string why = RefusedOptionValue(ALine); !why.empty()) {
    std::fprintf(stderr, "tovi-convert: %s\n%s", why.c_str(), UsageHint(why).c_str());
    return ExitUsage;
  }
  return TWatchRun(ALine, component).Run();
}

}  // namespace tovi::convert
