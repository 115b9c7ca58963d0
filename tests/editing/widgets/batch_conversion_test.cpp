// Jobs made in the editing windows, converted through the batch driver as the Start button
// does, and checked with ffprobe and ffmpeg against what the windows showed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <functional>
#include <string>

#include "editing/controls/track_bar2.h"
#include "editing/windows/crop_window.h"
#include "editing/windows/trim_window.h"
#include "editing/windows/watermark_view.h"
#include "editing/windows/watermark_window.h"
#include "media/main_thread_qt.h"
#include "player/player.h"
#include "tests/app/core/batch_rig.h"
#include "tests/support/image_psnr.h"

namespace tovi {
namespace {

using test::Fixture;
using test::RunCommand;
using test::ShellQuote;

constexpr std::int64_t kSec = 1000000;
constexpr double kFrameUs = 40000;  // the fixtures run at 25 fps

// Frame AIndex (from 0) of a file as the ffmpeg program decodes it, at ASize; null when the
// file has no such frame or another size.
QImage DecodedFrame(const std::string& AFile, int AIndex, QSize ASize) {
  const std::string raw = RunCommand("ffmpeg -v error -i " + ShellQuote(AFile) + " -vf " +
                                     ShellQuote("select=eq(n\\," + std::to_string(AIndex) + ")") +
                                     " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  if (raw.size() != std::size_t(ASize.width()) * std::size_t(ASize.height()) * 3) return {};
  return QImage(reinterpret_cast<const uchar*>(raw.data()), ASize.width(), ASize.height(),
                ASize.width() * 3, QImage::Format_RGB888)
      .copy();
}

int FrameIndexAt(std::int64_t APTS) {
  return int(std::lround(double(APTS) / kFrameUs));
}

using test::ImagePsnr;

bool WaitUntil(const std::function<bool()>& ADone, int ATimeoutMs = 20000) {
  return WaitWithMessages(ADone, 5, ATimeoutMs);
}

template <class T>
T* Child(QWidget& AWindow, const char* AName) {
  T* w = AWindow.findChild<T*>(AName);
  EXPECT_NE(w, nullptr) << AName;
  return w;
}

void Click(QWidget& AWindow, const char* AButton, int ATimes = 1) {
  for (int i = 0; i < ATimes; ++i)
    QTest::mouseClick(Child<QPushButton>(AWindow, AButton), Qt::LeftButton);
}

// A drag with the left button on the editor's view from AFrom by ADelta, both in frame pixels,
// with AModifiers held throughout.
void DragOnView(TWmLayerView& AView, QPointF AFrom, QPointF ADelta,
                Qt::KeyboardModifiers AModifiers = {}) {
  const QRectF from = AView.ToView(QRectF(AFrom, QSizeF(0, 0)));
  const QRectF to = AView.ToView(QRectF(AFrom + ADelta, QSizeF(0, 0)));
  const QPoint a = from.topLeft().toPoint(), b = to.topLeft().toPoint();
  QTest::mousePress(&AView, Qt::LeftButton, AModifiers, a);
  QTest::mouseEvent(QTest::MouseMove, &AView, Qt::NoButton, AModifiers, (a + b) / 2);
  QTest::mouseEvent(QTest::MouseMove, &AView, Qt::NoButton, AModifiers, b);
  QTest::mouseRelease(&AView, Qt::LeftButton, AModifiers, b);
}

// The editor paused on second ASecond through its seek bar: what its view shows (RGB888) and
// the shown frame's time. A 595-pixel bar with a 13-pixel thumb over the seconds from a to b
// (the played part) puts second p at x = 6 + (p - a + 0.5) * 582 / (b - a).
std::pair<QImage, std::int64_t> ShownAt(TfrmWaterMark& AEditor, int ASecond) {
  auto* bar = Child<TTrackBar2>(AEditor, "trcPreview");
  const int before = AEditor.FramesShown();
  const double perSecond = 582.0 / (bar->Max() - bar->Min());
  QTest::mouseClick(bar, Qt::LeftButton, {},
                    QPoint(6 + int((ASecond - bar->Min() + 0.5) * perSecond), 10));
  EXPECT_EQ(bar->PositionL(), ASecond);
  std::int64_t pts = -1;
  const bool shown = WaitUntil(
      [&] {
        AEditor.Player().CurrentFrameWithPTS(pts);
        return AEditor.FramesShown() > before && AEditor.Model().PreviewSecond() == ASecond &&
               pts >= ASecond * kSec - 1000 && pts < ASecond * kSec + kFrameUs;
      },
      60000);
  EXPECT_TRUE(shown) << "second " << ASecond << ", frame at " << pts;
  if (!shown) return {QImage(), -1};
  return {AEditor.Model().Compose().convertToFormat(QImage::Format_RGB888), pts};
}

// The selected text grey on an opaque white box, picked with the keys. A text's colours survive
// the encoder's halved colour resolution only where they differ in brightness alone, and its
// sharp edges cost less at half the contrast.
void GreyOnWhite(TfrmWaterMark& AEditor) {
  QTest::mouseClick(Child<QRadioButton>(AEditor, "rbBackColor"), Qt::LeftButton);
  auto* font = Child<QComboBox>(AEditor, "cbFontColor");
  QTest::keyClick(font, Qt::Key_Home);
  while (font->currentText() != "Gray" && font->currentIndex() + 1 < font->count())
    QTest::keyClick(font, Qt::Key_Down);
  EXPECT_EQ(font->currentText(), "Gray");
  auto* back = Child<QComboBox>(AEditor, "cbBackColor");
  QTest::keyClick(back, Qt::Key_End);
  EXPECT_EQ(back->currentText(), "White");
  QTest::keyClick(Child<QSlider>(AEditor, "trcTransparency"), Qt::Key_End);
  EXPECT_EQ(AEditor.Model().SelectedLayer()->Opacity, 255);
}

// The part of two pictures inside ABox, compared. Two pixels along the box's edges are left
// out: there the encoder's halved colour resolution mixes in the colours next to the box.
// Opens the editor on AJob, muted, and waits for its first picture.
void OpenEditor(TfrmWaterMark& AEditor, TlvFilesRecord& AJob) {
  AEditor.Player().SetMute(true);
  AEditor.Prepare(&AJob, "LibAV");
  AEditor.show();
  ASSERT_TRUE(
      WaitUntil([&] { return AEditor.Model().FileOpen() && AEditor.FramesShown() > 0; }, 60000))
      << AEditor.Player().LastErrMsg();
}

// A 48 x 32 picture in greys (colour edges blur in the encoder's halved colour resolution).
void SaveGreyPicture(const std::string& AFile, const std::function<int(int, int)>& AGrey) {
  QImage picture(48, 32, QImage::Format_RGB888);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      const int grey = AGrey(x, y);
      picture.setPixelColor(x, y, QColor(grey, grey, grey));
    }
  ASSERT_TRUE(picture.save(QString::fromStdString(AFile)));
}

double BoxPsnr(const QImage& AA, const QImage& AB, QRect ABox) {
  return test::ImagePsnr(AA.copy(ABox), AB.copy(ABox), 2);
}

// The settings are the user's: the profile is MPEG-4 in MP4 (102) at a typed 6000 kbit/s, more
// than the encoder takes at this size, so it runs at its finest quantiser and its loss stays
// clear of the PSNR bound; and a frame size that needs no scaling, so the converted frames are
// the windows' pixels plus that loss only.
struct BatchConversionTest : ::testing::Test {
  static void SetUpTestSuite() { InstallQtMainThreadHooks(); }

