/*
 * The crop dialog. A hidden player decodes the source; its frame hook copies each frame into a
 * locked buffer, and a 100 ms timer turns the latest frame into the before picture and the
 * cropped, adjusted after picture. The crop lives in FModel: the tracker, the spin boxes and the
 * arrow keys each change it and then refresh the others from it, with FUpdating stopping the spin
 * boxes' signals from echoing back. Prepare opens the record's source and sets the dialog up for
 * video, no video or no source. Ok writes back to the record, and done stops the timer and the
 * player.
 */
#include "editing/windows/crop_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "editing/controls/rect_tracker.h"
#include "editing/controls/track_bar2.h"
#include "editing/crop_preview.h"
#include "editing/trim_time.h"
#include "editing/windows/editing_settings.h"
#include "editing/windows/preview_transport.h"
#include "editing/windows/window_parts.h"
#include "jobs/data_folder.h"
#include "player/player.h"
#include "player/qt/player_widget.h"

namespace tovi {

namespace {

const QColor kSkyBlue(0xa6, 0xca, 0xf0);  // colour value 15780518

// The QImage only borrows the bitmap's memory; copy() gives it its own pixels, so the bitmap can
// be rewritten afterwards. A zero-sized bitmap gives a null image.
QImage ToImage(const TBitmap& ABitmap) {
  if (ABitmap.Width() <= 0 || ABitmap.Height() <= 0) return {};
  return QImage(ABitmap.Bits(), ABitmap.Width(), ABitmap.Height(), ABitmap.Stride(),
                QImage::Format_BGR888)
      .copy();
}

}  // namespace

// A picture box: sky blue, with the picture stretched into its aspect-fitted rectangle.
class TCropPictureBox : public QWidget {
 public:
  using QWidget::QWidget;
  // Each new picture schedules a repaint.
  void SetPicture(QImage AImage) {
    FImage = std::move(AImage);
    update();
  }
  // Returns the image as last set, which is null until a picture arrives.
  const QImage& Picture() const { return FImage; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kSkyBlue);
    // AspectFit keeps the picture's shape inside the box; the sky blue shows in the bars left
    // over. A null image gives no area and is skipped.
    const TBounds r = AspectFit(FImage.width(), FImage.height(), {0, 0, width(), height()});
    if (r.Width > 0 && r.Height > 0) p.drawImage(QRect(r.Left, r.Top, r.Width, r.Height), FImage);
  }

 private:
  QImage FImage;
};

