/*
 * Plays the job list's source files through a shared TFFPlayer into a fixed-size player widget,
 * with a position bar, time labels, transport and snapshot buttons, and volume and mute. The
 * player reports back through three callbacks set in the constructor and cleared in the
 * destructor: OnFileOpen sets the length and scale of the bar, OnPosition moves the bar and the
 * label, and OnState handles the end of the file. FPaused and FStopped decide whether Play resumes
 * or opens a row afresh, and FSeeking and FSeekTarget keep stale player positions off the bar
 * during a seek. The job view's selection picks the row, and volume and mute are kept in the
 * settings file.
 */
#include "app/windows/preview_pane.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/core/job_list.h"
#include "app/core/snapshot_files.h"
#include "app/windows/job_list_view.h"
#include "app/windows/qt_message_boxes.h"
#include "jobs/app_folder.h"
#include "jobs/clock_text.h"
#include "jobs/ini_file.h"
#include "jobs/settings_keys.h"
#include "player/qt/player_widget.h"

namespace tovi {

namespace {

// The text shown for zero, before any file opens and after a stop.
constexpr const char* kZeroTime = "00:00:00";

// Makes a named button with a tooltip and a fixed height of 24 pixels.
QPushButton* Button(const char* AName, const char* AText, const char* AHint, QWidget* AParent) {
  auto* b = new QPushButton(AText, AParent);
  b->setObjectName(AName);
  b->setToolTip(AHint);
  b->setFixedHeight(24);
  return b;
}

// This matches the 12-pixel handle in Bar's style sheet; ValueAt subtracts half of it so that a
// press lands under the thumb's centre.
constexpr int kThumbWidth = 12;

// A bar whose thumb goes where the mouse is: a press anywhere on it grabs the thumb there,
// rather than moving a page towards the press.
class TJumpBar : public QSlider {
 public:
  using QSlider::QSlider;

 protected:
  // Right or middle presses, and a bar with an empty range, keep QSlider's own behaviour.
  // setSliderDown emits sliderPressed, and setSliderPosition emits sliderMoved while the slider is
  // down, so the pane's handlers run as they would for a dragged thumb.
  void mousePressEvent(QMouseEvent* AEvent) override {
    if (AEvent->button() != Qt::LeftButton || maximum() <= minimum()) {
      QSlider::mousePressEvent(AEvent);
      return;
    }
    AEvent->accept();
    setSliderDown(true);
    setSliderPosition(ValueAt(AEvent->position().x()));
  }
  // The thumb follows the mouse only while a left press of this bar holds it.
  void mouseMoveEvent(QMouseEvent* AEvent) override {
    if (!isSliderDown()) return QSlider::mouseMoveEvent(AEvent);
    AEvent->accept();
    setSliderPosition(ValueAt(AEvent->position().x()));
  }
  void mouseReleaseEvent(QMouseEvent* AEvent) override {
    if (!isSliderDown()) return QSlider::mouseReleaseEvent(AEvent);
    AEvent->accept();
    setSliderDown(false);
  }