  test::TBatchRig rig;
  const std::string source = Fixture("play10s.mp4");  // 320 x 240, 25 fps, 10 s, AAC sound

  TlvFilesRecord& AddJob() {
    rig.AddRow(source, true, 10);
    return rig.jobs.Record(0);
  }
  // Start, as the toolbar's button: the one checked row converts.
  std::string Convert() {
    EXPECT_TRUE(rig.driver->Start());
    EXPECT_EQ(rig.jobs.Row(0).ProgressText, "100%");
    EXPECT_EQ(rig.driver->LastResult().Finished, 1);
    const std::string output = rig.OutputOf("play10s");
    RecordProperty("bytes", std::to_string(test::FileSize(output)));
    return output;
  }
};

TEST_F(BatchConversionTest, TrimmedAndCroppedJobMatchesTheCropWindowsPreview) {
  TlvFilesRecord& job = AddJob();
  {
    // The start marker three seconds on with the arrow key, the end marker to 7 s with a
    // press right of the midpoint (x 600 -> marker 592 -> Round(7.2)), then two seconds back.
    TfrmTrim trim;
    trim.Player().SetMute(true);
    trim.Prepare(&job, "LibAV");
    trim.show();
    ASSERT_EQ(trim.Model().TotalSeconds(), 10) << trim.Player().LastErrMsg();
    QWidget* bar = Child<QWidget>(trim, "trcPosition");
    for (int i = 0; i < 3; ++i) QTest::keyClick(bar, Qt::Key_Right);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(600, 10));
    for (int i = 0; i < 2; ++i) QTest::keyClick(bar, Qt::Key_Left);
    Click(trim, "btnOk");
  }
  ASSERT_EQ(std::make_pair(job.TrimStart, job.TrimDuration), std::make_pair(3 * kSec, 2 * kSec));

