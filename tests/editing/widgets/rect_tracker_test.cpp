// The rectangle tracker: handles, drag rules, the change event, the associated control.
#include "editing/controls/rect_tracker.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <memory>

namespace tovi {
namespace {

struct RectTrackerTest : ::testing::Test {
  void SetUp() override {
    Parent.resize(400, 400);
    Tracker = new TRectTracker(&Parent);  // owned by Parent
    Tracker->move(100, 100);
    Tracker->OnChange = [this](TCustomRectTracker*, const QRect& ARect) {
      Changes.push_back(ARect);
    };
  }
  void Drag(QPoint AFrom, QPoint ABy) {
    QTest::mousePress(Tracker, Qt::LeftButton, Qt::NoModifier, AFrom);
    QTest::mouseMove(Tracker, AFrom + ABy);
    QTest::mouseRelease(Tracker, Qt::LeftButton, Qt::NoModifier,
                        AFrom + ABy - (Tracker->pos() - Start));
  }
  QWidget Parent;
  TRectTracker* Tracker = nullptr;
  QPoint Start{100, 100};
  std::vector<QRect> Changes;
};

TEST_F(RectTrackerTest, HandlesOfA65Square) {
  EXPECT_EQ(Tracker->size(), QSize(65, 65));
  // mw = mh = ceil(65 / 2) - 3 = 30
  struct Case {
    QPoint At;
    THandleCode Code;
  };
  const Case cases[] = {
      {{0, 0}, hcTopLeft},       {{4, 4}, hcTopLeft},     {{64, 64}, hcBottomRight},
      {{60, 60}, hcBottomRight}, {{2, 62}, hcBottomLeft}, {{62, 2}, hcTopRight},
      {{0, 30}, hcLeft},         {{4, 34}, hcLeft},       {{64, 32}, hcRight},
      {{30, 0}, hcTop},          {{34, 64}, hcBottom},    {{20, 20}, hcMove},
      {{2, 29}, hcMove},         {{1, 29}, hcNone},       {{30, 64}, hcBottom},
      {{5, 0}, hcNone}};
  for (const Case& c : cases)
    EXPECT_EQ(Tracker->HandleAt(c.At), c.Code) << c.At.x() << "," << c.At.y();
  EXPECT_EQ(Tracker->GetTrackRect(), QRect(102, 102, 61, 61));
  // Hovering sets the cursor of the handle under the pointer and moves nothing.
  Parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Parent));
  const std::pair<QPoint, Qt::CursorShape> cursors[] = {
      {{1, 31}, Qt::SizeHorCursor},   {{31, 63}, Qt::SizeVerCursor}, {{1, 1}, Qt::SizeFDiagCursor},
      {{63, 1}, Qt::SizeBDiagCursor}, {{30, 30}, Qt::SizeAllCursor}, {{0, 20}, Qt::ArrowCursor}};
  for (const auto& [at, shape] : cursors) {
    QTest::mouseMove(Tracker, at);
    EXPECT_EQ(Tracker->cursor().shape(), shape) << at.x() << "," << at.y();
  }
  EXPECT_EQ(Tracker->geometry(), QRect(100, 100, 65, 65));
}

