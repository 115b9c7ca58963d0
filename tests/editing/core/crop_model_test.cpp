#include "editing/crop_model.h"

#include <gtest/gtest.h>

#include <tuple>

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
  EXPECT_EQ(m.View(), (tovi::TViewCrop{10, 5, 3, 0}));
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
  m.Press(m.Tracker(), false);
  m.CorrectDrag({1, 1, 255, 255});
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
    EXPECT_EQ(m.View(),
              (tovi::TViewCrop{w.Top - 20, 245 - w.Bottom(), w.Left - 10, 410 - w.Right()}))
        << c.Name;
  }
}

TEST(CropModel, TypedSourcePixelsStayOnThePictureAndPlaceTheRectangle) {
  using E = TCropModel::TEdge;
  // 3.2 source pixels per preview pixel both ways; 10 preview pixels keep 32 source pixels.
  TCropModel m = Area400();
  EXPECT_EQ(m.SourceChanged(E::Up, 174), 174);
  EXPECT_EQ(m.SourceChanged(E::Left, 313), 312);  // odd cuts become even
  EXPECT_EQ(m.SourceChanged(E::Right, 2000), 1280 - 312 - 32);
  EXPECT_EQ(m.SourceChanged(E::Right, 314), 314);
  EXPECT_EQ(m.SourceChanged(E::Down, -6), 0);
  EXPECT_EQ(m.SourceCrop(), (tovi::TSourceCrop{174, 312, 314, 0}));
  // 174 / 3.2 = 54.4, 312 / 3.2 = 97.5 (to even), 314 / 3.2 = 98.1.
  EXPECT_EQ(m.View(), (tovi::TViewCrop{54, 0, 98, 98}));
  EXPECT_EQ(m.Tracker(), (TBounds{10 + 98, 20 + 54, 400 - 98 - 98, 225 - 54}));
  // The typed values are what "Ok" stores, not their round trip through the rectangle.
  TlvFilesRecord r;
  m.StoreCrop(r);
  EXPECT_EQ(std::make_tuple(r.CropTop, r.CropLeft, r.CropRight, r.CropBottom),
            std::make_tuple(174, 312, 314, 0));
  EXPECT_EQ(std::make_tuple(r.CropUpView, r.CropLeftView, r.CropRightView, r.CropDownView),
            std::make_tuple(54, 98, 98, 0));
  // Reopened, the stored source crop places the rectangle again.
  TCropModel again = Area400();
  again.LoadFromRecord(r);
  EXPECT_EQ(again.SourceCrop(), m.SourceCrop());
  EXPECT_EQ(again.Tracker(), m.Tracker());
  // A source smaller than the preview: 160 x 120 over 400 x 300, 0.4 per preview pixel, and
  // at least 2 source pixels stay whatever the minimum on screen gives.
  TCropModel small;
  small.SetPicture({0, 0, 400, 300}, 160, 120);
  EXPECT_EQ(small.SourceChanged(E::Left, 159), 160 - 4);
  EXPECT_EQ(small.Tracker(), (TBounds{390, 0, 10, 300}));
}

TEST(CropModel, ArrowKeysMoveTheRectangleByOnePixelInsideTheArea) {
  TCropModel m = Area400();
  m.Press(m.Tracker(), false);
  m.CorrectDrag({13, 30, 397, 210});
  m.Release(m.Tracker());
  EXPECT_EQ(m.Nudge(-1, 0), (TBounds{12, 30, 397, 210}));
  EXPECT_EQ(m.View(), (tovi::TViewCrop{10, 5, 2, 1}));
  EXPECT_EQ(m.Nudge(0, 1), (TBounds{12, 31, 397, 210}));
  for (int i = 0; i < 10; ++i) m.Nudge(0, 1);
  EXPECT_EQ(m.Tracker(), (TBounds{12, 35, 397, 210}));  // stops on the bottom edge
  EXPECT_EQ(m.View(), (tovi::TViewCrop{15, 0, 2, 1}));
  for (int i = 0; i < 10; ++i) m.Nudge(-1, 0);
  EXPECT_EQ(m.Tracker().Left, 10);
  EXPECT_EQ(m.SourceCrop(), (tovi::TSourceCrop{48, 0, 10, 0}));  // 15 * 3.2, 3 * 3.2 = 9.6
}

TEST(CropModel, NoPictureAreaMeansNoCrop) {
  TCropModel m;
  m.SetPicture({0, 0, 0, 0}, 1280, 720);
  EXPECT_EQ(m.SourceChanged(TCropModel::TEdge::Up, 10), 0);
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
  m.SourceChanged(TCropModel::TEdge::Up, 20);
  tovi::ApplyCropOk(m, tovi::TCropSource::NoVideo,
                    {1, tovi::AdjustmentsOf(before), false, false}, r);
  EXPECT_EQ(r.CropTop, 0);
  EXPECT_EQ(r.CropUpView, 0);
  EXPECT_EQ(r.ZoomMode, "lbox");
  EXPECT_EQ(r.Exposure, 12);
}

}  // namespace
