/*
 * Serializes the progress, result and note output of concurrent tasks behind one mutex. On an
 * interactive terminal it keeps one live line per task at the bottom of standard error, erasing
 * and redrawing that block around every other print so results and notes scroll above it;
 * elsewhere progress is printed at most once a second per task. After a task's result, its later
 * progress is ignored. Records mode sends progress lines to standard output as they are.
 */
#include "tools/convert/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "tools/convert/progress_text.h"

namespace tovi::convert {

TConsole::TConsole(bool AInteractive, TProgressShow AShow)
    : FInteractive(AInteractive), FShow(AShow) {}

TConsole::~TConsole() {
  std::lock_guard lk(FLock);
  Erase();
}

int TConsole::Columns() const {
  winsize size{};
  // Falls back to 80 when standard error is not a terminal or reports a width of 0 or 1.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

int TConsole::LineColumns() const {
  // One column less than the terminal, so that no line wraps and the block stays countable.
  return FInteractive ? Columns() - 1 : 0;
}

void TConsole::Erase() {
  if (FDrawn == 0) return;
  // Up to the first line of the block, then clear to the end of the screen.
  std::fprintf(stderr, "\x1b[%dA\r\x1b[J", FDrawn);
  FDrawn = 0;
  std::fflush(stderr);
}

void TConsole::Draw() {
  const int columns = LineColumns();
  for (const auto& [task, line] : FLines)
    std::fprintf(stderr, "%s\n", FitColumns(line, columns).c_str());
  FDrawn = int(FLines.size());
  std::fflush(stderr);
}

void TConsole::Progress(int ATask, const std::string& ALine) {
  if (FShow == TProgressShow::None) return;
  std::lock_guard lk(FLock);
  if (FEnded.count(ATask)) return;
  if (FShow == TProgressShow::Records) {
    std::fprintf(stdout, "%s\n", ALine.c_str());
    std::fflush(stdout);
    return;
  }
  if (FInteractive) {
    FLines[ATask] = ALine;
    Erase();
    Draw();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  const auto last = FLastPlain.find(ATask);
  // Without a terminal, reports within one second of the task's last printed one are dropped.
  if (last != FLastPlain.end() && now - last->second < std::chrono::seconds(1)) return;
  FLastPlain[ATask] = now;
  std::fprintf(stderr, "%s\n", ALine.c_str());
  std::fflush(stderr);
}

void TConsole::Result(int ATask, const std::string& ALine) {
  std::lock_guard lk(FLock);
  Erase();
  FLines.erase(ATask);
  // Negative task numbers are not marked ended, so they may still report progress.
  if (ATask >= 0) FEnded.insert(ATask);
  std::fprintf(stdout, "%s\n", ALine.c_str());
  std::fflush(stdout);
  Draw();
}

void TConsole::Note(const std::string& ALine) {
  std::lock_guard lk(FLock);
  Erase();
  std::fprintf(stderr, "%s\n", ALine.c_str());
  std::fflush(stderr);
  Draw();
}

}  // namespace tovi::convert
