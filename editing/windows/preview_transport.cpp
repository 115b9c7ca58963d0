#include "editing/windows/preview_transport.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "editing/controls/track_bar2.h"
#include "editing/trim_time.h"
#include "player/player.h"

namespace tovi {

void StyleSeekBar(TTrackBar2* ABar, int AThumbWidth) {
  ABar->SetTrackStyle(trUserDrawn);
  ABar->SetTickStyle(tiUserDrawn);  // no tick handler: no ticks
  ABar->SetThumbStyle(tsUserDrawn);
  ABar->SetThumbSize(AThumbWidth);
  ABar->OnDrawTrack = [AThumbWidth](TTrackBar2* ABar, QPainter& ACanvas) {
    ACanvas.fillRect(ABar->rect(), ABar->palette().window());
    const QRect groove(AThumbWidth / 2, ABar->height() / 2 - 2, ABar->width() - AThumbWidth, 4);
    ACanvas.fillRect(groove,
                     ABar->isEnabled() ? QColor(0x40, 0x40, 0x40) : QColor(0xa0, 0xa0, 0xa0));
  };
  ABar->OnDrawThumb = [AThumbWidth](TTrackBar2* ABar, QPainter& ACanvas, int AX, int) {
    const QRect thumb(AX, ABar->height() / 2 - 7, AThumbWidth, 14);
    ACanvas.setPen(Qt::black);
    ACanvas.setBrush(ABar->isEnabled() ? QColor(0xff, 0x99, 0x00) : QColor(0xc0, 0xc0, 0xc0));
    ACanvas.drawRoundedRect(thumb.adjusted(0, 0, -1, -1), 3, 3);
  };
}

TPreviewTransport::TPreviewTransport(TFFPlayer& APlayer, const TControls& AControls,
                                     std::function<bool()> AReopen, double ASeekSpan)
    : FPlayer(APlayer),
      FSeeker(APlayer),
      FC(AControls),
      FReopen(std::move(AReopen)),
      FSeekSpan(ASeekSpan) {
  // The bar jumps to a press by itself; the owner's drag follows the pointer and the release
  // shows the frame there.
  FC.SeekBar->OnMouseDown = [this](TTrackBar2*, QMouseEvent* AEvent) {
    if (AEvent->button() == Qt::LeftButton) FSeekDrag = true;
  };
  FC.SeekBar->OnMouseMove = [this](TTrackBar2* ABar, QMouseEvent* AEvent) {
    if (FSeekDrag && (AEvent->buttons() & Qt::LeftButton))
      ABar->SetPositionL(static_cast<int>(
          SeekBarValueAt(static_cast<int>(AEvent->position().x()), FSeekSpan, ABar->Max())));
  };
  FC.SeekBar->OnMouseUp = [this](TTrackBar2*, QMouseEvent* AEvent) {
    if (AEvent->button() == Qt::LeftButton && FSeekDrag) SeekToBar();
  };
}

void TPreviewTransport::Opened() {
  FPaused = FStopped = FRangeEnded = FRestarting = false;
  FSeeker.Reset();
  FC.Play->setEnabled(false);
  FC.Pause->setEnabled(true);
  FC.Stop->setEnabled(true);
  SeekToRangeStart();
}

void TPreviewTransport::SeekToRangeStart() {
  if (FRanged && FRange.FromUs > 0) FSeeker.Seek(FRange.FromUs);
}

void TPreviewTransport::ShowPosition(std::int64_t APTS, int ASeekValue) {
  // The label says source time, also for a trimmed job.
  FC.Position->setText(QString::fromStdString(ShortTimeText(RoundSeconds(APTS))));
  // After "Play" at the end, positions of before the seek back are not judged.
  if (FRestarting && APTS < FRange.ToUs) FRestarting = false;
  if (FRanged && !FPaused && !FStopped && !FRestarting && FRange.Ended(APTS, FTotalUs)) {
    // The kept part ended: the picture rests on its end, and "Play" starts the part again. The
    // player shows a picture or two past the end before the pause takes: back to the end.
    FPlayer.Pause();
    FSeeker.Seek(FRange.ToUs);
    FPaused = FRangeEnded = true;
    FC.Play->setEnabled(true);
    FC.Pause->setEnabled(false);
  }
  if (!FSeekDrag && FTotalUs > 0) FC.SeekBar->SetPositionL(ASeekValue);
}

void TPreviewTransport::SeekToBar() {
  const std::int64_t position = FC.SeekBar->PositionL(), maximum = FC.SeekBar->Max();
  FSeeker.Seek(FRanged && FBarSpansRange ? FRange.TimeAt(position, maximum)
                                         : SeekTarget(position, maximum, FTotalUs));
  FSeekDrag = FRangeEnded = false;
}

void TPreviewTransport::Playing() {
  FC.Play->setEnabled(false);
  FC.Pause->setEnabled(true);
  FC.Stop->setEnabled(true);
  FC.SeekBar->setEnabled(true);
  FPaused = FStopped = FRangeEnded = false;
}

void TPreviewTransport::PlayClick() {
  if (FPaused) {
    FPlayer.Resume();
    if (FRangeEnded) FSeeker.Seek(FRange.FromUs);
    FRestarting = FRangeEnded;
  } else if (FStopped) {
    if (!FReopen()) {
      FC.Play->setEnabled(true);
      FC.Pause->setEnabled(false);
      FC.Stop->setEnabled(false);
      FC.SeekBar->setEnabled(false);
      return;
    }
    FSeeker.Reset();
    SeekToRangeStart();
  } else {
    return;
  }
  Playing();
}

void TPreviewTransport::PauseClick() {
  FPlayer.Pause();
  FPaused = true, FStopped = false;
  FC.Play->setEnabled(true);
  FC.Pause->setEnabled(false);
}

void TPreviewTransport::StopClick() {
  if (FPlayer.IsPausedOrIdle()) FPlayer.Resume();
  FPlayer.Stop(true);
  FSeeker.Reset();
  FC.SeekBar->SetPositionL(0);
  FC.SeekBar->setEnabled(false);
  FStopped = true, FPaused = FRangeEnded = false;
  FC.Play->setEnabled(true);
  FC.Stop->setEnabled(false);
  FC.Pause->setEnabled(false);
  FC.Position->setText("00:00:00");
  FC.Total->setText("00:00:00");
  FC.Panel->update();
}

void TPreviewTransport::StateChanged(int AState) {
  switch (AState) {
    case psResume:
      // Follows the psPause of a pause made just before: the player plays again.
      if (!FStopped) {
        FPaused = false;
        FC.Play->setEnabled(false);
        FC.Pause->setEnabled(true);
      }
      break;
    case psPause:
      FPaused = true, FStopped = false;
      FC.Play->setEnabled(true);
      FC.Pause->setEnabled(false);
      break;
    case psStop:
      FStopped = true, FPaused = false;
      FC.Play->setEnabled(true);
      FC.Pause->setEnabled(false);
      FC.Stop->setEnabled(false);
      FC.SeekBar->setEnabled(false);
      break;
    case psEnd:
      // The picture rests on the last one, where the position stands, as at the end of a
      // range; "Play" starts from the range's start (the file's without one).
      FPlayer.Pause();
      FPaused = FRangeEnded = true;
      FStopped = false;
      FC.Play->setEnabled(true);
      FC.Pause->setEnabled(false);
      break;
    default:
      break;
  }
}

}  // namespace tovi
