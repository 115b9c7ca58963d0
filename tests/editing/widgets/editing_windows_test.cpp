// The trim and crop windows, offscreen, over real fixture files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "editing/controls/rect_tracker.h"
#include "editing/controls/track_bar2.h"
#include "editing/windows/crop_window.h"
#include "editing/windows/editing_settings.h"
#include "editing/windows/trim_window.h"
#include "media/main_thread.h"
#include "media/main_thread_qt.h"
#include "player/player.h"
#include "player/qt/player_widget.h"
#include "tests/support/image_psnr.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

constexpr std::int64_t kSec = 1000000;

std::string Fixture(const char* AName) {
  return std::string(TOVI_FIXTURES_DIR) + "/" + AName;
}

bool WaitUntil(const std::function<bool()>& ADone, int ATimeoutMs = 10000) {
  return WaitWithMessages(ADone, 5, ATimeoutMs);
}

// With TOVI_SCREENSHOT_DIR set, the window is saved there as a PNG.
void Screenshot(QWidget& AWindow, const char* AName) {
  if (const char* dir = std::getenv("TOVI_SCREENSHOT_DIR")) {
    std::filesystem::create_directories(dir);
    AWindow.grab().save(QString::fromStdString(std::string(dir) + "/" + AName));
  }
}

// The frame of AFile at ASecond as the ffmpeg program decodes it, RGB at ASize.
QImage FfmpegFrameAt(const std::string& AFile, int ASecond, QSize ASize) {
  const std::string raw = test::RunCommand(
      "ffmpeg -v error -ss " + std::to_string(ASecond) + " -i " + test::ShellQuote(AFile) +
      " -frames:v 1 -s " + std::to_string(ASize.width()) + "x" + std::to_string(ASize.height()) +
      " -f rawvideo -pix_fmt rgb24 -");
  if (raw.size() != std::size_t(ASize.width()) * std::size_t(ASize.height()) * 3) return {};
  return QImage(reinterpret_cast<const uchar*>(raw.data()), ASize.width(), ASize.height(),
                ASize.width() * 3, QImage::Format_RGB888)
      .copy();
}

// Frame AIndex (from 0) of AFile as the ffmpeg program decodes it, RGB at ASize.
QImage FfmpegFrameNumber(const std::string& AFile, int AIndex, QSize ASize) {
  const std::string raw = test::RunCommand(
      "ffmpeg -v error -i " + test::ShellQuote(AFile) + " -vf " +
      test::ShellQuote("select=eq(n\\," + std::to_string(AIndex) + ")") + " -frames:v 1 -s " +
      std::to_string(ASize.width()) + "x" + std::to_string(ASize.height()) +
      " -f rawvideo -pix_fmt rgb24 -");
  if (raw.size() != std::size_t(ASize.width()) * std::size_t(ASize.height()) * 3) return {};
  return QImage(reinterpret_cast<const uchar*>(raw.data()), ASize.width(), ASize.height(),
                ASize.width() * 3, QImage::Format_RGB888)
      .copy();
}

// Waits until the player shows the frame at ASecond (of a 25 fps file) and compares it with the
// ffmpeg program's frame there.
double ShownFramePsnr(TFFPlayer& APlayer, const std::string& AFile, int ASecond) {
  std::int64_t pts = -1;
  QImage shown;
  const bool there = WaitWithMessages(
      [&] {
        const TBitmap& frame = APlayer.CurrentFrameWithPTS(pts);
        if (pts < ASecond * kSec - 1000 || pts >= ASecond * kSec + 40000) return false;
        shown = QImage(frame.Bits(), frame.Width(), frame.Height(), frame.Stride(),
                       QImage::Format_BGR888)
                    .convertToFormat(QImage::Format_RGB888);
        return true;
      },
      5, 60000);
  EXPECT_TRUE(there) << "second " << ASecond << ", shown " << pts;
  if (!there) return -1;
  const double psnr = test::ImagePsnr(shown, FfmpegFrameAt(AFile, ASecond, shown.size()));
  ::testing::Test::RecordProperty("psnr_at_" + std::to_string(ASecond), std::to_string(psnr));
  return psnr;
}

