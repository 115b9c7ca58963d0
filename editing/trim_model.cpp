/*
 * Keeps the trim window's state: the file length in whole seconds, both markers as seconds and as
 * x positions on the range bar, and which marker is selected. The markers do nothing until
 * FileOpened reports a length of at least one second. After that, LoadFromRecord, mouse steps,
 * arrow steps and typed times move them, each returning a TStep for the window. Apply then writes
 * the kept part back into the record in microseconds. MarkerX and SecondAt convert between seconds
 * and x over kUsableWidth pixels.
 */
#include "editing/trim_model.h"

#include <algorithm>
#include <cmath>

#include "editing/trim_time.h"

namespace tovi {

void TTrimModel::BeginOpening() {
  *this = TTrimModel();
}

void TTrimModel::FileOpened(std::int64_t ADurationUs) {
  FOpened = true;
  FTotalUs = std::max<std::int64_t>(ADurationUs, 0);
  FTotalSeconds = RoundSeconds(FTotalUs);
  FStartSecond = 0;
  FEndSecond = FTotalSeconds;
  FStartX = 0;
  FEndX = MarkerX(FEndSecond);
}

void TTrimModel::LoadFromRecord(const TlvFilesRecord& ARecord) {
  if (!MarkersEnabled()) return;
  // Microseconds are truncated to whole seconds, and a negative start leaves the current start
  // unchanged.
  if (ARecord.TrimStart >= 0) FStartSecond = ARecord.TrimStart / 1000000;
  // Example: start 2 500 000 and duration 10 000 000 give seconds 2 and 12; a duration of 0 puts
  // the end at the file's end.
  FEndSecond = ARecord.TrimDuration > 0 ? (ARecord.TrimStart + ARecord.TrimDuration) / 1000000
                                        : FTotalSeconds;
  FStartX = MarkerX(FStartSecond);
  FEndX = MarkerX(FEndSecond);
  FSelected = TMarker::Start;
}

int TTrimModel::MarkerX(std::int64_t ASecond) const {
  if (FTotalSeconds <= 0) return 0;
  // Example: second 30 of a 120-second file is 205.5, which nearbyint rounds to 206 in the default
  // ties-to-even mode.
  return static_cast<int>(std::nearbyint(static_cast<double>(ASecond) /
                                         static_cast<double>(FTotalSeconds) * kUsableWidth));
}

// The inverse of MarkerX: a marker drawn for a second (or standing on its tick) reads back as
// that second, and the start can reach the end of the file.
std::int64_t TTrimModel::SecondAt(int AMarkerX) const {
  const auto s = static_cast<std::int64_t>(std::nearbyint(
      static_cast<double>(AMarkerX) / kUsableWidth * static_cast<double>(FTotalSeconds)));
  return std::clamp<std::int64_t>(s, 0, FTotalSeconds);
}

bool TTrimModel::StartStep(int AX, int ABound, bool ASeekDrag, TStep& AStep) {
  // The start marker takes only x positions right of 0, at or left of the midpoint between the
  // markers, and within ABound; a position inside the first half-marker snaps to 0.
  if (AX > Midpoint() || AX <= 0 || AX > ABound) return false;
  if (AX < kHalfMarker) {
    FStartX = 0;
    FStartSecond = 0;
  } else {
    // AX is the pointer, and subtracting kHalfMarker gives the marker's left edge, which is what
    // MarkerX positions hold.
    FStartX = AX - kHalfMarker;
    FStartSecond = SecondAt(FStartX);
  }
  Moved(TMarker::Start, ASeekDrag, AStep);
  return true;
}

bool TTrimModel::EndStep(int AX, int ABound, bool ASeekDrag, TStep& AStep) {
  // Everything right of the midpoint belongs to the end marker, so when Press and Move call both
  // steps, at most one of them acts.
  if (!(AX > Midpoint()) || AX > ABound) return false;
  FEndX = AX - kHalfMarker;
  FEndSecond = SecondAt(FEndX);
  Moved(TMarker::End, ASeekDrag, AStep);
  return true;
}

void TTrimModel::Moved(TMarker AMarker, bool ASeekDrag, TStep& AStep) {
  const bool start = AMarker == TMarker::Start;
  FSelected = AMarker;
  (start ? AStep.StartMoved : AStep.EndMoved) = true;
  AStep.SeekSecond = start ? FStartSecond : FEndSecond;
  // Within one step, SeekDrag can only be switched on.
  AStep.SeekDrag = AStep.SeekDrag || ASeekDrag;
}

TTrimModel::TStep TTrimModel::Press(int AX) {
  TStep step;
  if (!MarkersEnabled()) return step;
  // The whole marker takes the click, also the end marker standing at the bar's end.
  StartStep(AX, kUsableWidth + kHalfMarker, true, step);
  EndStep(AX, kUsableWidth + kHalfMarker, true, step);
  return step;
}

TTrimModel::TStep TTrimModel::Move(int AX, std::int64_t* ALowerPosition) {
  TStep step;
  // Dragging does nothing once the markers are one second or less apart; Press and Release still
  // move them.
  if (!MarkersEnabled() || FEndSecond - FStartSecond <= 1) return step;
  if (ALowerPosition)
    *ALowerPosition = static_cast<std::int64_t>(static_cast<double>(AX) / kRangeBarWidth *
                                                static_cast<double>(FTotalSeconds));
  StartStep(AX, kUsableWidth + kHalfMarker, false, step);
  EndStep(AX, kUsableWidth + kHalfMarker, false, step);
  return step;
}

TTrimModel::TStep TTrimModel::Release(int AX) {
  // Release repeats Press, so the release position is applied with SeekDrag set.
  return Press(AX);
}

TTrimModel::TStep TTrimModel::StepSelected(int ADeltaSeconds) {
  TStep step;
  if (!MarkersEnabled() || ADeltaSeconds == 0) return step;
  if (FSelected == TMarker::Start) {
    // The max with 0 keeps the clamp's range valid when the end is at second 0.
    const std::int64_t limit = std::max<std::int64_t>(FEndSecond - 1, 0);
    const std::int64_t s = std::clamp<std::int64_t>(FStartSecond + ADeltaSeconds, 0, limit);
    if (s == FStartSecond) return step;
    FStartSecond = s;
    FStartX = MarkerX(s);
    step.StartMoved = true;
  } else {
    // The min keeps low no higher than FTotalSeconds, so the clamp's range stays valid when the
    // start is at the end.
    const std::int64_t low = std::min(FStartSecond + 1, FTotalSeconds);
    const std::int64_t s = std::clamp<std::int64_t>(FEndSecond + ADeltaSeconds, low, FTotalSeconds);
    if (s == FEndSecond) return step;
    FEndSecond = s;
    FEndX = MarkerX(s);
    step.EndMoved = true;
  }
  // Only one marker moved, so this picks that marker's second.
  step.SeekSecond = step.StartMoved ? FStartSecond : FEndSecond;
  step.SeekDrag = true;
  return step;
}

TTrimModel::TStep TTrimModel::TypeSecond(TMarker AMarker, std::int64_t ASecond) {
  TStep step;
  if (!MarkersEnabled()) return step;
  if (AMarker == TMarker::Start) {
    FStartSecond = std::clamp<std::int64_t>(ASecond, 0, std::max<std::int64_t>(FEndSecond - 1, 0));
    FStartX = MarkerX(FStartSecond);
  } else {
    FEndSecond =
        std::clamp<std::int64_t>(ASecond, std::min(FStartSecond + 1, FTotalSeconds), FTotalSeconds);
    FEndX = MarkerX(FEndSecond);
  }
  Moved(AMarker, true, step);
  return step;
}

std::int64_t TTrimModel::TickSeconds() const {
  constexpr std::int64_t kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
  constexpr double kMinGap = 6;  // pixels between ticks
  for (const std::int64_t step : kSteps)
    if (FTotalSeconds <= 0 || step * kUsableWidth >= kMinGap * FTotalSeconds) return step;
  // Files too long for hourly ticks get the next whole number of hours above their length * 6 /
  // kUsableWidth.
  return 3600 * ((FTotalSeconds * 6 / kUsableWidth) / 3600 + 1);
}

void TTrimModel::SetSeconds(std::int64_t AStart, std::int64_t AEnd) {
  if (!MarkersEnabled()) return;
  FStartSecond = AStart;
  FEndSecond = AEnd;
  FStartX = MarkerX(AStart);
  FEndX = MarkerX(AEnd);
}

void TTrimModel::Default() {
  FStartSecond = 0;
  FEndSecond = FTotalSeconds;
}

std::int64_t TTrimModel::KeptSeconds() const {
  // Example: start 5 and end 5 is not a valid range, so the whole file's length is counted.
  if (FStartSecond >= 0 && FEndSecond > 0 && FStartSecond < FEndSecond &&
      FEndSecond <= FTotalSeconds)
    return FEndSecond - FStartSecond;
  return FTotalSeconds;
}

std::optional<std::string> TTrimModel::Apply(TlvFilesRecord& ARecord) const {
  // Without an open source of at least one second nothing was edited: keep the record.
  if (!MarkersEnabled()) return std::nullopt;
  const std::int64_t kept = KeptSeconds();
  if (kept <= 0) {
    ARecord.TrimStart = 0;
    ARecord.TrimDuration = 0;
    return std::to_string(FTotalSeconds);
  }
  ARecord.TrimStart = FStartSecond > 0 ? FStartSecond * 1000000 : 0;
  // A kept length equal to the file is stored as duration 0. Example: seconds 10..70 of a
  // 120-second file write 10 000 000 and 60 000 000 and return "60".
  ARecord.TrimDuration = kept >= FTotalSeconds ? 0 : kept * 1000000;
  return std::to_string(kept);
}

}  // namespace tovi
