#include "editing/windows/trim_window.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

#include "editing/trim_time.h"
#include "editing/windows/editing_settings.h"
#include "player/player.h"
#include "player/qt/player_widget.h"

namespace tovi {

// The range bar: the window draws the kept range and both markers and handles the mouse.
class TTrimRangeBar : public QWidget {
 public:
  enum { kPress, kMove, kRelease };
  explicit TTrimRangeBar(TfrmTrim* AOwner) : QWidget(AOwner), FOwner(AOwner) {
    setObjectName("trcPosition");
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TTrimModel& m = FOwner->Model();
    p.fillRect(rect(), palette().window());
    if (!isEnabled()) return;
    const int row = height() / 2 - 4;
    p.fillRect(QRect(m.StartMarkerX() + 10, row + 2, m.EndMarkerX() - m.StartMarkerX() - 8, 4),
               QColor(0xff, 0x99, 0x00));  // orange
    const auto marker = [&](int AX, QColor AColor) {
      const QPoint tri[3] = {{AX, 0},
                             {AX + TTrimModel::kMarkerWidth - 1, 0},
                             {AX + TTrimModel::kHalfMarker, height() - 1}};
      p.setBrush(AColor);
      p.setPen(Qt::black);
      p.drawPolygon(tri, 3);
    };
    if (m.EndMarkerX() <= TTrimModel::kUsableWidth)
      marker(m.EndMarkerX(), QColor(0xc0, 0x20, 0x20));
    if (m.StartMarkerX() >= 0) marker(m.StartMarkerX(), QColor(0x20, 0xa0, 0x20));
  }
  void mousePressEvent(QMouseEvent* AEvent) override {
    setFocus();
    if (AEvent->button() == Qt::LeftButton) FOwner->RangeMouse(kPress, AEvent->position().x());
  }
  void mouseMoveEvent(QMouseEvent* AEvent) override {
    if (AEvent->buttons() & Qt::LeftButton) FOwner->RangeMouse(kMove, AEvent->position().x());
  }
  void mouseReleaseEvent(QMouseEvent* AEvent) override {
    if (AEvent->button() == Qt::LeftButton) FOwner->RangeMouse(kRelease, AEvent->position().x());
  }
  void keyPressEvent(QKeyEvent* AEvent) override {
    if (AEvent->key() == Qt::Key_Left || AEvent->key() == Qt::Key_Right)
      FOwner->RangeKey(AEvent->key() == Qt::Key_Left ? -1 : 1);
    else
      QWidget::keyPressEvent(AEvent);
  }