class EditingWindowsTest : public ::testing::Test {
 protected:
  // The application object belongs to the program's test environment.
  static void SetUpTestSuite() { InstallQtMainThreadHooks(); }
  void SetUp() override {
    Dir = std::filesystem::temp_directory_path() / ("tovi_edit_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    ::setenv("TOVI_DATA_DIR", Dir.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  template <class T>
  static T* Child(QWidget& AWindow, const char* AName) {
    T* w = AWindow.findChild<T*>(AName);
    EXPECT_NE(w, nullptr) << AName;
    return w;
  }

  std::filesystem::path Dir;
};

TEST_F(EditingWindowsTest, TrimWindowShowsAndStoresTheKeptPart) {
  TfrmTrim window;
  TlvFilesRecord job;
  job.SourceFile = Fixture("play10s.mp4");
  job.TrimStart = 3 * kSec;
  job.TrimDuration = 2 * kSec;
  window.Prepare(&job, "LibAV");
  window.show();
  ASSERT_EQ(window.Model().TotalSeconds(), 10) << window.Player().LastErrMsg();
  auto* start = Child<QLineEdit>(window, "edtStart");
  auto* end = Child<QLineEdit>(window, "edtEnd");
  EXPECT_EQ(start->text(), "0:00:03");
  EXPECT_EQ(end->text(), "0:00:05");
  EXPECT_EQ(Child<QLabel>(window, "lblKept")->text(), "Kept: 0:00:02");
  EXPECT_EQ(window.windowTitle(), "Trim");
  auto* panel = window.findChild<TPlayerWidget*>("pnlPreview");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return panel->Surface() != nullptr; }));
  Screenshot(window, "trim_window.png");

  // Right arrow on the range bar moves the start marker by one second.
  QWidget* bar = Child<QWidget>(window, "trcPosition");
  ASSERT_EQ(bar->geometry(), QRect(32, 473, 838, 20));
  QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(start->text(), "0:00:04");
  EXPECT_EQ(Child<QLabel>(window, "lblKept")->text(), "Kept: 0:00:01");
  // A press right of the midpoint moves the end: x 600 -> marker 592 -> Trunc(7.2) = 7.
  // The release shows the frame at 7 s exactly, though the file's only key frame is at 0.
  QTest::mouseClick(Child<QPushButton>(window, "btnPause"), Qt::LeftButton);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(600, 10));
  EXPECT_EQ(end->text(), "0:00:07");
  std::int64_t shown = -1;
  EXPECT_TRUE(WaitUntil([&] {
    window.Player().CurrentFrameWithPTS(shown);
    return shown >= 7 * kSec - 1000;
  })) << shown;
  EXPECT_LT(shown, 7 * kSec + 80000);
  QTest::mouseClick(Child<QPushButton>(window, "btnOk"), Qt::LeftButton);
  EXPECT_EQ(job.TrimStart, 4 * kSec);
  EXPECT_EQ(job.TrimDuration, 3 * kSec);
  ASSERT_TRUE(window.TrimmedLength().has_value());
  EXPECT_EQ(*window.TrimmedLength(), "3");

  // Reused for a job whose source cannot be opened: "Ok" keeps that job's trim.
  TlvFilesRecord broken;
  broken.SourceFile = (Dir / "missing.mp4").string();
  broken.TrimStart = 7 * kSec;
  broken.TrimDuration = 1 * kSec;
  window.Prepare(&broken, "LibAV");
  EXPECT_FALSE(bar->isEnabled());
  QTest::mouseClick(Child<QPushButton>(window, "btnOk"), Qt::LeftButton);
  EXPECT_EQ(broken.TrimStart, 7 * kSec);
  EXPECT_EQ(broken.TrimDuration, 1 * kSec);
  EXPECT_FALSE(window.TrimmedLength().has_value());
}