 private:
  // Example: with a width of 212 the span is 200, and a press at x=106 gives position 100, which
  // is value 100 on a 0 to 200 range. Presses left of x=6 give the minimum. std::max keeps the
  // span at least 1 on a very narrow bar.
  int ValueAt(double AX) const {
    return QStyle::sliderValueFromPosition(minimum(), maximum(), int(AX) - kThumbWidth / 2,
                                           std::max(1, width() - kThumbWidth));
  }
};

// Used for both the position bar and the volume bar.
QSlider* Bar(const char* AName, QWidget* AParent) {
  auto* s = new TJumpBar(Qt::Horizontal, AParent);
  s->setObjectName(AName);
  // Played part light blue, the rest dark blue, on the pane's dark background.
  s->setStyleSheet(
      "QSlider::groove:horizontal { height: 6px; background: #1b3a6b; border-radius: 3px; }"
      "QSlider::sub-page:horizontal { background: #7db9ff; border-radius: 3px; }"
      "QSlider::handle:horizontal { width: 12px; margin: -4px 0; border-radius: 6px; "
      "background: #e8f0ff; }");
  return s;
}

}  // namespace

// FPlayer and FJobs are references and the destructor calls the player, so both must outlive the
// pane.
TPreviewPane::TPreviewPane(TFFPlayer& APlayer, TJobList& AJobs, TJobListView* AView,
                           std::string ASettingsIniPath, TActions AActions, QWidget* AParent)
    : QFrame(AParent), FPlayer(APlayer), FJobs(AJobs), FView(AView),
      FSettingsIniPath(std::move(ASettingsIniPath)), FActions(std::move(AActions)) {
  setObjectName("pnlPreview");
  setStyleSheet("#pnlPreview { background: #1d2433; } #pnlPreview QLabel { color: #c5d3ee; }");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  FScreen = new TPlayerWidget(this);
  FScreen->setObjectName("pnlPlayer");
  // The size is fixed, and OnFileOpen reports it to the player as the render size.
  FScreen->setFixedSize(370, 240);
  layout->addWidget(FScreen, 0, Qt::AlignHCenter);

  auto* times = new QHBoxLayout;
  // The position label carries the " / " separator so that the duration label reads after it.
  FLblPosition = new QLabel("00:00:00 / ", this);
  FLblPosition->setObjectName("lblPosition");
  FLblDuration = new QLabel(kZeroTime, this);
  FLblDuration->setObjectName("lblDuration");
  FPosition = Bar("trcPosition", this);
  times->addWidget(FPosition, 1);
  times->addWidget(FLblPosition);
  times->addWidget(FLblDuration);
  layout->addLayout(times);

  auto* buttons = new QHBoxLayout;
  FBtnPrevious = Button("btnPrevious", "|<", "Previous", this);
  FBtnPlay = Button("btnPlay", "Play", "Play", this);
  FBtnPause = Button("btnPause", "Pause", "Pause", this);
  FBtnStop = Button("btnStop", "Stop", "Stop", this);
  FBtnNext = Button("btnNext", ">|", "Next", this);
  FBtnSnapshot = Button("btnSnapshot", "Snap", "Snapshot", this);
  FBtnMute = Button("btnMute", "", "Mute", this);
  FVolume = Bar("trcVolume", this);
  FVolume->setFixedWidth(70);
  for (QWidget* w : {FBtnPrevious, FBtnPlay, FBtnPause, FBtnStop, FBtnNext, FBtnSnapshot})
    buttons->addWidget(w);
  buttons->addStretch();
  buttons->addWidget(FBtnMute);
  buttons->addWidget(FVolume);
  layout->addLayout(buttons);
  layout->addStretch();

  connect(FBtnPlay, &QPushButton::clicked, this, &TPreviewPane::btnPlayClick);
  connect(FBtnPause, &QPushButton::clicked, this, &TPreviewPane::btnPauseClick);
  connect(FBtnStop, &QPushButton::clicked, this, &TPreviewPane::btnStopClick);
  connect(FBtnPrevious, &QPushButton::clicked, this, &TPreviewPane::btnPreviousClick);
  connect(FBtnNext, &QPushButton::clicked, this, &TPreviewPane::btnNextClick);
  connect(FBtnSnapshot, &QPushButton::clicked, this, &TPreviewPane::btnSnapshotClick);
  connect(FBtnMute, &QPushButton::clicked, this, &TPreviewPane::btnMuteClick);

  // The bar's value follows the player unless the user holds it; while held, the label shows
  // the place the thumb stands for.
  connect(FPosition, &QSlider::sliderPressed, this, [this] { FSeeking = true; });
  connect(FPosition, &QSlider::sliderMoved, this, [this] { ShowPositionLabel(BarPosition()); });
  connect(FPosition, &QSlider::sliderReleased, this, [this] {
    // Seeks only when a file with a known length is open; otherwise the seek mode just ends after
    // 300 ms.
    if (FPosition->maximum() > 0 && FDuration > 0) {
      const std::int64_t at = BarPosition();
      // Exactly there: a key frame seconds earlier would show another picture than the label.
      FPlayer.Seek(sfExact, false, at);
      ShowPositionLabel(at);
      // Positions from before the seek may still be on their way: until the player reports the
      // new place (or a busy machine has had two seconds), they move neither bar nor label.
      FSeekTarget = at;
      // The check against at keeps an older timer from ending a newer seek.
      QTimer::singleShot(2000, this, [this, at] {
        if (FSeekTarget == at) EndSeek();
      });
      return;
    }
    QTimer::singleShot(300, this, [this] { EndSeek(); });
  });

  // The 0 to 128 value goes to SetAudioVolume unchanged.
  FVolume->setRange(0, 128);
  // Loads the stored volume and mute before the change handler below is connected.
  ReloadSoundSettings();
  connect(FVolume, &QSlider::valueChanged, this, [this](int AValue) {
    FPlayer.SetAudioVolume(AValue);
    TIniFile ini(FSettingsIniPath);
    WriteSetting(ini, keys::Volume, std::to_string(AValue));
  });

  // These callbacks capture this, which is why the destructor clears them.
  FPlayer.SetOnFileOpen([this](TCustomPlayer*, std::int64_t ADuration, int AWidth, int AHeight,
                               int& AScreenWidth, int& AScreenHeight) {
    OnFileOpen(ADuration, AWidth, AHeight, AScreenWidth, AScreenHeight);
  });
  FPlayer.SetOnPosition([this](TCustomPlayer*, std::int64_t APTS) { OnPosition(APTS); });
  FPlayer.SetOnState([this](TCustomPlayer*, TPlayState AState) { OnState(AState); });

  // Only Play starts enabled; the bar stays disabled until a file opens.
  SetButtons(true, false, false, false);
  FBtnPrevious->setEnabled(false);
  FBtnNext->setEnabled(false);
  FPosition->setEnabled(false);
}

// The callbacks are cleared before the stop so that the player cannot call into a pane being
// destroyed.
TPreviewPane::~TPreviewPane() {
  FPlayer.SetOnFileOpen(nullptr);
  FPlayer.SetOnPosition(nullptr);
  FPlayer.SetOnState(nullptr);
  FPlayer.Stop(true);
}

void TPreviewPane::SetButtons(bool APlay, bool APause, bool AStop, bool ASnapshot) {
  FBtnPlay->setEnabled(APlay);
  FBtnPause->setEnabled(APause);
  FBtnStop->setEnabled(AStop);
  FBtnSnapshot->setEnabled(ASnapshot);
}

// Returns the highest selected row (rows 2 and 5 selected give 5), or -1 when there is no view or
// no selection.
int TPreviewPane::LastSelectedRow() const {
  if (!FView || !FView->selectionModel()) return -1;
  int last = -1;
  for (const QModelIndex& i : FView->selectionModel()->selectedRows()) last = std::max(last, i.row());
  return last;
}

// No selection counts as row 0. With 3 rows, row 1 enables both buttons, while row 2 disables
// Next.
void TPreviewPane::UpdatePrevNext() {
  const int i = std::max(LastSelectedRow(), 0);
  FBtnPrevious->setEnabled(i > 0);
  FBtnNext->setEnabled(i + 1 != FJobs.Count());
}

// A paused preview resumes here. Otherwise the libraries are loaded, an empty list asks for files,
// and the last selected row (or row 0, which then gets selected) is opened.
void TPreviewPane::btnPlayClick() {
  UpdatePrevNext();
  if (FPaused) {
    FPaused = false;
    FStopped = false;
    SetButtons(false, true, true, true);
    if (FPlayer.IsPausedOrIdle()) FPlayer.Resume();
    return;
  }
  // The media libraries are loaded on the first play from LibraryFolder(); a failure is logged and
  // nothing plays.
  if (!FPlayer.MediaLibrariesLoaded() && !FPlayer.LoadMediaLibraries(LibraryFolder())) {
    if (FActions.Log) FActions.Log(FPlayer.LastErrMsg());
    return;
  }
  // Makes OnFileOpen hand the screen's size back as the render size.
  FRenderSet = true;
  if (FJobs.Count() == 0) {
    // Records that playing was asked for before any row existed.
    FPlayAfterAdd = true;
    if (FActions.Add) FActions.Add();
    return;
  }
  int row = LastSelectedRow();
  if (row < 0) {
    row = 0;
    FView->SelectRow(0);
    FView->scrollTo(FJobs.index(0, 0));
  }
  PlayRow(row);
}

// Opens the given row; a row outside the list is ignored, and unlike Play this never resumes a
// paused file.
void TPreviewPane::PlayJobRow(int ARow) {
  if (ARow < 0 || ARow >= FJobs.Count()) return;
  if (!FPlayer.MediaLibrariesLoaded() && !FPlayer.LoadMediaLibraries(LibraryFolder())) {
    if (FActions.Log) FActions.Log(FPlayer.LastErrMsg());
    return;
  }
  UpdatePrevNext();
  FRenderSet = true;
  FPaused = false;  // a row is opened afresh, not resumed
  PlayRow(ARow);
}

// Scales the thumb to microseconds. Example: a maximum of 300, a thumb at 150 and a length of
// 60,000,000 give 30,000,000, which is 30 s. With no file open it returns 0.
std::int64_t TPreviewPane::BarPosition() const {
  if (FPosition->maximum() <= 0 || FDuration <= 0) return 0;
  return std::int64_t(double(FPosition->sliderPosition()) / FPosition->maximum() * FDuration);
}

void TPreviewPane::ShowPositionLabel(std::int64_t APosition) {
  FLblPosition->setText(QString::fromStdString(ClockTextUs(APosition)) + " / ");
}

// The buttons stay disabled while the file opens. A failure shows the stopped state and clears the
// length.
void TPreviewPane::PlayRow(int ARow) {
  SetButtons(false, false, false, false);
  const std::string file = FJobs.Record(ARow).SourceFile;
  if (!FPlayer.Open(file, FScreen, false)) {
    // Buttons that pretended to play would leave the user puzzled: say why and stay stopped.
    if (FActions.Status) FActions.Status("Cannot play " + file + ": " + FPlayer.LastErrMsg());
    ShowStopped(false);
    return;
  }
  FStopped = false;
  FPaused = false;
  FPosition->setEnabled(true);
  SetButtons(false, true, true, true);
}

// A second Pause while already paused does nothing.
void TPreviewPane::btnPauseClick() {
  if (FPaused) return;
  if (!FPlayer.IsPausedOrIdle()) FPlayer.Pause();
  FPaused = true;
  FStopped = false;
  SetButtons(true, false, true, true);
}

// Resets the bar quietly and ends any seek, so later positions are not filtered. AKeepTotal keeps
// the length label and FDuration.
void TPreviewPane::ShowStopped(bool AKeepTotal) {
  FPosition->blockSignals(true);
  FPosition->setValue(0);
  FPosition->blockSignals(false);
  FPosition->setEnabled(false);
  EndSeek();
  FStopped = true;
  FPaused = false;
  SetButtons(true, false, false, false);
  FLblPosition->setText(QString(kZeroTime) + " / ");
  if (!AKeepTotal) {
    FDuration = 0;
    FLblDuration->setText(kZeroTime);
  }
  FScreen->update();
}

void TPreviewPane::btnStopClick() {
  if (FPlayer.IsPausedOrIdle()) FPlayer.Resume();
  FPlayer.Stop(true);
  // The file's length stays readable after a Stop; with no rows left it means nothing.
  ShowStopped(FJobs.Count() > 0);
}

void TPreviewPane::btnPreviousClick() {
  UpdatePrevNext();
  const int last = LastSelectedRow();
  if (last <= 0) return;
  FView->SelectRow(last - 1);
  btnPlayClick();
}

// Clearing FPaused makes btnPlayClick open the new row instead of resuming the old one.
void TPreviewPane::btnNextClick() {
  UpdatePrevNext();
  const int next = LastSelectedRow() + 1;
  if (next >= FJobs.Count()) return;
  FView->SelectRow(next);
  FView->scrollTo(FJobs.index(next, 0));
  FPaused = false;  // a new row is opened, not resumed
  btnPlayClick();
}

// A frame of width 0 means nothing has been decoded, so there is nothing to save. The small copy
// is the frame stretched to the screen widget's size without keeping its aspect. WriteSnapshots
// and the settings decide which copies are written, and the snapshot folder is opened only when
// something was written.
void TPreviewPane::btnSnapshotClick() {
  const TBitmap& frame = FPlayer.CurrentFrame();
  if (frame.Width() <= 0) return;
  const QImage full = ImageOfBitmap(frame);
  const QImage small =
      full.scaled(FScreen->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const TSnapshotOutcome outcome = WriteSnapshots(full, small, FSettingsIniPath, &AppMessageBoxes());
  if (FActions.Status) FActions.Status(SnapshotStatusText(outcome));
  if (!outcome.Written.empty())
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(
        TIniFile(FSettingsIniPath)
            .ReadString(keys::SnapOutputDir.Section, keys::SnapOutputDir.Key, ""))));
}