  // The crop window, reopened on a job whose crop was dragged before (preview pixels); its
  // right-hand picture is kept for a frame inside the kept part.
  job.CropUpView = 20, job.CropDownView = 10, job.CropLeftView = 30, job.CropRightView = 6;
  QImage preview;
  std::int64_t previewPTS = -1;
  {
    TfrmCrop crop;
    crop.Player().SetMute(true);
    crop.Prepare(&job, "LibAV");
    ASSERT_EQ(crop.Source(), TCropSource::Video) << crop.Player().LastErrMsg();
    // Darker and more contrast: a conversion that dropped them would miss the bound by far.
    Child<QSlider>(crop, "trcBrightness")->setValue(180);
    Child<QSlider>(crop, "trcContrast")->setValue(30);
    crop.Player().Seek(sfExact, false, 4 * kSec);
    ASSERT_TRUE(WaitUntil([&] {
      crop.Redraw();
      return crop.OutputPTS() >= 4 * kSec && crop.OutputPTS() < 4 * kSec + kSec / 2;
    }));
    preview = crop.OutputPicture().convertToFormat(QImage::Format_RGB888);
    previewPTS = crop.OutputPTS();
    Click(crop, "btnOk");
  }
  // 320 x 240 fitted into 420 x 303 gives a 402 x 301 area (404 x 303 less a pixel each side):
  // 240 / 301 source pixels per preview pixel down, 320 / 402 across: up 20 -> 16, down 10 -> 8,
  // left 30 -> 24, right 6 -> even(Round(4.8)) = 4.
  ASSERT_EQ(std::make_tuple(job.CropTop, job.CropBottom, job.CropLeft, job.CropRight),
            std::make_tuple(16, 8, 24, 4));
  ASSERT_EQ(std::make_pair(job.Brightness, job.Contrast), std::make_pair(180, 30));
  ASSERT_EQ(preview.size(), QSize(292, 216));

  // The cropped size typed as the frame size, "Full screen": the crop is all the geometry.
  rig.StoreChoices({{"iVideoSize", "-1"},
                    {"paraVideoSize", "292x216"},
                    {"iVideoBitRate", "-1"},
                    {"paraVideoBitRate", "6000"},
                    {"paraZoom", "full"}});
  const std::string output = Convert();

  EXPECT_EQ(test::FFProbeValue(output, "stream=width,height", "v:0"), "292\n216");
  const double seconds = std::stod(test::FFProbeValue(output, "format=duration"));
  RecordProperty("duration", std::to_string(seconds));
  EXPECT_NEAR(seconds, 2.0, kFrameUs / kSec);

