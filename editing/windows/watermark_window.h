// The watermark editor: plays the job's source, shows text and image layers over the frame and
// writes the job's watermark items on "Ok". Thin over TWatermarkEditorModel.
#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>

#include "jobs/job_record.h"
#include "editing/play_range.h"
#include "editing/watermark_editor_model.h"
#include "editing/windows/preview_seeker.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace tovi {

class TFFPlayer;
class TMessageBoxes;
class TPlayerWidget;
class TTrackBar2;
class TWmLayerView;

class TfrmWaterMark : public QDialog {
  Q_OBJECT

 public:
  // ABoxes: where warnings go (a plain message box when null).
  explicit TfrmWaterMark(QWidget* AParent = nullptr, TMessageBoxes* ABoxes = nullptr);
  ~TfrmWaterMark() override;

  // Opens ARecord's source; ALibraryFolder: where the media libraries are loaded from.
  void Prepare(TlvFilesRecord* ARecord, const std::string& ALibraryFolder);
  // "Add Image" after the file dialog (also what tests call).
  bool AddImageFile(const std::string& AFileName);

  const TWatermarkEditorModel& Model() const { return FModel; }
  TFFPlayer& Player() { return *FPlayer; }
  TWmLayerView& View() { return *FView; }
  // Pictures shown by the preview since opening.
  int FramesShown() const { return FFramesShown.load(); }

  void done(int AResult) override;

 private:
  void FileOpened(std::int64_t ADuration, int AWidth, int AHeight);
  void FrameShown();
  void StateChanged(int AState);
  void Refresh();
  void RefreshList();
  void Warn(const std::string& AText);
  void HookOn(bool AOn);
  void AddTextClick();
  void AddImageClick();
  void DeleteClick();
  void PlayClick();
  void PauseClick();
  void OkClick();
  void OpenEditor(int ARow);
  void CloseEditor();
  void RangeChanged();
  void PlaceTyped();
  void SeekTo(int APosition);

  TWatermarkEditorModel FModel;
  TlvFilesRecord* FRecord = nullptr;
  TMessageBoxes* FBoxes;
  std::unique_ptr<TFFPlayer> FPlayer;
  std::unique_ptr<TPreviewSeeker> FSeeker;
  std::atomic<int> FFramesShown{0};
  std::atomic<bool> FFramePending{false};
  bool FSeeking = false;
  TPlayRange FPlayRange;  // a trimmed job plays its kept part only
  bool FRangeEnded = false;
  bool FRestarting = false;               // playing again from the end, the seek back not yet seen
  std::atomic<std::int64_t> FLastPTS{0};  // of the last previewed frame
  bool FSyncing = false;                  // controls being set from the model
  int FEditorRow = -1;

  TPlayerWidget* FPanel;
  TWmLayerView* FView;
  QListWidget* FList;
  QLineEdit* FEditor;
  TTrackBar2* FSeekBar;
  QSlider *FHorizontal, *FVertical, *FTransparency;
  QSpinBox *FPlaceLeft, *FPlaceTop, *FPlaceWidth, *FPlaceHeight;  // source pixels
  QLineEdit *FHorizontalBox, *FVerticalBox, *FTransparencyBox, *FStartBox, *FEndBox;
  TTrackBar2* FRange;
  QPushButton *FLowerDown, *FLowerUp, *FUpperDown, *FUpperUp;
  QRadioButton *FBackOn, *FBackOff;
  QComboBox *FBackColor, *FFontColor, *FFontName, *FFontSize;
  QCheckBox *FBold, *FItalic, *FUnderline, *FStrikeOut;
  QLabel *FPositionLabel, *FTotalLabel;
  QPushButton *FAddText, *FAddImage, *FDelete, *FUp, *FDown, *FPlay, *FPause, *FOk, *FCancel,
      *FHelp;
};

}  // namespace tovi
