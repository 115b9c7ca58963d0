// What tovi-convert prints while it converts: one progress line per running task on standard
// error (redrawn in place on a terminal, otherwise at most once a second per task), notes and
// log lines above them, and the final line of each task on standard output. Any thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace tovi::convert {

class TConsole {
 public:
  // AInteractive: standard error is a terminal that understands cursor movement.
  // AShowProgress False leaves the progress lines out.
  TConsole(bool AInteractive, bool AShowProgress);
  ~TConsole();
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  void Progress(int ATask, const std::string& ALine);
  // The task's final line; its progress line goes away.
  void Result(int ATask, const std::string& ALine);
  void Note(const std::string& ALine);
  // The columns a progress line may take (0: any, when lines are not redrawn in place).
  int LineColumns() const;

 private:
  void Erase();
  void Draw();
  int Columns() const;

  const bool FInteractive;
  const bool FShowProgress;
  std::mutex FLock;
  std::map<int, std::string> FLines;  // the progress lines shown, by task
  int FDrawn = 0;                     // lines of the block on the screen
  std::map<int, std::chrono::steady_clock::time_point> FLastPlain;
};

}  // namespace tovi::convert
