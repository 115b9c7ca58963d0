// The progress window: shown modally for the whole run of a batch. Showing it starts the run,
// closing it stops the run; it shows the current job's figures, a live preview of the frames
// being converted, and offers Pause, Resume, Cancel, a snapshot and two after-run actions.
#pragma once

#include <QDialog>
#include <string>

#include "app/core/batch_driver.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tovi {

class TProgressPreview;
class TStatusLine;

class TfrmProgress : public QDialog {
  Q_OBJECT

 public:
  TfrmProgress(TBatchDriver& ADriver, std::string ASettingsIniPath, QWidget* AParent = nullptr);

  void ShowProgress(const TBatchProgress& AProgress);
  void SetBar(int APercent);
  bool OpenFolderTicked() const;
  bool ShutDownTicked() const;
  // The hidden Pause/Resume state of the run.
  bool RunPaused() const { return FRunPaused; }
  // What the preview area shows now, as a picture of its size.
  QImage AreaPicture() const;

 public slots:
  void btnPauseClick();
  void btnResumeClick();
  void btnCancelClick();
  void btnSnapshotClick();

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;
  void reject() override;

 private:
  TBatchDriver& FDriver;
  std::string FSettingsIniPath;
  bool FRunPaused = false;

  TProgressPreview* FPreview = nullptr;
  QTimer* FTimer = nullptr;
  QLabel* FCurrentTime = nullptr;
  QLabel* FLength = nullptr;
  QLabel* FFileSize = nullptr;
  QLabel* FProgress = nullptr;
  QLabel* FFile = nullptr;
  QLabel* FJobLeft = nullptr;
  QLabel* FBatchLeft = nullptr;
  TStatusLine* FSnapshotLine = nullptr;
  QProgressBar* FBar = nullptr;
  QCheckBox* FShutDown = nullptr;
  QCheckBox* FOpenFolder = nullptr;
  QPushButton* FBtnPause = nullptr;
  QPushButton* FBtnResume = nullptr;
  QPushButton* FBtnCancel = nullptr;
};

}  // namespace tovi