// The range bar as a person uses it: markers dragged onto second ticks, the arrow keys after a
// click, and typed times; each release shows the frame at the marker.
TEST_F(EditingWindowsTest, TrimMarkersFollowTicksKeysAndTypedTimes) {
  TfrmTrim window;
  TlvFilesRecord job;
  job.SourceFile = Fixture("play10s.mp4");
  window.Player().SetMute(true);
  window.Prepare(&job, "LibAV");
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_EQ(window.Model().TotalSeconds(), 10) << window.Player().LastErrMsg();
  QTest::mouseClick(Child<QPushButton>(window, "btnPause"), Qt::LeftButton);
  auto* bar = Child<QWidget>(window, "trcPosition");
  auto* start = Child<QLineEdit>(window, "edtStart");
  auto* end = Child<QLineEdit>(window, "edtEnd");
  const auto drag = [&](int AFrom, int ATo) {
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(AFrom, 10));
    QTest::mouseMove(bar, QPoint((AFrom + ATo) / 2, 10));
    QTest::mouseMove(bar, QPoint(ATo, 10));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(ATo, 10));
  };
  // Second s has its tick at Round(s / 10 * 822) + 8: 1 at 90, 6 at 501.
  drag(5, 90);
  EXPECT_EQ(start->text(), "0:00:01");
  drag(830, 501);
  EXPECT_EQ(end->text(), "0:00:06");
  EXPECT_GE(ShownFramePsnr(window.Player(), job.SourceFile, 6), 35.0);

  // The released marker takes the arrow keys, one second a press, wherever the focus was.
  Child<QWidget>(window, "trcPreview")->setFocus();
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(501, 10));
  ASSERT_EQ(QApplication::focusWidget(), bar);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  EXPECT_EQ(end->text(), "0:00:05");
  EXPECT_EQ(start->text(), "0:00:01");
  EXPECT_GE(ShownFramePsnr(window.Player(), job.SourceFile, 5), 35.0);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(90, 10));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
  EXPECT_EQ(start->text(), "0:00:03");
  EXPECT_EQ(end->text(), "0:00:05");

  // Typed times, kept inside the file and start before end; a text that is no time is undone.
  const struct {
    QLineEdit* Box;
    const char* Typed;
    const char* Start;
    const char* End;
  } typed[] = {{start, "2", "0:00:02", "0:00:05"},       {start, "0:04", "0:00:04", "0:00:05"},
               {start, "0:00:09", "0:00:04", "0:00:05"}, {end, "1:00:00", "0:00:04", "0:00:10"},
               {end, "abc", "0:00:04", "0:00:10"},       {end, "0:00:03", "0:00:04", "0:00:05"},
               {end, "0:08", "0:00:04", "0:00:08"},      {start, "0:00:02", "0:00:02", "0:00:08"}};
  for (const auto& t : typed) {
    t.Box->selectAll();
    QTest::keyClicks(t.Box, t.Typed);
    QTest::keyClick(t.Box, Qt::Key_Return);
    EXPECT_EQ(start->text(), t.Start) << t.Typed;
    EXPECT_EQ(end->text(), t.End) << t.Typed;
  }
  EXPECT_EQ(Child<QLabel>(window, "lblKept")->text(), "Kept: 0:00:06");
  EXPECT_GE(ShownFramePsnr(window.Player(), job.SourceFile, 2), 35.0);
  Screenshot(window, "trim_window_typed.png");
  QTest::mouseClick(Child<QPushButton>(window, "btnOk"), Qt::LeftButton);
  EXPECT_EQ(job.TrimStart, 2 * kSec);
  EXPECT_EQ(job.TrimDuration, 6 * kSec);
}