TfrmCrop::TfrmCrop(QWidget* AParent) : QDialog(AParent), FPlayer(std::make_unique<TFFPlayer>()) {
  setWindowTitle("Crop");
  setObjectName("frmCrop");
  setFixedSize(900, 560);
  FPanel = new TPlayerWidget(this);  // the player needs a host; the pictures come from the hook
  FPanel->setObjectName("pnlHidden");
  FPanel->setGeometry(0, 0, 65, 65);
  FPanel->hide();
  FLeftBox = new TCropPictureBox(this);
  FLeftBox->setObjectName("imgBefore");
  FLeftBox->setGeometry(20, 20, kBoxWidth, kBoxHeight);
  FRightBox = new TCropPictureBox(this);
  FRightBox->setObjectName("imgAfter");
  FRightBox->setGeometry(460, 20, kBoxWidth, kBoxHeight);
  FTracker = new TRectTracker(this);
  FTracker->setObjectName("trkCrop");
  FTracker->setFocusPolicy(Qt::StrongFocus);
  FTracker->installEventFilter(this);
  // The tracker stays disabled and hidden until Prepare finds a video.
  FTracker->setEnabled(false);
  FTracker->hide();

  FSeekBar = new TTrackBar2(this);
  FSeekBar->setObjectName("trcPreview");
  FSeekBar->setGeometry(20, 332, kSeekBarWidth, 20);
  StyleSeekBar(FSeekBar, 15);
  // One bar step per pixel until FileOpened sets the maximum again.
  FSeekBar->SetMax(kSeekBarWidth);
  FPositionLabel = new QLabel(this);
  FPositionLabel->setObjectName("lblPosition");
  FPositionLabel->setGeometry(20, 356, 80, 18);
  FTotalLabel = new QLabel(this);
  FTotalLabel->setObjectName("lblTotal");
  FTotalLabel->setGeometry(320, 356, 80, 18);
  FTotalLabel->setAlignment(Qt::AlignRight);
  FPlay = Button(this, "btnPlay", "Play", {110, 354, 60, 24});
  FPause = Button(this, "btnPause", "Pause", {175, 354, 60, 24});
  FStop = Button(this, "btnStop", "Stop", {240, 354, 60, 24});
  FVolume = new TTrackBar2(this);
  FVolume->setObjectName("trcVolume");
  FVolume->setGeometry(460, 328, 150, 28);
  FVolume->SetTickStyle(tiUserDrawn);  // no tick handler: a plain bar
  FVolume->SetThumbSize(16);
  FVolume->SetTrackSize(6);
  // Volume runs from 0 to 128 and goes straight to the player.
  FVolume->SetMax(128);
  FMute = Button(this, "btnMute", "Mute", {620, 330, 60, 24});
  FMute->setCheckable(true);

  FPages = new QTabWidget(this);
  FPages->setGeometry(20, 390, 860, 120);
  auto* cropPage = new QWidget;
  cropPage->setObjectName("tsCrop");
  const auto spin = [&](const char* AName, const char* ACaption, int AX) {
    auto* l = new QLabel(ACaption, cropPage);
    l->setGeometry(AX, 10, 45, 22);
    auto* s = new QSpinBox(cropPage);
    s->setObjectName(AName);
    s->setRange(0, 0);  // the picture's size once it is known
    s->setSingleStep(2);
    // A typed number counts when it is complete (Enter or leaving the box), not digit by digit.
    s->setKeyboardTracking(false);
    s->setGeometry(AX + 45, 10, 70, 22);
    return s;
  };
  FUp = spin("seUp", "Up:", 10);
  FLeft = spin("seLeft", "Left:", 140);
  FDown = spin("seDown", "Down:", 270);
  FRight = spin("seRight", "Right:", 400);
  auto* cropReset = Button(cropPage, "btnCropReset", "Reset", {540, 10, 70, 24});
  cropPage->setEnabled(false);  // until a picture is there to crop
  FCropPage = cropPage;
  auto* effectPage = new QWidget;
  effectPage->setObjectName("tsEffect");
  const auto slider = [&](const char* AName, const char* ACaption, int AMin, int AMax, int AX,
                          int AY, QSpinBox*& ABox) {
    auto* l = new QLabel(ACaption, effectPage);
    l->setGeometry(AX, AY, 75, 22);
    auto* s = new QSlider(Qt::Horizontal, effectPage);
    s->setObjectName(AName);
    s->setRange(AMin, AMax);
    s->setGeometry(AX + 75, AY, 180, 22);
    ABox = new QSpinBox(effectPage);
    ABox->setObjectName(QString(AName) + "Box");
    ABox->setRange(AMin, AMax);
    ABox->setGeometry(AX + 260, AY, 65, 22);
    // The slider and the spin box drive each other. valueChanged fires only on a real change, so
    // the pair settles after one round.
    connect(s, &QSlider::valueChanged, ABox, &QSpinBox::setValue);
    connect(ABox, &QSpinBox::valueChanged, s, &QSlider::setValue);
    return s;
  };
  FBrightness = slider("trcBrightness", "Brightness:", 0, 512, 10, 8, FBrightnessBox);
  FContrast = slider("trcContrast", "Contrast:", -100, 100, 10, 40, FContrastBox);
  FSaturation = slider("trcSaturation", "Saturation:", 0, 512, 420, 8, FSaturationBox);
  FExposure = slider("trcExposure", "Exposure:", -255, 512, 420, 40, FExposureBox);
  auto* effectReset = Button(effectPage, "btnEffectReset", "Reset", {770, 70, 70, 24});
  FProcessText = new QCheckBox("Text", effectPage);
  FProcessText->hide();
  FProcessImage = new QCheckBox("Image", effectPage);
  FProcessImage->hide();
  auto* autoAdjust = new QLabel("Auto adjust:", effectPage);  // kept hidden, stores nothing
  autoAdjust->hide();
  auto* audioAdjust = new QCheckBox("Audio adjust", effectPage);
  audioAdjust->hide();
  FPages->addTab(cropPage, "Crop");
  FPages->addTab(effectPage, "Effect");
  FPages->setCurrentWidget(effectPage);
  // Default adjustments until a record's own are loaded in Prepare.
  SetAdjustments({});
  FZoom = new QComboBox(this);
  FZoom->setObjectName("cbZoom");
  FZoom->addItems({"Full screen", "Letterbox"});
  FZoom->hide();

  auto* defaults = Button(this, "btnDefault", "&Default", {620, 522, 80, 26});
  auto* ok = Button(this, "btnOk", "Ok", {710, 522, 80, 26});
  auto* cancel = Button(this, "btnCancel", "Cancel", {800, 522, 80, 26});

  // Each spin box passes its value to the model, which may correct it. The corrected value is
  // written back with FUpdating set, so this handler ignores its own echo, and then the tracker
  // follows the model.
  const auto spinChanged = [this](TCropModel::TEdge AEdge, QSpinBox* ABox) {
    connect(ABox, &QSpinBox::valueChanged, this, [this, AEdge, ABox](int AValue) {
      if (FUpdating) return;
      const int shown = FModel.SourceChanged(AEdge, AValue);
      if (shown != AValue) {
        FUpdating = true;
        ABox->setValue(shown);
        FUpdating = false;
      }
      TrackerFromModel();
    });
  };
  spinChanged(TCropModel::TEdge::Up, FUp);
  spinChanged(TCropModel::TEdge::Down, FDown);
  spinChanged(TCropModel::TEdge::Left, FLeft);
  spinChanged(TCropModel::TEdge::Right, FRight);
  // Reset and Default both call the model's Reset and then bring the tracker and the spin boxes in
  // line with it.
  const auto resetCrop = [this] {
    FModel.Reset();
    TrackerFromModel();
    ShowSpin();
  };
  connect(cropReset, &QPushButton::clicked, this, resetCrop);
  connect(defaults, &QPushButton::clicked, this, resetCrop);
  // The effect page's Reset restores default adjustments and clears both processing boxes.
  connect(effectReset, &QPushButton::clicked, this, [this] {
    SetAdjustments({});
    FProcessText->setChecked(false);
    FProcessImage->setChecked(false);
  });
  // Ok writes to the record before accepting; Cancel only rejects.
  connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  // The transport runs Play, Pause, Stop, the seek bar and both time labels, and reopens the
  // source through OpenSource when it needs to.
  FTransport = std::make_unique<TPreviewTransport>(
      *FPlayer,
      TPreviewTransport::TControls{FPlay, FPause, FStop, FSeekBar, FPositionLabel, FTotalLabel,
                                   FPanel},
      [this] { return OpenSource(); }, kSeekBarWidth - 15);
  FTransport->SetFlags(true, true);
  connect(FPlay, &QPushButton::clicked, this, [this] { FTransport->PlayClick(); });
  connect(FPause, &QPushButton::clicked, this, [this] { FTransport->PauseClick(); });
  connect(FStop, &QPushButton::clicked, this, [this] { FTransport->StopClick(); });
  // Volume changes take effect at once and are saved as a setting.
  FVolume->OnChange = [this](TTrackBar2*) {
    FPlayer->SetAudioVolume(FVolume->PositionL());
    WriteVolumeSetting(FVolume->PositionL());
  };
  // Dragging on the bar sets the position from the pointer's x, over a track 20 pixels narrower
  // than the bar.
  FVolume->OnMouseMove = [this](TTrackBar2* ABar, QMouseEvent* AEvent) {
    if (AEvent->buttons() & Qt::LeftButton)
      ABar->SetPositionL(static_cast<int>(SeekBarValueAt(static_cast<int>(AEvent->position().x()),
                                                         ABar->width() - 20, ABar->Max())));
  };
  connect(FMute, &QPushButton::toggled, this, [this](bool AOn) {
    FPlayer->SetMute(AOn);
    FMute->setText(AOn ? "Muted" : "Mute");
    WriteMuteSetting(AOn);
  });

  // Tracker bounds in the dialog's coordinates, the form the model works in.
  const auto bounds = [](TCustomRectTracker* ATracker) {
    return TBounds{ATracker->x(), ATracker->y(), ATracker->width(), ATracker->height()};
  };
  // DragMode tells the model whether this press starts a move or a resize.
  FTracker->OnMouseDown = [this, bounds](TCustomRectTracker* ATracker, QMouseEvent* AEvent) {
    if (AEvent->button() == Qt::LeftButton)
      FModel.Press(bounds(ATracker), ATracker->DragMode() == hcMove);
  };
  // After each change the tracker made itself, the rectangle is kept on the picture.
  FTracker->OnMouseMove = [this, bounds](TCustomRectTracker* ATracker, QMouseEvent*) {
    // With no drag in progress, a plain hover changes nothing.
    if (ATracker->DragMode() == hcNone) return;
    FModel.CorrectDrag(bounds(ATracker));
    TrackerFromModel();
    ShowSpin();
  };
  FTracker->OnMouseUp = [this, bounds](TCustomRectTracker* ATracker, QMouseEvent* AEvent) {
    if (AEvent->button() == Qt::LeftButton) FModel.Release(bounds(ATracker));
  };

  FTimer = new QTimer(this);
  FTimer->setInterval(100);
  connect(FTimer, &QTimer::timeout, this, [this] { Redraw(); });

  // With the hook on, each decoded frame reaches Hooked, the source of both pictures.
  FPlayer->SetHook(true);
  FPlayer->SetOnFileOpen([this](TCustomPlayer*, std::int64_t ADuration, int, int, int&, int&) {
    FileOpened(ADuration);
  });
  FPlayer->SetOnPosition([this](TCustomPlayer*, std::int64_t APTS) { PositionChanged(APTS); });
  FPlayer->SetOnState(
      [this](TCustomPlayer*, TPlayState AState) { FTransport->StateChanged(AState); });
  FPlayer->SetOnHook(
      [this](TCustomPlayer*, TBitmap& ABitmap, std::int64_t APTS) { Hooked(ABitmap, APTS); });
}