TEST_F(RectTrackerTest, DragRules) {
  struct Case {
    QSize Size;
    QPoint From, By;
    QRect Expected;
  };
  const Case cases[] = {
      {{65, 65}, {2, 32}, {20, 0}, {120, 100, 45, 65}},     // left side in
      {{65, 65}, {2, 32}, {-20, 9}, {80, 100, 85, 65}},     // left side out, dy ignored
      {{10, 10}, {2, 4}, {3, 0}, {100, 100, 10, 10}},       // 10 wide: no further in
      {{10, 10}, {2, 4}, {-3, 0}, {97, 100, 13, 10}},       // but out
      {{65, 65}, {2, 32}, {100, 0}, {155, 100, 10, 65}},    // stops at 10, right edge kept
      {{65, 65}, {62, 32}, {20, 7}, {100, 100, 85, 65}},    // right side
      {{65, 65}, {62, 32}, {-100, 0}, {100, 100, 10, 65}},  // not below 10
      {{65, 65}, {32, 2}, {0, -15}, {100, 85, 65, 80}},     // top side
      {{65, 65}, {32, 62}, {4, 15}, {100, 100, 65, 80}},    // bottom side
      {{65, 65}, {2, 2}, {10, -5}, {110, 95, 55, 70}},      // top-left
      {{10, 10}, {1, 1}, {4, -5}, {100, 95, 10, 15}},       // top-left, width held at 10
      {{65, 65}, {62, 2}, {10, 5}, {100, 105, 75, 60}},     // top-right
      {{65, 65}, {2, 62}, {-10, 5}, {90, 100, 75, 70}},     // bottom-left
      {{65, 65}, {62, 62}, {6, -8}, {100, 100, 71, 57}},    // bottom-right
      {{65, 65}, {30, 40}, {-7, 3}, {93, 103, 65, 65}},     // move
      {{65, 65}, {1, 20}, {30, 30}, {100, 100, 65, 65}},    // no handle
  };
  for (const Case& c : cases) {
    Tracker->setGeometry(QRect(Start, c.Size));
    Drag(c.From, c.By);
    EXPECT_EQ(Tracker->geometry(), c.Expected)
        << c.From.x() << "," << c.From.y() << " by " << c.By.x() << "," << c.By.y();
    EXPECT_EQ(Tracker->DragMode(), hcNone);
  }
}

TEST_F(RectTrackerTest, ChangeOnlyWhenTheBoundsChanged) {
  QTest::mousePress(Tracker, Qt::LeftButton, Qt::NoModifier, QPoint(62, 62));
  QTest::mouseRelease(Tracker, Qt::LeftButton, Qt::NoModifier, QPoint(62, 62));
  EXPECT_TRUE(Changes.empty());
  Drag({62, 62}, {10, 20});
  ASSERT_EQ(Changes.size(), 1u);
  EXPECT_EQ(Changes[0], QRect(102, 102, 71, 81));
  // A drag that comes back to where it began changes nothing either.
  QTest::mousePress(Tracker, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  QTest::mouseMove(Tracker, QPoint(40, 30));
  QTest::mouseMove(Tracker, QPoint(20, 30));  // the tracker moved 10 to the right under it
  QTest::mouseRelease(Tracker, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  EXPECT_EQ(Changes.size(), 1u);
}

TEST_F(RectTrackerTest, AssociatedControlFollowsInside) {
  auto* control = new QWidget(&Parent);
  control->setGeometry(50, 60, 100, 80);
  Tracker->SetAcControl(Tracker);  // refused
  EXPECT_EQ(Tracker->AcControl(), nullptr);
  Tracker->SetAcControl(control);
  EXPECT_EQ(Tracker->geometry(), QRect(45, 55, 110, 90));
  Drag({108, 88}, {12, 10});  // bottom-right
  EXPECT_EQ(control->geometry(), QRect(50, 60, 112, 90));
  Drag({50, 50}, {-5, 4});  // move
  EXPECT_EQ(control->geometry(), QRect(45, 64, 112, 90));
  delete control;
  EXPECT_EQ(Tracker->AcControl(), nullptr);
  Tracker->move(10, 10);  // nothing left to place
}

TEST_F(RectTrackerTest, PaintsHandlesAndAnInvertedDottedOutline) {
  Parent.setAutoFillBackground(true);
  QPalette p = Parent.palette();
  p.setColor(QPalette::Window, QColor(200, 200, 200));
  Parent.setPalette(p);
  const QImage image = Parent.grab().toImage();
  const auto at = [&](int AX, int AY) { return image.pixelColor(100 + AX, 100 + AY); };
  EXPECT_EQ(at(2, 2), QColor(Qt::black));        // corner handle
  EXPECT_EQ(at(32, 62), QColor(Qt::black));      // bottom handle
  EXPECT_EQ(at(30, 30), QColor(200, 200, 200));  // the inside shows the parent
  int inverted = 0;
  for (int x = 8; x < 28; ++x) inverted += at(x, 2) == QColor(55, 55, 55);
  EXPECT_GT(inverted, 4);   // dots of the outline, inverted
  EXPECT_LT(inverted, 20);  // not a solid line
}

}  // namespace
}  // namespace tovi
