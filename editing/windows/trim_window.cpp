/*
 * Builds the trim dialog in the constructor at fixed positions and hands the Play, Pause and Stop
 * buttons, the seek bar and the time labels to a TPreviewTransport, which runs playback. Mouse
 * events and arrow keys on the range bar go to TTrimModel. The model answers with a TStep, which
 * the window applies to the seek bar, the time boxes and the range the preview plays. Prepare must
 * run for every opening: it resets the model, opens the source and loads the record's markers.
 * FileOpened is called by the player's file-open callback and sets both bars' maximum to the
 * length in whole seconds. "Ok" stores the model into the record through Apply.
 */
#include "editing/windows/trim_window.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "editing/controls/track_bar2.h"
#include "editing/trim_time.h"
#include "editing/windows/editing_settings.h"
#include "editing/windows/preview_transport.h"
#include "editing/windows/window_parts.h"
#include "player/player.h"
#include "player/qt/player_widget.h"

namespace tovi {

TfrmTrim::TfrmTrim(QWidget* AParent) : QDialog(AParent), FPlayer(std::make_unique<TFFPlayer>()) {
  setWindowTitle("Trim");
  setObjectName("frmTrim");
  setFixedSize(902, 600);
  FPanel = new TPlayerWidget(this);
  FPanel->setObjectName("pnlPreview");
  FPanel->setGeometry(32, 10, 838, 390);
  FSeekBar = new TTrackBar2(this);
  FSeekBar->setObjectName("trcPreview");
  FSeekBar->setGeometry(32 + 8, 405, TTrimModel::kSeekBarWidth, 20);
  StyleSeekBar(FSeekBar, TTrimModel::kSeekThumbWidth);
  // The bar stays empty and disabled until FileOpened gives it the length in seconds and enables
  // it.
  FSeekBar->SetMax(0);
  FSeekBar->setEnabled(false);
  FPositionLabel = new QLabel(this);
  FPositionLabel->setObjectName("lblPosition");
  FPositionLabel->setGeometry(32, 430, 100, 18);
  FTotalLabel = new QLabel(this);
  FTotalLabel->setObjectName("lblTotal");
  FTotalLabel->setGeometry(770, 430, 100, 18);
  FTotalLabel->setAlignment(Qt::AlignRight);
  FPlay = Button(this, "btnPlay", "Play", {330, 428, 70, 24});
  FPause = Button(this, "btnPause", "Pause", {410, 428, 70, 24});
  FStop = Button(this, "btnStop", "Stop", {490, 428, 70, 24});
  // The range bar: the window draws the kept range and both markers and handles the mouse.
  FRangeBar = new TTrackBar2(this);
  FRangeBar->setObjectName("trcPosition");
  // The range bar has two thumbs, a lower and an upper one, set through SetPositionL and
  // SetPositionU.
  FRangeBar->SetSecondThumb(true);
  FRangeBar->SetTrackStyle(trUserDrawn);
  FRangeBar->SetTickStyle(tiUserDrawn);
  FRangeBar->SetThumbStyle(tsUserDrawn);
  FRangeBar->SetThumbSize(TTrimModel::kMarkerWidth);
  FRangeBar->OnDrawTrack = [](TTrackBar2* ABar, QPainter& ACanvas) {
    ACanvas.fillRect(ABar->rect(), ABar->palette().window());
  };
  // Both thumbs are drawn by one handler from the window's own marker places.
  FRangeBar->OnDrawThumb = [this](TTrackBar2*, QPainter& ACanvas, int, int) { DrawRange(ACanvas); };
  // Builds one handler for each kind of mouse event. Press and release test the button that
  // changed. A move tests the buttons held, because a move event reports no single button.
  const auto rangeMouse = [this](TRangeMouse AKind) {
    return [this, AKind](TTrackBar2*, QMouseEvent* AEvent) {
      const bool left = AKind == rmMove ? (AEvent->buttons() & Qt::LeftButton) != 0
                                        : AEvent->button() == Qt::LeftButton;
      if (left) RangeMouse(AKind, static_cast<int>(AEvent->position().x()));
    };
  };
  FRangeBar->OnMouseDown = rangeMouse(rmPress);
  FRangeBar->OnMouseMove = rangeMouse(rmMove);
  FRangeBar->OnMouseUp = rangeMouse(rmRelease);
  // Lets eventFilter take the arrow keys before the bar handles them.
  FRangeBar->installEventFilter(this);
  auto* startLabel = new QLabel("Trim Start: ", this);
  startLabel->setGeometry(32, 510, 80, 22);
  FStartBox = new QLineEdit(this);
  FStartBox->setObjectName("edtStart");
  FStartBox->setGeometry(112, 510, 100, 22);
  auto* endLabel = new QLabel("Trim End: ", this);
  endLabel->setGeometry(232, 510, 70, 22);
  FEndBox = new QLineEdit(this);
  FEndBox->setObjectName("edtEnd");
  FEndBox->setGeometry(302, 510, 100, 22);
  FKeptLabel = new QLabel(this);
  FKeptLabel->setObjectName("lblKept");
  FKeptLabel->setGeometry(420, 510, 200, 22);
  FDefault = Button(this, "btnDefault", "&Default", {620, 560, 80, 26});
  FOk = Button(this, "btnOk", "Ok", {710, 560, 80, 26});
  FCancel = Button(this, "btnCancel", "Cancel", {800, 560, 80, 26});

  // The reopen function gives false when there is no record, so "Play" after "Stop" then leaves
  // the controls disabled.
  FTransport = std::make_unique<TPreviewTransport>(
      *FPlayer,
      TPreviewTransport::TControls{FPlay, FPause, FStop, FSeekBar, FPositionLabel, FTotalLabel,
                                   FPanel},
      [this] { return FRecord && FPlayer->Open(FRecord->SourceFile, FPanel, false); },
      TTrimModel::kSeekBarWidth - TTrimModel::kSeekThumbWidth / 2.0);
  connect(FPlay, &QPushButton::clicked, this, [this] { FTransport->PlayClick(); });
  connect(FPause, &QPushButton::clicked, this, [this] { FTransport->PauseClick(); });
  connect(FStop, &QPushButton::clicked, this, [this] { FTransport->StopClick(); });
  // Typed times move the markers; a text that is no time gives the box its value back.
  connect(FStartBox, &QLineEdit::editingFinished, this,
          [this] { TypedTime(TTrimModel::TMarker::Start, FStartBox); });
  connect(FEndBox, &QLineEdit::editingFinished, this,
          [this] { TypedTime(TTrimModel::TMarker::End, FEndBox); });
  connect(FDefault, &QPushButton::clicked, this, [this] { DefaultClick(); });
  connect(FOk, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });

