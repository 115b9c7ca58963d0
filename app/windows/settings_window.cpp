/*
 * Builds the settings dialog over a TSettingsModel that holds the values and their rules; the
 * combo boxes only show them. Prepare loads the model and the format chooser, Refresh copies every
 * list into its combo, and user choices flow back through activated and editTextChanged while
 * FRefreshing is clear. Editable lists are checked when their box loses focus and again on Ok, and
 * the event filter drops keys the model rejects before they reach an edit line.
 */
#include "app/windows/settings_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/windows/format_list.h"
#include "app/windows/qt_message_boxes.h"

namespace tovi {

namespace {

// Drop-down items: the selected one filled B9CCEC and framed 7AA1DA, the others on white, the
// text on one line 3 pixels in from both sides and cut with an ellipsis.
class TSettingsItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Hovered rows are painted like the selected one. The frame is shrunk by one pixel right and
  // bottom so the one-pixel pen stays inside the item; save and restore keep the pen changes from
  // reaching the next item.
  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override {
    const QRect r = AOption.rect;
    const bool selected = AOption.state & (QStyle::State_Selected | QStyle::State_MouseOver);
    APainter->save();
    APainter->fillRect(r, selected ? QColor(0xB9, 0xCC, 0xEC) : QColor(Qt::white));
    if (selected) {
      APainter->setPen(QColor(0x7A, 0xA1, 0xDA));
      APainter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    APainter->setPen(AOption.palette.color(QPalette::Text));
    const QRect text = r.adjusted(3, 0, -3, 0);
    APainter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       AOption.fontMetrics.elidedText(AIndex.data().toString(), Qt::ElideRight,
                                                      text.width()));
    APainter->restore();
  }
};

}  // namespace