  // The converted frame at the preview's time, less the 3 s cut away at the start.
  const int index = FrameIndexAt(previewPTS - job.TrimStart);
  const double psnr = ImagePsnr(preview, DecodedFrame(output, index, preview.size()));
  RecordProperty("psnr", std::to_string(psnr));
  EXPECT_GE(psnr, 30.0) << "frame " << index;
  // The clip changes little from frame to frame: a frame 0.2 s away must still match worse.
  EXPECT_GT(psnr, ImagePsnr(preview, DecodedFrame(output, index + 5, preview.size())) + 3.0)
      << "frame " << index;
}

TEST_F(BatchConversionTest, WatermarkedJobMatchesTheEditorsPreviewAtThreeTimes) {
  TlvFilesRecord& job = AddJob();
  // An item stored before: bold red on yellow in the top-left corner, seconds 0..4.
  TWmRec first;
  first.Text = "Tovi";
  first.Font.Size = 24, first.Font.Bold = true, first.Font.Color = 0xFF0000;
  first.BackColorOn = true, first.BackColor = 0xFFFF00, first.Opacity = 220;
  first.Left = 16, first.Top = 12, first.Width = 80, first.Height = 40;
  first.StartTime = 0, first.EndTime = 4;
  job.WaterMarks = {first};
  const std::string logo = rig.env.Temp().File("logo.bmp");
  {
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(QColor(240, 120, 20));
    ASSERT_TRUE(picture.save(QString::fromStdString(logo)));
  }

  const std::vector<int> times = {1, 3, 6};
  std::vector<QImage> shown;
  std::vector<std::int64_t> shownPTS;
  {
    TfrmWaterMark editor;
    OpenEditor(editor, job);
    if (HasFatalFailure()) return;
    ASSERT_EQ(editor.Model().Count(), 1);

    // A new text, typed in place, low in the frame, seconds 5..10.
    Click(editor, "btnAddText");
    auto* caption = Child<QLineEdit>(editor, "edtCaption");
    caption->clear();
    QTest::keyClicks(caption, "Second");
    Child<QSlider>(editor, "trcVertical")->setValue(180);
    Click(editor, "btnStartUp", 5);
    // A picture right of the centre, seconds 2..7.
    ASSERT_TRUE(editor.AddImageFile(logo));
    Child<QSlider>(editor, "trcHorizontal")->setValue(220);
    Click(editor, "btnStartUp", 2);
    Click(editor, "btnEndDown", 3);

    // What the editor shows at each time, paused on the seek bar's whole seconds.
    Click(editor, "btnPause");
    for (const int second : times) {
      const auto [picture, pts] = ShownAt(editor, second);
      ASSERT_FALSE(picture.isNull());
      shown.push_back(picture);
      shownPTS.push_back(pts);
    }
    Click(editor, "btnOk");
  }
  ASSERT_EQ(job.WaterMarks.size(), 3u);
  const std::pair<int, int> ranges[] = {{0, 4}, {5, 10}, {2, 7}};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::make_pair(job.WaterMarks[i].StartTime, job.WaterMarks[i].EndTime), ranges[i])
        << i;

  rig.StoreChoices({{"iVideoSize", "5"},
                    {"paraVideoSize", "as source"},
                    {"iVideoBitRate", "-1"},
                    {"paraVideoBitRate", "6000"}});
  const std::string output = Convert();
  ASSERT_EQ(test::FFProbeValue(output, "stream=width,height", "v:0"), "320\n240");

  for (std::size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(times[i]);
    const int index = FrameIndexAt(shownPTS[i]);
    const QImage converted = DecodedFrame(output, index, shown[i].size());
    // The preview draws the crop guide along the frame's edges: those two pixels are left out.
    const double psnr = ImagePsnr(shown[i], converted, 2);
    RecordProperty("psnr_at_" + std::to_string(times[i]), std::to_string(psnr));
    EXPECT_GE(psnr, 30.0) << "frame " << index;
    // The items do show: the source's own frame is much further from the conversion.
    EXPECT_LT(ImagePsnr(DecodedFrame(source, index, shown[i].size()), converted, 2), psnr - 3.0)
        << "frame " << index;
  }
}

