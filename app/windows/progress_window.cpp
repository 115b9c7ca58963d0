/*
 * Runs a batch inside a modal dialog, driving a TBatchDriver it does not own. Each showing resets
 * the labels, bar and buttons, then starts the driver on the next event-loop turn. A 100 ms timer
 * polls the driver's preview picture, and progress figures arrive from outside through
 * ShowProgress and SetBar. Cancel, Escape and the title-bar close all end in closeEvent, which
 * stops the driver and the timer and ends the dialog as rejected.
 */
#include "app/windows/progress_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/fit_rect.h"
#include "app/core/snapshot_files.h"
#include "app/windows/qt_message_boxes.h"
#include "app/windows/status_line.h"

namespace tovi {

namespace {
// Filled over the whole area before the frame is drawn, so it also shows in the margins a fitted
// frame leaves.
const QColor kAreaColor(0xA6, 0xC9, 0xF0);
}

// The preview area: the batch's latest frame fitted into it on its background colour.
class TProgressPreview : public QWidget {
 public:
  // Keeps no copy of the driver's picture and reads it on demand; FShowFrame decides whether Draw
  // shows it or only the background.
  TProgressPreview(const TBatchDriver& ADriver, QWidget* AParent)
      : QWidget(AParent), FDriver(ADriver) {
    setObjectName("pnlPreviewArea");
    setFixedSize(372, 210);
  }
  // Called on each showing, so a frame left from an earlier run is not drawn before the new run
  // has one.
  void Clear() {
    FShowFrame = false;
    update();
  }
  // Called by the dialog's timer; the frame is switched on only once the driver's picture is
  // non-empty.
  void Tick() {
    const TBitmap& frame = FDriver.PreviewPicture();
    if (frame.Width() > 0 && frame.Height() > 0) {
      FShowFrame = true;
      update();
    }
  }
  // Shared by paintEvent and AreaPicture, so a snapshot of the area matches the screen. A fitted
  // width of zero or less leaves just the background.
  void Draw(QPainter& APainter) const {
    APainter.fillRect(rect(), kAreaColor);
    if (!FShowFrame) return;
    const TBitmap& frame = FDriver.PreviewPicture();
    const TFitRect r = FitPicture(frame.Width(), frame.Height(), width(), height());
    if (r.Width <= 0) return;
    // This QImage constructor wraps the bitmap's bytes without copying them, so the image is used
    // only within this call; passing Stride lets rows with padding be read.
    const QImage image(frame.Bits(), frame.Width(), frame.Height(), frame.Stride(),
                       QImage::Format_BGR888);
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    APainter.drawImage(QRect(r.Left, r.Top, r.Width, r.Height), image);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    Draw(painter);
  }