// The player stops and every callback is cleared before the members are destroyed, so no callback
// reaches a dialog that is being torn down.
TfrmCrop::~TfrmCrop() {
  FPlayer->Stop(true);
  FPlayer->SetOnHook(nullptr);
  FPlayer->SetOnPosition(nullptr);
  FPlayer->SetOnState(nullptr);
  FPlayer->SetOnFileOpen(nullptr);
}

bool TfrmCrop::OpenSource() {
  // False without a record or when the player cannot open the file.
  return FRecord && FPlayer->Open(FRecord->SourceFile, FPanel, false);
}

void TfrmCrop::Prepare(TlvFilesRecord* ARecord, const std::string& ALibraryFolder) {
  FRecord = ARecord;
  // The cached shown picture is cleared, so the new record is planned afresh.
  FShownFor.reset();
  FPositionLabel->clear();
  FTotalLabel->clear();
  FTransport->SetFlags(true, true);
  // The state stays NotOpened unless the source opens below.
  FSource = TCropSource::NotOpened;
  if (FRecord)
    FZoom->setCurrentIndex(
        ZoomComboIndex(FRecord->ZoomMode) <= 1 ? ZoomComboIndex(FRecord->ZoomMode) : -1);
  FVolume->SetPositionL(ReadVolumeSetting());
  // A negative stored value means no saved mute, and the button keeps its state.
  if (const int mute = ReadMuteSetting(); mute >= 0) FMute->setChecked(mute == 1);
  // Both boxes are cleared, so nothing from a previous record shows before the first frame.
  FLeftBox->SetPicture({});
  FRightBox->SetPicture({});
  // The media libraries are loaded once, on first use.
  if (!FPlayer->MediaLibrariesLoaded()) FPlayer->LoadMediaLibraries(ALibraryFolder);
  if (!OpenSource()) {
    FPlay->setEnabled(false);
    FPause->setEnabled(false);
    // Nothing to edit: "Ok" keeps the record, so the controls say so.
    FPages->setEnabled(false);
    return;
  }
  FTransport->Opened();
  // The record's adjustments and processing flags are loaded only once the source has opened.
  SetAdjustments(AdjustmentsOf(*FRecord));
  FProcessText->setChecked(FRecord->ProcessText);
  FProcessImage->setChecked(FRecord->ProcessImage);
  TVideoStreamInfo info;
  // With no video stream or no usable size, there is nothing to crop, so the crop page, the
  // tracker and the picture effects are all disabled.
  if (FPlayer->Probe.VideoStreamCount() <= 0 ||
      !FPlayer->Probe.GetVideoStreamInfo(FPlayer->Probe.FirstVideoStreamIndex(), info) ||
      info.Width <= 0 || info.Height <= 0) {
    FSource = TCropSource::NoVideo;
    FTracker->setEnabled(false);
    FTracker->hide();
    // A fresh model replaces any crop left from a previous record.
    FModel = TCropModel();
    FCropPage->setEnabled(false);
    ShowSpin();
    for (QWidget* w : {static_cast<QWidget*>(FBrightness), static_cast<QWidget*>(FContrast),
                       static_cast<QWidget*>(FSaturation), static_cast<QWidget*>(FExposure),
                       static_cast<QWidget*>(FProcessText), static_cast<QWidget*>(FProcessImage)})
      w->setEnabled(false);
    return;
  }
  FSource = TCropSource::Video;
  const TBounds fit = AspectFit(info.Width, info.Height, {0, 0, kBoxWidth, kBoxHeight});
  // The model's picture area is the fitted image moved to the left box's position and shrunk by
  // one pixel on each side, paired with the source's real size.
  FModel.SetPicture(
      {FLeftBox->x() + fit.Left + 1, FLeftBox->y() + fit.Top + 1, fit.Width - 2, fit.Height - 2},
      info.Width, info.Height);
  FModel.LoadFromRecord(*FRecord);
  TrackerFromModel();
  // Each spin box can crop up to the whole source dimension on its axis.
  FUp->setMaximum(info.Height);
  FDown->setMaximum(info.Height);
  FLeft->setMaximum(info.Width);
  FRight->setMaximum(info.Width);
  ShowSpin();
  FCropPage->setEnabled(true);
  FTracker->setEnabled(true);
  FTracker->show();
  FTracker->raise();
  // From here on, Redraw runs every 100 ms.
  FTimer->start();
}

