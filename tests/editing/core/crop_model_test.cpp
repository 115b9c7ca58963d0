#include "editing/crop_model.h"

#include <gtest/gtest.h>

using tovi::TBounds;
using tovi::TCropModel;
using tovi::TlvFilesRecord;

namespace {

// A 400 x 225 picture area at (10, 20) over a 1280 x 720 source.
TCropModel Area400() {
  TCropModel m;
  m.SetPicture({10, 20, 400, 225}, 1280, 720);
  return m;
}

TEST(CropModel, DraggedRectangleMapsToEvenSourcePixels) {
  TCropModel m = Area400();
  m.Press(m.Tracker(), false);
  // Dragged so that up 10, down 5, left 3, right 0.
  const TBounds b = m.CorrectDrag({13, 30, 397, 210});
  EXPECT_EQ(b, (TBounds{13, 30, 397, 210}));
  EXPECT_EQ(m.Spin(), (tovi::TCropSpin{10, 5, 3, 0}));
  TlvFilesRecord r;
  m.StoreCrop(r);
  EXPECT_EQ(r.CropTop, 32);     // 10 * 720 / 225
  EXPECT_EQ(r.CropBottom, 16);  // 5 * 3.2
  EXPECT_EQ(r.CropLeft, 10);    // 3 * 3.2 = 9.6
  EXPECT_EQ(r.CropRight, 0);
  EXPECT_EQ(r.CropUpView, 10);
  EXPECT_EQ(r.CropLeftView, 3);
  EXPECT_EQ(r.CropDownView, 5);
  EXPECT_EQ(r.CropRightView, 0);
}

TEST(CropModel, EvenRounding) {
  const struct {
    double In;
    int Out;
  } cases[] = {{10.5, 10}, {11.5, 12}, {9.6, 10}, {11.0, 10}, {12.5, 12}, {0.4, 0}, {1.5, 2}};
  for (const auto& c : cases) EXPECT_EQ(tovi::EvenRound(c.In), c.Out) << c.In;
  // Through the mapping: 2688 / 256 = 10.5 and 2944 / 256 = 11.5 source pixels per pixel.
  TCropModel m;
  m.SetPicture({0, 0, 256, 256}, 2944, 2688);
  m.SpinChanged(TCropModel::TEdge::Up, 1);
  m.SpinChanged(TCropModel::TEdge::Left, 1);
  EXPECT_EQ(m.SourceCrop().Top, 10);
  EXPECT_EQ(m.SourceCrop().Left, 12);
}

TEST(CropModel, ReopeningPlacesTheTrackerFromTheViewCrop) {
  TlvFilesRecord r;
  r.CropUpView = 10;
  r.CropDownView = 5;
  r.CropLeftView = 3;
  r.CropRightView = 7;
  TCropModel m = Area400();
  m.LoadFromRecord(r);
  EXPECT_EQ(m.Tracker(), (TBounds{13, 30, 390, 210}));
  EXPECT_EQ(m.SourceCrop(), (tovi::TSourceCrop{32, 10, 22, 16}));  // 7 * 3.2 = 22.4
  m.Reset();
  EXPECT_EQ(m.Tracker(), (TBounds{10, 20, 400, 225}));
  EXPECT_EQ(m.SourceCrop(), tovi::TSourceCrop{});
}

TEST(CropModel, DragsPastTheEdgesArePushedBack) {
  const struct {
    const char* Name;
    TBounds Start;
    bool Move;
    TBounds Dragged, Want;
  } cases[] = {
      // Moved past the right edge: same size, right edge on the area's right edge (410).
      {"move right", {100, 50, 200, 100}, true, {250, 50, 200, 100}, {210, 50, 200, 100}},
      // Resized past the right edge: the left edge stays where the press began.
      {"resize right", {100, 50, 200, 100}, false, {100, 50, 350, 100}, {100, 50, 310, 100}},
      {"move left", {100, 50, 200, 100}, true, {5, 50, 200, 100}, {10, 50, 200, 100}},
      {"resize left", {100, 50, 200, 100}, false, {4, 50, 296, 100}, {10, 50, 290, 100}},
      {"move up", {100, 50, 200, 100}, true, {100, 10, 200, 100}, {100, 20, 200, 100}},
      // Past the right and the bottom edge at once.
      {"move corner", {100, 50, 200, 100}, true, {300, 200, 200, 100}, {210, 145, 200, 100}},
      {"resize corner", {100, 50, 200, 100}, false, {100, 50, 400, 300}, {100, 50, 310, 195}},
      // The bottom test is "greater or equal": an inner bottom on the edge is pushed back.
      {"move bottom", {100, 50, 200, 100}, true, {100, 147, 200, 100}, {100, 145, 200, 100}},
  };
  for (const auto& c : cases) {
    TCropModel m = Area400();
    m.Press(c.Start, c.Move);
    EXPECT_EQ(m.CorrectDrag(c.Dragged), c.Want) << c.Name;
    const TBounds& w = c.Want;
    EXPECT_EQ(m.Spin(),
              (tovi::TCropSpin{w.Top - 20, 245 - w.Bottom(), w.Left - 10, 410 - w.Right()}))
        << c.Name;
  }
}

TEST(CropModel, SpinChangesAndTheMinimumSize) {
  TCropModel m = Area400();
  EXPECT_EQ(m.SpinChanged(TCropModel::TEdge::Down, 25), 25);
  EXPECT_EQ(m.Tracker(), (TBounds{10, 20, 400, 200}));
  EXPECT_EQ(m.SpinChanged(TCropModel::TEdge::Up, -4), 0);
  EXPECT_EQ(m.SpinChanged(TCropModel::TEdge::Up, 190), 190);
  ASSERT_EQ(m.Tracker().Height, 10);
  // At 10 pixels the rectangle refuses to shrink further but may grow.
  EXPECT_EQ(m.SpinChanged(TCropModel::TEdge::Up, 191), 190);
  EXPECT_EQ(m.Tracker().Height, 10);
  EXPECT_EQ(m.SpinChanged(TCropModel::TEdge::Up, 180), 180);
  EXPECT_EQ(m.Tracker().Height, 20);
}

TEST(CropModel, ArrowKeysMoveTheRectangleByOnePixelInsideTheArea) {
  TCropModel m = Area400();
  m.Press(m.Tracker(), false);
  m.CorrectDrag({13, 30, 397, 210});
  m.Release(m.Tracker());
  EXPECT_EQ(m.Nudge(-1, 0), (TBounds{12, 30, 397, 210}));
  EXPECT_EQ(m.Spin(), (tovi::TCropSpin{10, 5, 2, 1}));
  EXPECT_EQ(m.Nudge(0, 1), (TBounds{12, 31, 397, 210}));
  for (int i = 0; i < 10; ++i) m.Nudge(0, 1);
  EXPECT_EQ(m.Tracker(), (TBounds{12, 35, 397, 210}));  // stops on the bottom edge
  EXPECT_EQ(m.Spin(), (tovi::TCropSpin{15, 0, 2, 1}));
  for (int i = 0; i < 10; ++i) m.Nudge(-1, 0);
  EXPECT_EQ(m.Tracker().Left, 10);
  EXPECT_EQ(m.SourceCrop(), (tovi::TSourceCrop{48, 0, 10, 0}));  // 15 * 3.2, 3 * 3.2 = 9.6
}

TEST(CropModel, NoPictureAreaMeansNoCrop) {
  TCropModel m;
  m.SetPicture({0, 0, 0, 0}, 1280, 720);
  m.SpinChanged(TCropModel::TEdge::Up, 10);
  EXPECT_EQ(m.SourceCrop(), tovi::TSourceCrop{});
}

TEST(CropAspectFit, FitsIntoTheBox) {
  EXPECT_EQ(tovi::AspectFit(1280, 720, {0, 0, 420, 303}), (TBounds{0, 33, 420, 237}));
  EXPECT_EQ(tovi::AspectFit(720, 1280, {5, 7, 420, 303}), (TBounds{130, 7, 170, 303}));
  EXPECT_EQ(tovi::AspectFit(420, 303, {0, 0, 420, 303}), (TBounds{0, 0, 420, 303}));
  EXPECT_EQ(tovi::AspectFit(0, 720, {0, 0, 420, 303}), TBounds{});
  EXPECT_EQ(tovi::AspectFit(1280, 720, {0, 0, 0, 303}), TBounds{});
}

TEST(CropZoomMode, OkKeepsOnlyWhatTheComboCannotShow) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {{"cent", "cent"}, {"orig", "orig"},   {"lbox", "lbox"}, {"full", "full"},
               {"pan", "full"},  {"center", "full"}, {"", "full"}};
  for (const auto& c : cases) {
    EXPECT_EQ(tovi::ZoomModeOnOk(tovi::ZoomComboIndex(c.In), c.In), c.Out) << c.In;
  }
}

