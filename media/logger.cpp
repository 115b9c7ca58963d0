/*
 * Bridges the library's log output and the program's log handler. A single TFFLogger, made on
 * demand by FFLogger, filters messages by level and passes each to the handler under a delivery
 * lock, optionally on the main thread. LibraryLogCallback gathers the library's message pieces per
 * thread, splits them at line breaks and forwards whole lines. Independently of the level, each
 * thread keeps its latest library error line for TakeLibraryErrorLine. InstallLibraryHook must run
 * once avutil's entries are loaded, and pushes the logger's level to the library.
 */
#include "media/logger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "media/loader.h"
#include "media/main_thread.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// Read from any thread by the library callback, hence atomic.
std::atomic<int> LibraryLevel{AV_LOG_INFO};

// Recursive because FFLogger holds it while the constructor it calls locks it again.
std::recursive_mutex SingletonLock;
TFFLogger* Singleton = nullptr;
// Set only when FFLogger made the logger itself; a logger built elsewhere registers through
// Singleton alone.
std::unique_ptr<TFFLogger> OwnedSingleton;

// Unfinished library lines, one per thread; entries stay until shutdown.
struct TLogList {
  std::mutex Lock;
  std::unordered_map<std::uint32_t, std::string> Items;
};
TLogList& LogList() {
  static TLogList list;
  return list;
}

}  // namespace

// The enum sits one step above the library's scale in steps of 8: the first level gives -8 and the
// sixth, info in LogLevelName's table, gives 32.
int LogLevelToAVLevel(TLogLevel L) { return (int(L) - 1) * 8; }

// Division truncates toward zero and the result is clamped to 0..7: -8 gives 0, 48 gives 7, 56
// also gives 7, and -1 gives 1.
TLogLevel AVLevelToLogLevel(int N) { return TLogLevel(std::clamp(N / 8 + 1, 0, 7)); }

const char* LogLevelName(TLogLevel L) {
  static const char* const names[] = {"quiet", "panic",   "fatal",   "error",
                                      "warning", "info", "verbose", "debug"};
  return names[std::min<int>(L, llDebug)];
}

int CurrentLibraryLevel() { return LibraryLevel.load(); }

std::uint32_t CurrentThreadID() { return std::uint32_t(::syscall(SYS_gettid)); }

// Starts at the level the library currently uses, and records itself as the one instance.
TFFLogger::TFFLogger() : FLogLevel(AVLevelToLogLevel(LibraryLevel.load())) {
  std::lock_guard lk(SingletonLock);
  assert(Singleton == nullptr && "Allow creating only one instance of TFFLogger.");
  Singleton = this;
}

TFFLogger::~TFFLogger() {
  std::lock_guard lk(SingletonLock);
  if (Singleton == this) Singleton = nullptr;
}

TFFLogger& FFLogger() {
  std::lock_guard lk(SingletonLock);
  if (!Singleton) OwnedSingleton = std::make_unique<TFFLogger>();  // registers itself
  return *Singleton;
}

void TFFLogger::SetOnLog(TLogEvent AHandler) {
  std::lock_guard lk(FHandlerLock);
  FOnLog = std::move(AHandler);
}

void TFFLogger::SetLogLevel(TLogLevel AValue) {
  if (AValue == FLogLevel) return;
  FLogLevel = AValue;
  ApplyLevel();
}

// Before avutil is loaded the entry is null and neither the stored library level nor the library
// changes; InstallLibraryHook applies the level later.
void TFFLogger::ApplyLevel() {
  if (!ff.av_log_set_level) return;
  LibraryLevel = LogLevelToAVLevel(FLogLevel);
  ff.av_log_set_level(LibraryLevel);
}

// Names match case-insensitively; anything else must be a whole integer on the library's scale, so
// "40" sets level 40/8 + 1 = 6, while "40x" throws.
void TFFLogger::SetLogLevelByName(const std::string& AName) {
  static const std::pair<const char*, int> names[] = {
      {"quiet", -8}, {"panic", 0},    {"fatal", 8},    {"error", 16},
      {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48}};
  std::string lower = AName;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  for (const auto& [name, level] : names)
    if (lower == name) return SetLogLevel(AVLevelToLogLevel(level));
  std::size_t used = 0;
  const int level = std::stoi(AName, &used);  // throws std::invalid_argument
  if (used != AName.size()) throw std::invalid_argument("'" + AName + "' is not a valid integer value");
  SetLogLevel(AVLevelToLogLevel(level));
}

// Verbose messages pass at any level above quiet, so an info level still lets them through.
bool TFFLogger::Passes(TLogLevel ALevel) const {
  if (ALevel == llVerbose) return FLogLevel > llQuiet;
  return ALevel <= FLogLevel;
}

void TFFLogger::Log(const void* Sender, TLogLevel ALevel, const std::string& AMsg) {
  if (!Passes(ALevel)) return;
  Deliver(Sender, CurrentThreadID(), ALevel, AMsg);
}

// Checks for a handler before formatting so that nothing is formatted for nobody; Deliver checks
// again.
void TFFLogger::LogFmt(const void* Sender, TLogLevel ALevel, const char* AFormat, ...) {
  if (!Passes(ALevel)) return;
  {
    std::lock_guard lk(FHandlerLock);
    if (!FOnLog) return;
  }
  va_list args;
  va_start(args, AFormat);
  const std::string text = VFormatText(AFormat, args);
  va_end(args);
  Deliver(Sender, CurrentThreadID(), ALevel, text);
}

