// The two-thumb track bar: position rules, geometry, keys, mouse and painting.
#include "editing/controls/track_bar2.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <vector>

namespace tovi {
namespace {

struct TrackBar2Test : ::testing::Test {
  void SetUp() override {
    Bar.OnChange = [this](TTrackBar2*) { ++Changes; };
  }
  void Press(int AX, Qt::KeyboardModifiers AMods = Qt::NoModifier, int AY = 25) {
    QTest::mousePress(&Bar, Qt::LeftButton, AMods, QPoint(AX, AY));
    QTest::mouseRelease(&Bar, Qt::LeftButton, AMods, QPoint(AX, AY));
  }
  QImage Render() {
    QImage image(Bar.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    Bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  }
  TTrackBar2 Bar;
  int Changes = 0;
};

TEST_F(TrackBar2Test, InitialValues) {
  EXPECT_EQ(Bar.Min(), 0);
  EXPECT_EQ(Bar.Max(), 20);
  EXPECT_EQ(Bar.PositionL(), 0);
  EXPECT_EQ(Bar.PositionU(), 10);
  EXPECT_EQ(Bar.SmallChange(), 1);
  EXPECT_EQ(Bar.LargeChange(), 2);
  EXPECT_EQ(Bar.size(), QSize(500, 50));
  EXPECT_EQ(Bar.Orientation(), toHorizontal);
  EXPECT_EQ(Bar.TrackSize(), 10);
  EXPECT_EQ(Bar.TrackStyle(), trLowered);
  EXPECT_EQ(Bar.TrackColor(), QColor(Qt::white));
  EXPECT_EQ(Bar.TickSize(), 6);
  EXPECT_EQ(Bar.TickStyle(), tiRaisedSquare);
  EXPECT_EQ(Bar.TickOrientation(), toBoth);
  EXPECT_EQ(Bar.TickInterval(), 1);
  EXPECT_EQ(Bar.ThumbSize(), 20);
  EXPECT_EQ(Bar.ThumbStyle(), tsRaisedRectangle);
  EXPECT_FALSE(Bar.SecondThumb());
  EXPECT_TRUE(Bar.DitherThumb());
  EXPECT_EQ(Bar.focusPolicy() & Qt::TabFocus, Qt::TabFocus);
  Bar.SetTickColor(Qt::red);
  Bar.SetTickStyle(tiLine);
  EXPECT_EQ(Bar.TickColor(), QColor(Qt::black));
}

TEST_F(TrackBar2Test, PositionRules) {
  struct Step {
    bool Upper;
    int Value, ExpectL, ExpectU, ExpectChanges;
  };
  Bar.SetSecondThumb(true);
  const Step steps[] = {
      {false, 15, 9, 10, 1},                          // not at or past the upper thumb
      {false, 9, 9, 10, 1},                           // its current value: no event
      {false, 5, 5, 10, 2},   {true, 3, 5, 6, 3},     // upper thumb stays above the lower one
      {true, 25, 5, 20, 4},                           // limited to Max
      {false, -4, 0, 20, 5},                          // limited to Min
      {false, 20, 19, 20, 6}, {true, 19, 19, 20, 6},  // would pass the lower thumb: held, no event
  };
  for (const Step& s : steps) {
    if (s.Upper)
      Bar.SetPositionU(s.Value);
    else
      Bar.SetPositionL(s.Value);
    EXPECT_EQ(Bar.PositionL(), s.ExpectL) << s.Value;
    EXPECT_EQ(Bar.PositionU(), s.ExpectU) << s.Value;
    EXPECT_EQ(Changes, s.ExpectChanges) << s.Value;
  }
  Bar.SetSecondThumb(false);
  Bar.SetPositionL(99);
  EXPECT_EQ(Bar.PositionL(), 20);
  // Range changes pull the thumbs in without an event.
  const int before = Changes;
  Bar.SetMax(12);
  EXPECT_EQ(Bar.PositionU(), 12);
  EXPECT_EQ(Bar.PositionL(), 12);
  Bar.SetPositionL(3);
  Bar.SetMin(7);
  EXPECT_EQ(Bar.PositionL(), 7);
  EXPECT_EQ(Changes, before + 1);
}

// A 500-pixel bar, ThumbSize 20, range 0..20, thumbs drawn by the owner: t = 10, U = 480.
TEST_F(TrackBar2Test, UserDrawnGeometryAndPressJumps) {
  Bar.SetThumbStyle(tsUserDrawn);
  std::vector<QPoint> thumbs;
  Bar.OnDrawThumb = [&](TTrackBar2*, QPainter&, int AX, int AY) { thumbs.push_back({AX, AY}); };
  Bar.SetPositionL(10);
  Render();
  ASSERT_EQ(thumbs.size(), 1u);
  EXPECT_EQ(thumbs[0], QPoint(240, 15));  // top: 25 - 20 div 2
  Press(130);
  EXPECT_EQ(Bar.PositionL(), 5);  // (130 - 10) * 20 / 480
  EXPECT_FALSE(Bar.TrackingL());
  Press(9);  // (9 - 10) * 20 / 480 truncates to 0
  EXPECT_EQ(Bar.PositionL(), 0);
  // Two thumbs: every press right of x = 0 concerns the upper one; never a drag.
  Bar.SetSecondThumb(true);
  Press(130);
  EXPECT_EQ(Bar.PositionU(), 5);
  EXPECT_EQ(Bar.PositionL(), 0);
  EXPECT_FALSE(Bar.TrackingU());
  thumbs.clear();
  Render();
  EXPECT_EQ(thumbs, (std::vector<QPoint>{{0, 15}, {120, 15}}));
}

// Rectangle thumbs: t = 5, 10 wide and 20 high; value v has its left edge at 24 v + 5.
TEST_F(TrackBar2Test, RectangleThumbDragAndShiftSteps) {
  Bar.SetSecondThumb(true);
  Bar.SetPositionU(15);  // upper thumb at 365..375
  Bar.SetPositionL(5);   // lower thumb at 125..135
  const QImage image = Render();
  EXPECT_EQ(image.pixelColor(130, 25), Bar.ThumbColor());   // inside the lower thumb
  EXPECT_EQ(image.pixelColor(125, 15), QColor(Qt::white));  // raised bevel, top left
  EXPECT_EQ(image.pixelColor(370, 30), Bar.ThumbColor());
  EXPECT_NE(image.pixelColor(300, 25), Bar.ThumbColor());
  EXPECT_EQ(image.pixelColor(250, 25), QColor(Qt::black));  // line at (135 + 365) / 2
  // A press on the upper thumb drags it.
  QTest::mousePress(&Bar, Qt::LeftButton, Qt::NoModifier, QPoint(370, 25));
  EXPECT_TRUE(Bar.TrackingU());
  QTest::mouseMove(&Bar, QPoint(437, 25));  // (437 - 5) * 20 / 480 = 18
  EXPECT_EQ(Bar.PositionU(), 18);
  QTest::mouseMove(&Bar, QPoint(50, 25));  // held above the lower thumb
  EXPECT_EQ(Bar.PositionU(), 6);
  QTest::mouseRelease(&Bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 25));
  EXPECT_FALSE(Bar.TrackingU());
  EXPECT_TRUE(Bar.hasFocus() || !Bar.isVisible());
  Bar.SetPositionU(15);
  // Shift: one small step toward the pointer, nothing within the thumb.
  Press(480, Qt::ShiftModifier);
  EXPECT_EQ(Bar.PositionU(), 16);
  Press(300, Qt::ShiftModifier);  // right of the midpoint, left of the upper thumb
  EXPECT_EQ(Bar.PositionU(), 15);
  Press(370, Qt::ShiftModifier);  // on the upper thumb
  EXPECT_EQ(Bar.PositionU(), 15);
  Press(20, Qt::ShiftModifier);
  EXPECT_EQ(Bar.PositionL(), 4);
  // Without Shift a press beside the thumb jumps to the value under the pointer.
  Press(101);  // (101 - 5) * 20 / 480 = 4
  EXPECT_EQ(Bar.PositionL(), 4);
  Press(200);
  EXPECT_EQ(Bar.PositionL(), 8);
}

TEST_F(TrackBar2Test, Keys) {
  Bar.SetSecondThumb(true);
  Bar.SetPositionL(4);
  struct Case {
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    int ExpectL, ExpectU;
  };
  const Case cases[] = {
      {Qt::Key_PageUp, Qt::NoModifier, 6, 10},   {Qt::Key_PageDown, Qt::NoModifier, 4, 10},
      {Qt::Key_Left, Qt::NoModifier, 3, 10},     {Qt::Key_Down, Qt::NoModifier, 2, 10},
      {Qt::Key_Up, Qt::NoModifier, 3, 10},       {Qt::Key_Right, Qt::NoModifier, 4, 10},
      {Qt::Key_Right, Qt::ShiftModifier, 4, 11}, {Qt::Key_PageDown, Qt::ShiftModifier, 4, 9}};
  for (const Case& c : cases) {
    QTest::keyClick(&Bar, c.Key, c.Mods);
    EXPECT_EQ(Bar.PositionL(), c.ExpectL) << c.Key;
    EXPECT_EQ(Bar.PositionU(), c.ExpectU) << c.Key;
  }
  Bar.SetSecondThumb(false);
  QTest::keyClick(&Bar, Qt::Key_Right, Qt::ShiftModifier);  // one thumb: Shift moves the lower
  EXPECT_EQ(Bar.PositionL(), 5);
}

TEST_F(TrackBar2Test, TicksTrackAndDisabledDither) {
  Bar.SetTickStyle(tiUserDrawn);
  Bar.SetTickInterval(5);
  std::vector<std::vector<int>> ticks;
  Bar.OnDrawTick = [&](TTrackBar2*, QPainter&, int AX, int AY, int APos) {
    ticks.push_back({AX, AY, APos});
  };
  QImage image = Render();
  // Values 0, 5, 10, 15, 20 at x = 24 v + 10, on top (y 2) and bottom (50 - 6 - 2).
  std::vector<std::vector<int>> expected;
  for (int v = 0; v <= 20; v += 5) {
    expected.push_back({24 * v + 10, 2, v});
    expected.push_back({24 * v + 10, 42, v});
  }
  EXPECT_EQ(ticks, expected);
  // Track 10..490 x 20..30 in white, with a lowered bevel.
  EXPECT_EQ(image.pixelColor(250, 24), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(2, 24), QColor(Qt::magenta));
  Bar.SetTickInterval(0);  // must still end
  Bar.setEnabled(false);
  image = Render();
  const QColor a = image.pixelColor(250, 24), b = image.pixelColor(251, 24);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a == QColor(192, 192, 192) || b == QColor(192, 192, 192));
}

TEST_F(TrackBar2Test, VerticalBarGrowsUpward) {
  Bar.SetThumbStyle(tsUserDrawn);
  Bar.SetOrientation(toVertical);
  EXPECT_EQ(Bar.size(), QSize(50, 500));
  QTest::mousePress(&Bar, Qt::LeftButton, Qt::NoModifier, QPoint(25, 370));  // 130 from bottom
  EXPECT_EQ(Bar.PositionL(), 5);
  std::vector<QPoint> thumbs;
  Bar.OnDrawThumb = [&](TTrackBar2*, QPainter&, int AX, int AY) { thumbs.push_back({AX, AY}); };
  Render();
  EXPECT_EQ(thumbs, (std::vector<QPoint>{{15, 500 - 120 - 20}}));
}

TEST_F(TrackBar2Test, PointerThumbsAndThreeDLook) {
  struct Case {
    TThumbStyle Style;
    TOrientation Orientation;
    TTickOrientation Ticks;
    const char* Name;
  };
  const Case cases[] = {{tsSmallPointer, toHorizontal, toBoth, "SMUPTHUMB"},
                        {tsMediumPointer, toHorizontal, toBottomRight, "MEDDOWNTHUMB"},
                        {tsLargePointer, toVertical, toTopLeft, "LGLEFTTHUMB"},
                        {tsSmallPointer, toVertical, toBottomRight, "SMRIGHTTHUMB"}};
  for (const Case& c : cases) {
    TTrackBar2 bar;
    bar.SetOrientation(c.Orientation);
    bar.SetTickOrientation(c.Ticks);
    bar.SetThumbStyle(c.Style);
    EXPECT_EQ(bar.PointerThumbName(), c.Name);
    const QRect thumb = bar.ThumbRectL();
    EXPECT_EQ(bar.ThumbSize(), c.Orientation == toHorizontal ? thumb.width() : thumb.height());
  }
  Bar.SetCtl3D(false);
  Bar.SetTrackStyle(trFlat);
  Bar.SetThumbStyle(tsLoweredRectangle);
  Bar.SetCtl3D(true);
  EXPECT_EQ(Bar.TrackStyle(), trLowered);
  EXPECT_EQ(Bar.ThumbStyle(), tsRaisedRectangle);
}

TEST_F(TrackBar2Test, EmptyRangeAndTinyBarDoNotDivideByZero) {
  Bar.SetMax(0);
  Press(300);
  EXPECT_EQ(Bar.PositionL(), 0);
  Render();
  Bar.SetMax(20);
  Bar.resize(10, 50);
  Press(5);
  EXPECT_EQ(Bar.PositionL(), 0);
  Render();
}

}  // namespace
}  // namespace tovi
