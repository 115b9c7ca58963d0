#include "engine/thread_priority.h"

#include <sched.h>
#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "media/logger.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// setpriority on a thread id changes that thread only.
bool SetNice(int ANice) {
  return ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), ANice) == 0;
}

int CurrentNice(bool& AKnown) {
  errno = 0;  // -1 is a niceness as well as the error
  const int nice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
  AKnown = errno == 0;
  return nice;
}

bool SetPolicy(int APolicy) {
  sched_param param{};
  param.sched_priority = 0;
  return ::sched_setscheduler(0, APolicy, &param) == 0;
}

}  // namespace

void LowerThisThread(int ASteps) {
  bool known = false;
  const int nice = CurrentNice(known);
  if (known) SetNice(std::min(nice + ASteps, 19));
}

const char* ThreadPriorityName(TThreadPriority APriority) {
  static const char* const names[] = {"idle",   "lowest",  "lower",        "normal",
                                      "higher", "highest", "time-critical"};
  return names[APriority];
}

int ThreadPriorityNice(TThreadPriority APriority) {
  static const int nice[] = {19, 19, 10, 0, -5, -10, -20};
  return nice[APriority];
}

bool ApplyThreadPriority(TThreadPriority APriority) {
  if (APriority == tpIdle) return SetPolicy(SCHED_IDLE);
  // A thread may have inherited the idle class or a niceness from the thread that made it.
  SetPolicy(SCHED_OTHER);
  if (SetNice(ThreadPriorityNice(APriority))) return true;
  FFLogger().Log(nullptr, llWarning,
                 FormatText("The system refused thread priority %s%s",
                            ThreadPriorityName(APriority),
                            APriority > tpNormal ? "; using normal" : ""));
  if (APriority > tpNormal) SetNice(0);
  return false;
}

}  // namespace tovi