// No Passes check here: library lines were already filtered against LibraryLevel by the callback.
void TFFLogger::LogLibraryLine(std::uint32_t AThreadID, int AAVLevel, const std::string& ALine) {
  Deliver(this, AThreadID, AVLevelToLogLevel(AAVLevel), ALine);
}

void TFFLogger::Deliver(const void* Sender, std::uint32_t AThreadID, TLogLevel ALevel,
                        const std::string& AMsg) {
  // Copied under the lock so that SetOnLog can replace the handler while this one runs.
  TLogEvent handler;
  {
    std::lock_guard lk(FHandlerLock);
    handler = FOnLog;
  }
  if (!handler) return;
  // One delivery at a time. The main thread must not block here while a worker that holds
  // the lock waits for the main thread, so it services queued calls while it waits.
  std::unique_lock delivery(FDeliveryLock, std::defer_lock);
  if (IsMainThread()) {
    while (!delivery.try_lock()) {
      if (RunPendingMainThreadCalls() == 0) std::this_thread::yield();
    }
  } else {
    delivery.lock();
  }
  if (TriggerEventInMainThread)
    CallInMainThread([&] { handler(Sender, AThreadID, ALevel, AMsg); });
  else
    handler(Sender, AThreadID, ALevel, AMsg);
}

namespace {

// The calling thread's error lines, kept whatever the level, so that a failure can name the
// library's reason even when the log is quiet.
thread_local std::string ErrorPending, ErrorLast;

// Relies on the library's rule that a logging context begins with a pointer to its AVClass.
const char* ItemName(void* AContext) {
  if (!AContext) return nullptr;
  const AVClass* cls = *static_cast<const AVClass* const*>(AContext);
  return cls && cls->item_name ? cls->item_name(AContext) : nullptr;
}

// Pieces "x" then "y\n" become the one line "name: xy" in ErrorLast; messages longer than the
// buffer are cut off.
void KeepErrorLine(void* AContext, const char* AFormat, va_list AArgs) {
  char message[1024];
  std::vsnprintf(message, sizeof message, AFormat, AArgs);
  if (ErrorPending.empty())
    if (const char* item = ItemName(AContext)) ErrorPending = std::string(item) + ": ";
  ErrorPending += message;
  // A message may come in pieces; it is complete at its line break, and its own lines are
  // joined into one.
  if (ErrorPending.empty() || ErrorPending.back() != '\n') return;
  std::string line;
  for (char c : ErrorPending) line += c == '\n' || c == '\r' ? ' ' : c;
  ErrorPending.clear();
  // When the line is all spaces, find_last_not_of gives npos, npos + 1 is 0, and the line is
  // erased, leaving ErrorLast unchanged.
  line.erase(line.find_last_not_of(' ') + 1);
  if (!line.empty()) ErrorLast = line;
}

}  // namespace

// Also drops any unfinished piece, so the next error starts fresh.
std::string TakeLibraryErrorLine() {
  std::string line = std::move(ErrorLast);
  ErrorLast.clear();
  ErrorPending.clear();
  return line;
}

void LibraryLogCallback(void* AContext, int ALevel, const char* AFormat, va_list AArgs) {
  // Error lines are kept before the level check, and from a copy because AArgs is read again
  // below.
  if (ALevel <= AV_LOG_ERROR) {
    va_list copy;
    va_copy(copy, AArgs);
    KeepErrorLine(AContext, AFormat, copy);
    va_end(copy);
  }
  if (ALevel > LibraryLevel.load()) return;
  std::string prefix;
  if (AContext) {
    const AVClass* cls = *static_cast<const AVClass* const*>(AContext);
    if (cls && cls->item_name) {
      char buf[256];
      std::snprintf(buf, sizeof buf, "[%s @ %0*llX]", cls->item_name(AContext),
                    int(sizeof(void*) * 2), static_cast<unsigned long long>(
                                                reinterpret_cast<std::uintptr_t>(AContext)));
      prefix = buf;
    }
  }
  char message[2048];
  std::vsnprintf(message, sizeof message, AFormat, AArgs);

  const std::uint32_t tid = CurrentThreadID();
  std::vector<std::string> lines;
  {
    TLogList& list = LogList();
    std::lock_guard lk(list.Lock);
    // The prefix goes only at the start of a line; lines are cut out under the lock and delivered
    // after it is released.
    std::string& text = list.Items[tid];
    text += text.empty() ? prefix + message : std::string(message);
    std::size_t nl;
    while ((nl = text.find('\n')) != std::string::npos) {
      lines.push_back(text.substr(0, nl));
      text.erase(0, nl + 1);
    }
  }
  if (lines.empty()) return;
  TFFLogger& logger = FFLogger();
  for (const std::string& line : lines) logger.LogLibraryLine(tid, ALevel, line);
}

// Needs avutil's entries, so LoadLib calls it once avutil has loaded.
void InstallLibraryHook() {
  assert(ff.av_log_set_callback && ff.av_log_set_level);
  ff.av_log_set_callback(LibraryLogCallback);
  FFLogger().ApplyLevel();
}

}  // namespace tovi
