// The crop and picture-adjustment window: the job's source before and after, the crop
// rectangle over the left picture and the four adjustment sliders.
#pragma once

#include <QDialog>
#include <QImage>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "app/core/job_record.h"
#include "editing/crop_model.h"
#include "media/bitmap.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace tovi {

class TFFPlayer;
class TPlayerWidget;
class TCropTracker;
class TCropPictureBox;

class TfrmCrop : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kBoxWidth = 420, kBoxHeight = 303;
  static constexpr int kSeekBarWidth = 380;

  explicit TfrmCrop(QWidget* AParent = nullptr);
  ~TfrmCrop() override;

  // The opening steps for ARecord; ALibraryFolder is used when the libraries are not loaded.
  void Prepare(TlvFilesRecord* ARecord, const std::string& ALibraryFolder);

  const TCropModel& Model() const { return FModel; }
  TCropSource Source() const { return FSource; }
  TFFPlayer& Player() { return *FPlayer; }
  // The right-hand picture as last drawn (cropped and adjusted).
  QImage OutputPicture() const;
  // Draws the previews now, as the timer does.
  void Redraw();

  void done(int AResult) override;

 private:
  void FileOpened(std::int64_t ADuration);
  void PositionChanged(std::int64_t APTS);
  void StateChanged(int AState);
  void Hooked(const TBitmap& ABitmap);
  void ShowSpin();
  void TrackerFromModel();
  TPictureAdjustments Adjustments() const;
  void SetAdjustments(const TPictureAdjustments& A);
  void PlayClick();
  void PauseClick();
  void StopClick();
  void OkClick();
  bool OpenSource();

  TCropModel FModel;
  TlvFilesRecord* FRecord = nullptr;
  TCropSource FSource = TCropSource::NotOpened;
  std::atomic<bool> FPaused{true}, FStopped{true};
  bool FUpdating = false;
  bool FSeekDrag = false;
  std::int64_t FTotalUs = 0;

  std::mutex FFrameLock;  // the last frame is written on the player's video thread
  TBitmap FLastFrame;
  bool FHaveFrame = false;
  TBitmap FOutput;

  std::unique_ptr<TFFPlayer> FPlayer;
  TPlayerWidget* FPanel;
  TCropPictureBox* FLeftBox;
  TCropPictureBox* FRightBox;
  TCropTracker* FTracker;
  QTabWidget* FPages;
  QSpinBox *FUp, *FDown, *FLeft, *FRight;
  QSlider *FBrightness, *FContrast, *FSaturation, *FExposure;
  QSpinBox *FBrightnessBox, *FContrastBox, *FSaturationBox, *FExposureBox;
  QCheckBox *FProcessText, *FProcessImage;
  QComboBox* FZoom;
  QSlider* FSeekBar;
  QSlider* FVolume;
  QPushButton* FMute;
  QLabel *FPositionLabel, *FTotalLabel;
  QPushButton *FPlay, *FPause, *FStop;
  QTimer* FTimer;
};

}  // namespace tovi
