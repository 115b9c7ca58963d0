/*
 * Turns a task's progress reports into the line tovi-convert shows and into its final line, and
 * measures UTF-8 text in terminal columns. TTaskProgress keeps the last report and feeds the
 * time-left estimate on each Update; its getters return -1 until the first report. Line fits the
 * fields to the columns by dropping them by rank, then cutting the label with FitColumns, which
 * counts columns the same way as TextColumns.
 */
#include "tools/convert/progress_text.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "jobs/clock_text.h"
#include "jobs/time_left.h"
#include "media/text_helpers.h"

namespace tovi::convert {

namespace {

bool KnownTime(std::int64_t AMicroseconds) {
  return KnownMediaTime(AMicroseconds);
}

std::string FormatSize(std::int64_t ABytes) {
  // 512000 bytes give "500kB"; 1572864 bytes give "1.5MB".
  if (ABytes < 1024 * 1024) return FormatText("%lldkB", (long long)(ABytes / 1024));
  return FormatText("%.1fMB", double(ABytes) / (1024.0 * 1024.0));
}

}  // namespace

std::string FormatClock(std::int64_t AMicroseconds) {
  // Whole seconds written, as a stopwatch counts them: "0:00:01" once a second is written.
  return ClockText(AMicroseconds / 1000000);
}

void TTaskProgress::Update(const TProgressInfo& AInfo, std::int64_t AWallUS) {
  FLeft.Update(AInfo.CurrentDuration, AInfo.TotalDuration, AWallUS);
  FLast = AInfo;
  FHasReport = true;
}

std::int64_t TTaskProgress::TimeLeft() const {
  return FLeft.Left();
}

double TTaskProgress::Percent() const {
  const std::int64_t total = Duration(), now = Time();
  if (total <= 0 || now < 0) return -1;
  // An output time of 30 s out of 120 s gives 25.0; an output time past the length is held at 100.
  return std::min(100.0, double(now) * 100.0 / double(total));
}

std::int64_t TTaskProgress::Time() const {
  return FHasReport && KnownTime(FLast.CurrentDuration) ? FLast.CurrentDuration : -1;
}

std::int64_t TTaskProgress::Duration() const {
  return FHasReport && FLast.TotalDuration > 0 ? FLast.TotalDuration : -1;
}

std::string TTaskProgress::Line(int AColumns) const {
  // Before any report, only the label and "starting" are shown.
  if (!FHasReport) return FitColumns(FLabel + "  starting", AColumns > 0 ? AColumns : INT_MAX);
  // Each field with the rank in which it goes when the line is too wide (0: stays).
  struct TField {
    std::string Text;
    int DropRank;
  };
  const std::int64_t total = FLast.TotalDuration, now = FLast.CurrentDuration;
  const bool known = KnownTime(now);
  const std::int64_t left = TimeLeft();
  std::vector<TField> fields;
  const double percent = Percent();
  // Rank 0 fields are never dropped. The loop below drops rank 1 (bit rate), then 2 (frames per
  // second, present only when the report knows it), 3 (size) and 4 (times), and stops as soon as
  // the line fits.
  fields.push_back({percent >= 0 ? FormatText(" %3d%%", int(percent)) : std::string("    -"), 0});
  fields.push_back({" " + (known ? FormatClock(now) : std::string("-:--:--")) + "/" +
                        (total > 0 ? FormatClock(total) : std::string("-:--:--")),
                    4});
  if (FLast.FPS >= 0) fields.push_back({FormatText(" fps=%d", FLast.FPS), 2});
  fields.push_back({" size=" + FormatSize(FLast.CurrentSize), 3});
  fields.push_back({FormatText(" bitrate=%.1fkbits/s", double(FLast.BitRate)), 1});
  fields.push_back({" eta " + (left >= 0 ? FormatClock(left) : std::string("-:--:--")), 0});

  const auto join = [&] {
    std::string text;
    for (const TField& f : fields) text += f.Text;
    return text;
  };
  std::string rest = join();
  if (AColumns <= 0) return FLabel + rest;
  for (int rank = 1; rank <= 4 && TextColumns(FLabel + rest) > AColumns; ++rank) {
    std::erase_if(fields, [rank](const TField& f) { return f.DropRank == rank; });
    rest = join();
  }
  // Then the name gives way; percentage and time left stay as long as they fit at all.
  const int labelColumns = std::max(0, AColumns - TextColumns(rest));
  return FitColumns(FitColumns(FLabel, labelColumns) + rest, AColumns);
}

std::string ResultLine(const std::string& AInput, const std::string& AOutput,
                       const TTerminateInfo& AInfo, const std::string& AWarning) {
  std::string line = AInput + " -> " + AOutput + ": ";
  if (AInfo.Exception) return line + "error: " + AInfo.ExceptionMsg;
  // An error wins over finished; a warning shows only for a finished file and is dropped
  // otherwise.
  if (AInfo.Finished && !AWarning.empty()) return line + "warning: " + AWarning;
  return line + (AInfo.Finished ? "finished" : "stopped");
}

namespace {

// The length of the UTF-8 character that starts with AByte, and the columns it takes
// (three- and four-byte characters are mostly wide: CJK, symbols).
std::size_t CharLength(unsigned char AByte) {
  return AByte < 0x80 ? 1 : AByte >= 0xF0 ? 4 : AByte >= 0xE0 ? 3 : AByte >= 0xC0 ? 2 : 1;
}

}  // namespace

int TextColumns(const std::string& AText) {
  int columns = 0;
  // A stray continuation byte counts as one column and advances one byte.
  for (std::size_t i = 0; i < AText.size(); i += CharLength(AText[i]))
    columns += CharLength(AText[i]) >= 3 ? 2 : 1;
  return columns;
}

std::string FitColumns(const std::string& AText, int AColumns) {
  int columns = 0;
  std::size_t i = 0;
  while (i < AText.size()) {
    const std::size_t length = CharLength(AText[i]);
    const int width = length >= 3 ? 2 : 1;
    // "日本" with 3 columns keeps only "日", because the second character would bring the count to 4.
    if (columns + width > AColumns) break;
    columns += width;
    i += length;
  }
  // A lead byte near the end can claim more bytes than are left, so i may pass the size.
  return AText.substr(0, std::min(i, AText.size()));
}

}  // namespace tovi::convert