  FPlayer->SetHook(true);  // frames pass the hook unchanged: no handler is attached
  FPlayer->SetOnFileOpen([this](TCustomPlayer*, std::int64_t ADuration, int, int, int&, int&) {
    FileOpened(ADuration);
  });
  FPlayer->SetOnPosition([this](TCustomPlayer*, std::int64_t APTS) { PositionChanged(APTS); });
  FPlayer->SetOnState(
      [this](TCustomPlayer*, TPlayState AState) { FTransport->StateChanged(AState); });
}

// The callbacks are detached first, so Stop cannot call back into a window that is being
// destroyed.
TfrmTrim::~TfrmTrim() {
  FPlayer->SetOnFileOpen(nullptr);
  FPlayer->SetOnPosition(nullptr);
  FPlayer->SetOnState(nullptr);
  FPlayer->Stop(true);
}

void TfrmTrim::Prepare(TlvFilesRecord* ARecord, const std::string& ALibraryFolder) {
  FRecord = ARecord;
  // Clears the text from an earlier "Ok", so a cancelled opening reports nothing.
  FTrimmedLength.reset();
  FModel.BeginOpening();
  FRangeBar->setGeometry(TTrimModel::kRangeBarLeft, TTrimModel::kRangeBarTop,
                         TTrimModel::kRangeBarWidth, TTrimModel::kRangeBarHeight);
  FPositionLabel->clear();
  FTotalLabel->clear();
  FStartBox->clear();
  FEndBox->clear();
  FRangeBar->setEnabled(false);
  // Runs before the early returns below, so a failed opening still shows the model's reset state.
  RefreshBoxes();
  if (!FRecord) return;
  if (!FPlayer->MediaLibrariesLoaded() && !FPlayer->LoadMediaLibraries(ALibraryFolder)) return;
  if (!FPlayer->Open(FRecord->SourceFile, FPanel, false)) return;
  // Markers are loaded only after the source has opened.
  FModel.LoadFromRecord(*FRecord);
  // Sets the range before Opened, because Opened's seek to the range start reads it.
  PlayMarkedPart();
  FTransport->Opened();
  // Runs again so that the boxes, the kept label and the bar thumbs show the loaded markers.
  RefreshBoxes();
}

