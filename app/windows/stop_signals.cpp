#include "app/windows/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace tovi {

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach nothing but a global: the write end of the pipe.
volatile std::sig_atomic_t GWriteEnd = -1;

extern "C" void OnStopSignal(int ASignal) {
  if (GWriteEnd < 0) return;
  const unsigned char number = static_cast<unsigned char>(ASignal);
  const ssize_t written = ::write(GWriteEnd, &number, 1);
  (void)written;  // a full pipe already holds a wake-up
}

}  // namespace

TStopSignals::TStopSignals(std::function<void(int)> AOnSignal, QObject* AParent)
    : QObject(AParent), FOnSignal(std::move(AOnSignal)) {
  if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  GWriteEnd = FPipe[1];
  FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    unsigned char number = 0;
    while (::read(FPipe[0], &number, 1) == 1)
      if (FOnSignal) FOnSignal(number);
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESETHAND | SA_RESTART;  // the second signal takes its default course
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) sigaction(signal, &action, nullptr);
}

TStopSignals::~TStopSignals() {
  if (FPipe[0] < 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (const int signal : kSignals) sigaction(signal, &action, nullptr);
  GWriteEnd = -1;
  delete FNotifier;
  ::close(FPipe[0]);
  ::close(FPipe[1]);
}

}  // namespace tovi
