// What tovi-convert prints while it converts: one progress line per running task on standard
// error (redrawn in place on a terminal, otherwise at most once a second per task), notes and
// log lines above them, and the final line of each task on standard output. With records, each
// progress line goes to standard output as it comes instead (JSON lines). Any thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace tovi::convert {

// Where progress lines go: nowhere, standard error, or standard output, every one.
enum class TProgressShow { None, Lines, Records };

class TConsole {
 public:
  // AInteractive: standard error is a terminal that understands cursor movement.
  TConsole(bool AInteractive, TProgressShow AShow);
  ~TConsole();
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  // Left out once the task's result is shown: a report that was still on its way would
  // otherwise come after the final line.
  void Progress(int ATask, const std::string& ALine);
  // The task's final line; its progress line goes away. ATask -1: an input that never became
  // a task.
  void Result(int ATask, const std::string& ALine);
  void Note(const std::string& ALine);
  // The columns a progress line may take (0: any, when lines are not redrawn in place).
  int LineColumns() const;

 private:
  void Erase();
  void Draw();
  int Columns() const;

  const bool FInteractive;
  const TProgressShow FShow;
  std::mutex FLock;
  std::map<int, std::string> FLines;  // the progress lines shown, by task
  int FDrawn = 0;                     // lines of the block on the screen
  std::map<int, std::chrono::steady_clock::time_point> FLastPlain;
  std::set<int> FEnded;  // tasks whose result is shown
};

}  // namespace tovi::convert
