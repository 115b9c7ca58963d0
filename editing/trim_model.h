// What the trim window decides: the kept part of a job's source in whole seconds, the two
// markers on the range bar and what "Ok" writes into the job record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jobs/job_record.h"

namespace tovi {

class TTrimModel {
 public:
  static constexpr int kRangeBarLeft = 32;
  static constexpr int kRangeBarTop = 473;
  static constexpr int kRangeBarWidth = 838;
  static constexpr int kRangeBarHeight = 20;
  static constexpr int kMarkerWidth = 16;
  static constexpr int kHalfMarker = 8;
  static constexpr int kUsableWidth = kRangeBarWidth - kMarkerWidth;  // 822
  static constexpr int kSeekBarWidth = 822;
  static constexpr int kSeekThumbWidth = 13;

  enum class TMarker { Start, End };

  // What a marker step changed; the window moves its seek bar and refills the boxes.
  struct TStep {
    bool StartMoved = false;
    bool EndMoved = false;
    std::int64_t SeekSecond = -1;  // the seek bar goes here when >= 0
    bool SeekDrag = false;         // the next button release seeks the player
  };

  // A new opening: nothing of the previous job is kept.
  void BeginOpening();
  // The player opened the source and reports its duration.
  void FileOpened(std::int64_t ADurationUs);
  // The kept part of ARecord becomes the markers; only after FileOpened.
  void LoadFromRecord(const TlvFilesRecord& ARecord);

  // A source is open and has at least one second: the markers can be used.
  bool MarkersEnabled() const { return FOpened && FTotalSeconds > 0; }
  bool Opened() const { return FOpened; }

  std::int64_t TotalUs() const { return FTotalUs; }
  std::int64_t TotalSeconds() const { return FTotalSeconds; }
  std::int64_t StartSecond() const { return FStartSecond; }
  std::int64_t EndSecond() const { return FEndSecond; }
  int StartMarkerX() const { return FStartX; }
  int EndMarkerX() const { return FEndX; }
  TMarker Selected() const { return FSelected; }

  // Left button on the range bar at AX (range bar coordinates).
  TStep Press(int AX);
  // Moving with the button held; ALowerPosition receives the range bar's own new position.
  TStep Move(int AX, std::int64_t* ALowerPosition = nullptr);
  TStep Release(int AX);
  // Arrow keys: the selected marker moves by ADeltaSeconds, kept inside the file and at least
  // one second from the other marker.
  TStep StepSelected(int ADeltaSeconds);

  // A time typed into the start or end box: the marker moves there, kept inside the file and
  // at least one second from the other marker, and becomes the selected one.
  TStep TypeSecond(TMarker AMarker, std::int64_t ASecond);

  // The seconds between two drawn ticks (so that ticks stay apart) and a tick's x: the point
  // of a marker standing at that second.
  std::int64_t TickSeconds() const;
  int TickX(std::int64_t ASecond) const { return MarkerX(ASecond) + kHalfMarker; }

  // Puts both markers at whole seconds (no range check: "Ok" judges the range).
  void SetSeconds(std::int64_t AStart, std::int64_t AEnd);

  // "&Default": the whole file; the markers keep their drawn positions.
  void Default();

  // The kept length as "Ok" counts it (the total when the markers make no valid range).
  std::int64_t KeptSeconds() const;

  // "Ok": writes the trim into ARecord and returns the "Trimmed Length" text; nothing is
  // written (and nullopt returned) when no source with a duration was opened.
  std::optional<std::string> Apply(TlvFilesRecord& ARecord) const;

 private:
  int MarkerX(std::int64_t ASecond) const;
  std::int64_t SecondAt(int AMarkerX) const;
  bool StartStep(int AX, int ABound, bool ASeekDrag, TStep& AStep);
  bool EndStep(int AX, int ABound, bool ASeekDrag, TStep& AStep);
  // AMarker was moved: it becomes the selected one and the seek bar follows it.
  void Moved(TMarker AMarker, bool ASeekDrag, TStep& AStep);
  double Midpoint() const { return FStartX + (FEndX - FStartX) * 0.5; }

  bool FOpened = false;
  std::int64_t FTotalUs = 0;
  std::int64_t FTotalSeconds = 0;
  std::int64_t FStartSecond = 0;
  std::int64_t FEndSecond = 0;
  int FStartX = 0;
  int FEndX = 0;
  TMarker FSelected = TMarker::Start;
};

}  // namespace tovi
