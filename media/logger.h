// The process-wide logger: library log lines and the components' own messages.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "media/component_base.h"

namespace tovi {

enum TLogLevel : std::uint8_t {
  llQuiet,
  llPanic,
  llFatal,
  llError,
  llWarning,
  llInfo,
  llVerbose,
  llDebug
};

int LogLevelToAVLevel(TLogLevel L);
TLogLevel AVLevelToLogLevel(int N);
const char* LogLevelName(TLogLevel L);

// The library level last applied (initially 32, info).
int CurrentLibraryLevel();

// Sender is the component that logs (or the logger itself for library lines).
using TLogEvent = std::function<void(const void* Sender, std::uint32_t AThreadID,
                                     TLogLevel ALogLevel, const std::string& ALogMsg)>;

class TFFLogger : public TFFBaseComponent {
 public:
  TFFLogger();
  ~TFFLogger() override;

  bool TriggerEventInMainThread = true;
  void SetOnLog(TLogEvent AHandler);

  TLogLevel LogLevel() const { return FLogLevel; }
  void SetLogLevel(TLogLevel AValue);
  // Names ("quiet" ... "debug", any case) or decimal library levels; throws
  // std::invalid_argument for a text that is neither.
  void SetLogLevelByName(const std::string& AName);
  void ApplyLevel();

  void Log(const void* Sender, TLogLevel ALevel, const std::string& AMsg);
  void LogFmt(const void* Sender, TLogLevel ALevel, const char* AFormat, ...)
      __attribute__((format(printf, 4, 5)));
  void LogLibraryLine(std::uint32_t AThreadID, int AAVLevel, const std::string& ALine);

 private:
  bool Passes(TLogLevel ALevel) const;
  void Deliver(const void* Sender, std::uint32_t AThreadID, TLogLevel ALevel,
               const std::string& AMsg);

  TLogLevel FLogLevel = llInfo;
  TLogEvent FOnLog;
  std::mutex FHandlerLock;   // guards FOnLog against changes while delivering
  std::mutex FDeliveryLock;  // one delivery at a time
};

// The singleton; created on first use.
TFFLogger& FFLogger();

// Installs LibraryLogCallback into the loaded utility library and applies the level.
void InstallLibraryHook();

// The callback installed with av_log_set_callback: assembles lines per thread.
void LibraryLogCallback(void* AContext, int ALevel, const char* AFormat, va_list AArgs);

// The last line of error level the library logged on the calling thread since the previous
// call, whatever the log level ("" when none), as "item: text".
std::string TakeLibraryErrorLine();

// The calling thread's id as the logger reports it.
std::uint32_t CurrentThreadID();

}  // namespace tovi