TEST(CropAdjustments, PreviewRunsBothRoutinesTheConversionOnlyItsOwn) {
  using tovi::TAdjustmentSteps;
  const struct {
    tovi::TPictureAdjustments A;
    TAdjustmentSteps Preview, Conversion;
  } cases[] = {
      {{255, 0, 255, 10}, {true, true}, {false, true}},  // exposure alone
      {{300, 0, 255, 0}, {true, true}, {true, false}},
      {{255, 0, 255, 0}, {false, false}, {false, false}},
      {{256, 0, 256, 0}, {true, true}, {true, false}},  // identity values still count
      {{255, -5, 255, -1}, {true, true}, {true, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tovi::PreviewAdjustmentSteps(c.A), c.Preview) << c.A.Brightness << c.A.Exposure;
    EXPECT_EQ(tovi::ConversionAdjustmentSteps(c.A), c.Conversion) << c.A.Brightness << c.A.Exposure;
  }
}

TEST(CropOk, StoresCropZoomAndAdjustments) {
  TCropModel m = Area400();
  m.Press(m.Tracker(), false);
  m.CorrectDrag({13, 30, 397, 210});
  TlvFilesRecord r;
  r.ZoomMode = "cent";
  r.Brightness = 300;
  r.Contrast = 20;
  r.Saturation = 100;
  r.Exposure = 40;
  r.ProcessText = true;
  // "Reset" on the effect page, then "Ok".
  tovi::ApplyCropOk(m, tovi::TCropSource::Video, {tovi::ZoomComboIndex("cent"), {}, false, false},
                    r);
  EXPECT_EQ(r.ZoomMode, "cent");
  EXPECT_EQ(r.Brightness, 255);
  EXPECT_EQ(r.Contrast, 0);
  EXPECT_EQ(r.Saturation, 255);
  EXPECT_EQ(r.Exposure, 0);
  EXPECT_FALSE(r.ProcessText);
  EXPECT_EQ(r.CropTop, 32);
  EXPECT_EQ(r.CropLeftView, 3);
}

TEST(CropOk, SourceProblems) {
  TlvFilesRecord before;
  before.CropTop = 8;
  before.CropUpView = 3;
  before.ZoomMode = "pan";
  before.Exposure = 12;
  // Never opened: nothing was shown to edit, the record stays.
  TlvFilesRecord r = before;
  tovi::ApplyCropOk(TCropModel{}, tovi::TCropSource::NotOpened, {0, {}, false, false}, r);
  EXPECT_EQ(r.CropTop, 8);
  EXPECT_EQ(r.CropUpView, 3);
  EXPECT_EQ(r.ZoomMode, "pan");
  EXPECT_EQ(r.Exposure, 12);
  // No video: a zero crop, the adjustments as loaded.
  r = before;
  TCropModel m = Area400();
  m.SpinChanged(TCropModel::TEdge::Up, 20);
  tovi::ApplyCropOk(m, tovi::TCropSource::NoVideo,
                    {1, tovi::AdjustmentsOf(before), false, false}, r);
  EXPECT_EQ(r.CropTop, 0);
  EXPECT_EQ(r.CropUpView, 0);
  EXPECT_EQ(r.ZoomMode, "lbox");
  EXPECT_EQ(r.Exposure, 12);
}

}  // namespace