 private:
  const TBatchDriver& FDriver;
  bool FShowFrame = false;
};

TfrmProgress::TfrmProgress(TBatchDriver& ADriver, std::string ASettingsIniPath, QWidget* AParent)
    : QDialog(AParent), FDriver(ADriver), FSettingsIniPath(std::move(ASettingsIniPath)) {
  setObjectName("frmProgress");
  setWindowTitle("Progress");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  FPreview = new TProgressPreview(FDriver, this);
  layout->addWidget(FPreview, 0, Qt::AlignHCenter);

  auto* form = new QFormLayout;
  // Adds one captioned row to the form and returns its empty label; form is captured by reference
  // and used only while the constructor runs.
  auto value = [&](const char* AName, const char* ACaption) {
    auto* l = new QLabel(this);
    l->setObjectName(AName);
    form->addRow(ACaption, l);
    return l;
  };
  FCurrentTime = value("lblCurrentTime", "Current Time:");
  FLength = value("lblLength", "Length:");
  FFileSize = value("lblFileSize", "File Size:");
  FProgress = value("lblProgress", "Progress:");
  FFile = value("lblFile", "File:");
  FFile->setFixedWidth(283);
  FJobLeft = value("lblJobLeft", "Time Left:");
  FBatchLeft = value("lblBatchLeft", "Batch Time Left:");
  layout->addLayout(form);

  FBar = new QProgressBar(this);
  FBar->setObjectName("pbProgress");
  FBar->setRange(0, 100);
  FBar->setTextVisible(true);
  layout->addWidget(FBar);

  FShutDown = new QCheckBox("Shut down computer after conversion", this);
  FShutDown->setObjectName("chkShutDown");
  FOpenFolder = new QCheckBox("Open the output folder after conversion", this);
  FOpenFolder->setObjectName("chkOpenFolder");
  layout->addWidget(FShutDown);
  layout->addWidget(FOpenFolder);

  auto* buttons = new QHBoxLayout;
  auto* snapshot = new QPushButton("Snapshot", this);
  snapshot->setObjectName("btnSnapshot");
  snapshot->setToolTip("Save snapshot picture");
  FBtnPause = new QPushButton("Pause", this);
  FBtnPause->setObjectName("btnPause");
  FBtnResume = new QPushButton("Resume", this);
  FBtnResume->setObjectName("btnResume");
  FBtnCancel = new QPushButton("Cancel", this);
  FBtnCancel->setObjectName("btnCancel");
  buttons->addWidget(snapshot);
  buttons->addStretch();
  buttons->addWidget(FBtnPause);
  buttons->addWidget(FBtnResume);
  buttons->addWidget(FBtnCancel);
  layout->addLayout(buttons);
  // What the last snapshot wrote, or why it could not.
  FSnapshotLine = new TStatusLine(this);
  FSnapshotLine->setObjectName("lblSnapshot");
  layout->addWidget(FSnapshotLine);
  // With auto-default off, Enter does not press whichever of these buttons last had focus.
  for (QPushButton* b : {snapshot, FBtnPause, FBtnResume, FBtnCancel}) b->setAutoDefault(false);

  connect(snapshot, &QPushButton::clicked, this, &TfrmProgress::btnSnapshotClick);
  connect(FBtnPause, &QPushButton::clicked, this, &TfrmProgress::btnPauseClick);
  connect(FBtnResume, &QPushButton::clicked, this, &TfrmProgress::btnResumeClick);
  connect(FBtnCancel, &QPushButton::clicked, this, &TfrmProgress::btnCancelClick);

  FTimer = new QTimer(this);
  FTimer->setInterval(100);
  connect(FTimer, &QTimer::timeout, this, [this] { FPreview->Tick(); });
}

// The dialog can be shown more than once, so every showing puts it back to its starting state; the
// open-folder box is ticked again each time, while the shut-down box keeps its last state.
void TfrmProgress::showEvent(QShowEvent* AEvent) {
  QDialog::showEvent(AEvent);
  resize(420, 460);
  for (QLabel* l : {FCurrentTime, FLength, FFileSize, FProgress, FFile, FJobLeft, FBatchLeft})
    l->clear();
  FOpenFolder->setChecked(true);
  FBtnPause->setEnabled(true);
  FBtnResume->setEnabled(false);
  FRunPaused = false;
  FPreview->Clear();
  FTimer->start();
  FBar->setRange(0, 100);
  FBar->setValue(0);
  // Started once the window is on screen, so that the first events find it there.
  QTimer::singleShot(0, this, [this] { FDriver.Run(); });
}

void TfrmProgress::ShowProgress(const TBatchProgress& AProgress) {
  FBar->setValue(AProgress.Percent);
  FCurrentTime->setText(QString::fromStdString(AProgress.CurrentTime));
  FLength->setText(QString::fromStdString(AProgress.Length));
  FFileSize->setText(QString::fromStdString(AProgress.FileSize));
  FProgress->setText(QString::fromStdString(AProgress.Progress));
  FFile->setText(QString::fromStdString(AProgress.File));
  FJobLeft->setText(QString::fromStdString(AProgress.JobTimeLeft));
  FBatchLeft->setText(QString::fromStdString(AProgress.BatchTimeLeft));
}

void TfrmProgress::SetBar(int APercent) {
  FBar->setValue(APercent);
}

bool TfrmProgress::OpenFolderTicked() const {
  return FOpenFolder->isChecked();
}

bool TfrmProgress::ShutDownTicked() const {
  return FShutDown->isChecked();
}

// Pause and Resume each disable themselves and enable the other, so only one can be pressed;
// FRunPaused tracks the same state for closeEvent and RunPaused.
void TfrmProgress::btnPauseClick() {
  FDriver.Pause();
  FRunPaused = true;
  FBtnPause->setEnabled(false);
  FBtnResume->setEnabled(true);
}

void TfrmProgress::btnResumeClick() {
  FDriver.Resume();
  FRunPaused = false;
  FBtnPause->setEnabled(true);
  FBtnResume->setEnabled(false);
}

// Cancel and reject both go through close, so closeEvent stops the driver however the dialog is
// left.
void TfrmProgress::btnCancelClick() {
  close();
}

void TfrmProgress::reject() {
  close();
}

void TfrmProgress::closeEvent(QCloseEvent* AEvent) {
  // A paused run must be able to stop.
  if (FRunPaused) btnResumeClick();
  FDriver.Stop();
  // The preview timer stops with the run; done(Rejected) makes the modal exec return.
  FTimer->stop();
  AEvent->accept();
  QDialog::done(QDialog::Rejected);
}

// Paints through Draw into an offscreen image of the widget's size instead of grabbing the widget.
QImage TfrmProgress::AreaPicture() const {
  QImage image(FPreview->size(), QImage::Format_RGB888);
  QPainter painter(&image);
  FPreview->Draw(painter);
  return image;
}

// Does nothing while the driver has no frame. Otherwise WriteSnapshots receives the full frame and
// the area picture, and its result becomes the snapshot line's text.
void TfrmProgress::btnSnapshotClick() {
  const TBitmap& frame = FDriver.PreviewPicture();
  if (frame.Width() <= 0 || frame.Height() <= 0) return;
  FSnapshotLine->SetFullText(QString::fromStdString(SnapshotStatusText(
      WriteSnapshots(ImageOfBitmap(frame), AreaPicture(), FSettingsIniPath, &AppMessageBoxes()))));
}

}  // namespace tovi
