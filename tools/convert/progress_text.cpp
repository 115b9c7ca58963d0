#include "tools/convert/progress_text.h"

#include <algorithm>

#include "media/text_helpers.h"

namespace tovi::convert {

namespace {

// The engine reports 10^16 us until an output stream has a positive time.
bool KnownTime(std::int64_t AMicroseconds) {
  return AMicroseconds >= 0 && AMicroseconds < 1000000000000000LL;
}

std::string FormatSize(std::int64_t ABytes) {
  if (ABytes < 1024 * 1024) return FormatText("%lldkB", (long long)(ABytes / 1024));
  return FormatText("%.1fMB", double(ABytes) / (1024.0 * 1024.0));
}

}  // namespace

std::string FormatClock(std::int64_t AMicroseconds) {
  const std::int64_t s = std::max<std::int64_t>(AMicroseconds, 0) / 1000000;
  return FormatText("%lld:%02d:%02d", (long long)(s / 3600), int(s / 60 % 60), int(s % 60));
}

void TTaskProgress::Update(const TProgressInfo& AInfo, std::int64_t AWallUS) {
  const bool known = KnownTime(AInfo.CurrentDuration);
  if (known && (!FHasReport || !KnownTime(FLast.CurrentDuration))) {
    FFirstWall = AWallUS;
    FFirstMedia = AInfo.CurrentDuration;
  }
  FLast = AInfo;
  FLastWall = AWallUS;
  FHasReport = true;
}

std::int64_t TTaskProgress::TimeLeft() const {
  const std::int64_t total = FLast.TotalDuration, now = FLast.CurrentDuration;
  if (!FHasReport || total <= 0 || !KnownTime(now)) return -1;
  if (now >= total) return 0;
  const std::int64_t media = now - FFirstMedia, wall = FLastWall - FFirstWall;
  if (media <= 0 || wall <= 0) return -1;
  return std::int64_t(double(total - now) * double(wall) / double(media));
}

std::string TTaskProgress::Line() const {
  std::string line = FLabel;
  if (!FHasReport) return line + "  starting";
  const std::int64_t total = FLast.TotalDuration, now = FLast.CurrentDuration;
  const bool known = KnownTime(now);
  if (known && total > 0)
    line += FormatText(" %3d%%", int(std::min<std::int64_t>(100, now * 100 / total)));
  else
    line += "    -";
  line += " " + (known ? FormatClock(now) : std::string("-:--:--")) + "/" +
          (total > 0 ? FormatClock(total) : std::string("-:--:--"));
  if (FLast.FPS >= 0) line += FormatText(" fps=%d", FLast.FPS);
  line += " size=" + FormatSize(FLast.CurrentSize);
  line += FormatText(" bitrate=%.1fkbits/s", double(FLast.BitRate));
  const std::int64_t left = TimeLeft();
  line += " eta " + (left >= 0 ? FormatClock(left) : std::string("-:--:--"));
  return line;
}

std::string ResultLine(const std::string& AInput, const std::string& AOutput,
                       const TTerminateInfo& AInfo) {
  std::string line = AInput + " -> " + AOutput + ": ";
  if (AInfo.Exception) return line + "error: " + AInfo.ExceptionMsg;
  return line + (AInfo.Finished ? "finished" : "stopped");
}

std::string FitColumns(const std::string& AText, int AColumns) {
  int columns = 0;
  std::size_t i = 0;
  while (i < AText.size()) {
    const unsigned char c = AText[i];
    const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Three- and four-byte characters are mostly wide (CJK, symbols).
    const int width = length >= 3 ? 2 : 1;
    if (columns + width > AColumns) break;
    columns += width;
    i += length;
  }
  return AText.substr(0, std::min(i, AText.size()));
}

}  // namespace tovi::convert