 private:
  TfrmTrim* FOwner;
};

namespace {
QPushButton* Button(QWidget* AParent, const char* AName, const char* AText) {
  auto* b = new QPushButton(AText, AParent);
  b->setObjectName(AName);
  b->setAutoDefault(false);
  return b;
}
}  // namespace

TfrmTrim::TfrmTrim(QWidget* AParent) : QDialog(AParent), FPlayer(std::make_unique<TFFPlayer>()) {
  setWindowTitle("Trim");
  setObjectName("frmTrim");
  setFixedSize(902, 600);
  FPanel = new TPlayerWidget(this);
  FPanel->setObjectName("pnlPreview");
  FPanel->setGeometry(32, 10, 838, 390);
  FSeekBar = new QSlider(Qt::Horizontal, this);
  FSeekBar->setObjectName("trcPreview");
  FSeekBar->setGeometry(32 + 8, 405, TTrimModel::kSeekBarWidth, 20);
  FSeekBar->setEnabled(false);
  FPositionLabel = new QLabel(this);
  FPositionLabel->setObjectName("lblPosition");
  FPositionLabel->setGeometry(32, 430, 100, 18);
  FTotalLabel = new QLabel(this);
  FTotalLabel->setObjectName("lblTotal");
  FTotalLabel->setGeometry(770, 430, 100, 18);
  FTotalLabel->setAlignment(Qt::AlignRight);
  FPlay = Button(this, "btnPlay", "Play");
  FPause = Button(this, "btnPause", "Pause");
  FStop = Button(this, "btnStop", "Stop");
  FPlay->setGeometry(330, 428, 70, 24);
  FPause->setGeometry(410, 428, 70, 24);
  FStop->setGeometry(490, 428, 70, 24);
  FRangeBar = new TTrimRangeBar(this);
  auto* startLabel = new QLabel("Trim Start: ", this);
  startLabel->setGeometry(32, 510, 80, 22);
  FStartBox = new QLineEdit(this);
  FStartBox->setObjectName("edtStart");
  FStartBox->setReadOnly(true);
  FStartBox->setGeometry(112, 510, 100, 22);
  auto* endLabel = new QLabel("Trim End: ", this);
  endLabel->setGeometry(232, 510, 70, 22);
  FEndBox = new QLineEdit(this);
  FEndBox->setObjectName("edtEnd");
  FEndBox->setReadOnly(true);
  FEndBox->setGeometry(302, 510, 100, 22);
  FKeptLabel = new QLabel(this);
  FKeptLabel->setObjectName("lblKept");
  FKeptLabel->setGeometry(420, 510, 200, 22);
  FDefault = Button(this, "btnDefault", "&Default");
  FOk = Button(this, "btnOk", "Ok");
  FCancel = Button(this, "btnCancel", "Cancel");
  FDefault->setGeometry(620, 560, 80, 26);
  FOk->setGeometry(710, 560, 80, 26);
  FCancel->setGeometry(800, 560, 80, 26);

  connect(FPlay, &QPushButton::clicked, this, [this] { PlayClick(); });
  connect(FPause, &QPushButton::clicked, this, [this] { PauseClick(); });
  connect(FStop, &QPushButton::clicked, this, [this] { StopClick(); });
  connect(FDefault, &QPushButton::clicked, this, [this] { DefaultClick(); });
  connect(FOk, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(FSeekBar, &QSlider::sliderPressed, this, [this] { FSeekDrag = true; });
  connect(FSeekBar, &QSlider::sliderReleased, this, [this] { SeekToSlider(); });

  FPlayer->SetHook(true);  // frames pass the hook unchanged: no handler is attached
  FPlayer->SetOnFileOpen([this](TCustomPlayer*, std::int64_t ADuration, int, int, int&, int&) {
    FileOpened(ADuration);
  });
  FPlayer->SetOnPosition([this](TCustomPlayer*, std::int64_t APTS) { PositionChanged(APTS); });
  FPlayer->SetOnState([this](TCustomPlayer*, TPlayState AState) { StateChanged(AState); });
}

TfrmTrim::~TfrmTrim() {
  FPlayer->SetOnFileOpen(nullptr);
  FPlayer->SetOnPosition(nullptr);
  FPlayer->SetOnState(nullptr);
  FPlayer->Stop(true);
}

void TfrmTrim::Prepare(TlvFilesRecord* ARecord, const std::string& ALibraryFolder) {
  FRecord = ARecord;
  FTrimmedLength.reset();
  FModel.BeginOpening();
  FRangeBar->setGeometry(TTrimModel::kRangeBarLeft, TTrimModel::kRangeBarTop,
                         TTrimModel::kRangeBarWidth, TTrimModel::kRangeBarHeight);
  FPositionLabel->clear();
  FTotalLabel->clear();
  FStartBox->clear();
  FEndBox->clear();
  FRangeBar->setEnabled(false);
  RefreshBoxes();
  if (!FRecord) return;
  if (!FPlayer->MediaLibrariesLoaded() && !FPlayer->LoadMediaLibraries(ALibraryFolder)) return;
  if (!FPlayer->Open(FRecord->SourceFile, FPanel, false)) return;
  FModel.LoadFromRecord(*FRecord);
  FPaused = FStopped = false;
  FPlay->setEnabled(false);
  FPause->setEnabled(true);
  FStop->setEnabled(true);
  RefreshBoxes();
}

void TfrmTrim::FileOpened(std::int64_t ADuration) {
  FModel.FileOpened(ADuration);
  FTotalLabel->setText(QString::fromStdString(ShortTimeText(FModel.TotalSeconds())));
  FSeekBar->setRange(0, static_cast<int>(FModel.TotalSeconds()));
  if (const int mute = ReadMuteSetting(); mute >= 0) FPlayer->SetMute(mute == 1);
  FSeekDrag = false;
  FSeekBar->setEnabled(true);
  FSeekBar->setValue(0);
  FRangeBar->setEnabled(FModel.MarkersEnabled());
}

void TfrmTrim::PositionChanged(std::int64_t APTS) {
  FPositionLabel->setText(QString::fromStdString(ShortTimeText(RoundSeconds(APTS))));
  if (!FSeekDrag && !FSeekBar->isSliderDown() && FModel.TotalUs() > 0)
    FSeekBar->setValue(static_cast<int>(std::nearbyint(
        static_cast<double>(FSeekBar->maximum()) * APTS / static_cast<double>(FModel.TotalUs()))));
}

void TfrmTrim::StateChanged(int AState) {
  switch (AState) {
    case psPause:
      FPaused = true, FStopped = false;
      FPlay->setEnabled(true);
      FPause->setEnabled(false);
      break;
    case psStop:
      FStopped = true, FPaused = false;
      FPlay->setEnabled(true);
      FPause->setEnabled(false);
      FStop->setEnabled(false);
      FSeekBar->setEnabled(false);
      break;
    case psEnd:
      FPlay->setEnabled(true);
      FPause->setEnabled(false);
      FStopped = true;
      FPlayer->Seek(0, false, 0);
      FPlayer->Pause();
      break;
    default:
      break;
  }
}

void TfrmTrim::SeekToSlider() {
  FPlayer->Seek(0, false, SeekTarget(FSeekBar->value(), FSeekBar->maximum(), FModel.TotalUs()));
  FSeekDrag = false;
}

void TfrmTrim::ApplyStep(const TTrimModel::TStep& AStep) {
  if (AStep.SeekSecond >= 0) FSeekBar->setValue(static_cast<int>(AStep.SeekSecond));
  if (AStep.SeekDrag) FSeekDrag = true;
  if (AStep.StartMoved || AStep.EndMoved) RefreshBoxes();
}

void TfrmTrim::RangeMouse(int AKind, int AX) {
  if (AKind == TTrimRangeBar::kPress) {
    ApplyStep(FModel.Press(AX));
  } else if (AKind == TTrimRangeBar::kMove) {
    ApplyStep(FModel.Move(AX));
  } else {
    ApplyStep(FModel.Release(AX));
    // Releasing the button shows the picture at the marker.
    if (FSeekDrag) SeekToSlider();
  }
}

void TfrmTrim::RangeKey(int ADelta) {
  const auto step = FModel.StepSelected(ADelta);
  ApplyStep(step);
  if (step.StartMoved || step.EndMoved) SeekToSlider();
}

void TfrmTrim::RefreshBoxes() {
  if (FModel.Opened()) {
    FStartBox->setText(QString::fromStdString(ShortTimeText(FModel.StartSecond())));
    FEndBox->setText(QString::fromStdString(ShortTimeText(FModel.EndSecond())));
  }
  FKeptLabel->setText(FModel.MarkersEnabled()
                          ? "Kept: " + QString::fromStdString(ShortTimeText(FModel.KeptSeconds()))
                          : QString());
  FRangeBar->update();
}

void TfrmTrim::PlayClick() {
  if (FPaused) {
    FPlayer->Resume();
  } else if (FStopped) {
    if (!FRecord || !FPlayer->Open(FRecord->SourceFile, FPanel, false)) {
      FPlay->setEnabled(true);
      FPause->setEnabled(false);
      FStop->setEnabled(false);
      FSeekBar->setEnabled(false);
      return;
    }
  } else {
    return;
  }
  FPlay->setEnabled(false);
  FPause->setEnabled(true);
  FStop->setEnabled(true);
  FSeekBar->setEnabled(true);
  FPaused = FStopped = false;
}

void TfrmTrim::PauseClick() {
  FPlayer->Pause();
  FPaused = true, FStopped = false;
  FPlay->setEnabled(true);
  FPause->setEnabled(false);
}

void TfrmTrim::StopClick() {
  if (FPlayer->IsPausedOrIdle()) FPlayer->Resume();
  FPlayer->Stop(true);
  FSeekBar->setValue(0);
  FSeekBar->setEnabled(false);
  FStopped = true, FPaused = false;
  FPlay->setEnabled(true);
  FStop->setEnabled(false);
  FPause->setEnabled(false);
  FPositionLabel->setText("00:00:00");
  FTotalLabel->setText("00:00:00");
  FPanel->update();
}

void TfrmTrim::DefaultClick() {
  FModel.Default();
  FStartBox->setText("00:00:00");
  FEndBox->setText(QString::fromStdString(LongTimeText(FModel.TotalSeconds() * 1000000)));
  FKeptLabel->setText(FModel.MarkersEnabled()
                          ? "Kept: " + QString::fromStdString(ShortTimeText(FModel.KeptSeconds()))
                          : QString());
}

void TfrmTrim::OkClick() {
  if (FRecord) FTrimmedLength = FModel.Apply(*FRecord);
  accept();
}

void TfrmTrim::done(int AResult) {
  FPlayer->Stop(false);
  QDialog::done(AResult);
}

}  // namespace tovi
