/*
 * Builds a modal window of selectable value labels in three grids (file, video and audio), filled
 * from a TFileInfoModel. Prepare has the model probe the source and copies each text into the
 * label named in the Fields table. It then warns when the probe failed. Closing the window by any
 * route goes through done, which closes the model.
 */
#include "app/windows/file_info_window.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/windows/qt_message_boxes.h"

namespace tovi {

namespace {

// Pairs a label's object name with the TFileInfoTexts member it displays, so Prepare can fill
// every label in one loop.
struct TField {
  const char* Name;
  std::string TFileInfoTexts::*Text;
};

// Each name here must match an object name given to AddField in the constructor, because Prepare
// uses the label it finds by that name directly.
const TField Fields[] = {
    {"lblFileName", &TFileInfoTexts::FileName},       {"lblDuration", &TFileInfoTexts::Duration},
    {"lblVideoFormat", &TFileInfoTexts::VideoFormat}, {"lblResolution", &TFileInfoTexts::Resolution},
    {"lblVideoBitRate", &TFileInfoTexts::VideoBitRate},
    {"lblFrameRate", &TFileInfoTexts::FrameRate},     {"lblTotalFrame", &TFileInfoTexts::TotalFrame},
    {"lblAudioFormat", &TFileInfoTexts::AudioFormat},
    {"lblAudioBitRate", &TFileInfoTexts::AudioBitRate},
    {"lblSampleRate", &TFileInfoTexts::SampleRate},   {"lblChannel", &TFileInfoTexts::Channel},
};

}  // namespace

TfrmFileInfo::TfrmFileInfo(QWidget* AParent) : QDialog(AParent) {
  setObjectName("frmFileInfo");
  setWindowTitle("File information");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QWidget(this);
  // The grid is owned by top and reached again through layout() in AddField, so it must exist
  // before the first AddField call.
  new QGridLayout(top);
  AddField(top, 0, "File Name:", "lblFileName");
  AddField(top, 1, "Duration:", "lblDuration");
  layout->addWidget(top);
  auto* video = new QGroupBox("Video ", this);
  new QGridLayout(video);
  AddField(video, 0, "Format:", "lblVideoFormat");
  AddField(video, 1, "Resloution:", "lblResolution");
  AddField(video, 2, "Bit Rate:", "lblVideoBitRate");
  AddField(video, 3, "Frame Rate:", "lblFrameRate");
  AddField(video, 4, "Total Frame:", "lblTotalFrame");
  layout->addWidget(video);
  auto* audio = new QGroupBox("Audio", this);
  new QGridLayout(audio);
  AddField(audio, 0, "Format:", "lblAudioFormat");
  AddField(audio, 1, "Bit Rate:", "lblAudioBitRate");
  AddField(audio, 2, "Sample Rate:", "lblSampleRate");
  AddField(audio, 3, "Channel:", "lblChannel");
  layout->addWidget(audio);
  layout->addStretch();
  auto* row = new QHBoxLayout;
  auto* ok = new QPushButton("&Ok", this);
  ok->setObjectName("btnOk");
  row->addStretch();
  row->addWidget(ok);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  resize(420, 460);
}

QLabel* TfrmFileInfo::AddField(QWidget* AParent, int ARow, const char* ACaption,
                               const char* AName) {
  // AParent's layout is taken to be a QGridLayout, as the constructor sets it.
  auto* grid = static_cast<QGridLayout*>(AParent->layout());
  auto* value = new QLabel(AParent);
  value->setObjectName(AName);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(new QLabel(ACaption, AParent), ARow, 0);
  grid->addWidget(value, ARow, 1);
  // The value column takes the spare width; the captions keep their natural size.
  grid->setColumnStretch(1, 1);
  return value;
}

void TfrmFileInfo::Prepare(bool AJobListEmpty, const std::string& ASourceFile) {
  // The size is reset on each Prepare, so a window the user resized opens at 420 by 460 again.
  resize(420, 460);
  const bool ok = FModel.Show(AJobListEmpty, ASourceFile);
  for (const TField& f : Fields)
    findChild<QLabel*>(f.Name)->setText(QString::fromStdString(FModel.Texts().*f.Text));
  // The labels are filled even when the probe fails; the model's last error is then shown after
  // the file name.
  if (!ok)
    AppMessageBoxes().Show(ASourceFile + ": " + FModel.LastErrMsg(), "Warning", TMsgButtons::mbOk,
                           TMsgIcon::miWarning);
}

QString TfrmFileInfo::FieldText(const char* AName) const {
  const auto* label = findChild<QLabel*>(AName);
  return label ? label->text() : QString();
}

void TfrmFileInfo::done(int AResult) {
  FModel.Close();
  QDialog::done(AResult);
}

}  // namespace tovi