// Applies the stored volume and mute to the bar, the mute button's label and the player; a stored
// mute of 1 means muted.
void TPreviewPane::ReloadSoundSettings() {
  const TIniFile settings(FSettingsIniPath);
  const int volume = ReadSetting(settings, keys::Volume);
  const bool mute = ReadSetting(settings, keys::Mute) == 1;
  // Set quietly: the bar's own change writes the setting back.
  FVolume->blockSignals(true);
  FVolume->setValue(volume);
  FVolume->blockSignals(false);
  FBtnMute->setText(mute ? "Muted" : "Sound");
  FPlayer.SetAudioVolume(volume);
  FPlayer.SetMute(mute);
}

// Toggles the player's own mute state and stores it as "1" or "0".
void TPreviewPane::btnMuteClick() {
  const bool mute = !FPlayer.Mute();
  FPlayer.SetMute(mute);
  TIniFile ini(FSettingsIniPath);
  WriteSetting(ini, keys::Mute, mute ? "1" : "0");
  FBtnMute->setText(mute ? "Muted" : "Sound");
}

// Logs the probe text and the length in seconds (90,500,000 µs prints as 90.500000), then resets
// the bar for the new file.
void TPreviewPane::OnFileOpen(std::int64_t ADuration, int AWidth, int AHeight,
                              int& AScreenWidth, int& AScreenHeight) {
  if (FActions.Log) {
    FActions.Log(FPlayer.Probe.GetInfoText());
    char line[128];
    std::snprintf(line, sizeof line, "duration: %f, frame size: %dx%d", double(ADuration) / 1e6,
                  AWidth, AHeight);
    FActions.Log(line);
  }
  // The screen's size goes back to the player through the reference arguments only after Play or
  // PlayJobRow set FRenderSet.
  if (FRenderSet) {
    AScreenWidth = FScreen->width();
    AScreenHeight = FScreen->height();
  }
  FDuration = ADuration;
  EndSeek();
  FLblDuration->setText(QString::fromStdString(ClockTextUs(ADuration)));
  FPosition->setTickInterval(1);
  // One step per pixel: a 300-pixel bar over 60 s moves every 0.2 s. std::max keeps the range
  // nonzero before the bar is laid out.
  FPosition->setMaximum(std::max(1, FPosition->width()));
  FPosition->setEnabled(ADuration > 0);
  // The bar's volume and the stored mute are applied to the newly opened file.
  FPlayer.SetAudioVolume(FVolume->value());
  FPlayer.SetMute(ReadSetting(TIniFile(FSettingsIniPath), keys::Mute) == 1);
  FPosition->blockSignals(true);
  FPosition->setValue(0);
  FPosition->blockSignals(false);
}

