// Ctrl+C, kill (SIGTERM) and a closed terminal or session (SIGHUP) reach the event loop as a
// call, so that a conversion under way is stopped and cleaned up instead of being cut off.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tovi {

class TStopSignals : public QObject {
 public:
  // AOnSignal gets the signal's number on the thread of the event loop. A second signal ends
  // the program at once. Only one object may exist at a time.
  explicit TStopSignals(std::function<void(int)> AOnSignal, QObject* AParent = nullptr);
  ~TStopSignals() override;
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

 private:
  std::function<void(int)> FOnSignal;
  int FPipe[2] = {-1, -1};
  QSocketNotifier* FNotifier = nullptr;
};

}  // namespace tovi
