// The preview player's Play, Pause and Stop buttons, its seek bar and time labels, as the trim
// and crop windows both run them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "editing/play_range.h"
#include "editing/windows/preview_seeker.h"

class QLabel;
class QPushButton;
class QWidget;

namespace tovi {

class TFFPlayer;
class TTrackBar2;

// A single-thumb seek bar drawn by its owner: a groove and a thumb AThumbWidth pixels wide.
void StyleSeekBar(TTrackBar2* ABar, int AThumbWidth);

class TPreviewTransport {
 public:
  struct TControls {
    QPushButton *Play, *Pause, *Stop;
    TTrackBar2* SeekBar;
    QLabel *Position, *Total;
    QWidget* Panel;  // repainted after "Stop"
  };
  // AReopen opens the job's source again ("Play" after "Stop"); ASeekSpan is the length of the
  // seek bar a pointer x is scaled by while dragging.
  TPreviewTransport(TFFPlayer& APlayer, const TControls& AControls, std::function<bool()> AReopen,
                    double ASeekSpan);

  // Both flags are read on the player's video thread as well.
  bool Paused() const { return FPaused; }
  bool Stopped() const { return FStopped; }
  void SetFlags(bool APaused, bool AStopped) { FPaused = APaused, FStopped = AStopped; }

  // The source opened (or failed to) at the window's opening.
  void Opened();
  void SetTotal(std::int64_t ATotalUs) { FTotalUs = ATotalUs, FSeeker.SetTotal(ATotalUs); }
  std::int64_t TotalUs() const { return FTotalUs; }
  // Plays only ARange: playback starts at its start and rests on the picture at its end when it
  // gets there; "Play" then starts it again. ABarSpansRange: the seek bar spans the range, else
  // the whole file. Without a range the whole file is played.
  void SetRange(const TPlayRange& ARange, bool ABarSpansRange = true) {
    FRange = ARange, FRanged = true, FBarSpansRange = ABarSpansRange;
  }
  const TPlayRange& Range() const { return FRange; }
  // OnPosition: the position label, and the seek bar at ASeekValue unless it is dragged.
  void ShowPosition(std::int64_t APTS, int ASeekValue);

  void PlayClick();
  void PauseClick();
  void StopClick();
  void StateChanged(int AState);

  bool SeekDrag() const { return FSeekDrag; }
  void SetSeekDrag(bool AOn) { FSeekDrag = AOn; }
  // Shows the exact frame at the seek bar's position and ends a seek drag.
  void SeekToBar();

 private:
  void Playing();
  // Shows the range's first frame (the player opens a file at its start).
  void SeekToRangeStart();

  TFFPlayer& FPlayer;
  TPreviewSeeker FSeeker;
  TControls FC;
  std::function<bool()> FReopen;
  double FSeekSpan;
  std::atomic<bool> FPaused{false}, FStopped{false};
  bool FSeekDrag = false;
  std::int64_t FTotalUs = 0;
  TPlayRange FRange;
  bool FRanged = false;
  bool FBarSpansRange = true;
  bool FRangeEnded = false;  // paused at the range's (or the file's) end
  bool FRestarting = false;  // playing again from there, the seek back not yet seen
};

}  // namespace tovi