void TPreviewPane::EndSeek() {
  FSeekTarget = -1;
  FSeeking = false;
}

// Nothing moves after a stop. During a seek, positions more than 1,000,000 µs (1 s) from the
// target are dropped as stale, and the first one closer ends the seek. The label moves unless the
// thumb is held, and the bar moves unless the user is seeking. The product is computed in 64 bits:
// a maximum of 300 times 60,000,000 µs does not fit in int, and 20 s gives 100.
void TPreviewPane::OnPosition(std::int64_t APTS) {
  if (FStopped) return;
  if (FSeekTarget >= 0) {
    if (std::llabs(APTS - FSeekTarget) >= 1000000) return;  // from before the seek
    EndSeek();
  }
  if (!FPosition->isSliderDown()) ShowPositionLabel(APTS);
  if (!FSeeking && FDuration > 0)
    FPosition->setValue(int(std::int64_t(FPosition->maximum()) * APTS / FDuration));
}

// At the end of the file the player is rewound to 0 and paused, and the pane shows the stopped
// state with the length kept; FPaused is then false, so the next Play opens the row afresh.
void TPreviewPane::OnState(TPlayState AState) {
  if (AState != psEnd) return;
  FPlayer.Seek(sfAny, false, 0);
  FPlayer.Pause();
  ShowStopped(true);
}

}  // namespace tovi