// Layers resized in the editor with the selection frame's handles (a corner; a side with Ctrl,
// symmetric) convert at the size the editor shows them, not at their pictures' own sizes.
TEST_F(BatchConversionTest, ResizedLayersConvertAtTheSizeTheEditorShows) {
  TlvFilesRecord& job = AddJob();
  const std::string logo = rig.env.Temp().File("logo.bmp");
  // Large even areas: a stretched copy differs from the picture's own size by far.
  SaveGreyPicture(logo, [](int x, int y) { return y < 16 ? (x < 24 ? 230 : 40) : 255 - x * 5; });
  if (HasFatalFailure()) return;
  QImage shown;
  std::int64_t shownPTS = -1;
  {
    TfrmWaterMark editor;
    OpenEditor(editor, job);
    if (HasFatalFailure()) return;
    TWmLayerView& view = editor.View();
    auto* transparency = Child<QSlider>(editor, "trcTransparency");

    // The picture, opaque, its lower right corner dragged 40 right and 30 down.
    ASSERT_TRUE(editor.AddImageFile(logo));
    QTest::keyClick(transparency, Qt::Key_End);
    const QRectF image = editor.Model().SelectedLayer()->Location;
    ASSERT_EQ(image.size(), QSizeF(48, 32));
    DragOnView(view, image.bottomRight(), {40, 30});
    const QRectF stretched = editor.Model().SelectedLayer()->Location;
    EXPECT_NEAR(stretched.width(), 88, 1);
    EXPECT_NEAR(stretched.height(), 62, 1);

    // A text on an opaque box, moved to the top and widened with Ctrl on its left side: 30 more
    // on each side.
    Click(editor, "btnAddText");
    auto* caption = Child<QLineEdit>(editor, "edtCaption");
    caption->clear();
    QTest::keyClicks(caption, "Wide");
    GreyOnWhite(editor);
    const QRectF text = editor.Model().SelectedLayer()->Location;
    DragOnView(view, text.center(), {0, -80});
    const QRectF moved = editor.Model().SelectedLayer()->Location;
    DragOnView(view, {moved.left(), moved.center().y()}, {-30, 0}, Qt::ControlModifier);
    const QRectF widened = editor.Model().SelectedLayer()->Location;
    EXPECT_NEAR(widened.width(), text.width() + 60, 1);
    EXPECT_NEAR(widened.center().x(), moved.center().x(), 0.5);  // whole pixels

    Click(editor, "btnPause");
    std::tie(shown, shownPTS) = ShownAt(editor, 3);
    ASSERT_FALSE(shown.isNull());
    Click(editor, "btnOk");
  }
  ASSERT_EQ(job.WaterMarks.size(), 2u);
  const TWmRec& image = job.WaterMarks[0];
  const TWmRec& text = job.WaterMarks[1];
  EXPECT_NEAR(image.ImageWidth, 88, 1);
  EXPECT_NEAR(image.ImageHeight, 62, 1);
  const QRect imageBox(image.ImageLeft, image.ImageTop, image.ImageWidth, image.ImageHeight);
  const QRect textBox(text.Left, text.Top, text.Width, text.Height);
  ASSERT_TRUE(QRect(0, 0, 320, 240).contains(imageBox) && QRect(0, 0, 320, 240).contains(textBox));
  ASSERT_FALSE(imageBox.intersects(textBox));

  rig.StoreChoices({{"iVideoSize", "5"},
                    {"paraVideoSize", "as source"},
                    {"iVideoBitRate", "-1"},
                    {"paraVideoBitRate", "6000"}});
  const std::string output = Convert();
  const int index = FrameIndexAt(shownPTS);
  const QImage converted = DecodedFrame(output, index, shown.size());
  const double psnr = ImagePsnr(shown, converted, 2);
  RecordProperty("psnr", std::to_string(psnr));
  EXPECT_GE(psnr, 30.0) << "frame " << index;
  // Each layer on its own: the picture's and the text's boxes as the editor showed them.
  const double imagePsnr = BoxPsnr(shown, converted, imageBox);
  const double textPsnr = BoxPsnr(shown, converted, textBox);
  RecordProperty("image_psnr", std::to_string(imagePsnr));
  RecordProperty("text_psnr", std::to_string(textPsnr));
  EXPECT_GE(imagePsnr, 30.0);
  EXPECT_GE(textPsnr, 30.0);
  const QImage plain = DecodedFrame(source, index, shown.size());
  EXPECT_LT(BoxPsnr(plain, converted, imageBox), imagePsnr - 10);  // the layers do show
  EXPECT_LT(BoxPsnr(plain, converted, textBox), textPsnr - 10);
}