void TfrmCrop::TrackerFromModel() {
  // The model's tracker bounds are in dialog coordinates and go straight into setGeometry.
  const TBounds& b = FModel.Tracker();
  FTracker->setGeometry(b.Left, b.Top, b.Width, b.Height);
}

void TfrmCrop::ShowSpin() {
  // FUpdating stops these setValue calls from feeding back into the model.
  FUpdating = true;
  FUp->setValue(FModel.SourceCrop().Top);
  FDown->setValue(FModel.SourceCrop().Bottom);
  FLeft->setValue(FModel.SourceCrop().Left);
  FRight->setValue(FModel.SourceCrop().Right);
  FUpdating = false;
}

TPictureAdjustments TfrmCrop::Adjustments() const {
  // The order is brightness, contrast, saturation, exposure, the same order SetAdjustments reads.
  return {FBrightness->value(), FContrast->value(), FSaturation->value(), FExposure->value()};
}

void TfrmCrop::SetAdjustments(const TPictureAdjustments& A) {
  FBrightness->setValue(A.Brightness);
  FContrast->setValue(A.Contrast);
  FSaturation->setValue(A.Saturation);
  FExposure->setValue(A.Exposure);
}

void TfrmCrop::Hooked(const TBitmap& ABitmap, std::int64_t APTS) {
  // Frames are not kept while paused or stopped, so the pictures keep showing the last played
  // frame.
  if (FTransport->Paused() || FTransport->Stopped()) return;
  std::lock_guard lock(FFrameLock);
  // The buffer is resized only when the frame size changes.
  if (FLastFrame.Width() != ABitmap.Width() || FLastFrame.Height() != ABitmap.Height())
    FLastFrame.SetSize(ABitmap.Width(), ABitmap.Height());
  for (int y = 0; y < ABitmap.Height(); ++y)
    std::memcpy(FLastFrame.Row(y), ABitmap.Row(y), std::size_t(ABitmap.Width()) * 3);
  // Redraw does nothing until this first frame arrives.
  FHaveFrame = true;
  FLastPTS = APTS;
}

