// The trim window: plays the job's source and lets the user keep one part of it.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "jobs/job_record.h"
#include "editing/trim_model.h"

class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;

namespace tovi {

class TFFPlayer;
class TPlayerWidget;
class TPreviewTransport;
class TTrackBar2;

class TfrmTrim : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmTrim(QWidget* AParent = nullptr);
  ~TfrmTrim() override;

  // The opening steps for ARecord (the window is reused: every opening starts afresh).
  // ALibraryFolder: where the media libraries are loaded from when not loaded yet.
  void Prepare(TlvFilesRecord* ARecord, const std::string& ALibraryFolder);
  // After "Ok": the "Trimmed Length" text for the job's row, when the trim was stored.
  const std::optional<std::string>& TrimmedLength() const { return FTrimmedLength; }

  const TTrimModel& Model() const { return FModel; }
  TFFPlayer& Player() { return *FPlayer; }

  void done(int AResult) override;

 protected:
  bool eventFilter(QObject* AObject, QEvent* AEvent) override;

 private:
  enum TRangeMouse { rmPress, rmMove, rmRelease };
  void FileOpened(std::int64_t ADuration);
  void PositionChanged(std::int64_t APTS);
  void ApplyStep(const TTrimModel::TStep& AStep);
  void RefreshBoxes();
  // The preview plays the part between the markers, as "Ok" would keep it.
  void PlayMarkedPart();
  void ShowKept();
  void DrawRange(QPainter& ACanvas);
  void DefaultClick();
  void OkClick();
  void RangeMouse(int AKind, int AX);
  void RangeKey(int ADelta);
  void TypedTime(TTrimModel::TMarker AMarker, QLineEdit* ABox);

  TTrimModel FModel;
  TlvFilesRecord* FRecord = nullptr;
  std::optional<std::string> FTrimmedLength;

  std::unique_ptr<TFFPlayer> FPlayer;
  std::unique_ptr<TPreviewTransport> FTransport;
  TPlayerWidget* FPanel;
  TTrackBar2* FSeekBar;
  TTrackBar2* FRangeBar;
  QLabel* FPositionLabel;
  QLabel* FTotalLabel;
  QLabel* FKeptLabel;
  QLineEdit* FStartBox;
  QLineEdit* FEndBox;
  QPushButton *FPlay, *FPause, *FStop, *FDefault, *FOk, *FCancel;
};

}  // namespace tovi