// A layer placed by typing its place in source pixels converts exactly there.
TEST_F(BatchConversionTest, ATypedPlaceConvertsWhereTheEditorShowsIt) {
  TlvFilesRecord& job = AddJob();
  const std::string logo = rig.env.Temp().File("logo.bmp");
  SaveGreyPicture(logo, [](int x, int) { return x < 24 ? 230 : 40; });
  if (HasFatalFailure()) return;
  QImage shown;
  std::int64_t shownPTS = -1;
  {
    TfrmWaterMark editor;
    OpenEditor(editor, job);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(editor.AddImageFile(logo));
    QTest::keyClick(Child<QSlider>(editor, "trcTransparency"), Qt::Key_End);
    for (const auto& [name, value] : {std::pair("edtWidth", 96), std::pair("edtHeight", 48),
                                      std::pair("edtLeft", 200), std::pair("edtTop", 16)}) {
      auto* box = Child<QSpinBox>(editor, name);
      box->selectAll();
      QTest::keyClicks(box, QString::number(value));
      QTest::keyClick(box, Qt::Key_Return);
    }
    Click(editor, "btnPause");
    std::tie(shown, shownPTS) = ShownAt(editor, 3);
    ASSERT_FALSE(shown.isNull());
    Click(editor, "btnOk");
  }
  ASSERT_EQ(job.WaterMarks.size(), 1u);
  const TWmRec& image = job.WaterMarks[0];
  const QRect box(image.ImageLeft, image.ImageTop, image.ImageWidth, image.ImageHeight);
  ASSERT_EQ(box, QRect(200, 16, 96, 48));

  rig.StoreChoices({{"iVideoSize", "5"},
                    {"paraVideoSize", "as source"},
                    {"iVideoBitRate", "-1"},
                    {"paraVideoBitRate", "6000"}});
  const std::string output = Convert();
  const int index = FrameIndexAt(shownPTS);
  const QImage converted = DecodedFrame(output, index, shown.size());
  const double boxPsnr = BoxPsnr(shown, converted, box);
  RecordProperty("box_psnr", std::to_string(boxPsnr));
  EXPECT_GE(boxPsnr, 30.0);
  // The picture's two halves, by the ffmpeg program's reading: light left, dark right.
  const QColor light = converted.pixelColor(box.left() + 24, box.center().y());
  const QColor dark = converted.pixelColor(box.right() - 24, box.center().y());
  EXPECT_NEAR(light.green(), 230, 12);
  EXPECT_NEAR(dark.green(), 40, 12);
  const QImage plain = DecodedFrame(source, index, shown.size());
  EXPECT_LT(BoxPsnr(plain, converted, box), boxPsnr - 10);
}

// Drags that would take a layer off the picture keep 16 frame pixels of it on the picture
// (all of a side that is shorter), as typed places keep it inside; the conversion draws it.
TEST_F(BatchConversionTest, ALayerDraggedOffThePictureStaysPartlyOnItAndConverts) {
  TlvFilesRecord& job = AddJob();
  const std::string logo = rig.env.Temp().File("logo.bmp");
  SaveGreyPicture(logo, [](int, int) { return 40; });
  if (HasFatalFailure()) return;
  {
    TfrmWaterMark editor;
    OpenEditor(editor, job);
    if (HasFatalFailure()) return;
    TWmLayerView& view = editor.View();
    ASSERT_TRUE(editor.AddImageFile(logo));  // 48 x 32 at the centre of 320 x 240
    QTest::keyClick(Child<QSlider>(editor, "trcTransparency"), Qt::Key_End);
    const auto at = [&] { return editor.Model().SelectedLayer()->Location; };
    ASSERT_EQ(at(), QRectF(136, 104, 48, 32));
    // From a point of the layer by a distance, in frame pixels; where the layer ends up.
    const struct {
      const char* Gesture;
      QPointF From, By;
      QRectF Want;
    } drags[] = {
        {"moved far up and left", {160, 120}, {-900, -700}, {-32, -16, 48, 32}},
        {"its right side dragged past its left", {16, 0}, {-300, 0}, {-32, -16, 48, 32}},
        {"moved far down and right", {0, 0}, {900, 700}, {304, 224, 48, 32}},
        {"its left side dragged past the picture", {304, 240}, {400, 0}, {304, 224, 48, 32}},
        {"its top left corner dragged back", {304, 224}, {-100, -50}, {204, 174, 148, 82}},
    };
    for (const auto& d : drags) {
      DragOnView(view, d.From, d.By);
      EXPECT_EQ(at(), d.Want) << d.Gesture;
    }
    // Back to the lower right corner, 16 x 16 of it on the picture.
    DragOnView(view, {300, 230}, {500, 500});
    ASSERT_EQ(at(), QRectF(304, 224, 148, 82));
    Click(editor, "btnOk");
  }
  ASSERT_EQ(job.WaterMarks.size(), 1u);
  const TWmRec& image = job.WaterMarks[0];
  EXPECT_EQ(std::make_tuple(image.ImageLeft, image.ImageTop), std::make_tuple(304, 224));

  rig.StoreChoices({{"iVideoSize", "5"},
                    {"paraVideoSize", "as source"},
                    {"iVideoBitRate", "-1"},
                    {"paraVideoBitRate", "6000"}});
  const std::string output = Convert();
  // The corner's 16 x 16 pixels are the picture's dark grey; the source is light there.
  const QRect corner(304, 224, 16, 16);
  for (int index : {0, 100}) {
    const QImage converted = DecodedFrame(output, index, QSize(320, 240));
    const QImage plain = DecodedFrame(source, index, QSize(320, 240));
    ASSERT_FALSE(converted.isNull() || plain.isNull());
    const QColor c = converted.pixelColor(corner.center());
    EXPECT_NEAR(c.red(), 40, 12) << "frame " << index;
    EXPECT_NEAR(c.green(), 40, 12) << "frame " << index;
    EXPECT_NEAR(c.blue(), 40, 12) << "frame " << index;
    EXPECT_LT(BoxPsnr(plain, converted, corner), 20.0) << "frame " << index;
    // Elsewhere the frame is the source's.
    EXPECT_GE(BoxPsnr(plain, converted, QRect(0, 0, 280, 200)), 30.0) << "frame " << index;
  }
}

