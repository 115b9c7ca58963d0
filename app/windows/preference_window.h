// The preferences window: snapshot folder, sizes and formats, JPEG quality and work priority,
// shown and stored through TPreferenceModel.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "app/core/preferences_model.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace tovi {

// A dialog whose widgets mirror a TPreferenceModel; the accessors expose the model and each widget
// so that code outside the dialog can drive the form.
class TfrmPreference : public QDialog {
  Q_OBJECT

 public:
  TfrmPreference(std::string ASettingsIni, TFolderServices AServices, QWidget* AParent = nullptr);

  // Shows the model's state afresh.
  void Prepare();  // before each opening
  // Runs the folder chooser; tests give their own. '' = no choice.
  void SetFolderChooser(std::function<std::string()> AChooser) { FChooser = std::move(AChooser); }

  TPreferenceModel& Model() { return FModel; }
  QLineEdit* FolderBox() { return FFolder; }
  QCheckBox* FullSizeBox() { return FFull; }
  QCheckBox* SmallSizeBox() { return FSmall; }
  QCheckBox* BmpBox() { return FBmp; }
  QCheckBox* JpgBox() { return FJpg; }
  QSpinBox* QualitySpin() { return FSpin; }
  QSlider* QualitySlider() { return FSlider; }
  // AIndex must be 0 to 3, the size of FPriority; it is not checked.
  QRadioButton* PriorityButton(int AIndex) { return FPriority[size_t(AIndex)]; }
  QCheckBox* AlwaysReencodeBox() { return FAlwaysReencode; }
  QCheckBox* WatchBox() { return FWatchOn; }
  QLineEdit* WatchFolderBox() { return FWatchFolder; }
  QComboBox* WatchProfileBox() { return FWatchProfile; }

 public slots:
  void btnBrowsClick();
  void btnOpenClick();
  void btnDefaultClick();
  void btnOkClick();

 private:
  void Refresh();

  // The single holder of every preference value; the widgets only show it.
  TPreferenceModel FModel;
  std::function<std::string()> FChooser;
  QLineEdit* FFolder;
  QCheckBox *FFull, *FSmall, *FBmp, *FJpg;
  QCheckBox* FAlwaysReencode = nullptr;
  QSpinBox* FSpin;
  QSlider* FSlider;
  // Starts as four nulls; the constructor fills all four, indexed by priority value.
  std::array<QRadioButton*, 4> FPriority{};
  QCheckBox* FWatchOn;
  QLineEdit* FWatchFolder;
  QComboBox* FWatchProfile;
  // True only while Refresh writes to the widgets; handlers whose signals fire on those changes
  // return early.
  bool FRefreshing = false;
};

}  // namespace tovi