// The trim window's preview keeps to the marked part and its picture to its position: playback
// stops at the end marker and "Play" starts the part again, the end of the file leaves the last
// picture, and a marker released while playing shows the picture at the marker. The picture
// resting there is the ffmpeg program's frame at the player's time, and the position reads it.
TEST_F(EditingWindowsTest, TrimPreviewStopsAtTheEndMarkerAndShowsThePictureAtThePosition) {
  TfrmTrim window;
  TlvFilesRecord job;
  job.SourceFile = Fixture("play10s.mp4");  // 25 fps, a counter in every picture
  window.Player().SetMute(true);
  window.Prepare(&job, "LibAV");
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_EQ(window.Model().TotalSeconds(), 10) << window.Player().LastErrMsg();
  auto* bar = Child<QWidget>(window, "trcPosition");
  auto* play = Child<QPushButton>(window, "btnPlay");
  auto* position = Child<QLabel>(window, "lblPosition");
  std::int64_t pts = -1;
  const auto shown = [&] {
    window.Player().CurrentFrameWithPTS(pts);
    return pts;
  };
  const auto drag = [&](int AFrom, int ATo) {
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(AFrom, 10));
    QTest::mouseMove(bar, QPoint(ATo, 10));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(ATo, 10));
  };
  // Playback has stopped on a picture in [AFrom, ATo) microseconds: the position label reads its
  // second and it is the source's frame there.
  const auto restsOn = [&](const char* AWhat, std::int64_t AFrom, std::int64_t ATo) {
    SCOPED_TRACE(AWhat);
    std::int64_t last = -1;
    const bool rests = WaitUntil(
        [&] {
          last = shown();
          return play->isEnabled() && window.Player().IsPausedOrIdle() && last >= AFrom &&
                 last < ATo;
        },
        60000);
    ASSERT_TRUE(rests) << "picture at " << last << ", position " << position->text().toStdString()
                       << ", player at " << window.Player().CurrentPosition()
                       << (window.Player().IsPausedOrIdle() ? ", paused" : ", playing")
                       << (play->isEnabled() ? ", Play enabled" : "");
    // h:mm:ss of the picture's second.
    const auto clock = [](std::int64_t AUs) {
      const long s = std::lround(double(AUs) / kSec);
      char text[32];
      std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
      return QString(text);
    };
    EXPECT_TRUE(WaitUntil([&] { return position->text() == clock(shown()); }))
        << position->text().toStdString() << " for a picture at " << pts;
    const TBitmap& frame = window.Player().CurrentFrameWithPTS(pts);
    const QImage picture =
        QImage(frame.Bits(), frame.Width(), frame.Height(), frame.Stride(), QImage::Format_BGR888)
            .convertToFormat(QImage::Format_RGB888);
    const int index = int(std::lround(double(pts) / 40000));
    const double psnr =
        test::ImagePsnr(picture, FfmpegFrameNumber(job.SourceFile, index, picture.size()));
    RecordProperty(std::string("psnr_") + AWhat, std::to_string(psnr));
    EXPECT_GE(psnr, 35.0) << "frame " << index;
  };

  // Second s has its tick at Round(s / 10 * 822) + 8: 2 at 172, 6 at 501.
  // Playing past 5 s, the start marker dragged to 2 s: the picture goes back there.
  ASSERT_TRUE(WaitUntil([&] { return shown() >= 5 * kSec; }, 60000)) << pts;
  drag(5, 172);
  EXPECT_EQ(Child<QLineEdit>(window, "edtStart")->text(), "0:00:02");
  EXPECT_TRUE(WaitUntil([&] { return shown() >= 2 * kSec - 1000 && pts < 4 * kSec; }, 60000))
      << pts;
  // Still playing, the end marker dragged to 6 s: the picture goes there, and playback stops.
  EXPECT_FALSE(play->isEnabled());
  drag(830, 501);
  EXPECT_EQ(Child<QLineEdit>(window, "edtEnd")->text(), "0:00:06");
  restsOn("end marker released", 6 * kSec - 1000, 6 * kSec + 40000);

  // "Play" plays the part again, from the start marker to the end marker.
  QTest::mouseClick(play, Qt::LeftButton);
  std::int64_t earliest = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        shown();
        if (pts >= 0 && (earliest < 0 || pts < earliest)) earliest = pts;
        return earliest >= 0 && earliest < 3 * kSec;
      },
      60000))
      << earliest;
  EXPECT_GE(earliest, 2 * kSec - 1000);
  restsOn("end marker reached", 6 * kSec - 1000, 6 * kSec + 40000);

  // The end marker back at the file's end; from 8 s playback runs into the end of the file and
  // rests on the last picture (9.96 s), which the position reads as 0:00:10.
  drag(501, 830);
  EXPECT_EQ(Child<QLineEdit>(window, "edtEnd")->text(), "0:00:10");
  QTest::mouseClick(Child<QWidget>(window, "trcPreview"), Qt::LeftButton, {}, QPoint(660, 10));
  restsOn("sought to 8 s", 8 * kSec - 1000, 8 * kSec + 40000);
  QTest::mouseClick(play, Qt::LeftButton);
  restsOn("end of the file", 10 * kSec - 40000 - 1000, 10 * kSec);
  EXPECT_EQ(position->text(), "0:00:10");
  // And "Play" from there starts at the start marker again.
  earliest = -1;
  QTest::mouseClick(play, Qt::LeftButton);
  EXPECT_TRUE(WaitUntil(
      [&] {
        shown();
        if (pts >= 0 && (earliest < 0 || pts < earliest)) earliest = pts;
        return earliest >= 0 && earliest < 3 * kSec;
      },
      60000))
      << earliest;
  EXPECT_GE(earliest, 2 * kSec - 1000);
  window.reject();
}

TEST_F(EditingWindowsTest, TrimDefaultShowsTheWholeFile) {
  TfrmTrim window;
  TlvFilesRecord job;
  job.SourceFile = Fixture("play10s.mp4");
  job.TrimStart = 3 * kSec;
  window.Prepare(&job, "LibAV");
  QTest::mouseClick(Child<QPushButton>(window, "btnDefault"), Qt::LeftButton);
  EXPECT_EQ(Child<QLineEdit>(window, "edtStart")->text(), "00:00:00");
  EXPECT_EQ(Child<QLineEdit>(window, "edtEnd")->text(), "00:00:10.000");
  QTest::mouseClick(Child<QPushButton>(window, "btnOk"), Qt::LeftButton);
  EXPECT_EQ(job.TrimStart, 0);
  EXPECT_EQ(job.TrimDuration, 0);
}

