// The texts tovi-convert shows for a task: its progress line and its final line.
#pragma once

#include <cstdint>
#include <string>

#include "engine/option_records.h"
#include "engine_component/ffmpeg_component.h"
#include "jobs/time_left.h"

namespace tovi::convert {

// "H:MM:SS" of a time in microseconds, in whole seconds (negative times count as 0): the
// windows' clock text, counting the seconds written.
std::string FormatClock(std::int64_t AMicroseconds);

// The progress of one task from its reports, and the line that shows it: percentage, current
// and total time, frames per second, size, bit rate and the estimated time left.
class TTaskProgress {
 public:
  explicit TTaskProgress(std::string ALabel) : FLabel(std::move(ALabel)) {}

  // A report received at AWallUS (microseconds of a steady clock).
  void Update(const TProgressInfo& AInfo, std::int64_t AWallUS);
  bool HasReport() const { return FHasReport; }
  // The line, fitted to AColumns (0: no limit) by leaving out bit rate, frames per second,
  // size and times in that order, then cutting the label; percentage and time left stay.
  std::string Line(int AColumns = 0) const;
  // Estimated microseconds left, or -1 while unknown.
  std::int64_t TimeLeft() const;
  // The share done, 0 to 100, or -1 while unknown.
  double Percent() const;
  // The output time and the input's length in microseconds, frames per second and output
  // bytes of the last report; -1 while unknown.
  std::int64_t Time() const;
  std::int64_t Duration() const;
  int FPS() const { return FHasReport ? FLast.FPS : -1; }
  std::int64_t Size() const { return FHasReport ? FLast.CurrentSize : -1; }

 private:
  std::string FLabel;
  TProgressInfo FLast;
  bool FHasReport = false;
  TTimeLeft FLeft;  // the one estimate, shared with the window's batch
};

// "INPUT -> OUTPUT: finished", ": stopped" or ": error: MESSAGE"; a finished file with
// AWarning: ": warning: AWARNING".
std::string ResultLine(const std::string& AInput, const std::string& AOutput,
                       const TTerminateInfo& AInfo, const std::string& AWarning = {});

// Cuts a UTF-8 text to at most AColumns columns (wide characters take two).
std::string FitColumns(const std::string& AText, int AColumns);
// The columns a UTF-8 text takes, counted as FitColumns counts them.
int TextColumns(const std::string& AText);

}  // namespace tovi::convert