// FSettingsIni is declared before FModel, so it copies ASettingsIni before the same string is
// moved into the model; swapping the two members would copy a moved-from string.
TfrmSettings::TfrmSettings(std::string ASettingsIni, std::string AProfileIni, QWidget* AParent,
                           THasEncoder AHasEncoder)
    : QDialog(AParent),
      FSettingsIni(ASettingsIni),
      FModel(std::move(ASettingsIni), std::move(AProfileIni), std::move(AHasEncoder)) {
  setObjectName("frmSettings");
  setWindowTitle("Settings");
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  auto* formatRow = new QHBoxLayout;
  formatRow->addWidget(new QLabel("Output Format:", this));
  FFormat = new TFormatChooser(TFormatChooser::fmSettings, this, this);
  FFormat->setObjectName("fcSettingsFormat");
  formatRow->addWidget(FFormat, 1);
  layout->addLayout(formatRow);
  connect(FFormat, &TFormatChooser::formatChosen, this, &TfrmSettings::FormatChosen);

  auto* video = new QGroupBox("Video Options", this);
  video->setObjectName("grpVideo");
  // AddCombo reaches this grid through the group's layout with a static_cast, so the grid must be
  // installed before the group's first AddCombo.
  new QGridLayout(video);
  AddCombo(video, 0, "Frame Size:", slVideoSize, "cbVideoSize");
  AddCombo(video, 1, "BitRate (Kbps):", slVideoBitRate, "cbVideoBitRate");
  AddCombo(video, 2, "Encoder:", slVideoEncoder, "cbVideoEncoder");
  AddCombo(video, 3, "FrameRate (Fps):", slFrameRate, "cbFrameRate");
  AddCombo(video, 4, "Zoom:", slZoom, "cbZoom");
  auto* audio = new QGroupBox("Audio Options", this);
  audio->setObjectName("grpAudio");
  new QGridLayout(audio);
  AddCombo(audio, 0, "SampleRate (Hz):", slSampleRate, "cbSampleRate");
  AddCombo(audio, 1, "BitRate (Kbps):", slAudioBitRate, "cbAudioBitRate");
  AddCombo(audio, 2, "Encoder:", slAudioEncoder, "cbAudioEncoder");
  AddCombo(audio, 3, "Channel:", slChannel, "cbChannel");
  AddCombo(audio, 4, "Volume:", slVolume, "cbVolume");
  auto* groups = new QHBoxLayout;
  groups->addWidget(video);
  groups->addWidget(audio);
  layout->addLayout(groups);

  auto* buttons = new QHBoxLayout;
  FDefault = new QPushButton("&Default", this);
  FOk = new QPushButton("&Ok", this);
  FCancel = new QPushButton("&Cancel", this);
  FDefault->setObjectName("btnDefault");
  FOk->setObjectName("btnOk");
  FCancel->setObjectName("btnCancel");
  FOk->setDefault(true);
  buttons->addWidget(FDefault);
  buttons->addStretch();
  buttons->addWidget(FOk);
  buttons->addWidget(FCancel);
  layout->addLayout(buttons);
  connect(FDefault, &QPushButton::clicked, this, &TfrmSettings::btnDefaultClick);
  connect(FOk, &QPushButton::clicked, this, &TfrmSettings::btnOkClick);
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Stores the combo in FCombos under its list value, which Refresh, ListOf and the event filter all
// index by. The filter goes on the combo and, for editable ones, on its line edit too, since key
// presses reach the edit while focus-out is watched on the combo.
QComboBox* TfrmSettings::AddCombo(QGroupBox* AGroup, int ARow, const char* ALabel,
                                  TSettingsList AList, const char* AName) {
  auto* grid = static_cast<QGridLayout*>(AGroup->layout());
  auto* combo = new QComboBox(AGroup);
  combo->setObjectName(AName);
  combo->setEditable(FModel.Combo(AList).Editable);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setItemDelegate(new TSettingsItemDelegate(combo));
  combo->setMinimumWidth(150);
  grid->addWidget(new QLabel(ALabel, AGroup), ARow, 0);
  grid->addWidget(combo, ARow, 1);
  FCombos[AList] = combo;
  combo->installEventFilter(this);
  if (combo->lineEdit()) combo->lineEdit()->installEventFilter(this);
  // While Refresh reloads the boxes their signals are ignored, so the model is never written back
  // from its own values.
  connect(combo, &QComboBox::activated, this, [this, AList](int AIndex) {
    if (FRefreshing) return;
    FModel.Select(AList, AIndex);
  });
  if (combo->isEditable())
    connect(combo, &QComboBox::editTextChanged, this, [this, AList](const QString& AText) {
      if (!FRefreshing) FModel.SetText(AList, AText.toStdString());
    });
  return combo;
}

void TfrmSettings::Prepare() {
  FModel.Show();
  FFormat->Build(FSettingsIni, FModel.BoxText());
  Refresh();
}

// The code reaches the model as decimal text, e.g. 12 becomes "12"; every list is then reloaded
// for the new profile.
void TfrmSettings::FormatChosen(int ACode, const QString& AName) {
  FModel.ChangeProfile(AName.toStdString(), std::to_string(ACode));
  Refresh();
}

// Within each box the order matters: items, then index, then edit text, since choosing an index in
// an editable box replaces its text with the item's and the model's text must win. A list of five
// items shows all five; an empty one still gets one row.
void TfrmSettings::Refresh() {
  FRefreshing = true;
  for (int i = 0; i < SettingsListCount; ++i) {
    const TSettingsCombo& m = FModel.Combo(TSettingsList(i));
    QComboBox* c = FCombos[i];
    c->clear();
    for (const auto& item : m.Items) c->addItem(QString::fromStdString(item));
    c->setCurrentIndex(m.ItemIndex);
    if (c->isEditable()) c->setEditText(QString::fromStdString(m.Text));
    c->setMaxVisibleItems(std::max(1, int(m.Items.size())));
    c->setEnabled(m.Enabled);  // disabled controls draw their text grey
  }
  FRefreshing = false;
}

// Maps a combo or its line edit back to its list number, or -1 for any other object; the null
// check covers boxes not yet added while the constructor runs.
int TfrmSettings::ListOf(QObject* AObject) const {
  for (int i = 0; i < SettingsListCount; ++i)
    if (FCombos[i] == AObject || (FCombos[i] && FCombos[i]->lineEdit() == AObject)) return i;
  return -1;
}

// Disabled boxes always pass. On a failed check Refresh runs first, so the boxes show what the
// model now holds before the message; a corrected value gets the error icon, other failures none.
bool TfrmSettings::RunExitCheck(TSettingsList AList) {
  if (!FCombos[AList]->isEnabled()) return true;
  const TExitCheck check = FModel.ExitCheck(AList);
  if (check.Kind == TExitCheck::ckPass) return true;
  Refresh();
  FChecking = true;  // the box itself may move the focus again
  AppMessageBoxes().Show(check.Message, check.Caption, TMsgButtons::mbOk,
                         check.Kind == TExitCheck::ckCorrected ? TMsgIcon::miError
                                                               : TMsgIcon::miNone);
  FChecking = false;
  return false;
}

bool TfrmSettings::eventFilter(QObject* AObject, QEvent* AEvent) {
  const int list = ListOf(AObject);
  if (list < 0) return QDialog::eventFilter(AObject, AEvent);
  if (AEvent->type() == QEvent::KeyPress && AObject == FCombos[list]->lineEdit()) {
    const QString text = static_cast<QKeyEvent*>(AEvent)->text();
    // Only single ASCII characters are judged, and Enter and Escape pass through so the dialog
    // still takes them as Ok and Cancel. The frame size check also gets the current text; the
    // three numeric lists use NumericKey, and every other list accepts any key.
    if (text.size() == 1 && text[0].unicode() < 128 && text[0] != '\r' && text[0] != '\x1b') {
      const char key = char(text[0].unicode());
      TKeyVerdict verdict = TKeyVerdict::kvAccept;
      if (list == slVideoSize)
        verdict = FrameSizeKey(FCombos[list]->currentText().toStdString(), key);
      else if (list == slVideoBitRate || list == slSampleRate || list == slAudioBitRate)
        verdict = NumericKey(key);
      if (verdict == TKeyVerdict::kvNumericOnly)
        AppMessageBoxes().Show(NumericKeyMessage, "", TMsgButtons::mbOk, TMsgIcon::miNone);
      // A rejected key beeps and is consumed, never reaching the edit line; kvNumericOnly shows
      // its message first.
      if (verdict != TKeyVerdict::kvAccept) {
        QApplication::beep();
        return true;
      }
    }
  }
  // Skipped while a check's message is up or while Refresh is changing the boxes.
  if (AEvent->type() == QEvent::FocusOut && AObject == FCombos[list] && !FChecking && !FRefreshing)
    RunExitCheck(TSettingsList(list));
  return QDialog::eventFilter(AObject, AEvent);
}

void TfrmSettings::btnDefaultClick() {
  FModel.Default();
  Refresh();
}

void TfrmSettings::btnOkClick() {
  // What losing the focus would check, in case the focus never left a box.
  for (TSettingsList list : {slVideoSize, slVideoBitRate, slSampleRate, slAudioBitRate})
    if (!RunExitCheck(list)) return;
  // Each header entry of the format list goes to the model as its code and whether it is
  // collapsed.
  std::vector<std::pair<int, bool>> states;
  for (const auto& entry : FFormat->List()->Model().Entries())
    if (entry.IsHeader) states.emplace_back(entry.Code, entry.Collapsed);
  const auto result = FModel.Ok(states);
  // When the model refuses, the warning is shown and the dialog stays open.
  if (!result.Ok) {
    AppMessageBoxes().Show(result.Message, "Warning", TMsgButtons::mbOk, TMsgIcon::miWarning);
    return;
  }
  accept();
}

}  // namespace tovi