TShownPicture TfrmCrop::ShownPicture() {
  const TSourceCrop& crop = FModel.SourceCrop();
  // The plan is cached by crop, so it is redone only after the crop changes or Prepare clears
  // FShownFor.
  if (FShownFor == crop) return FShown;
  FShownFor = crop;
  // Planned as Start plans the job, so that the picture shows what the output will.
  std::optional<TShownPicture> planned;
  if (FRecord) {
    // The plan works on a copy of the record carrying the current crop; the real record changes
    // only on Ok.
    TlvFilesRecord job = *FRecord;
    FModel.StoreCrop(job);
    const std::string folder = CommonAppDataFolder();
    TShownPicture shown;
    // Planning needs the profile file; without it, or when planning fails, the fallback below is
    // used.
    if (std::filesystem::exists(folder + kProfileIniName) &&
        PlanShownPicture(job, folder + kSettingsIniName, folder + kProfileIniName, FPlayer->Probe,
                         shown))
      planned = shown;
  }
  // No profile to plan with: the crop alone, at its own shape.
  FShown = planned ? *planned : TShownPicture{crop.Top, crop.Left, crop.Right, crop.Bottom, 0};
  return FShown;
}

void TfrmCrop::Redraw() {
  QImage before, after;
  {
    std::lock_guard lock(FFrameLock);
    if (!FHaveFrame) return;
  }
  const TShownPicture shown = ShownPicture();
  {
    std::lock_guard lock(FFrameLock);
    if (!FHaveFrame) return;
    before = ToImage(FLastFrame);
    // The crop and the adjustments are applied to the latest frame while it is still locked.
    RenderCropPreview(FLastFrame, Adjustments(),
                      TSourceCrop{shown.Top, shown.Left, shown.Right, shown.Bottom}, FOutput);
    after = ToImage(FOutput);
    FOutputPTS = FLastPTS;
  }
  // ShownSize takes the planned aspect (0 in the fallback); the after picture is rescaled only
  // when the size differs.
  const QSize size = ShownSize(after.width(), after.height(), shown.Aspect);
  if (!after.isNull() && size != after.size())
    after = after.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  FLeftBox->SetPicture(std::move(before));
  FRightBox->SetPicture(std::move(after));
}

