// The crop window on a portrait phone video (a display matrix in the track header): the
// picture, the rectangle and the stored margins are those of the upright picture.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "editing/controls/rect_tracker.h"
#include "editing/windows/crop_window.h"
#include "media/main_thread.h"
#include "media/main_thread_qt.h"
#include "player/player.h"
#include "tests/support/rotated_clips.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

bool WaitUntil(const std::function<bool()>& ADone, int ATimeoutMs = 60000) {
  return WaitWithMessages(ADone, 5, ATimeoutMs);
}

bool IsWhite(QRgb APixel) {
  return qRed(APixel) > 200 && qGreen(APixel) > 200 && qBlue(APixel) > 200;
}

TEST(RotationWindowsTest, CropWindowWorksOnTheUprightPicture) {
  InstallQtMainThreadHooks();
  test::TTempDir dir;
  const char* before = std::getenv("TOVI_DATA_DIR");
  const std::string kept = before ? before : "";
  struct TRestore {
    bool Had;
    std::string Value;
    ~TRestore() { Had ? ::setenv("TOVI_DATA_DIR", Value.c_str(), 1) : ::unsetenv("TOVI_DATA_DIR"); }
  } restore{before != nullptr, kept};
  ::setenv("TOVI_DATA_DIR", dir.Path().c_str(), 1);
  // "rotate" 270: the -90 degrees a phone writes for a portrait shot.
  const std::string clip = test::MakeRotatedClip(dir, 270);
  ASSERT_FALSE(clip.empty());
  auto window = std::make_unique<TfrmCrop>();
  TlvFilesRecord job;
  job.SourceFile = clip;
  window->Prepare(&job, "LibAV");
  window->show();
  ASSERT_EQ(window->Source(), TCropSource::Video) << window->Player().LastErrMsg();
  auto* tracker = window->findChild<TRectTracker*>("trkCrop");
  ASSERT_NE(tracker, nullptr);
  EXPECT_GT(tracker->height(), tracker->width());

  // The uncropped picture stands upright: the white block of the coded top-left corner is in
  // the top-right one.
  ASSERT_TRUE(WaitUntil([&] {
    window->Redraw();
    return !window->OutputPicture().isNull();
  }));
  QImage picture = window->OutputPicture();
  ASSERT_EQ(picture.size(), QSize(360, 640));
  EXPECT_TRUE(IsWhite(picture.pixel(340, 20)));
  EXPECT_FALSE(IsWhite(picture.pixel(20, 20)));
  EXPECT_FALSE(IsWhite(picture.pixel(340, 620)));

  // Drag the bottom-right corner a quarter of the rectangle left and up: a quarter of the
  // upright width (360) and height (640) is cut off.
  const QPoint corner(tracker->width() - 2, tracker->height() - 2);
  const QPoint to = corner - QPoint(tracker->width() / 4, tracker->height() / 4);
  QTest::mousePress(tracker, Qt::LeftButton, {}, corner);
  QTest::mouseMove(tracker, to);
  QTest::mouseRelease(tracker, Qt::LeftButton, {}, to);
  QTest::mouseClick(window->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
  EXPECT_NEAR(job.CropRight, 90, 8);
  EXPECT_NEAR(job.CropBottom, 160, 8);
  EXPECT_EQ(job.CropLeft, 0);
  EXPECT_EQ(job.CropTop, 0);
}

// A mirrored clip (front camera): the crop window shows it mirrored left-right, as the
// conversion writes it.
TEST(RotationWindowsTest, CropWindowShowsAMirroredClipMirrored) {
  InstallQtMainThreadHooks();
  test::TTempDir dir;
  const char* before = std::getenv("TOVI_DATA_DIR");
  const std::string kept = before ? before : "";
  struct TRestore {
    bool Had;
    std::string Value;
    ~TRestore() { Had ? ::setenv("TOVI_DATA_DIR", Value.c_str(), 1) : ::unsetenv("TOVI_DATA_DIR"); }
  } restore{before != nullptr, kept};
  ::setenv("TOVI_DATA_DIR", dir.Path().c_str(), 1);
  const std::string clip = test::MakeMatrixClip(dir, {-65536, 0, 0, 65536});
  ASSERT_FALSE(clip.empty());
  auto window = std::make_unique<TfrmCrop>();
  TlvFilesRecord job;
  job.SourceFile = clip;
  window->Prepare(&job, "LibAV");
  window->show();
  ASSERT_EQ(window->Source(), TCropSource::Video) << window->Player().LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] {
    window->Redraw();
    return !window->OutputPicture().isNull();
  }));
  const QImage picture = window->OutputPicture();
  ASSERT_EQ(picture.size(), QSize(640, 360));
  // White top-left and grey top-right when stored; mirrored, white is top-right.
  EXPECT_TRUE(IsWhite(picture.pixel(620, 20)));
  EXPECT_FALSE(IsWhite(picture.pixel(20, 20)));
  EXPECT_FALSE(IsWhite(picture.pixel(620, 340)));
  EXPECT_GT(qGray(picture.pixel(20, 20)), 60);  // the grey block
}

}  // namespace
}  // namespace tovi