TEST_F(EditingWindowsTest, CropWindowMapsTheRectangleAndShowsTheCroppedPicture) {
  auto window = std::make_unique<TfrmCrop>();
  TlvFilesRecord job;
  job.SourceFile = Fixture("hd_1280x720.mp4");
  job.ZoomMode = "cent";
  job.Exposure = 10;
  window->Prepare(&job, "LibAV");
  window->show();
  ASSERT_EQ(window->Source(), TCropSource::Video) << window->Player().LastErrMsg();
  // 1280 x 720 fitted into 420 x 303: (0, 33, 420, 237), less a pixel on every side, at the
  // left box (20, 20).
  EXPECT_EQ(window->Model().Area(), (TBounds{21, 54, 418, 235}));
  auto* tracker = window->findChild<TRectTracker*>("trkCrop");
  ASSERT_NE(tracker, nullptr);
  EXPECT_EQ(tracker->geometry(), QRect(21, 54, 418, 235));
  EXPECT_EQ(Child<QSlider>(*window, "trcExposure")->value(), 10);

  // Drag the bottom-right corner 20 pixels left and 10 up, then the rectangle by arrows.
  const QPoint corner(tracker->width() - 2, tracker->height() - 2);
  QTest::mousePress(tracker, Qt::LeftButton, {}, corner);
  QTest::mouseMove(tracker, corner + QPoint(-20, -10));
  QTest::mouseRelease(tracker, Qt::LeftButton, {}, corner + QPoint(-20, -10));
  // The fields show source pixels: 1280 / 418 and 720 / 235 per preview pixel, right 20 ->
  // even(Round(61.2)) = 60, down 10 -> even(Round(30.6)) = 30.
  EXPECT_EQ(Child<QSpinBox>(*window, "seRight")->value(), 60);
  EXPECT_EQ(Child<QSpinBox>(*window, "seDown")->value(), 30);
  QTest::keyClick(tracker, Qt::Key_Right);
  QTest::keyClick(tracker, Qt::Key_Down);
  // left 1 -> even(Round(3.06)) = 2, right 19 -> even(Round(58.2)) = 58,
  // up 1 -> even(Round(3.06)) = 2, down 9 -> even(Round(27.6)) = 28.
  EXPECT_EQ(Child<QSpinBox>(*window, "seLeft")->value(), 2);
  EXPECT_EQ(Child<QSpinBox>(*window, "seUp")->value(), 2);
  EXPECT_EQ(Child<QSpinBox>(*window, "seRight")->value(), 58);
  EXPECT_EQ(Child<QSpinBox>(*window, "seDown")->value(), 28);

  // The right picture is the frame less the source crop.
  ASSERT_TRUE(WaitUntil([&] {
    window->Redraw();
    return !window->OutputPicture().isNull();
  }));
  EXPECT_EQ(window->OutputPicture().size(), QSize(1280 - 2 - 58, 720 - 2 - 28));
  Screenshot(*window, "crop_window.png");

  QTest::mouseClick(Child<QPushButton>(*window, "btnOk"), Qt::LeftButton);
  EXPECT_EQ(job.CropLeft, 2);
  EXPECT_EQ(job.CropRight, 58);
  EXPECT_EQ(job.CropTop, 2);
  EXPECT_EQ(job.CropBottom, 28);
  EXPECT_EQ(job.CropLeftView, 1);
  EXPECT_EQ(job.CropDownView, 9);
  EXPECT_EQ(job.ZoomMode, "cent");
  EXPECT_EQ(job.Exposure, 10);
}