QImage TfrmCrop::OutputPicture() const {
  // The last after picture drawn; it is null until Redraw has shown a frame.
  return FRightBox->Picture();
}

bool TfrmCrop::eventFilter(QObject* AObject, QEvent* AEvent) {
  // The arrow keys move the crop rectangle by a pixel.
  if (AObject == FTracker && AEvent->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(AEvent)->key();
    const int dx = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
    const int dy = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
    if (dx != 0 || dy != 0) {
      FModel.Nudge(dx, dy);
      TrackerFromModel();
      ShowSpin();
      // The key is consumed, so the tracker does not handle it as well.
      return true;
    }
  }
  return QDialog::eventFilter(AObject, AEvent);
}

void TfrmCrop::FileOpened(std::int64_t ADuration) {
  FTransport->SetTotal(ADuration);
  // A trimmed job plays its kept part only; the labels say source time.
  const TPlayRange range =
      FRecord ? TPlayRange::Of(FRecord->TrimStart, FRecord->TrimDuration, ADuration)
              : TPlayRange{0, ADuration};
  FTransport->SetRange(range);
  // The total label shows the end of the play range, in source time.
  FTotalLabel->setText(QString::fromStdString(ShortTimeText(RoundSeconds(range.ToUs))));
  // One bar step per pixel of the bar's current width.
  FSeekBar->SetMax(FSeekBar->width());
  FPlayer->SetAudioVolume(FVolume->PositionL());
  // Mute is applied to the player only when a setting was saved.
  if (const int mute = ReadMuteSetting(); mute >= 0) FPlayer->SetMute(mute == 1);
  FSeekBar->SetPositionL(0);
}

void TfrmCrop::PositionChanged(std::int64_t APTS) {
  // The range maps source time to a bar position in 0..Max.
  FTransport->ShowPosition(APTS, FTransport->Range().PositionOf(APTS, FSeekBar->Max()));
}

void TfrmCrop::OkClick() {
  // Without a record, Ok only closes the dialog.
  if (FRecord)
    ApplyCropOk(FModel, FSource,
                {FZoom->currentIndex(), Adjustments(), FProcessText->isChecked(),
                 FProcessImage->isChecked()},
                *FRecord);
  accept();
}

void TfrmCrop::done(int AResult) {
  FTransport->SetFlags(FTransport->Paused(), true);
  // Every way of closing (Ok, Cancel or the window's close) passes through here, so the timer and
  // the player always stop.
  FTimer->stop();
  FPlayer->Stop(true);
  QDialog::done(AResult);
}

}  // namespace tovi