// A trimmed job: the editor shows the source's seconds, and the conversion draws the text on the
// frames that came from those seconds of the source.
TEST_F(BatchConversionTest, TrimmedJobShowsTheTextInTheSourceSecondsSetInTheEditor) {
  TlvFilesRecord& job = AddJob();
  job.TrimStart = 2 * kSec, job.TrimDuration = 5 * kSec;  // source 2 s to 7 s
  QImage shown;
  std::int64_t shownPTS = -1;
  {
    TfrmWaterMark editor;
    OpenEditor(editor, job);
    if (HasFatalFailure()) return;
    // The range bar spans the source's 10 s; its arrows set 3 to 5.
    ASSERT_EQ(editor.Model().Controls().RangeMax, 10);
    Click(editor, "btnAddText");
    GreyOnWhite(editor);
    Click(editor, "btnStartUp", 3);
    Click(editor, "btnEndDown", 5);
    EXPECT_EQ(Child<QLineEdit>(editor, "edtStart")->text(), "0:00:03");
    EXPECT_EQ(Child<QLineEdit>(editor, "edtEnd")->text(), "0:00:05");
    Click(editor, "btnPause");
    std::tie(shown, shownPTS) = ShownAt(editor, 4);
    ASSERT_FALSE(shown.isNull());
    Click(editor, "btnOk");
  }
  ASSERT_EQ(job.WaterMarks.size(), 1u);
  const TWmRec& text = job.WaterMarks[0];
  ASSERT_EQ(std::make_pair(text.StartTime, text.EndTime), std::make_pair(3, 5));
  const QRect box(text.Left, text.Top, text.Width, text.Height);

  rig.StoreChoices({{"iVideoSize", "5"},
                    {"paraVideoSize", "as source"},
                    {"iVideoBitRate", "-1"},
                    {"paraVideoBitRate", "6000"}});
  const std::string output = Convert();

  // Output frame n comes from source 2 s + n * 40 ms: the text belongs on frames 25 (source
  // 3.00 s) to 99 (source 5.96 s).
  const int index = FrameIndexAt(shownPTS - job.TrimStart);
  const double psnr = ImagePsnr(shown, DecodedFrame(output, index, shown.size()), 2);
  RecordProperty("psnr", std::to_string(psnr));
  EXPECT_GE(psnr, 30.0) << "frame " << index;
  for (const int n : {0, 24, 25, 99, 100, 124}) {
    const bool due = n >= 25 && n <= 99;
    const double boxPsnr = BoxPsnr(shown, DecodedFrame(output, n, shown.size()), box);
    RecordProperty("box_psnr_" + std::to_string(n), std::to_string(boxPsnr));
    if (due)
      EXPECT_GE(boxPsnr, 30.0) << "frame " << n << " (source " << 2 + n * 0.04 << " s)";
    else
      EXPECT_LT(boxPsnr, 20.0) << "frame " << n << " (source " << 2 + n * 0.04 << " s)";
  }
}

}  // namespace
}  // namespace tovi