TEST_F(EditingWindowsTest, CropEffectResetThenOkStoresNeutralValues) {
  TfrmCrop window;
  TlvFilesRecord job;
  job.SourceFile = Fixture("mp4_h264_aac.mp4");
  job.Brightness = 300;
  job.Contrast = 20;
  job.Saturation = 100;
  job.Exposure = -40;
  job.ZoomMode = "pan";
  window.Prepare(&job, "LibAV");
  ASSERT_EQ(window.Source(), TCropSource::Video);
  EXPECT_EQ(Child<QSpinBox>(window, "trcBrightnessBox")->value(), 300);
  // Spin box and slider mirror each other.
  Child<QSpinBox>(window, "trcContrastBox")->setValue(-7);
  EXPECT_EQ(Child<QSlider>(window, "trcContrast")->value(), -7);
  // Dragging the volume thumb: Trunc(x / (150 - 20) * 128); x 100 gives 98, written at once.
  auto* volume = Child<TTrackBar2>(window, "trcVolume");
  const auto send = [&](QEvent::Type AType, int AX, Qt::MouseButtons AButtons) {
    QMouseEvent event(AType, QPointF(AX, 14), volume->mapToGlobal(QPointF(AX, 14)), Qt::LeftButton,
                      AButtons, {});
    QApplication::sendEvent(volume, &event);
  };
  send(QEvent::MouseButtonPress, 40, Qt::LeftButton);
  send(QEvent::MouseMove, 100, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, 100, Qt::NoButton);
  EXPECT_EQ(volume->PositionL(), 98);
  EXPECT_EQ(ReadVolumeSetting(), 98);
  QTest::mouseClick(Child<QPushButton>(window, "btnEffectReset"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>(window, "btnOk"), Qt::LeftButton);
  EXPECT_EQ(job.Brightness, 255);
  EXPECT_EQ(job.Contrast, 0);
  EXPECT_EQ(job.Saturation, 255);
  EXPECT_EQ(job.Exposure, 0);
  EXPECT_EQ(job.ZoomMode, "full");
}

// A job trimmed to 3 s .. 5 s: the crop window plays that part only, in source time.
TEST_F(EditingWindowsTest, CropWindowPlaysTheKeptPartOfATrimmedJob) {
  TfrmCrop window;
  TlvFilesRecord job;
  job.SourceFile = Fixture("play10s.mp4");
  job.TrimStart = 3 * kSec;
  job.TrimDuration = 2 * kSec;
  window.Player().SetMute(true);
  window.Prepare(&job, "LibAV");
  window.show();
  ASSERT_EQ(window.Source(), TCropSource::Video) << window.Player().LastErrMsg();
  EXPECT_EQ(Child<QLabel>(window, "lblTotal")->text(), "0:00:05");
  auto* play = Child<QPushButton>(window, "btnPlay");
  // The preview's frames come from 3 s on, and it rests at 5 s, ready to play again.
  std::int64_t earliest = -1;
  const auto earliestFrame = [&] {
    window.Redraw();
    if (!window.OutputPicture().isNull() && (earliest < 0 || window.OutputPTS() < earliest))
      earliest = window.OutputPTS();
  };
  ASSERT_TRUE(WaitWithMessages(
      [&] {
        earliestFrame();
        return play->isEnabled();
      },
      5, 60000));
  std::int64_t shown = -1;
  window.Player().CurrentFrameWithPTS(shown);
  EXPECT_GE(shown, 5 * kSec - 1000);
  EXPECT_LT(shown, 5 * kSec + 200000);
  EXPECT_EQ(Child<QLabel>(window, "lblPosition")->text(), "0:00:05");
  auto* seek = Child<TTrackBar2>(window, "trcPreview");
  EXPECT_EQ(seek->PositionL(), seek->Max());
  const std::int64_t before = earliest;
  earliest = -1;
  QTest::mouseClick(play, Qt::LeftButton);
  ASSERT_TRUE(WaitWithMessages(
      [&] {
        earliestFrame();
        return earliest >= 0 && earliest < 4 * kSec;
      },
      5, 60000))
      << earliest;
  EXPECT_GE(earliest, 3 * kSec - 1000);
  RecordProperty("first_frame_before_play", std::to_string(before));
  window.reject();
}

TEST_F(EditingWindowsTest, CropWindowWithoutASourceKeepsTheRecord) {
  TfrmCrop window;
  TlvFilesRecord job;
  job.SourceFile = (Dir / "missing.mp4").string();
  job.CropTop = 8;
  job.CropUpView = 3;
  job.Brightness = 300;
  window.Prepare(&job, "LibAV");
  EXPECT_FALSE(Child<QPushButton>(window, "btnPlay")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(window, "btnPause")->isEnabled());
  QTest::mouseClick(Child<QPushButton>(window, "btnOk"), Qt::LeftButton);
  EXPECT_EQ(job.CropTop, 8);
  EXPECT_EQ(job.CropUpView, 3);
  EXPECT_EQ(job.Brightness, 300);
}

}  // namespace
}  // namespace tovi
