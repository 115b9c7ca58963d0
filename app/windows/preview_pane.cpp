#include "app/windows/preview_pane.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/core/app_folder.h"
#include "app/core/clock_text.h"
#include "app/core/ini_file.h"
#include "app/core/job_list.h"
#include "app/core/snapshot_files.h"
#include "app/windows/job_list_view.h"
#include "app/windows/qt_message_boxes.h"
#include "player/qt/player_widget.h"

namespace tovi {

namespace {

constexpr const char* kZeroTime = "00:00:00";

QPushButton* Button(const char* AName, const char* AText, const char* AHint, QWidget* AParent) {
  auto* b = new QPushButton(AText, AParent);
  b->setObjectName(AName);
  b->setToolTip(AHint);
  b->setFixedHeight(24);
  return b;
}

QSlider* Bar(const char* AName, QWidget* AParent) {
  auto* s = new QSlider(Qt::Horizontal, AParent);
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
  FScreen->setFixedSize(370, 240);
  layout->addWidget(FScreen, 0, Qt::AlignHCenter);

  auto* times = new QHBoxLayout;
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

  // The bar's value follows the player unless the user holds it.
  connect(FPosition, &QSlider::sliderPressed, this, [this] { FSeeking = true; });
  connect(FPosition, &QSlider::sliderReleased, this, [this] {
    if (FPosition->maximum() > 0 && FDuration > 0)
      FPlayer.Seek(0, false,
                   std::int64_t(double(FPosition->value()) / FPosition->maximum() * FDuration));
    // The player needs a moment to show the new place before positions move the bar again.
    QTimer::singleShot(300, this, [this] { FSeeking = false; });
  });

  FVolume->setRange(0, 128);
  ReloadSoundSettings();
  connect(FVolume, &QSlider::valueChanged, this, [this](int AValue) {
    FPlayer.SetAudioVolume(AValue);
    TIniFile(FSettingsIniPath).WriteString("settings", "volume", std::to_string(AValue));
  });

  FPlayer.SetOnFileOpen([this](TCustomPlayer*, std::int64_t ADuration, int AWidth, int AHeight,
                               int& AScreenWidth, int& AScreenHeight) {
    OnFileOpen(ADuration, AWidth, AHeight, AScreenWidth, AScreenHeight);
  });
  FPlayer.SetOnPosition([this](TCustomPlayer*, std::int64_t APTS) { OnPosition(APTS); });
  FPlayer.SetOnState([this](TCustomPlayer*, TPlayState AState) { OnState(AState); });

  SetButtons(true, false, false, false);
  FBtnPrevious->setEnabled(false);
  FBtnNext->setEnabled(false);
  FPosition->setEnabled(false);
}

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

int TPreviewPane::LastSelectedRow() const {
  if (!FView || !FView->selectionModel()) return -1;
  int last = -1;
  for (const QModelIndex& i : FView->selectionModel()->selectedRows()) last = std::max(last, i.row());
  return last;
}

void TPreviewPane::UpdatePrevNext() {
  const int i = std::max(LastSelectedRow(), 0);
  FBtnPrevious->setEnabled(i > 0);
  FBtnNext->setEnabled(i + 1 != FJobs.Count());
}

void TPreviewPane::btnPlayClick() {
  UpdatePrevNext();
  if (FPaused) {
    FPaused = false;
    FStopped = false;
    SetButtons(false, true, true, true);
    if (FPlayer.IsPausedOrIdle()) FPlayer.Resume();
    return;
  }
  if (!FPlayer.MediaLibrariesLoaded() && !FPlayer.LoadMediaLibraries(LibraryFolder())) {
    if (FActions.Log) FActions.Log(FPlayer.LastErrMsg());
    return;
  }
  FRenderSet = true;
  if (FJobs.Count() == 0) {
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

void TPreviewPane::PlayRow(int ARow) {
  SetButtons(false, false, false, false);
  const std::string file = FJobs.Record(ARow).SourceFile;
  if (!FPlayer.Open(file, FScreen, false)) {
    // Buttons that pretended to play would leave the user puzzled: say why and stay stopped.
    if (FActions.Status) FActions.Status("Cannot play " + file + ": " + FPlayer.LastErrMsg());
    ShowStopped();
    return;
  }
  FStopped = false;
  FPaused = false;
  FPosition->setEnabled(true);
  SetButtons(false, true, true, true);
}

void TPreviewPane::btnPauseClick() {
  if (FPaused) return;
  if (!FPlayer.IsPausedOrIdle()) FPlayer.Pause();
  FPaused = true;
  FStopped = false;
  SetButtons(true, false, true, true);
}

void TPreviewPane::ShowStopped() {
  FPosition->blockSignals(true);
  FPosition->setValue(0);
  FPosition->blockSignals(false);
  FPosition->setEnabled(false);
  FStopped = true;
  FPaused = false;
  SetButtons(true, false, false, false);
  FLblPosition->setText(kZeroTime);
  FLblDuration->setText(kZeroTime);
  FScreen->update();
}

void TPreviewPane::btnStopClick() {
  if (FPlayer.IsPausedOrIdle()) FPlayer.Resume();
  FPlayer.Stop(true);
  ShowStopped();
}

void TPreviewPane::btnPreviousClick() {
  UpdatePrevNext();
  const int last = LastSelectedRow();
  if (last <= 0) return;
  FView->SelectRow(last - 1);
  btnPlayClick();
}

void TPreviewPane::btnNextClick() {
  UpdatePrevNext();
  const int next = LastSelectedRow() + 1;
  if (next >= FJobs.Count()) return;
  FView->SelectRow(next);
  FView->scrollTo(FJobs.index(next, 0));
  FPaused = false;  // a new row is opened, not resumed
  btnPlayClick();
}

void TPreviewPane::btnSnapshotClick() {
  const TBitmap& frame = FPlayer.CurrentFrame();
  if (frame.Width() <= 0) return;
  const QImage full = ImageOfBitmap(frame);
  const QImage small =
      full.scaled(FScreen->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  std::string problems;
  const auto written = WriteSnapshots(full, small, FSettingsIniPath, &AppMessageBoxes(), &problems);
  if (!problems.empty() && FActions.Status) FActions.Status(problems);
  if (!written.empty())
    QDesktopServices::openUrl(QUrl::fromLocalFile(
        QString::fromStdString(TIniFile(FSettingsIniPath).ReadString("settings", "SnapOutPutDir", ""))));
}

void TPreviewPane::ReloadSoundSettings() {
  const TIniFile settings(FSettingsIniPath);
  int volume = settings.ReadInteger("settings", "volume", 64);
  if (volume < 0 || volume > 128) volume = 64;
  const bool mute = settings.ReadInteger("settings", "mute", 0) == 1;
  // Set quietly: the bar's own change writes the setting back.
  FVolume->blockSignals(true);
  FVolume->setValue(volume);
  FVolume->blockSignals(false);
  FBtnMute->setText(mute ? "Muted" : "Sound");
  FPlayer.SetAudioVolume(volume);
  FPlayer.SetMute(mute);
}

void TPreviewPane::btnMuteClick() {
  const bool mute = !FPlayer.Mute();
  FPlayer.SetMute(mute);
  TIniFile(FSettingsIniPath).WriteString("settings", "mute", mute ? "1" : "0");
  FBtnMute->setText(mute ? "Muted" : "Sound");
}

void TPreviewPane::OnFileOpen(std::int64_t ADuration, int AWidth, int AHeight,
                              int& AScreenWidth, int& AScreenHeight) {
  if (FActions.Log) {
    FActions.Log(FPlayer.Probe.GetInfoText());
    char line[128];
    std::snprintf(line, sizeof line, "duration: %f, frame size: %dx%d", double(ADuration) / 1e6,
                  AWidth, AHeight);
    FActions.Log(line);
  }
  if (FRenderSet) {
    AScreenWidth = FScreen->width();
    AScreenHeight = FScreen->height();
  }
  FDuration = ADuration;
  FLblDuration->setText(QString::fromStdString(ClockTextUs(ADuration)));
  FPosition->setTickInterval(1);
  FPosition->setMaximum(std::max(1, FPosition->width()));
  FPosition->setEnabled(ADuration > 0);
  FPlayer.SetAudioVolume(FVolume->value());
  FPlayer.SetMute(TIniFile(FSettingsIniPath).ReadInteger("settings", "mute", 0) == 1);
  FPosition->blockSignals(true);
  FPosition->setValue(0);
  FPosition->blockSignals(false);
}

void TPreviewPane::OnPosition(std::int64_t APTS) {
  if (FStopped) return;
  FLblPosition->setText(QString::fromStdString(ClockTextUs(APTS)) + " / ");
  if (!FSeeking && FDuration > 0)
    FPosition->setValue(int(std::int64_t(FPosition->maximum()) * APTS / FDuration));
}

void TPreviewPane::OnState(TPlayState AState) {
  if (AState != psEnd) return;
  FPlayer.Seek(sfAny, false, 0);
  FPlayer.Pause();
  ShowStopped();
}

}  // namespace tovi
