// The crop rectangle dragged by its handles and body, moved by the arrow keys and typed into
// the fields of the crop window, then converted with the H.264 profile as Start does. Ruler
// sources (luma tells x, cb tells y) let the ffmpeg program's reading of the output say which
// source pixels it holds.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "editing/controls/rect_tracker.h"
#include "editing/windows/crop_window.h"
#include "media/main_thread_qt.h"
#include "player/player.h"
#include "tests/app/core/batch_rig.h"
#include "tests/support/image_psnr.h"

namespace tovi {
namespace {

using test::Fixture;
using test::RunCommand;
using test::ShellQuote;

// The first frame of a file as the ffmpeg program decodes it, in the file's own YUV layout
// (no conversion that would blend the planes): Y, then cb and cr at 1 / ASub of the size.
struct TPlanes {
  int Width = 0, Height = 0, Sub = 1;
  std::string Bytes;
  int PlaneWidth(int APlane) const { return APlane == 0 ? Width : Width / Sub; }
  int PlaneHeight(int APlane) const { return APlane == 0 ? Height : Height / Sub; }
  int At(int APlane, int AX, int AY) const {
    std::size_t offset = 0;
    for (int p = 0; p < APlane; ++p) offset += std::size_t(PlaneWidth(p)) * PlaneHeight(p);
    return static_cast<unsigned char>(Bytes[offset + std::size_t(AY) * PlaneWidth(APlane) + AX]);
  }
};

TPlanes DecodeYuv(const std::string& AFile, int ASub) {
  TPlanes p;
  p.Sub = ASub;
  const std::string size = test::FFProbeValue(AFile, "stream=width,height", "v:0");
  if (std::sscanf(size.c_str(), "%d\n%d", &p.Width, &p.Height) != 2) return {};
  p.Bytes = RunCommand("ffmpeg -v error -i " + ShellQuote(AFile) +
                       " -frames:v 1 -f rawvideo -pix_fmt " +
                       (ASub == 1 ? "yuv444p" : "yuv420p") + " -");
  const std::size_t chroma = std::size_t(p.Width / ASub) * (p.Height / ASub);
  if (p.Bytes.size() != std::size_t(p.Width) * p.Height + 2 * chroma) return {};
  return p;
}

QImage DecodeRgb(const std::string& AFile, int AWidth, int AHeight) {
  const std::string raw = RunCommand("ffmpeg -v error -i " + ShellQuote(AFile) +
                                     " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  if (raw.size() != std::size_t(AWidth) * AHeight * 3) return {};
  return QImage(reinterpret_cast<const uchar*>(raw.data()), AWidth, AHeight, AWidth * 3,
                QImage::Format_RGB888)
      .copy();
}

// Least squares line through (X[i], Y[i]): {intercept, slope}.
std::pair<double, double> FitLine(const std::vector<double>& AX, const std::vector<double>& AY) {
  const double n = double(AX.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < AX.size(); ++i) {
    sx += AX[i], sy += AY[i], sxx += AX[i] * AX[i], sxy += AX[i] * AY[i];
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return {(sy - slope * sx) / n, slope};
}

// The mean of a plane along each column (AColumns) or row of a rectangle in that plane.
std::vector<double> Profile(const TPlanes& AP, int APlane, QRect AR, bool AColumns) {
  std::vector<double> out;
  const int count = AColumns ? AR.width() : AR.height();
  const int across = AColumns ? AR.height() : AR.width();
  for (int i = 0; i < count; ++i) {
    double sum = 0;
    for (int j = 0; j < across; ++j)
      sum += AColumns ? AP.At(APlane, AR.left() + i, AR.top() + j)
                      : AP.At(APlane, AR.left() + j, AR.top() + i);
    out.push_back(sum / across);
  }
  return out;
}

// The ruler's picture inside the black bars, in the cr plane: cr nearer the ruler's 160 than
// the bars' 128. Rows first (a row of the picture has many such samples), then the columns
// that hold them in most of those rows.
QRect RulerPartInChroma(const TPlanes& AP) {
  const int w = AP.PlaneWidth(2), h = AP.PlaneHeight(2);
  const auto ruler = [&](int AX, int AY) { return AP.At(2, AX, AY) > 144; };
  int top = -1, bottom = -1;
  for (int y = 0; y < h; ++y) {
    int n = 0;
    for (int x = 0; x < w; ++x) n += ruler(x, y);
    if (n > w / 20) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  int left = -1, right = -1;
  for (int x = 0; x < w && top >= 0; ++x) {
    int n = 0;
    for (int y = top; y <= bottom; ++y) n += ruler(x, y);
    if (2 * n > bottom - top + 1) {
      if (left < 0) left = x;
      right = x;
    }
  }
  if (left < 0) return {};
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Where in the source, in source pixels [first, end), the picture part of an output frame
// begins and ends along x (luma, AColumns) or y (cb). Each sample's value gives, through
// ACalibration (value by source pixel, from the source file itself), the source position of its
// centre; a line through those gives the ends. ASampleSize: output pixels per sample.
std::pair<double, double> SourceSpan(const TPlanes& AOut, QRect APlanePart, bool AColumns,
                                     int ASampleSize, std::pair<double, double> ACalibration) {
  const std::vector<double> means = Profile(AOut, AColumns ? 0 : 1, APlanePart, AColumns);
  std::vector<double> centres, positions;
  // Samples next to the bars are blended with them by the scaler and the chroma halving.
  for (int i = 2; i + 2 < int(means.size()); ++i) {
    centres.push_back((i + 0.5) * ASampleSize);
    positions.push_back((means[i] - ACalibration.first) / ACalibration.second);
  }
  // positions = first - 0.5 + centre * step: a source pixel's value is that of its centre.
  const auto [intercept, step] = FitLine(centres, positions);
  const double first = intercept + 0.5;
  return {first, first + step * double(means.size()) * ASampleSize};
}

// Value by source pixel index along x (luma) or y (cb) of a 4:4:4 source.
std::pair<double, double> Calibration(const TPlanes& ASource, bool AColumns) {
  const QRect all(0, 0, ASource.Width, ASource.Height);
  const std::vector<double> means = Profile(ASource, AColumns ? 0 : 1, all, AColumns);
  std::vector<double> index;
  for (int i = 0; i < int(means.size()); ++i) index.push_back(i);
  return FitLine(index, means);
}

template <class T>
T* Child(QWidget& AWindow, const char* AName) {
  T* w = AWindow.findChild<T*>(AName);
  EXPECT_NE(w, nullptr) << AName;
  return w;
}

struct TShape {
  int Width, Height;
  QRect Area;  // the picture area in window coordinates, worked out from the 420 x 303 box
};
void PrintTo(const TShape& AShape, std::ostream* AOut) {
  *AOut << AShape.Width << "x" << AShape.Height;
}

// The crop in the window: where the rectangle lies (preview pixels cut from each side of the
// area) and what that is in source pixels, even(Round(cut x source / area)).
struct TCut {
  int Up = 0, Down = 0, Left = 0, Right = 0;
};

int EvenScaled(int AView, int ASource, int AArea) {
  const int r = int(std::nearbyint(double(AView) * ASource / AArea));
  return r - r % 2;
}

struct CropConversionTest : ::testing::TestWithParam<TShape> {
  static void SetUpTestSuite() { InstallQtMainThreadHooks(); }
};

TEST_P(CropConversionTest, OutputShowsWhatTheAfterPictureShows) {
  const TShape shape = GetParam();
  const std::string name =
      "ruler_" + std::to_string(shape.Width) + "x" + std::to_string(shape.Height);
  const std::string source = Fixture(name + ".mp4");
  test::TBatchRig rig(103);  // H.264 and AAC in MP4, the profile's own choices: 640 x 480, lbox
  rig.StoreChoices({});
  rig.AddRow(source, true, 1);
  TlvFilesRecord& job = rig.jobs.Record(0);

  TCut view;  // follows the gestures by hand
  QImage after;
  {
    TfrmCrop crop;
    crop.Player().SetMute(true);
    crop.Prepare(&job, "LibAV");
    crop.show();
    ASSERT_EQ(crop.Source(), TCropSource::Video) << crop.Player().LastErrMsg();
    auto* tracker = Child<TRectTracker>(crop, "trkCrop");
    ASSERT_EQ(tracker->geometry(), shape.Area);
    QSpinBox* up = Child<QSpinBox>(crop, "seUp");
    QSpinBox* down = Child<QSpinBox>(crop, "seDown");
    QSpinBox* left = Child<QSpinBox>(crop, "seLeft");
    QSpinBox* right = Child<QSpinBox>(crop, "seRight");
    const QRect a = shape.Area;
    const auto check = [&](const char* AGesture) {
      SCOPED_TRACE(AGesture);
      EXPECT_EQ(tracker->geometry(), QRect(a.left() + view.Left, a.top() + view.Up,
                                           a.width() - view.Left - view.Right,
                                           a.height() - view.Up - view.Down));
      EXPECT_EQ(up->value(), EvenScaled(view.Up, shape.Height, a.height()));
      EXPECT_EQ(down->value(), EvenScaled(view.Down, shape.Height, a.height()));
      EXPECT_EQ(left->value(), EvenScaled(view.Left, shape.Width, a.width()));
      EXPECT_EQ(right->value(), EvenScaled(view.Right, shape.Width, a.width()));
    };
    // A press on a point of the tracker, one move by (ADx, ADy), a release there.
    const auto drag = [&](QPoint APoint, int ADx, int ADy) {
      QTest::mousePress(tracker, Qt::LeftButton, {}, APoint);
      QTest::mouseMove(tracker, APoint + QPoint(ADx, ADy));
      QTest::mouseRelease(tracker, Qt::LeftButton, {}, APoint + QPoint(ADx, ADy));
    };
    // The handles are 5 pixels square at the corners and the middles of the edges.
    const auto w = [&] { return tracker->width(); };
    const auto h = [&] { return tracker->height(); };
    drag({2, 2}, 12, 10);
    view.Left += 12, view.Up += 10;
    check("top-left handle");
    drag({w() - 3, h() - 3}, -15, -14);
    view.Right += 15, view.Down += 14;
    check("bottom-right handle");
    drag({2, h() / 2}, 5, 0);
    view.Left += 5;
    check("left handle");
    drag({w() - 3, h() / 2}, -6, 0);
    view.Right += 6;
    check("right handle");
    drag({w() / 2, 2}, 0, 7);
    view.Up += 7;
    check("top handle");
    drag({w() / 2, h() - 3}, 0, -8);
    view.Down += 8;
    check("bottom handle");
    drag({w() - 3, 2}, -4, 3);
    view.Right += 4, view.Up += 3;
    check("top-right handle");
    drag({2, h() - 3}, 3, -4);
    view.Left += 3, view.Down += 4;
    check("bottom-left handle");
    drag({w() / 2, h() / 2}, 6, -5);
    view.Left += 6, view.Right -= 6, view.Up -= 5, view.Down += 5;
    check("body");
    for (int i = 0; i < 3; ++i) QTest::keyClick(tracker, Qt::Key_Right);
    for (int i = 0; i < 2; ++i) QTest::keyClick(tracker, Qt::Key_Up);
    view.Left += 3, view.Right -= 3, view.Up -= 2, view.Down += 2;
    check("arrow keys");

    // A typed value on the "Crop" page: source pixels, made even, the rectangle follows.
    auto* tabs = crop.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    ASSERT_TRUE(up->isVisible() && up->isEnabled());
    const int typed = shape.Height / 5 + 1;
    QTest::keyClick(up, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(up, QString::number(typed));
    QTest::keyClick(up, Qt::Key_Return);
    EXPECT_EQ(up->value(), typed - typed % 2);
    view.Up = int(std::nearbyint(double(up->value()) * a.height() / shape.Height));
    EXPECT_EQ(tracker->geometry().top(), a.top() + view.Up);
    // More than the picture has: the field keeps what leaves the rectangle's least size.
    QTest::keyClick(right, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(right, QString::number(shape.Width));
    QTest::keyClick(right, Qt::Key_Return);
    EXPECT_LE(right->value(), shape.Width - left->value() - 2);
    EXPECT_GE(tracker->width(), TRectTracker::MinSize - 1);
    // Back to a cut dragged before, typed.
    const int keptRight = EvenScaled(view.Right, shape.Width, a.width());
    QTest::keyClick(right, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(right, QString::number(keptRight));
    QTest::keyClick(right, Qt::Key_Return);
    EXPECT_EQ(right->value(), keptRight);

    ASSERT_TRUE(WaitWithMessages(
        [&] {
          crop.Redraw();
          return !crop.OutputPicture().isNull();
        },
        5, 60000));
    after = crop.OutputPicture().convertToFormat(QImage::Format_RGB888);
    QTest::mouseClick(Child<QPushButton>(crop, "btnOk"), Qt::LeftButton);
  }
  const int top = job.CropTop, bottom = job.CropBottom, cropLeft = job.CropLeft,
            cropRight = job.CropRight;
  RecordProperty("crop", std::to_string(cropLeft) + "," + std::to_string(top) + "," +
                             std::to_string(cropRight) + "," + std::to_string(bottom));
  ASSERT_EQ(top, shape.Height / 5 + 1 - (shape.Height / 5 + 1) % 2);
  ASSERT_EQ(after.size(), QSize(shape.Width - cropLeft - cropRight, shape.Height - top - bottom));

  ASSERT_TRUE(rig.driver->Start());
  ASSERT_EQ(rig.driver->LastResult().Finished, 1);
  const std::string output = rig.OutputOf(name);
  const TPlanes out = DecodeYuv(output, 2);
  ASSERT_EQ(std::make_pair(out.Width, out.Height), std::make_pair(640, 480));
  const TPlanes original = DecodeYuv(source, 1);
  ASSERT_EQ(original.Width, shape.Width);

  // The output's corners in source pixels: within 2 of the after picture's rectangle.
  const QRect half = RulerPartInChroma(out);
  ASSERT_FALSE(half.isEmpty());
  const QRect part(half.topLeft() * 2, half.size() * 2);
  const auto [x0, x1] = SourceSpan(out, part, true, 1, Calibration(original, true));
  const auto [y0, y1] = SourceSpan(out, half, false, 2, Calibration(original, false));
  RecordProperty("shows", std::to_string(x0) + "-" + std::to_string(x1) + " x " +
                              std::to_string(y0) + "-" + std::to_string(y1));
  EXPECT_NEAR(x0, cropLeft, 2.0);
  EXPECT_NEAR(x1, shape.Width - cropRight, 2.0);
  EXPECT_NEAR(y0, top, 2.0);
  EXPECT_NEAR(y1, shape.Height - bottom, 2.0);
  // Letterboxed, the picture keeps the after picture's shape as a player shows it, with the
  // stream's pixel shape.
  int sarNum = 0, sarDen = 0;
  const std::string sar = test::FFProbeValue(output, "stream=sample_aspect_ratio", "v:0");
  ASSERT_EQ(std::sscanf(sar.c_str(), "%d:%d", &sarNum, &sarDen), 2) << sar;
  const double afterShape = double(after.width()) / after.height();
  EXPECT_NEAR(double(part.width()) * sarNum / sarDen / part.height(), afterShape,
              0.03 * afterShape)
      << sar;

  // And it looks like the after picture, brought to one size.
  const QImage shown = DecodeRgb(output, out.Width, out.Height)
                           .copy(part)
                           .scaled(after.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const double psnr = test::ImagePsnr(after, shown, 2);
  RecordProperty("psnr", std::to_string(psnr));
  EXPECT_GE(psnr, 30.0);
}

// Areas: the fitted picture in the 420 x 303 box at (20, 20), less a pixel on every side.
// 16:9 fills the width: margins Round((303 - 236.25) / 2) = 33, so (21, 54, 418, 235); 4:3 fills
// the height: Round((420 - 404) / 2) = 8, so (29, 21, 402, 301); 360 x 640 fills the height:
// Round((420 - 170.4) / 2) = 125, so (146, 21, 168, 301).
INSTANTIATE_TEST_SUITE_P(Shapes, CropConversionTest,
                         ::testing::Values(TShape{1280, 720, {21, 54, 418, 235}},
                                           TShape{640, 480, {29, 21, 402, 301}},
                                           TShape{320, 180, {21, 54, 418, 235}},
                                           TShape{160, 120, {29, 21, 402, 301}},
                                           TShape{360, 640, {146, 21, 168, 301}}),
                         [](const auto& AInfo) {
                           return std::to_string(AInfo.param.Width) + "x" +
                                  std::to_string(AInfo.param.Height);
                         });

// Every zoom of the profile, with and without a crop: the after picture is what the output shows
// of the source (the part it keeps, at the shape a player shows it at), as the ffmpeg program
// decodes the output. A 16:9 ruler into the 640 x 480 profile: each zoom treats it differently.
struct TZoomCase {
  const char* Zoom;
  bool Crop;
};
void PrintTo(const TZoomCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Zoom << (ACase.Crop ? " cropped" : "");
}

struct CropZoomTest : ::testing::TestWithParam<TZoomCase> {
  static void SetUpTestSuite() { InstallQtMainThreadHooks(); }
};

TEST_P(CropZoomTest, AfterPictureIsWhatTheOutputShows) {
  const TZoomCase zoom = GetParam();
  const std::string source = Fixture("ruler_1280x720.mp4");
  test::TBatchRig rig(103);
  rig.StoreChoices({{"parazoom", zoom.Zoom}});
  rig.AddRow(source, true, 1);
  TlvFilesRecord& job = rig.jobs.Record(0);
  QImage after;
  {
    TfrmCrop crop;
    crop.Player().SetMute(true);
    crop.Prepare(&job, "LibAV");
    crop.show();
    ASSERT_EQ(crop.Source(), TCropSource::Video) << crop.Player().LastErrMsg();
    auto* tracker = Child<TRectTracker>(crop, "trkCrop");
    if (zoom.Crop) {
      // The top-left handle 40 right and 30 down, the bottom-right one 20 left and 10 up.
      QTest::mousePress(tracker, Qt::LeftButton, {}, {2, 2});
      QTest::mouseMove(tracker, {42, 32});
      QTest::mouseRelease(tracker, Qt::LeftButton, {}, {42, 32});
      const QPoint corner(tracker->width() - 3, tracker->height() - 3);
      QTest::mousePress(tracker, Qt::LeftButton, {}, corner);
      QTest::mouseMove(tracker, corner - QPoint(20, 10));
      QTest::mouseRelease(tracker, Qt::LeftButton, {}, corner - QPoint(20, 10));
    }
    ASSERT_TRUE(WaitWithMessages(
        [&] {
          crop.Redraw();
          return !crop.OutputPicture().isNull();
        },
        5, 60000));
    after = crop.OutputPicture().convertToFormat(QImage::Format_RGB888);
    QTest::mouseClick(Child<QPushButton>(crop, "btnOk"), Qt::LeftButton);
  }
  // 40, 30, 20 and 10 of the 418 x 235 area: even(Round(x 1280 / 418)) across, x 720 / 235 down.
  if (zoom.Crop) {
    ASSERT_EQ(std::make_tuple(job.CropLeft, job.CropTop, job.CropRight, job.CropBottom),
              std::make_tuple(122, 92, 60, 30));
  }

  ASSERT_TRUE(rig.driver->Start());
  ASSERT_EQ(rig.driver->LastResult().Finished, 1);
  const std::string output = rig.OutputOf("ruler_1280x720");
  const TPlanes out = DecodeYuv(output, 2);
  ASSERT_GT(out.Width, 0);
  // The picture inside the bars (the whole frame without bars), as a player shows it.
  const QRect half = RulerPartInChroma(out);
  ASSERT_FALSE(half.isEmpty());
  const QRect part(half.topLeft() * 2, half.size() * 2);
  int sarNum = 0, sarDen = 0;
  const std::string sar = test::FFProbeValue(output, "stream=sample_aspect_ratio", "v:0");
  ASSERT_EQ(std::sscanf(sar.c_str(), "%d:%d", &sarNum, &sarDen), 2) << sar;
  const double outputShape = double(part.width()) * sarNum / sarDen / part.height();
  const double afterShape = double(after.width()) / after.height();
  RecordProperty("output", std::to_string(out.Width) + "x" + std::to_string(out.Height) +
                               " part " + std::to_string(part.width()) + "x" +
                               std::to_string(part.height()) + " sar " + sar);
  RecordProperty("after", std::to_string(after.width()) + "x" + std::to_string(after.height()));
  EXPECT_NEAR(afterShape, outputShape, 0.02 * outputShape);

  // The same pixels of the source: the ruler's values tell which part each one shows.
  const QImage shown = DecodeRgb(output, out.Width, out.Height)
                           .copy(part)
                           .scaled(after.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const double psnr = test::ImagePsnr(after, shown, 2);
  RecordProperty("psnr", std::to_string(psnr));
  EXPECT_GE(psnr, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Zooms, CropZoomTest,
                         ::testing::Values(TZoomCase{"full", false}, TZoomCase{"full", true},
                                           TZoomCase{"lbox", false}, TZoomCase{"lbox", true},
                                           TZoomCase{"pan", false}, TZoomCase{"pan", true},
                                           TZoomCase{"center", false},
                                           TZoomCase{"center", true}),
                         [](const auto& AInfo) {
                           return std::string(AInfo.param.Zoom) +
                                  (AInfo.param.Crop ? "_cropped" : "");
                         });

}  // namespace
}  // namespace tovi