void TfrmTrim::FileOpened(std::int64_t ADuration) {
  FModel.FileOpened(ADuration);
  FTotalLabel->setText(QString::fromStdString(ShortTimeText(FModel.TotalSeconds())));
  const int total = static_cast<int>(FModel.TotalSeconds());
  FTransport->SetTotal(FModel.TotalUs());
  FSeekBar->SetMax(total);
  FRangeBar->SetMax(total);
  // Both thumbs start at the ends of the bar: the lower one at 0 and the upper one at the full
  // length.
  FRangeBar->SetPositionU(total);
  FRangeBar->SetPositionL(0);
  // The stored mute state is applied again at each opening; a value of 1 mutes the player.
  if (const int mute = ReadMuteSetting(); mute >= 0) FPlayer->SetMute(mute == 1);
  // A seek drag left over from the earlier file no longer counts.
  FTransport->SetSeekDrag(false);
  FSeekBar->setEnabled(true);
  FSeekBar->SetPositionL(0);
  // Until the model allows markers, the range bar stays disabled, and DrawRange then draws nothing
  // on it.
  FRangeBar->setEnabled(FModel.MarkersEnabled());
}

// Scales the position to the seek bar by Max·APTS/total, rounded. For example, a 120 s file (Max
// 120) at 30,700,000 µs gives 30.7, which rounds to 31. When the length is not yet known the value
// is 0.
void TfrmTrim::PositionChanged(std::int64_t APTS) {
  const double total = static_cast<double>(FModel.TotalUs());
  FTransport->ShowPosition(
      APTS, total > 0 ? static_cast<int>(std::nearbyint(FSeekBar->Max() * APTS / total)) : 0);
}

// A negative SeekSecond leaves the seek bar where it is. SeekDrag marks a drag, so that the
// release can show the frame. The boxes are refreshed only when a marker moved.
void TfrmTrim::ApplyStep(const TTrimModel::TStep& AStep) {
  if (AStep.SeekSecond >= 0) FSeekBar->SetPositionL(static_cast<int>(AStep.SeekSecond));
  if (AStep.SeekDrag) FTransport->SetSeekDrag(true);
  if (AStep.StartMoved || AStep.EndMoved) RefreshBoxes();
}

void TfrmTrim::RangeMouse(int AKind, int AX) {
  if (AKind == rmPress) {
    ApplyStep(FModel.Press(AX));
  } else if (AKind == rmMove) {
    std::int64_t lower = -1;
    ApplyStep(FModel.Move(AX, &lower));
    // The model reports the lower thumb's new second through lower; a value of -1 leaves the thumb
    // where it is.
    if (lower >= 0) FRangeBar->SetPositionL(static_cast<int>(lower));
  } else {
    ApplyStep(FModel.Release(AX));
    // Releasing the button shows the picture at the marker.
    if (FTransport->SeekDrag()) FTransport->SeekToBar();
  }
}

// SeekToBar shows the frame at the seek bar's position, which ApplyStep has just moved if the step
// carries a second.
void TfrmTrim::RangeKey(int ADelta) {
  const auto step = FModel.StepSelected(ADelta);
  ApplyStep(step);
  if (step.StartMoved || step.EndMoved) FTransport->SeekToBar();
}

void TfrmTrim::TypedTime(TTrimModel::TMarker AMarker, QLineEdit* ABox) {
  const auto second = ParseTimeText(ABox->text().toStdString());
  // Text that is not a time gives an empty step, so only the refresh below has an effect.
  const auto step = second ? FModel.TypeSecond(AMarker, *second) : TTrimModel::TStep{};
  ApplyStep(step);
  RefreshBoxes();
  if (step.StartMoved || step.EndMoved) FTransport->SeekToBar();
}

bool TfrmTrim::eventFilter(QObject* AObject, QEvent* AEvent) {
  // The arrow keys move the selected marker, not the bar's own thumbs.
  if (AObject == FRangeBar && AEvent->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(AEvent)->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      RangeKey(key == Qt::Key_Left ? -1 : 1);
      return true;
    }
  }
  // Every other key and event goes on to QDialog unchanged.
  return QDialog::eventFilter(AObject, AEvent);
}

