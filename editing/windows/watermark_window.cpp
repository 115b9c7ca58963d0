/*
 * Runs the watermark editor dialog, with every control placed at a fixed position. Each edit goes
 * to TWatermarkEditorModel. Refresh then copies the model's decisions back into the controls, with
 * FSyncing set so that those writes are not fed back into the model. The player draws into a
 * hidden panel. Its hook runs on the video thread, hands each frame to the model and queues
 * FrameShown on the main thread, with FFramePending making sure at most one call is queued at a
 * time. Prepare opens the source after construction, and FileOpened, reached from the player's
 * open callback, sets the bars to the kept part of a trimmed job and turns the hook on.
 */
#include "editing/windows/watermark_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QUrl>
#include <chrono>
#include <thread>

#include "jobs/message_box.h"
#include "editing/controls/track_bar2.h"
#include "editing/trim_time.h"
#include "editing/windows/editing_settings.h"
#include "editing/windows/preview_transport.h"
#include "editing/windows/watermark_view.h"
#include "editing/windows/window_parts.h"
#include "media/main_thread.h"
#include "player/player.h"
#include "player/qt/player_widget.h"

namespace tovi {

namespace {

// The view gets this size, and the file-open callback reports the same size to the player as its
// screen size.
constexpr int kPanelWidth = 592, kPanelHeight = 427;
// The seek bar's width; the mouse-move handler maps the pointer over kSeekBarWidth - 6 pixels of
// it.
constexpr int kSeekBarWidth = 595;

// A read-only edit that only shows values Refresh or RangeChanged write into it; the user cannot
// type there.
QLineEdit* Box(QWidget* AParent, const char* AName, QRect AAt) {
  auto* e = new QLineEdit(AParent);
  e->setObjectName(AName);
  e->setReadOnly(true);
  e->setGeometry(AAt);
  return e;
}

// The range stays at Qt's default until the constructor (transparency 0..255) or Refresh (HMax,
// VMax) sets it.
QSlider* Slider(QWidget* AParent, const char* AName, QRect AAt) {
  auto* s = new QSlider(Qt::Horizontal, AParent);
  s->setObjectName(AName);
  s->setGeometry(AAt);
  return s;
}

// Sixteen named colours, each stored as a uint in the item's data; ShowColor searches that data
// and colorOf in the constructor reads it back as TColorRGB.
QComboBox* ColorBox(QWidget* AParent, const char* AName, QRect AAt) {
  static const std::pair<const char*, TColorRGB> colors[] = {
      {"Black", 0x000000},  {"Maroon", 0x800000},  {"Green", 0x008000}, {"Olive", 0x808000},
      {"Navy", 0x000080},   {"Purple", 0x800080},  {"Teal", 0x008080},  {"Gray", 0x808080},
      {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},     {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
      {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF}};
  auto* c = new QComboBox(AParent);
  c->setObjectName(AName);
  c->setGeometry(AAt);
  for (const auto& [name, rgb] : colors) {
    QPixmap swatch(12, 12);
    swatch.fill(QColor::fromRgb(QRgb(rgb)));
    c->addItem(QIcon(swatch), name, QVariant::fromValue(uint(rgb)));
  }
  return c;
}

// Selects the item whose data equals AColor. A colour missing from the list is appended with a hex
// caption, so 0x1234AB becomes a new item "#1234ab" at index 16 and is selected. It runs from
// Refresh under FSyncing, so the index change does not reach the model.
void ShowColor(QComboBox* ABox, TColorRGB AColor) {
  int i = ABox->findData(QVariant::fromValue(uint(AColor)));
  if (i < 0) {
    QPixmap swatch(12, 12);
    swatch.fill(QColor::fromRgb(QRgb(AColor)));
    ABox->addItem(QIcon(swatch), QString("#%1").arg(AColor, 6, 16, QChar('0')),
                  QVariant::fromValue(uint(AColor)));
    i = ABox->count() - 1;
  }
  ABox->setCurrentIndex(i);
}

}  // namespace

// FSeeker is built on *FPlayer, which works because FPlayer is declared before FSeeker in the
// class and is therefore constructed first.
TfrmWaterMark::TfrmWaterMark(QWidget* AParent, TMessageBoxes* ABoxes)
    : QDialog(AParent),
      FBoxes(ABoxes),
      FPlayer(std::make_unique<TFFPlayer>()),
      FSeeker(std::make_unique<TPreviewSeeker>(*FPlayer)) {
  setWindowTitle("Water Mark");
  setObjectName("frmWaterMark");
  setFixedSize(1000, 640);
  auto* title = new QLabel("Watermark", this);
  title->setObjectName("lblTitle");
  title->setGeometry(10, 4, 200, 20);

  // The player draws into a hidden panel; the view shows its frames through the preview hook.
  FPanel = new TPlayerWidget(this);
  FPanel->setObjectName("pnlPlayer");
  FPanel->setGeometry(10, 30, kPanelWidth, kPanelHeight);
  FPanel->hide();
  // The view takes the panel's exact geometry, so layers are drawn where the player's picture
  // would be.
  FView = new TWmLayerView(FModel, this);
  FView->setGeometry(10, 30, kPanelWidth, kPanelHeight);

  FSeekBar = new TTrackBar2(this);
  FSeekBar->setObjectName("trcPreview");
  FSeekBar->setGeometry(8, 462, kSeekBarWidth, 20);
  StyleSeekBar(FSeekBar, 13);
  FPositionLabel = new QLabel(this);
  FPositionLabel->setObjectName("lblPosition");
  FPositionLabel->setGeometry(10, 486, 80, 20);
  FTotalLabel = new QLabel(this);
  FTotalLabel->setObjectName("lblTotal");
  FTotalLabel->setGeometry(522, 486, 80, 20);
  FTotalLabel->setAlignment(Qt::AlignRight);
  FPlay = Button(this, "btnPlay", "Play", QRect(220, 486, 70, 24));
  FPause = Button(this, "btnPause", "Pause", QRect(300, 486, 70, 24));

  // The list and its commands.
  const int x = 615;
  FList = new QListWidget(this);
  FList->setObjectName("lvList");
  FList->setGeometry(x, 30, 375, 150);
  // The editor is a child of the list's viewport, so OpenEditor positions it in viewport
  // coordinates over the edited row.
  FEditor = new QLineEdit(FList->viewport());
  FEditor->setObjectName("edtCaption");
  FEditor->hide();
  FAddText = Button(this, "btnAddText", "Add Text", QRect(x, 184, 70, 24));
  FAddImage = Button(this, "btnAddImage", "Add Image", QRect(x + 75, 184, 75, 24));
  FDelete = Button(this, "btnDelete", "Delete", QRect(x + 155, 184, 65, 24));
  FUp = Button(this, "btnUp", "Up", QRect(x + 225, 184, 70, 24));
  FDown = Button(this, "btnDown", "Down", QRect(x + 300, 184, 75, 24));

  // Item controls.
  const auto label = [this](const char* AText, QRect AAt) {
    (new QLabel(AText, this))->setGeometry(AAt);
  };
  label("Horizontal:", QRect(x, 216, 80, 22));
  FHorizontal = Slider(this, "trcHorizontal", QRect(x + 80, 216, 230, 22));
  FHorizontalBox = Box(this, "edtHorizontal", QRect(x + 315, 216, 60, 22));
  label("Vertical:", QRect(x, 242, 80, 22));
  FVertical = Slider(this, "trcVertical", QRect(x + 80, 242, 230, 22));
  FVerticalBox = Box(this, "edtVertical", QRect(x + 315, 242, 60, 22));
  label("Transparency:", QRect(x, 268, 80, 22));
  FTransparency = Slider(this, "trcTransparency", QRect(x + 80, 268, 230, 22));
  FTransparency->setRange(0, 255);
  FTransparencyBox = Box(this, "edtTransparency", QRect(x + 315, 268, 60, 22));

  label("Show from / to (seconds):", QRect(x, 296, 200, 20));
  FRange = new TTrackBar2(this);
  FRange->setObjectName("trcRange");
  FRange->setGeometry(x, 316, 375, 40);
  FRange->SetSecondThumb(true);
  FRange->SetTickStyle(tiLine);
  FRange->SetThumbSize(16);
  FLowerDown = Button(this, "btnStartDown", "<", QRect(x, 360, 24, 22));
  FStartBox = Box(this, "edtStart", QRect(x + 26, 360, 70, 22));
  FLowerUp = Button(this, "btnStartUp", ">", QRect(x + 98, 360, 24, 22));
  FUpperDown = Button(this, "btnEndDown", "<", QRect(x + 253, 360, 24, 22));
  FEndBox = Box(this, "edtEnd", QRect(x + 279, 360, 70, 22));
  FUpperUp = Button(this, "btnEndUp", ">", QRect(x + 351, 360, 24, 22));

  FBackOn = new QRadioButton("Background color", this);
  FBackOn->setObjectName("rbBackColor");
  FBackOn->setGeometry(x, 392, 140, 22);
  FBackOff = new QRadioButton("Transparent", this);
  FBackOff->setObjectName("rbTransparent");
  FBackOff->setGeometry(x + 150, 392, 110, 22);
  FBackColor = ColorBox(this, "cbBackColor", QRect(x + 265, 392, 110, 22));
  label("Font color:", QRect(x, 420, 80, 22));
  FFontColor = ColorBox(this, "cbFontColor", QRect(x + 80, 420, 110, 22));
  FFontSize = new QComboBox(this);
  FFontSize->setObjectName("cbFontSize");
  FFontSize->setGeometry(x + 315, 420, 60, 22);
  // Sizes 7 to 70. The handler reads the chosen text back with toInt, and Refresh selects by text,
  // so a size outside this list leaves the selection as it was.
  for (int s = 7; s <= 70; ++s) FFontSize->addItem(QString::number(s));
  FFontName = new QComboBox(this);
  FFontName->setObjectName("cbFont");
  FFontName->setGeometry(x, 448, 375, 22);
  FFontName->addItems(QFontDatabase::families());
  FBold = new QCheckBox("Bold", this);
  FItalic = new QCheckBox("Italic", this);
  FUnderline = new QCheckBox("Underline", this);
  FStrikeOut = new QCheckBox("Strikeout", this);
  int cx = x;
  for (QCheckBox* c : {FBold, FItalic, FUnderline, FStrikeOut}) {
    c->setObjectName("cb" + c->text());
    c->setGeometry(cx, 476, 90, 22);
    cx += 94;
  }

  // The selected layer's place, typed in source pixels.
  label("Place (source pixels):", QRect(x, 504, 200, 20));
  // Each box can go to ±99999 so a layer can be placed partly outside the frame; all four boxes
  // report only on editingFinished, to PlaceTyped.
  const auto placeBox = [this, &label](const char* AName, const char* ALabel, int AX) {
    label(ALabel, QRect(AX, 526, 16, 22));
    auto* b = new QSpinBox(this);
    b->setObjectName(AName);
    b->setGeometry(AX + 18, 526, 70, 22);
    b->setRange(-99999, 99999);
    b->setKeyboardTracking(false);
    return b;
  };
  FPlaceLeft = placeBox("edtLeft", "X:", x);
  FPlaceTop = placeBox("edtTop", "Y:", x + 95);
  FPlaceWidth = placeBox("edtWidth", "W:", x + 190);
  FPlaceHeight = placeBox("edtHeight", "H:", x + 285);

  FHelp = Button(this, "btnHelp", "&Help", QRect(x, 600, 80, 26));
  FOk = Button(this, "btnOk", "Ok", QRect(x + 205, 600, 80, 26));
  FCancel = Button(this, "btnCancel", "Cancel", QRect(x + 295, 600, 80, 26));

  // Wiring: every handler asks the model and then shows what it decided.
  const auto changed = [this](auto* ASender, auto ASignal, auto AAction) {
    // Every wrapped handler does nothing while FSyncing is set, because Refresh setting a control
    // would otherwise write the value back into the model. Otherwise it runs the action with the
    // signal's arguments and then Refresh. The action must accept those arguments, which is why
    // the Up and Down lambdas take the bool from clicked.
    connect(ASender, ASignal, this, [this, AAction](auto... AArgs) {
      if (FSyncing) return;
      AAction(AArgs...);
      Refresh();
    });
  };
  // These call handlers that do their own Refresh, or that do not edit the model, so they bypass
  // the changed wrapper.
  connect(FAddText, &QPushButton::clicked, this, [this] { AddTextClick(); });
  connect(FAddImage, &QPushButton::clicked, this, [this] { AddImageClick(); });
  connect(FDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  changed(FUp, &QPushButton::clicked, [this](bool) { FModel.Up(); });
  changed(FDown, &QPushButton::clicked, [this](bool) { FModel.Down(); });
  connect(FPlay, &QPushButton::clicked, this, [this] { PlayClick(); });
  connect(FPause, &QPushButton::clicked, this, [this] { PauseClick(); });
  connect(FOk, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(FHelp, &QPushButton::clicked, this, [] {
    QDesktopServices::openUrl(QUrl("https://www.tovisoft.com/help/video-converter/watermark.html"));
  });
  // The open caption editor belongs to one row, so it is closed before the model's selection
  // moves.
  changed(FList, &QListWidget::currentRowChanged, [this](int ARow) {
    CloseEditor();
    FModel.SelectRow(ARow);
  });
  connect(FList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* AItem) { OpenEditor(FList->row(AItem)); });
  // textEdited fires only for the user's typing, so OpenEditor's setText does not write the
  // caption back. Only that row's text and the view are updated, not a full Refresh.
  connect(FEditor, &QLineEdit::textEdited, this, [this](const QString& AText) {
    FModel.SetCaption(AText.toStdString());
    if (auto* item = FList->item(FEditorRow)) item->setText(AText);
    FView->update();
  });
  connect(FEditor, &QLineEdit::editingFinished, this, [this] { CloseEditor(); });
  changed(FHorizontal, &QSlider::valueChanged, [this](int v) { FModel.SetHorizontal(v); });
  changed(FVertical, &QSlider::valueChanged, [this](int v) { FModel.SetVertical(v); });
  changed(FTransparency, &QSlider::valueChanged, [this](int v) { FModel.SetTransparency(v); });
  // The range bar is not wrapped by changed, so RangeChanged checks FSyncing itself.
  FRange->OnChange = [this](TTrackBar2*) { RangeChanged(); };
  for (QSpinBox* b : {FPlaceLeft, FPlaceTop, FPlaceWidth, FPlaceHeight})
    connect(b, &QSpinBox::editingFinished, this, [this] { PlaceTyped(); });
  // Nudges the lower or upper thumb by AStep; nothing here tells the model directly.
  const auto arrow = [this](QPushButton* AButton, bool AUpper, int AStep) {
    connect(AButton, &QPushButton::clicked, this, [this, AUpper, AStep] {
      if (AUpper)
        FRange->SetPositionU(FRange->PositionU() + AStep);
      else
        FRange->SetPositionL(FRange->PositionL() + AStep);
    });
  };
  arrow(FLowerDown, false, -1);
  arrow(FLowerUp, false, 1);
  arrow(FUpperDown, true, -1);
  arrow(FUpperUp, true, 1);
  // Only "Background color" is wired. Choosing "Transparent" unchecks it, which reaches the model
  // as SetBackColorOn(false), so the pair never sets the value twice.
  changed(FBackOn, &QRadioButton::toggled, [this](bool AOn) { FModel.SetBackColorOn(AOn); });
  const auto colorOf = [](QComboBox* ABox) { return TColorRGB(ABox->currentData().toUInt()); };
  changed(FBackColor, &QComboBox::currentIndexChanged,
          [this, colorOf](int) { FModel.SetBackColor(colorOf(FBackColor)); });
  changed(FFontColor, &QComboBox::currentIndexChanged,
          [this, colorOf](int) { FModel.SetFontColor(colorOf(FFontColor)); });
  changed(FFontName, &QComboBox::currentIndexChanged,
          [this](int) { FModel.SetFontName(FFontName->currentText().toStdString()); });
  changed(FFontSize, &QComboBox::currentIndexChanged,
          [this](int) { FModel.SetFontSize(FFontSize->currentText().toInt()); });
  const std::pair<QCheckBox*, TWatermarkEditorModel::TStyle> styles[] = {
      {FBold, TWatermarkEditorModel::stBold},
      {FItalic, TWatermarkEditorModel::stItalic},
      {FUnderline, TWatermarkEditorModel::stUnderline},
      {FStrikeOut, TWatermarkEditorModel::stStrikeOut}};
  // The style is copied into s because a structured binding cannot be captured by a lambda before
  // C++20.
  for (const auto& [box, style] : styles)
    changed(box, &QCheckBox::toggled, [this, s = style](bool AOn) { FModel.SetStyle(s, AOn); });

  // The bar jumps to a press by itself; the picture follows the pointer while the button is held.
  FSeekBar->OnMouseDown = [this](TTrackBar2* ABar, QMouseEvent* AEvent) {
    if (AEvent->button() != Qt::LeftButton) return;
    FSeeking = true;
    SeekTo(ABar->PositionL());
  };
  FSeekBar->OnMouseMove = [this](TTrackBar2* ABar, QMouseEvent* AEvent) {
    if (!FSeeking || !(AEvent->buttons() & Qt::LeftButton)) return;
    // Converts the pointer's x into a value over the bar's span (Max - Min) and offsets it by Min,
    // so the thumb follows the pointer rather than waiting for frames.
    ABar->SetPositionL(ABar->Min() + static_cast<int>(SeekBarValueAt(
                                         static_cast<int>(AEvent->position().x()),
                                         kSeekBarWidth - 6, ABar->Max() - ABar->Min())));
    SeekTo(ABar->PositionL());
  };
  FSeekBar->OnMouseUp = [this](TTrackBar2* ABar, QMouseEvent* AEvent) {
    // One last seek to where the thumb rests, then FrameShown may drive the thumb again.
    if (AEvent->button() != Qt::LeftButton || !FSeeking) return;
    SeekTo(ABar->PositionL());
    FSeeking = false;
  };

  // Pressing a layer in the view selects it just as choosing its list row would.
  FView->OnLayerPressed = [this](int ARow) {
    CloseEditor();
    FModel.SelectRow(ARow);
    Refresh();
  };
  FView->OnPlaced = [this] { Refresh(); };
  FView->OnPointerMoved = [this] {
    FModel.PointerMoved();
    Refresh();
  };

  // The reported screen size is the panel's fixed size; the model then learns the source's own
  // size and duration through FileOpened.
  FPlayer->SetOnFileOpen([this](TCustomPlayer*, std::int64_t ADuration, int AWidth, int AHeight,
                                int& AScreenWidth, int& AScreenHeight) {
    AScreenWidth = kPanelWidth;
    AScreenHeight = kPanelHeight;
    FileOpened(ADuration, AWidth, AHeight);
  });
  // The bar is driven by previewed frames in FrameShown, not by position callbacks.
  FPlayer->SetOnPosition([](TCustomPlayer*, std::int64_t) {});
  FPlayer->SetOnState([this](TCustomPlayer*, TPlayState AState) { StateChanged(AState); });
  // The player's video thread: layers and picture in the model, the widgets on the main thread.
  FPlayer->SetOnHook([this](TCustomPlayer*, TBitmap& ABitmap, std::int64_t APTS) {
    FModel.PreviewFrame(ABitmap, APTS, true);  // the view is part of the window
    FLastPTS = APTS;
    ++FFramesShown;
    // exchange returns the old flag, so only the first frame after FrameShown cleared it queues a
    // call. Later frames only update FLastPTS and the counter until that call runs, which keeps
    // the main thread from being flooded.
    if (!FFramePending.exchange(true))
      QMetaObject::invokeMethod(
          this, [this] { FrameShown(); }, Qt::QueuedConnection);
  });
}

// The hook and callbacks are cleared before Stop so the stopping player cannot call back into a
// dialog being destroyed.
TfrmWaterMark::~TfrmWaterMark() {
  FPlayer->SetHook(false);
  FPlayer->SetOnHook(nullptr);
  FPlayer->SetOnFileOpen(nullptr);
  FPlayer->SetOnState(nullptr);
  FPlayer->Stop(true);
}

// The model is opened first so that even with no record, or with a source that fails to load, the
// controls show a valid empty state. Each early return leaves Play, Pause and the seek bar
// disabled. After a successful open, playback counts as running: Pause is enabled and Play is not.
void TfrmWaterMark::Prepare(TlvFilesRecord* ARecord, const std::string& ALibraryFolder) {
  FRecord = ARecord;
  // New text starts in the font the conversion falls back to, when it is installed.
  const QString preferred = QString::fromStdString(TWmFont().Name);
  // MatchFixedString matches the name case-insensitively. When the preferred font is not
  // installed, the first installed family is used, or an empty name if there are none.
  const int font = FFontName->findText(preferred, Qt::MatchFixedString);
  FModel.Open(ARecord, font >= 0                ? FFontName->itemText(font).toStdString()
                       : FFontName->count() > 0 ? FFontName->itemText(0).toStdString()
                                                : "");
  FPlay->setEnabled(false);
  FPause->setEnabled(false);
  FSeekBar->setEnabled(false);
  Refresh();
  if (!FRecord) return;
  if (!FPlayer->MediaLibrariesLoaded() && !FPlayer->LoadMediaLibraries(ALibraryFolder)) return;
  if (!FPlayer->Open(FRecord->SourceFile, FPanel, false)) return;
  FPause->setEnabled(true);
  FSeeker->Reset();
  // Starts the preview at the kept part's start when FPlayRange begins after zero.
  if (FPlayRange.FromUs > 0) FSeeker->Seek(FPlayRange.FromUs);
}

// Turns on or off the delivery of frames to the hook set in the constructor.
void TfrmWaterMark::HookOn(bool AOn) {
  FPlayer->SetHook(AOn);
}

// The hook stays off while the model and the bars are reset, so no frame is previewed against
// half-set state. Warnings come last, after the hook is back on.
void TfrmWaterMark::FileOpened(std::int64_t ADuration, int AWidth, int AHeight) {
  HookOn(false);
  const auto problems = FModel.FileOpened(ADuration, AWidth, AHeight);
  // A trimmed job plays its kept part: the bar spans it in source seconds, as the labels say.
  FPlayRange = FRecord ? TPlayRange::Of(FRecord->TrimStart, FRecord->TrimDuration, ADuration)
                       : TPlayRange{0, FModel.Total()};
  FRangeEnded = FRestarting = false;
  FSeeker->SetTotal(FModel.Total());
  const int from = static_cast<int>(RoundSeconds(FPlayRange.FromUs));
  // The part's end, rounded to seconds, when it stops before the file's end; otherwise the model's
  // SeekMax.
  const int to = FPlayRange.ToUs < FModel.Total() ? static_cast<int>(RoundSeconds(FPlayRange.ToUs))
                                                  : FModel.SeekMax();
  FTotalLabel->setText(QString::fromStdString(ShortTimeText(to)));
  // The minimum is dropped to 0 before the maximum is set, so the new maximum never falls below
  // the old minimum. For example, a bar at 100..200 moving to 10..50 goes to 0..200, then 0..50,
  // then 10..50. std::max keeps the maximum at or above from.
  FSeekBar->SetMin(0);
  FSeekBar->SetMax(std::max(to, from));
  FSeekBar->SetMin(from);
  // A negative setting leaves the player's mute as it is; 1 mutes and any other value unmutes.
  if (const int mute = ReadMuteSetting(); mute >= 0) FPlayer->SetMute(mute == 1);
  FSeekBar->SetPositionL(from);
  FSeekBar->setEnabled(true);
  RefreshList();
  Refresh();
  HookOn(true);
  for (const std::string& problem : problems) Warn(problem);
}

// Runs on the main thread. The flag is cleared first, so a frame arriving during this call queues
// the next one.
void TfrmWaterMark::FrameShown() {
  FFramePending = false;
  FPositionLabel->setText(QString::fromStdString(ShortTimeText(FModel.PreviewSecond())));
  if (!FSeeking) {
    FSeekBar->SetPositionL(FModel.PreviewSeek());
  }
  FView->update();
  // The kept part ended: the picture rests there, and "Play" starts the part again.
  // After "Play" at the end, frames of before the seek back are not judged.
  if (FRestarting && FLastPTS < FPlayRange.ToUs) FRestarting = false;
  // End of the part is judged only while playing (Pause enabled), not during a drag, and not while
  // a restart's seek back is still pending. After "Play" at the end, FRestarting stays set until a
  // frame before ToUs arrives, so frames still past the end do not pause again.
  if (!FSeeking && !FRestarting && FPause->isEnabled() &&
      FPlayRange.Ended(FLastPTS, FModel.Total())) {
    PauseClick();
    FRangeEnded = true;
  }
}

// Only the end of the file matters: it rewinds to the part's start, pauses, and leaves "Play" as
// the only way on. Frame copying is turned off until PlayClick turns it on again.
void TfrmWaterMark::StateChanged(int AState) {
  if (AState != psEnd) return;
  FSeeker->Seek(FPlayRange.FromUs);
  FPlayer->Pause();
  FPlay->setEnabled(true);
  FPause->setEnabled(false);
  FSeekBar->setEnabled(false);
  FModel.SetFrameCopy(false);
}

// Warnings go through ABoxes when one was given, else through a modal message box on this dialog.
void TfrmWaterMark::Warn(const std::string& AText) {
  if (FBoxes)
    FBoxes->Show(AText, "Warning", TMsgButtons::mbOk, TMsgIcon::miWarning);
  else
    QMessageBox::warning(this, "Warning", QString::fromStdString(AText));
}

// Signals are blocked so that rebuilding the list does not report row changes to the model. Text
// rows get the standard file icon and image rows the folder icon.
void TfrmWaterMark::RefreshList() {
  QSignalBlocker block(FList);
  FList->clear();
  for (int i = 0; i < FModel.Count(); ++i) {
    const TWmItemRec& row = FModel.Row(i);
    auto* item = new QListWidgetItem(QString::fromStdString(row.Caption), FList);
    item->setSizeHint(QSize(0, 24));
    item->setIcon(style()->standardIcon(row.Kind == TWmRec::wkText ? QStyle::SP_FileIcon
                                                                   : QStyle::SP_DirIcon));
  }
  FList->setCurrentRow(FModel.Current());
}

// FSyncing is held for the whole body, so every control written here leaves the model untouched.
void TfrmWaterMark::Refresh() {
  FSyncing = true;
  const TWmControls& c = FModel.Controls();
  {
    QSignalBlocker b(FList);
    // The list is rebuilt only when the count differs; otherwise captions are rewritten in place,
    // which keeps the items.
    if (FList->count() != FModel.Count()) RefreshList();
    for (int i = 0; i < FModel.Count(); ++i)
      FList->item(i)->setText(QString::fromStdString(FModel.Row(i).Caption));
    FList->setCurrentRow(FModel.Current());
  }
  FHorizontal->setRange(0, c.HMax);
  FHorizontal->setValue(c.HPos);
  FHorizontalBox->setText(QString::number(c.HPos));
  FVertical->setRange(0, c.VMax);
  FVertical->setValue(c.VPos);
  FVerticalBox->setText(QString::number(c.VPos));
  FTransparency->setValue(c.Transparency);
  FTransparencyBox->setText(QString::number(c.Transparency));
  FRange->SetMin(0);
  FRange->SetMax(c.RangeMax);
  FRange->SetPositionU(c.RangeMax);  // both thumbs can then take any pair below
  FRange->SetPositionL(c.RangeL);
  FRange->SetPositionU(c.RangeU);
  FRange->SetPositionL(c.RangeL);
  FStartBox->setText(QString::fromStdString(ShortTimeText(c.RangeL)));
  FEndBox->setText(QString::fromStdString(ShortTimeText(c.RangeU)));
  (c.BackColorOn ? FBackOn : FBackOff)->setChecked(true);
  ShowColor(FBackColor, c.BackColor);
  ShowColor(FFontColor, c.FontColor);
  FFontSize->setCurrentText(QString::number(c.FontSize));
  // A font the model names but which is not installed leaves the combo on its previous family.
  if (const int i = FFontName->findText(QString::fromStdString(c.FontName)); i >= 0)
    FFontName->setCurrentIndex(i);
  FBold->setChecked(c.Bold);
  FItalic->setChecked(c.Italic);
  FUnderline->setChecked(c.Underline);
  FStrikeOut->setChecked(c.StrikeOut);

  const TWmLayer* layer = FModel.SelectedLayer();
  // The place is rounded to whole pixels. With no selected layer, zeros are shown and the boxes
  // are disabled.
  const QRect place = layer ? layer->Location.toRect() : QRect();
  const std::pair<QSpinBox*, int> places[] = {{FPlaceLeft, place.left()},
                                              {FPlaceTop, place.top()},
                                              {FPlaceWidth, place.width()},
                                              {FPlaceHeight, place.height()}};
  for (const auto& [box, value] : places) {
    QSignalBlocker b(box);
    box->setValue(value);
    box->setEnabled(layer != nullptr);
  }

  // Generic item controls follow ItemsEnabled and font controls follow TextControlsEnabled; the
  // background colour box has its own rule from the model.
  const bool items = FModel.ItemsEnabled(), text = FModel.TextControlsEnabled();
  for (QWidget* w : std::initializer_list<QWidget*>{
           FHorizontal, FVertical, FTransparency, FHorizontalBox, FVerticalBox, FTransparencyBox,
           FRange, FStartBox, FEndBox, FLowerDown, FLowerUp, FUpperDown, FUpperUp})
    w->setEnabled(items);
  for (QWidget* w :
       std::initializer_list<QWidget*>{FBackOn, FBackOff, FFontColor, FFontName, FFontSize, FBold,
                                       FItalic, FUnderline, FStrikeOut})
    w->setEnabled(text);
  FBackColor->setEnabled(FModel.BackColorBoxEnabled());
  FDelete->setEnabled(items);
  FView->update();
  FSyncing = false;
}

// Sends both thumbs to the model and updates only the two time boxes, without a full Refresh.
void TfrmWaterMark::RangeChanged() {
  if (FSyncing) return;
  FModel.SetRange(FRange->PositionL(), FRange->PositionU());
  FStartBox->setText(QString::fromStdString(ShortTimeText(FRange->PositionL())));
  FEndBox->setText(QString::fromStdString(ShortTimeText(FRange->PositionU())));
}

// Whichever box finished, all four values are sent together, and Refresh then shows the place the
// model actually set.
void TfrmWaterMark::PlaceTyped() {
  if (FSyncing || !FModel.SelectedLayer()) return;
  FModel.TypePlace(FPlaceLeft->value(), FPlaceTop->value(), FPlaceWidth->value(),
                   FPlaceHeight->value());
  Refresh();
}

// The new text goes to the view's centre, converted to frame pixels. The hook is off while the
// model adds it. The caption editor then opens on the last row, which OpenEditor ignores unless
// that row is text.
void TfrmWaterMark::AddTextClick() {
  HookOn(false);
  CloseEditor();
  const QPointF centre = FView->ToBitmap(QPointF(FView->width() / 2.0, FView->height() / 2.0));
  FModel.AddText(centre.x(), centre.y());
  HookOn(true);
  Refresh();
  OpenEditor(FModel.Count() - 1);
}

// The hook stays off while the modal file dialog is open; an empty name means the dialog was
// cancelled and nothing is added.
void TfrmWaterMark::AddImageClick() {
  HookOn(false);
  CloseEditor();
  const QString file = QFileDialog::getOpenFileName(
      this, "Add Image", QString(),
      "Picture files (*.bmp *.png *.jpg *.jpeg *.gif *.tif *.tiff *.webp);;"
      "Bitmap files (*.bmp);;All files (*)");
  if (!file.isEmpty()) AddImageFile(file.toStdString());
  HookOn(true);
}

// Refresh runs whether or not the model accepted the image. On failure, the model's error text is
// shown and false is returned.
bool TfrmWaterMark::AddImageFile(const std::string& AFileName) {
  CloseEditor();
  const QPointF centre = FView->ToBitmap(QPointF(FView->width() / 2.0, FView->height() / 2.0));
  std::string error;
  const bool added = FModel.AddImage(AFileName, centre.x(), centre.y(), error);
  Refresh();
  if (!added) Warn(error);
  return added;
}

// The model gets a callback that processes pending events, for any waiting it does while deleting.
void TfrmWaterMark::DeleteClick() {
  CloseEditor();
  FModel.Delete([] { ProcessPendingMessages(); });
  Refresh();
}

// Waits for the model's busy flag, sleeping 1 ms and processing pending events between tries, then
// switches frame copying on and resumes under the flag.
void TfrmWaterMark::PlayClick() {
  {
    TBusyFlag& busy = FModel.Busy();
    while (!busy.TryAcquire()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ProcessPendingMessages();
    }
    // After the end the playback starts again from the start, and the view follows it.
    FModel.SetFrameCopy(true);
    FPlayer->Resume();
    if (FRangeEnded) FSeeker->Seek(FPlayRange.FromUs);
    // Marks a restart only when the part had ended, so FrameShown ignores frames from before the
    // seek back.
    FRestarting = FRangeEnded;
    FRangeEnded = false;
    busy.Release();
  }
  FPlay->setEnabled(false);
  FPause->setEnabled(true);
  FSeekBar->setEnabled(true);
}

// Takes the same busy flag as PlayClick before pausing, so a pause cannot overlap the work done
// under it.
void TfrmWaterMark::PauseClick() {
  TBusyFlag& busy = FModel.Busy();
  while (!busy.TryAcquire()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ProcessPendingMessages();
  }
  FPlayer->Pause();
  busy.Release();
  FPlay->setEnabled(true);
  FPause->setEnabled(false);
}

// Any seek clears FRangeEnded, so "Play" after a seek continues from there instead of rewinding.
// std::max keeps the target at or after the part's start.
void TfrmWaterMark::SeekTo(int APosition) {
  // Positions are source seconds (on the whole file's scale), kept inside the played part.
  FRangeEnded = false;
  FSeeker->Seek(
      std::max(FPlayRange.FromUs, SeekTarget(APosition, FModel.SeekMax(), FModel.Total())));
}

// Only text rows get a caption editor. The row is selected first so the model's selection is that
// row while typing goes to SetCaption. The editor covers the row and leaves 21 pixels at the left
// for the icon.
void TfrmWaterMark::OpenEditor(int ARow) {
  if (ARow < 0 || ARow >= FModel.Count() || FModel.Row(ARow).Kind != TWmRec::wkText) return;
  if (FModel.Selected() != ARow) {
    FModel.SelectRow(ARow);
    Refresh();
  }
  const QRect r = FList->visualItemRect(FList->item(ARow));
  FEditorRow = ARow;
  QFont font = FEditor->font();
  font.setPointSize(11);
  FEditor->setFont(font);
  FEditor->setGeometry(21, r.top() + 2, FList->width() - 25, 20);
  FEditor->setText(QString::fromStdString(FModel.Row(ARow).Caption));
  FEditor->show();
  FEditor->setFocus();
  FEditor->selectAll();
}

// Captions were already written on each edit, so closing only hides the editor and forgets its
// row.
void TfrmWaterMark::CloseEditor() {
  FEditorRow = -1;
  FEditor->hide();
}

// The model writes its items into the record before playback stops; with no record nothing is
// written.
void TfrmWaterMark::OkClick() {
  if (FRecord) FModel.Ok(*FRecord);
  HookOn(false);
  FPlayer->Stop(true);
  accept();
}

// Runs for Ok, Cancel and closing alike. When not accepted, a paused or idle player is resumed
// before it is stopped, and the Stop argument is true.
void TfrmWaterMark::done(int AResult) {
  HookOn(false);
  FSeeker->Reset();
  if (AResult != Accepted && FPlayer->IsPausedOrIdle()) FPlayer->Resume();
  FPlayer->Stop(AResult != Accepted);
  FModel.SetFrameCopy(false);
  QDialog::done(AResult);
}

}  // namespace tovi
