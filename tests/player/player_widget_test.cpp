// The Qt host window: it paints the player's surface and passes its size on.
#include "player/qt/player_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <memory>

#include "media/main_thread_qt.h"
#include "tests/player/player_test_support.h"

namespace tovi {
namespace {

using test::Fixture;
using test::WaitUntil;

// Fixture with one QApplication for the whole suite, set up together with
// InstallQtMainThreadHooks, and a new player for each test, shown in a TPlayerWidget host.
class PlayerWidgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, so argc and argv outlive the QApplication, which keeps references to them.
    static int argc = 1;
    static char name[] = "player_widget_tests";
    static char* argv[] = {name, nullptr};
    App = new QApplication(argc, argv);
    InstallQtMainThreadHooks();
  }
  static void TearDownTestSuite() {
    delete App;
    App = nullptr;
  }
  void SetUp() override { test::LoadPlayerLibraries(); }

  // Anything below 20 on every channel counts as black, allowing for blur from scaling.
  static bool IsBlack(QRgb c) { return qRed(c) < 20 && qGreen(c) < 20 && qBlue(c) < 20; }
  static bool RowIsBlack(const QImage& AImage, int AY) {
    for (int x = 0; x < AImage.width(); ++x)
      if (!IsBlack(AImage.pixel(x, AY))) return false;
    return true;
  }
  // True once the widget's surface has the given size.
  bool WaitForSurface(TPlayerWidget& AWidget, int AWidth, int AHeight) {
    return WaitUntil([&] {
      auto s = AWidget.Surface();
      return s && s->Width() == AWidth && s->Height() == AHeight;
    });
  }
  std::int64_t Shown() { return Player.Stats().PicturesShown; }

  static QApplication* App;
  TFFPlayer Player;
};

QApplication* PlayerWidgetTest::App = nullptr;

TEST_F(PlayerWidgetTest, ShowsThePictureFittedAndFollowsResizes) {
  TPlayerWidget widget;
  widget.resize(400, 300);
  widget.show();
  ASSERT_TRUE(Player.Open(Fixture("player_keys.mp4"), &widget)) << Player.LastErrMsg();
  // The screen width is taken from the widget's 400-pixel width when the file opens.
  EXPECT_EQ(Player.ScreenWidth(), 400);
  ASSERT_TRUE(WaitForSurface(widget, 400, 300));
  ASSERT_TRUE(WaitUntil([&] { return Shown() > 2; }));
  Player.Pause();
  test::Sleep(300);
  QImage shot = widget.grab().toImage();
  ASSERT_EQ(shot.width(), 400);
  EXPECT_FALSE(RowIsBlack(shot, 10));  // 4:3 in 4:3: no bars
  EXPECT_FALSE(RowIsBlack(shot, 290));

  widget.resize(200, 200);  // paused: the picture is laid out again at once
  ASSERT_TRUE(WaitForSurface(widget, 200, 200));
  ASSERT_TRUE(WaitUntil([&] {
    QImage s = widget.grab().toImage();
    return s.width() == 200 && RowIsBlack(s, 10) && !RowIsBlack(s, 100);
  }));
  shot = widget.grab().toImage();
  // Rows 20 and 180 fall inside the 25-row bars above and below.
  EXPECT_TRUE(RowIsBlack(shot, 20));  // 200 x 150 at y 25
  EXPECT_TRUE(RowIsBlack(shot, 180));
  EXPECT_EQ(Player.ScreenWidth(), 200);
  // The snapshot keeps the picture's own size.
  EXPECT_EQ(Player.CurrentFrame().Width(), 320);

  Player.Stop(true);
  // Stopping clears the widget's surface, and the widget then paints black.
  EXPECT_EQ(widget.Surface(), nullptr);
  EXPECT_TRUE(RowIsBlack(widget.grab().toImage(), 100));
}

TEST_F(PlayerWidgetTest, AMouseButtonGivesTheKeyboardFocus) {
  QWidget window;
  // Both widgets are owned by window and are deleted with it.
  auto* widget = new TPlayerWidget(&window);
  auto* other = new QWidget(&window);
  other->setFocusPolicy(Qt::StrongFocus);
  window.show();
  other->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return window.focusWidget() == other; }, 2000));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers the press at once, so focus can be checked right after.
  QApplication::sendEvent(widget, &press);
  EXPECT_EQ(window.focusWidget(), widget);
}

TEST_F(PlayerWidgetTest, AWidgetDestroyedWhilePlayingIsNoLongerDrawnInto) {
  auto widget = std::make_unique<TPlayerWidget>();
  widget->resize(160, 120);
  widget->show();
  ASSERT_TRUE(Player.Open(Fixture("player_keys.mp4"), widget.get()));
  ASSERT_TRUE(WaitUntil([&] { return Shown() > 1; }));
  // After the widget is destroyed, the player keeps counting pictures as shown.
  widget.reset();
  const std::int64_t shown = Shown();
  ASSERT_TRUE(WaitUntil([&] { return Shown() > shown + 3; }));  // plays on without a window
  Player.Stop(true);
}

}  // namespace
}  // namespace tovi
