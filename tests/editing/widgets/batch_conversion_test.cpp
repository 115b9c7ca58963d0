// Jobs made in the editing windows, converted through the batch driver as the Start button
// does, and checked with ffprobe and ffmpeg against what the windows showed.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <string>

#include "editing/controls/track_bar2.h"
#include "editing/windows/crop_window.h"
#include "editing/windows/trim_window.h"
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
    // press right of the midpoint (x 600 -> marker 592 -> Trunc(7.2)), then two seconds back.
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
    editor.Player().SetMute(true);
    editor.Prepare(&job, "LibAV");
    editor.show();
    ASSERT_TRUE(WaitUntil([&] { return editor.Model().FileOpen() && editor.FramesShown() > 0; }))
        << editor.Player().LastErrMsg();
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

    // What the editor shows at each time, paused on the seek bar's whole seconds: a 595-pixel
    // bar with a 13-pixel thumb up to 10 s puts second p at x = 6 + (p + 0.5) * 58.2.
    Click(editor, "btnPause");
    auto* bar = Child<TTrackBar2>(editor, "trcPreview");
    for (const int second : times) {
      SCOPED_TRACE(second);
      const int before = editor.FramesShown();
      QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(6 + int((second + 0.5) * 58.2), 10));
      ASSERT_EQ(bar->PositionL(), second);
      std::int64_t pts = -1;
      ASSERT_TRUE(WaitUntil([&] {
        editor.Player().CurrentFrameWithPTS(pts);
        return editor.FramesShown() > before && editor.Model().PreviewSecond() == second &&
               pts >= second * kSec - 1000 && pts < second * kSec + kFrameUs;
      })) << pts;
      shown.push_back(editor.Model().Compose().convertToFormat(QImage::Format_RGB888));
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

}  // namespace
}  // namespace tovi