void TfrmTrim::DrawRange(QPainter& ACanvas) {
  const TTrimModel& m = FModel;
  // A disabled bar shows only the track's background fill.
  if (!FRangeBar->isEnabled()) return;
  // The kept band is drawn 4 px high from row+2, so it is centred on the bar's middle line.
  const int row = FRangeBar->height() / 2 - 4;
  // Second ticks where a marker's point stands for that second.
  ACanvas.setPen(QColor(0x60, 0x60, 0x60));
  const std::int64_t tick = m.TickSeconds();
  for (std::int64_t s = 0; s <= m.TotalSeconds(); s += tick) {
    const int x = m.TickX(s);
    // Every fifth tick is major (7 px tall rather than 4), but only if at least five ticks fit in
    // the length. For example, with tick 10 and a 120 s file, the major ticks fall at 0, 50 and
    // 100 s.
    const bool major = tick * 5 <= m.TotalSeconds() && (s / tick) % 5 == 0;
    ACanvas.drawLine(x, FRangeBar->height() - (major ? 7 : 4), x, FRangeBar->height() - 1);
  }
  // The band starts 10 px to the right of the start marker's x and ends 2 px past the end marker's
  // x. For example, with start 100 and end 200 it spans x 110 to 202.
  ACanvas.fillRect(QRect(m.StartMarkerX() + 10, row + 2, m.EndMarkerX() - m.StartMarkerX() - 8, 4),
                   QColor(0xff, 0x99, 0x00));  // orange
  const auto marker = [&](int AX, QColor AColor) {
    // The triangle's flat top is kMarkerWidth wide at y 0, and its point is at kHalfMarker on the
    // bottom row.
    const QPoint tri[3] = {{AX, 0},
                           {AX + TTrimModel::kMarkerWidth - 1, 0},
                           {AX + TTrimModel::kHalfMarker, FRangeBar->height() - 1}};
    ACanvas.setBrush(AColor);
    ACanvas.setPen(Qt::black);
    ACanvas.drawPolygon(tri, 3);
  };
  // A marker is drawn only while its x lies inside the usable width. The start marker is drawn
  // last, so it lies on top where the two markers overlap.
  if (m.EndMarkerX() <= TTrimModel::kUsableWidth) marker(m.EndMarkerX(), QColor(0xc0, 0x20, 0x20));
  if (m.StartMarkerX() >= 0) marker(m.StartMarkerX(), QColor(0x20, 0xa0, 0x20));
}

void TfrmTrim::RefreshBoxes() {
  // The boxes stay as they are until the model has opened a file.
  if (FModel.Opened()) {
    FStartBox->setText(QString::fromStdString(ShortTimeText(FModel.StartSecond())));
    FEndBox->setText(QString::fromStdString(ShortTimeText(FModel.EndSecond())));
  }
  ShowKept();
  if (FModel.MarkersEnabled()) {
    // The bar's own thumbs follow the markers, so its middle line sits between them.
    FRangeBar->SetPositionU(FRangeBar->Max());
    FRangeBar->SetPositionL(static_cast<int>(FModel.StartSecond()));
    FRangeBar->SetPositionU(static_cast<int>(FModel.EndSecond()));
    // Each marker change also resets the range the preview plays.
    PlayMarkedPart();
  }
  FRangeBar->update();
}

void TfrmTrim::PlayMarkedPart() {
  if (!FModel.MarkersEnabled()) return;
  constexpr std::int64_t kUs = 1000000;
  // A negative start is played from 0.
  const std::int64_t start = std::max<std::int64_t>(FModel.StartSecond(), 0);
  const std::int64_t end = FModel.EndSecond();
  // If the markers are out of order, or the end reaches the file's length, the range is given a
  // length of 0 instead of end minus start.
  const bool toEnd = start >= end || end >= FModel.TotalSeconds();
  // Example: start 10 s, end 40 s, file 120 s gives Of(10,000,000, 30,000,000, total µs). The
  // false argument keeps the seek bar spanning the whole file.
  FTransport->SetRange(TPlayRange::Of(start * kUs, toEnd ? 0 : (end - start) * kUs, FModel.TotalUs()),
                       false);
}

void TfrmTrim::ShowKept() {
  FKeptLabel->setText(FModel.MarkersEnabled()
                          ? "Kept: " + QString::fromStdString(ShortTimeText(FModel.KeptSeconds()))
                          : QString());
}

// Writes the boxes directly rather than through RefreshBoxes. The end box shows the full length in
// the long time form, given in microseconds.
void TfrmTrim::DefaultClick() {
  FModel.Default();
  FStartBox->setText("00:00:00");
  FEndBox->setText(QString::fromStdString(LongTimeText(FModel.TotalSeconds() * 1000000)));
  ShowKept();
  PlayMarkedPart();
}

void TfrmTrim::OkClick() {
  // Without a record FTrimmedLength stays empty, as Prepare left it.
  if (FRecord) FTrimmedLength = FModel.Apply(*FRecord);
  accept();
}

void TfrmTrim::done(int AResult) {
  // Every close (Ok, Cancel or the window's own close) stops the player before the dialog closes.
  FPlayer->Stop(false);
  QDialog::done(AResult);
}

}  // namespace tovi
