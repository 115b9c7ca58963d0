// The crop and picture-adjustment window: the job's source before and after, the crop
// rectangle over the left picture and the four adjustment sliders.
#pragma once

#include <QDialog>
#include <QImage>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "jobs/job_record.h"
#include "jobs/shown_picture.h"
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
class TCropPictureBox;
class TPreviewTransport;
class TRectTracker;
class TTrackBar2;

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
  // The right-hand picture as last drawn: what the conversion will show of that frame (the part
  // of the picture it keeps, adjusted, at the shape it shows it at).
  QImage OutputPicture() const;
  // The time of the frame OutputPicture was made from, in microseconds.
  std::int64_t OutputPTS() const { return FOutputPTS; }
  // Draws the previews now, as the timer does.
  void Redraw();

  void done(int AResult) override;

 protected:
  bool eventFilter(QObject* AObject, QEvent* AEvent) override;

 private:
  void FileOpened(std::int64_t ADuration);
  void PositionChanged(std::int64_t APTS);
  void Hooked(const TBitmap& ABitmap, std::int64_t APTS);
  // The four fields show the source crop.
  void ShowSpin();
  void TrackerFromModel();
  TPictureAdjustments Adjustments() const;
  // What the conversion shows of the source with the crop as it stands now.
  TShownPicture ShownPicture();
  void SetAdjustments(const TPictureAdjustments& A);
  void OkClick();
  bool OpenSource();

  TCropModel FModel;
  TlvFilesRecord* FRecord = nullptr;
  TCropSource FSource = TCropSource::NotOpened;
  bool FUpdating = false;

  std::mutex FFrameLock;  // the last frame is written on the player's video thread
  TBitmap FLastFrame;
  bool FHaveFrame = false;
  std::int64_t FLastPTS = 0;
  TBitmap FOutput;
  std::int64_t FOutputPTS = 0;
  std::optional<TSourceCrop> FShownFor;  // the crop FShown was planned for
  TShownPicture FShown;

  std::unique_ptr<TFFPlayer> FPlayer;
  std::unique_ptr<TPreviewTransport> FTransport;
  TPlayerWidget* FPanel;
  TCropPictureBox* FLeftBox;
  TCropPictureBox* FRightBox;
  TRectTracker* FTracker;
  QTabWidget* FPages;
  QWidget* FCropPage;
  QSpinBox *FUp, *FDown, *FLeft, *FRight;
  QSlider *FBrightness, *FContrast, *FSaturation, *FExposure;
  QSpinBox *FBrightnessBox, *FContrastBox, *FSaturationBox, *FExposureBox;
  QCheckBox *FProcessText, *FProcessImage;
  QComboBox* FZoom;
  TTrackBar2* FSeekBar;
  TTrackBar2* FVolume;
  QPushButton* FMute;
  QLabel *FPositionLabel, *FTotalLabel;
  QPushButton *FPlay, *FPause, *FStop;
  QTimer* FTimer;
};

}  // namespace tovi
