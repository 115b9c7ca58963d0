/*
 * Builds a modal form of snapshot, work priority, watch folder and conversion controls, and keeps
 * every value in a TPreferenceModel rather than in the widgets. Most user changes call a model
 * setter and then Refresh, which copies the model's whole state back into the widgets; a change
 * the model refuses is therefore undone on screen. Refresh raises FRefreshing so that signals
 * fired by its own setValue, setChecked and setCurrentIndex calls are not fed back into the model.
 * Prepare runs before each opening. Ok closes the dialog only after the watch folder check passes
 * and the model has written the settings.
 */
#include "app/windows/preference_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include "app/windows/directory_window.h"
#include "app/windows/qt_message_boxes.h"
#include "jobs/profile_catalog.h"

namespace tovi {

// The settings file path and the folder services both go straight into the model.
TfrmPreference::TfrmPreference(std::string ASettingsIni, TFolderServices AServices,
                               QWidget* AParent)
    : QDialog(AParent), FModel(std::move(ASettingsIni), std::move(AServices)) {
  setObjectName("frmPreference");
  setWindowTitle("Preference");
  setModal(true);
  // The default chooser opens the directory window over this dialog. SetFolderChooser can replace
  // it, and an empty result means no folder was chosen.
  FChooser = [this] { return TfmDirectory::Choose(this); };
  auto* layout = new QVBoxLayout(this);

  auto* snap = new QGroupBox("Snapshot", this);
  auto* grid = new QGridLayout(snap);
  grid->addWidget(new QLabel("Snapshot folder:", snap), 0, 0);
  FFolder = new QLineEdit(snap);
  FFolder->setObjectName("edtSnapFolder");
  FFolder->setReadOnly(true);
  grid->addWidget(FFolder, 0, 1, 1, 2);
  auto* brows = new QPushButton("&Brows", snap);
  auto* open = new QPushButton("&Open", snap);
  brows->setObjectName("btnBrows");
  open->setObjectName("btnOpen");
  grid->addWidget(brows, 0, 3);
  grid->addWidget(open, 0, 4);
  connect(brows, &QPushButton::clicked, this, &TfrmPreference::btnBrowsClick);
  connect(open, &QPushButton::clicked, this, &TfrmPreference::btnOpenClick);

  // Makes a named checkbox in the snapshot grid at the given cell and returns it.
  auto box = [&](const char* AText, const char* AName, int ARow, int ACol) {
    auto* b = new QCheckBox(AText, snap);
    b->setObjectName(AName);
    grid->addWidget(b, ARow, ACol);
    return b;
  };
  grid->addWidget(new QLabel("Snapshot size:", snap), 1, 0);
  FSmall = box("Small Size", "chkSmallSize", 1, 1);
  FFull = box("Full Size", "chkFullSize", 1, 2);
  grid->addWidget(new QLabel("Snapshot format:", snap), 2, 0);
  FBmp = box("BMP", "chkBmp", 2, 1);
  FJpg = box("JPG", "chkJpg", 2, 2);
  // QCheckBox::clicked fires only for user clicks and not for Refresh's setChecked, so no
  // FRefreshing guard is needed here. The member pointer picks the model method to call, and
  // Refresh then puts the model's verdict back on the box.
  auto click = [this](QCheckBox* ABox, void (TPreferenceModel::*AClick)()) {
    connect(ABox, &QCheckBox::clicked, this, [this, AClick] {
      (FModel.*AClick)();
      Refresh();  // a refused click is undone here
    });
  };
  click(FFull, &TPreferenceModel::ClickFullSize);
  click(FSmall, &TPreferenceModel::ClickSmallSize);
  click(FBmp, &TPreferenceModel::ClickBmp);
  click(FJpg, &TPreferenceModel::ClickJpg);

  grid->addWidget(new QLabel("Jpg Compression Quality:", snap), 3, 0);
  FSpin = new QSpinBox(snap);
  FSpin->setObjectName("spnQuality");
  // The spin box and the slider share one range so that either one can show any value the other
  // sets.
  FSpin->setRange(JpegQualityMin, JpegQualityMax);
  FSpin->setToolTip("JPEG quality from 1 (smallest file) to 100 (best picture).");
  FSlider = new QSlider(Qt::Horizontal, snap);
  FSlider->setObjectName("trcQuality");
  FSlider->setRange(JpegQualityMin, JpegQualityMax);
  grid->addWidget(FSpin, 3, 1);
  grid->addWidget(FSlider, 3, 2, 1, 3);
  grid->addWidget(new QLabel("(The higher the value, the better the image quality.)", snap), 4, 1,
                  1, 4);
  // Both the spin box and the slider feed this handler. For example, dragging the slider to 80
  // calls SetQuality(80), and Refresh then sets the spin box to 80. The spin box's
  // valueChanged(80) returns early because FRefreshing is true, so nothing loops.
  auto quality = [this](int AValue) {
    if (FRefreshing) return;
    FModel.SetQuality(AValue);
    Refresh();
  };
  connect(FSpin, &QSpinBox::valueChanged, this, quality);
  connect(FSlider, &QSlider::valueChanged, this, quality);
  layout->addWidget(snap);

  auto* work = new QGroupBox("Work priority", this);
  auto* row = new QHBoxLayout(work);
  auto* group = new QButtonGroup(this);
  // Each button's id in the group is its index, and that index is the priority value the model
  // stores; Refresh checks the button whose index equals the state's Priority.
  for (int i = 0; i < 4; ++i) {
    FPriority[size_t(i)] = new QRadioButton(PriorityItems[i], work);
    FPriority[size_t(i)]->setObjectName(QString("rbPriority%1").arg(i));
    group->addButton(FPriority[size_t(i)], i);
    row->addWidget(FPriority[size_t(i)]);
  }
  // idClicked comes only from user clicks, so setChecked in Refresh does not reach the model.
  connect(group, &QButtonGroup::idClicked, this, [this](int AId) { FModel.SetPriority(AId); });
  layout->addWidget(work);

  // Files arriving in the folder are converted by the profile while the application runs.
  auto* watch = new QGroupBox("Watch folder", this);
  auto* wgrid = new QGridLayout(watch);
  FWatchOn = new QCheckBox("Convert the files that arrive in:", watch);
  FWatchOn->setObjectName("chkWatch");
  FWatchFolder = new QLineEdit(watch);
  FWatchFolder->setObjectName("edtWatchFolder");
  auto* watchBrows = new QPushButton("B&rows", watch);
  watchBrows->setObjectName("btnWatchBrows");
  FWatchProfile = new QComboBox(watch);
  FWatchProfile->setObjectName("cmbWatchProfile");
  // Every profile of every category is listed in catalog order, with its Code as item data;
  // Refresh finds the current item by that code.
  for (const TProfileCategory& category : ProfileCategories())
    for (const TProfileEntry& profile : category.Profiles)
      FWatchProfile->addItem(QString::fromStdString(profile.Name), profile.Code);
  wgrid->addWidget(FWatchOn, 0, 0, 1, 2);
  wgrid->addWidget(FWatchFolder, 1, 0);
  wgrid->addWidget(watchBrows, 1, 1);
  wgrid->addWidget(new QLabel("Profile:", watch), 2, 0, 1, 2);
  wgrid->addWidget(FWatchProfile, 3, 0, 1, 2);
  // toggled also fires for Refresh's setChecked, hence the guard.
  connect(FWatchOn, &QCheckBox::toggled, this, [this](bool AOn) {
    if (!FRefreshing) FModel.SetWatchOn(AOn);
  });
  // textEdited fires only for typing and not for setText, so no guard is needed. No Refresh
  // follows, which leaves the text and cursor as typed.
  connect(FWatchFolder, &QLineEdit::textEdited, this,
          [this](const QString& AText) { FModel.SetWatchFolder(AText.toStdString()); });
  connect(watchBrows, &QPushButton::clicked, this, [this] {
    const std::string folder = FChooser ? FChooser() : std::string();
    // A cancelled chooser returns an empty string, which leaves the watch folder unchanged.
    if (folder.empty()) return;
    FModel.SetWatchFolder(folder);
    Refresh();
  });
  // Refresh's setCurrentIndex fires this signal too. An index of -1 (no item matches the stored
  // code) is never sent to the model.
  connect(FWatchProfile, &QComboBox::currentIndexChanged, this, [this](int AIndex) {
    if (!FRefreshing && AIndex >= 0) FModel.SetWatchProfile(FWatchProfile->itemData(AIndex).toInt());
  });
  layout->addWidget(watch);

  auto* conversion = new QGroupBox("Conversion", this);
  auto* conversionRow = new QHBoxLayout(conversion);
  FAlwaysReencode = new QCheckBox("Always re-encode", conversion);
  FAlwaysReencode->setObjectName("chkAlwaysReencode");
  FAlwaysReencode->setToolTip(
      "Encode every stream again, even one that already is what the profile asks for.");
  conversionRow->addWidget(FAlwaysReencode);
  // The same helper as the snapshot boxes: the model decides, and Refresh shows the result.
  click(FAlwaysReencode, &TPreferenceModel::ClickAlwaysReencode);
  layout->addWidget(conversion);
  layout->addStretch();

  auto* buttons = new QHBoxLayout;
  auto* def = new QPushButton("&Default", this);
  auto* ok = new QPushButton("&Ok", this);
  auto* cancel = new QPushButton("&Cancel", this);
  def->setObjectName("btnDefault");
  ok->setObjectName("btnOk");
  cancel->setObjectName("btnCancel");
  buttons->addWidget(def);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(def, &QPushButton::clicked, this, &TfrmPreference::btnDefaultClick);
  connect(ok, &QPushButton::clicked, this, &TfrmPreference::btnOkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // This is the first-opening size; Prepare applies it again on every opening.
  resize(480, 570);
}

// Calls the model's Show and then fills every widget from the model's state, so the form never
// starts from a previous opening's edits.
void TfrmPreference::Prepare() {
  resize(480, 570);
  FModel.Show();
  Refresh();
}

// Copies the model's state into the widgets in one direction only. Every handler that can fire
// during these calls returns early while FRefreshing is true.
void TfrmPreference::Refresh() {
  FRefreshing = true;
  const TPreferenceState& s = FModel.State();
  FFolder->setText(QString::fromStdString(s.Folder));
  // A long path reads from its start; the whole of it is in the tip.
  FFolder->setCursorPosition(0);
  FFolder->setToolTip(FFolder->text());
  FFull->setChecked(s.FullSize);
  FSmall->setChecked(s.SmallSize);
  FBmp->setChecked(s.Bmp);
  FJpg->setChecked(s.Jpg);
  FSpin->setValue(s.Quality);
  FSlider->setValue(s.Quality);
  // Both quality widgets are enabled or disabled by the state's QualityEnabled.
  FSpin->setEnabled(s.QualityEnabled());
  FSlider->setEnabled(s.QualityEnabled());
  // Only the radio button whose index equals Priority is checked; a value outside 0 to 3 leaves
  // all four unchecked.
  for (int i = 0; i < 4; ++i) FPriority[size_t(i)]->setChecked(s.Priority == i);
  FAlwaysReencode->setChecked(s.AlwaysReencode);
  FWatchOn->setChecked(s.WatchOn);
  FWatchFolder->setText(QString::fromStdString(s.WatchFolder));
  // findData returns -1 for a code not in the list, which clears the combo's selection.
  FWatchProfile->setCurrentIndex(FWatchProfile->findData(s.WatchProfile));
  FRefreshing = false;
}

// The chooser's folder, or an empty string when there is none, goes to the model together with the
// message boxes; the model decides what to keep, and Refresh shows it.
void TfrmPreference::btnBrowsClick() {
  FModel.Browse(FChooser ? FChooser() : std::string(), AppMessageBoxes());
  Refresh();
}

void TfrmPreference::btnOpenClick() {
  // An empty folder from the model means nothing is opened.
  const std::string folder = FModel.FolderToOpen();
  if (!folder.empty())
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

void TfrmPreference::btnDefaultClick() {
  FModel.Default();
  Refresh();
}

// The watch folder is checked before anything is written, so a bad folder keeps the dialog open
// and the settings file unchanged. If writing fails, the dialog also stays open so the user can
// try again; accept runs only after both steps succeed.
void TfrmPreference::btnOkClick() {
  if (const std::string problem = FModel.WatchProblem(); !problem.empty()) {
    AppMessageBoxes().Show(problem, "Warning", TMsgButtons::mbOk, TMsgIcon::miWarning);
    return;
  }
  if (!FModel.Ok()) {
    AppMessageBoxes().Show("Cannot write the settings file.", "Warning", TMsgButtons::mbOk,
                           TMsgIcon::miWarning);
    return;
  }
  accept();
}

}  // namespace tovi
