// The watermark editor window, offscreen, over real fixture files.
#include "editing/windows/watermark_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "jobs/message_box.h"
#include "editing/controls/track_bar2.h"
#include "editing/windows/watermark_view.h"
#include "media/main_thread.h"
#include "media/main_thread_qt.h"
#include "player/player.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

// Joins the compile-time fixture directory and the file name with a slash; whether the file exists
// is left to the caller.
std::string Fixture(const char* AName) {
  return std::string(TOVI_FIXTURES_DIR) + "/" + AName;
}

// Returns true once ADone holds, false after ATimeoutMs (15 s by default), with events handled
// while it waits. Called with a predicate that is always false, it serves as a timed pause that
// still lets frames and events arrive.
bool WaitUntil(const std::function<bool()>& ADone, int ATimeoutMs = 15000) {
  return WaitWithMessages(ADone, 5, ATimeoutMs);
}

// Message boxes that never appear: each call records "caption: text" and answers Ok, so a test can
// check a warning without a modal dialog stopping it.
class TRecordedBoxes : public TMessageBoxes {
 public:
  TMsgResult Show(const std::string& AText, const std::string& ACaption, TMsgButtons,
                  TMsgIcon) override {
    Texts.push_back(ACaption + ": " + AText);
    return TMsgResult::mrOk;
  }
  std::vector<std::string> Texts;
};

// The causing button is always the left one, while AButtons gives the buttons held, so a release
// passes {}. sendEvent delivers the event synchronously, so the model has changed by the time this
// returns.
void SendMouse(QWidget* AWidget, QEvent::Type AType, QPointF AAt, Qt::MouseButtons AButtons,
               Qt::KeyboardModifiers AModifiers = {}) {
  QMouseEvent event(AType, AAt, AWidget->mapToGlobal(AAt), Qt::LeftButton, AButtons, AModifiers);
  QApplication::sendEvent(AWidget, &event);
}

class WatermarkWindowTest : public ::testing::Test {
 protected:
  // The main-thread hooks are installed once, before any window of the suite is made.
  static void SetUpTestSuite() { InstallQtMainThreadHooks(); }
  void SetUp() override {
    // The process id keeps parallel test processes apart. TOVI_DATA_DIR is pointed at this
    // directory for each test.
    Dir = std::filesystem::temp_directory_path() / ("tovi_wm_win_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    ::setenv("TOVI_DATA_DIR", Dir.c_str(), 1);
  }
  // Removes the directory with the pictures and anything else written into it.
  void TearDown() override { std::filesystem::remove_all(Dir); }

  // A plain 48 x 32 picture in one colour, saved in Dir in the format its extension names. A
  // failed save is recorded, but the path is still returned.
  std::string Picture(const char* AName, QColor AColor) {
    QImage image(48, 32, QImage::Format_RGB888);
    image.fill(AColor);
    const std::string path = (Dir / AName).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }

  template <class T>
  static T* Child(QWidget& AWindow, const char* AName) {
    // findChild searches all descendants by object name; the failure message names the widget that
    // was looked for.
    T* w = AWindow.findChild<T*>(AName);
    EXPECT_NE(w, nullptr) << AName;
    return w;
  }

  // Opens AFile in the window and waits until the first frame reached the view.
  void OpenAndWait(TfrmWaterMark& AWindow, const char* AFile) {
    // The source is set and the player muted before Prepare, and the window is shown before
    // waiting, because the condition needs both an open file and at least one frame painted in the
    // view.
    Job.SourceFile = Fixture(AFile);
    AWindow.Player().SetMute(true);
    AWindow.Prepare(&Job, "LibAV");
    AWindow.show();
    ASSERT_TRUE(WaitUntil([&] { return AWindow.Model().FileOpen() && AWindow.FramesShown() > 0; }));
  }

  std::filesystem::path Dir;
  TlvFilesRecord Job;
};

TEST_F(WatermarkWindowTest, RebuildsTheItemsEditsThemAndOkStoresTheList) {
  TWmRec text;
  text.Text = "Stored";
  text.Left = 20, text.Top = 30, text.Width = 90, text.Height = 24;
  text.StartTime = 1, text.EndTime = 4;
  TWmRec image;
  image.Kind = TWmRec::wkImage;
  image.ImageFile = Picture("logo.bmp", Qt::yellow);
  image.ImageLeft = 200, image.ImageTop = 150, image.ImageWidth = 48, image.ImageHeight = 32;
  Job.WaterMarks = {text, image};

  TfrmWaterMark window;
  OpenAndWait(window, "play10s.mp4");
  auto* list = Child<QListWidget>(window, "lvList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "Stored");
  // The two stored rows are rebuilt in order and the last one is selected. Because it is the image
  // row, the font colour control is disabled; the range bar's Max of 10 is the file's length in
  // seconds.
  EXPECT_EQ(list->currentRow(), 1);
  auto* range = Child<TTrackBar2>(window, "trcRange");
  EXPECT_EQ(range->Max(), 10);
  EXPECT_TRUE(range->isEnabled());
  EXPECT_FALSE(Child<QWidget>(window, "cbFontColor")->isEnabled());  // an image row

  QTest::mouseClick(Child<QPushButton>(window, "btnAddText"), Qt::LeftButton);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(2)->text(), "Add Text");
  // The new layer sits at the frame's centre (160, 120 of 320 x 240), in whole pixels.
  const QRectF at = window.Model().SelectedLayer()->Location;
  EXPECT_NEAR(at.center().x(), 160, 0.5);
  EXPECT_NEAR(at.center().y(), 120, 0.5);
  auto* editor = Child<QLineEdit>(window, "edtCaption");
  ASSERT_TRUE(editor->isVisible());
  editor->clear();
  QTest::keyClicks(editor, "Hi");
  // Typing updates the list text and the model row while the editor still has focus; no
  // confirmation key is needed.
  EXPECT_EQ(list->item(2)->text(), "Hi");
  EXPECT_EQ(window.Model().Row(2).Caption, "Hi");
  EXPECT_TRUE(Child<QWidget>(window, "cbFontColor")->isEnabled());

  Child<QSlider>(window, "trcTransparency")->setValue(200);
  EXPECT_EQ(window.Model().SelectedLayer()->Opacity, 200);
  // One press of btnEndDown leaves the new row's end time at 9.
  QTest::mouseClick(Child<QPushButton>(window, "btnEndDown"), Qt::LeftButton);
  EXPECT_EQ(window.Model().Row(2).EndTime, 9);
  // Moves the selected row from index 2 to 1, ahead of the image row, and Ok stores rows in list
  // order.
  QTest::mouseClick(Child<QPushButton>(window, "btnUp"), Qt::LeftButton);
  EXPECT_EQ(list->item(1)->text(), "Hi");

  QTest::mouseClick(Child<QPushButton>(window, "btnOk"), Qt::LeftButton);
  ASSERT_EQ(Job.WaterMarks.size(), 3u);
  EXPECT_EQ(Job.WaterMarks[0].Text, "Stored");
  // The stored text row's size comes back unchanged, as 90 x 24.
  EXPECT_EQ(std::tie(Job.WaterMarks[0].Width, Job.WaterMarks[0].Height), std::make_tuple(90, 24));
  EXPECT_EQ(Job.WaterMarks[1].Text, "Hi");
  EXPECT_EQ(Job.WaterMarks[1].Opacity, 200);
  EXPECT_EQ(Job.WaterMarks[1].EndTime, 9);
  EXPECT_EQ(Job.WaterMarks[2].Kind, TWmRec::wkImage);
  EXPECT_EQ(Job.WaterMarks[2].ImageLeft, 200);
}

TEST_F(WatermarkWindowTest, NewTextStartsInTheConversionsDefaultFont) {
  TfrmWaterMark window;
  OpenAndWait(window, "play10s.mp4");
  QTest::mouseClick(Child<QPushButton>(window, "btnAddText"), Qt::LeftButton);
  // A new text row takes the conversion's default font, and Ok stores it in Font.Name.
  EXPECT_EQ(Child<QComboBox>(window, "cbFont")->currentText(), "DejaVu Sans");
  QTest::mouseClick(Child<QPushButton>(window, "btnOk"), Qt::LeftButton);
  ASSERT_EQ(Job.WaterMarks.size(), 1u);
  EXPECT_EQ(Job.WaterMarks[0].Font.Name, "DejaVu Sans");
}

TEST_F(WatermarkWindowTest, DraggingMovesTheLayerAndCtrlResizesItAboutItsCentre) {
  TfrmWaterMark window;
  OpenAndWait(window, "play10s.mp4");
  QTest::mouseClick(Child<QPushButton>(window, "btnAddText"), Qt::LeftButton);
  TWmLayerView& view = window.View();
  const QRectF before = window.Model().SelectedLayer()->Location;
  // View pixels per source pixel, so 20 * scale on screen is 20 source pixels; the tolerance of
  // 0.01 allows for the float round trip.
  const double scale = view.FitRect().width() / 320.0;

  const QPointF inside = view.ToView(before).center();
  SendMouse(&view, QEvent::MouseButtonPress, inside, Qt::LeftButton);
  SendMouse(&view, QEvent::MouseMove, inside + QPointF(20 * scale, 10 * scale), Qt::LeftButton);
  SendMouse(&view, QEvent::MouseButtonRelease, inside + QPointF(20 * scale, 10 * scale), {});
  const QRectF moved = window.Model().SelectedLayer()->Location;
  EXPECT_NEAR(moved.left(), before.left() + 20, 0.01);
  EXPECT_NEAR(moved.top(), before.top() + 10, 0.01);
  EXPECT_EQ(moved.size(), before.size());
  EXPECT_EQ(Child<QSlider>(window, "trcHorizontal")->value(), int(std::nearbyint(moved.left())));

  const QRectF r = view.ToView(moved);
  const QPointF rightSide(r.right(), r.center().y());
  SendMouse(&view, QEvent::MouseButtonPress, rightSide, Qt::LeftButton);
  // With Ctrl held, dragging the right edge 10 pixels outward grows the layer by 10 on each side
  // about its centre, and the height stays the same.
  SendMouse(&view, QEvent::MouseMove, rightSide + QPointF(10 * scale, 0), Qt::LeftButton,
            Qt::ControlModifier);
  SendMouse(&view, QEvent::MouseButtonRelease, rightSide + QPointF(10 * scale, 0), {});
  const QRectF resized = window.Model().SelectedLayer()->Location;
  EXPECT_NEAR(resized.left(), moved.left() - 10, 0.01);
  EXPECT_NEAR(resized.right(), moved.right() + 10, 0.01);
  EXPECT_NEAR(resized.height(), moved.height(), 0.01);
  window.reject();
}

TEST_F(WatermarkWindowTest, AFileThatCannotBeOpenedKeepsTheItemsAndABadPictureIsNamed) {
  TWmRec kept;
  kept.Text = "kept";
  Job.WaterMarks = {kept};
  Job.SourceFile = (Dir / "no_such_file.mp4").string();
  TRecordedBoxes boxes;
  // The window is prepared but never shown, and the source does not exist.
  TfrmWaterMark window(nullptr, &boxes);
  window.Prepare(&Job, "LibAV");
  const std::string bad = (Dir / "bad.bmp").string();
  {
    // A file holding only text, so reading it as a picture fails.
    std::FILE* f = std::fopen(bad.c_str(), "wb");
    std::fputs("no picture", f);
    std::fclose(f);
  }
  // The failed add shows exactly one warning naming the path and adds no row. Even though the list
  // is empty, Ok still leaves the stored item in the job.
  EXPECT_FALSE(window.AddImageFile(bad));
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_NE(boxes.Texts[0].find("Warning: "), std::string::npos);
  EXPECT_NE(boxes.Texts[0].find(bad), std::string::npos);
  EXPECT_EQ(Child<QListWidget>(window, "lvList")->count(), 0);
  QTest::mouseClick(Child<QPushButton>(window, "btnOk"), Qt::LeftButton);
  ASSERT_EQ(Job.WaterMarks.size(), 1u);
  EXPECT_EQ(Job.WaterMarks[0].Text, "kept");
}

TEST_F(WatermarkWindowTest, TheSeekBarShowsTheExactFrameAtItsSecond) {
  TfrmWaterMark window;
  OpenAndWait(window, "play10s.mp4");  // one key frame, at 0
  // Paused first, so that playback does not move the bar after the click.
  QTest::mouseClick(Child<QPushButton>(window, "btnPause"), Qt::LeftButton);
  // A 595-pixel bar with a 13-pixel thumb up to 10 s: x 415 is (415 - 6) * 10 / 582 = 7.
  auto* bar = Child<TTrackBar2>(window, "trcPreview");
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(415, 10));
  EXPECT_EQ(bar->PositionL(), 7);
  std::int64_t shown = -1;
  EXPECT_TRUE(WaitUntil([&] {
    window.Player().CurrentFrameWithPTS(shown);
    // Times are in microseconds, with 1 ms of slack below 7 s. The upper limit of 7.08 s shows the
    // frame at 7 s itself, not the only key frame at 0.
    return shown >= 7000000 - 1000;
  })) << shown;
  EXPECT_LT(shown, 7080000);
  window.reject();
}

TEST_F(WatermarkWindowTest, PlayAfterTheEndStartsAgainAndTheViewFollows) {
  TfrmWaterMark window;
  OpenAndWait(window, "player_short.mp4");
  auto* play = Child<QPushButton>(window, "btnPlay");
  // At the end of the short file Play is enabled again, and frame copying is off.
  ASSERT_TRUE(WaitUntil([&] { return play->isEnabled(); }));  // the end was reached
  EXPECT_FALSE(window.Model().FrameCopy());
  WaitUntil([] { return false; }, 300);  // frames of the seek back to the start settle
  const int shown = window.FramesShown();
  // Play starts again from the start: copying resumes and more than five new frames must reach the
  // view, while Play is disabled and Pause enabled.
  QTest::mouseClick(play, Qt::LeftButton);
  EXPECT_TRUE(window.Model().FrameCopy());
  ASSERT_TRUE(WaitUntil([&] { return window.FramesShown() > shown + 5; }));
  EXPECT_FALSE(play->isEnabled());
  EXPECT_TRUE(Child<QWidget>(window, "btnPause")->isEnabled());
  window.reject();
}

// The selected layer's place typed in source pixels: the layer follows, kept in the frame, and
// "Ok" stores it; a drag shows in the fields.
TEST_F(WatermarkWindowTest, ThePlaceCanBeTypedInSourcePixels) {
  TfrmWaterMark window;
  OpenAndWait(window, "play10s.mp4");  // 320 x 240
  auto* left = Child<QSpinBox>(window, "edtLeft");
  EXPECT_FALSE(left->isEnabled());  // no layer yet
  ASSERT_TRUE(window.AddImageFile(Picture("logo.bmp", Qt::yellow)));
  ASSERT_TRUE(left->isEnabled());
  // Selecting all and then typing replaces the value, and Return commits it. Width and height are
  // typed before left and top, so the place is limited using the new size.
  const auto type = [&](const char* AName, int AValue) {
    auto* box = Child<QSpinBox>(window, AName);
    box->selectAll();
    QTest::keyClicks(box, QString::number(AValue));
    QTest::keyClick(box, Qt::Key_Return);
  };
  const struct {
    int X, Y, W, H;
    QRectF Want;
  } cases[] = {
      {100, 50, 96, 64, {100, 50, 96, 64}},
      {300, 230, 96, 64, {224, 176, 96, 64}},  // kept inside the frame
      {10, 20, 500, 0, {0, 20, 320, 1}},       // at most the frame, at least a pixel
      {200, 150, 48, 32, {200, 150, 48, 32}},
  };
  for (const auto& c : cases) {
    type("edtWidth", c.W);
    type("edtHeight", c.H);
    type("edtLeft", c.X);
    type("edtTop", c.Y);
    EXPECT_EQ(window.Model().SelectedLayer()->Location, c.Want) << c.X << "," << c.Y;
    EXPECT_EQ(left->value(), int(c.Want.left()));
    EXPECT_EQ(Child<QSpinBox>(window, "edtHeight")->value(), int(c.Want.height()));
  }
  EXPECT_EQ(Child<QSlider>(window, "trcHorizontal")->value(), 200);
  // A drag shows in the fields.
  TWmLayerView& view = window.View();
  const double scale = view.FitRect().width() / 320.0;
  const QPointF inside = view.ToView(window.Model().SelectedLayer()->Location).center();
  SendMouse(&view, QEvent::MouseButtonPress, inside, Qt::LeftButton);
  SendMouse(&view, QEvent::MouseMove, inside + QPointF(-20 * scale, 10 * scale), Qt::LeftButton);
  SendMouse(&view, QEvent::MouseButtonRelease, inside + QPointF(-20 * scale, 10 * scale), {});
  // A drag of -20, +10 from 200, 150 gives 180, 160. A width typed afterwards is stored, and the
  // height of 32 is kept.
  EXPECT_EQ(left->value(), 180);
  EXPECT_EQ(Child<QSpinBox>(window, "edtTop")->value(), 160);
  type("edtWidth", 60);
  QTest::mouseClick(Child<QPushButton>(window, "btnOk"), Qt::LeftButton);
  ASSERT_EQ(Job.WaterMarks.size(), 1u);
  const TWmRec& item = Job.WaterMarks[0];
  EXPECT_EQ(std::make_tuple(item.ImageLeft, item.ImageTop, item.ImageWidth, item.ImageHeight),
            std::make_tuple(180, 160, 60, 32));
}

// A job trimmed to 3 s .. 5 s: the preview plays that part only; the bar and the labels say
// source seconds.
TEST_F(WatermarkWindowTest, ATrimmedJobPlaysItsKeptPart) {
  // Trim values are in microseconds: the job keeps 3 s to 5 s of the source, and the bar and
  // labels show source seconds.
  Job.TrimStart = 3000000;
  Job.TrimDuration = 2000000;
  TfrmWaterMark window;
  OpenAndWait(window, "play10s.mp4");
  auto* bar = Child<TTrackBar2>(window, "trcPreview");
  EXPECT_EQ(std::make_pair(bar->Min(), bar->Max()), std::make_pair(3, 5));
  EXPECT_EQ(Child<QLabel>(window, "lblTotal")->text(), "0:00:05");
  auto* play = Child<QPushButton>(window, "btnPlay");
  // The limit is 60 s here, since the trimmed part must play to its end before Play is enabled
  // again.
  ASSERT_TRUE(WaitUntil([&] { return play->isEnabled(); }, 60000));
  // The view shows the frame at the end (the hidden player's picture may be one before it).
  std::int64_t shown = -1;
  window.Player().CurrentFrameWithPTS(shown);
  EXPECT_GE(shown, 4900000);
  EXPECT_LT(shown, 5200000);
  EXPECT_EQ(window.Model().PreviewSecond(), 5);
  EXPECT_EQ(Child<QLabel>(window, "lblPosition")->text(), "0:00:05");
  EXPECT_EQ(bar->PositionL(), 5);
  // "Play" starts the part again.
  QTest::mouseClick(play, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil(
      [&] {
        window.Player().CurrentFrameWithPTS(shown);
        // A frame before 4 s can only come from the part starting again, because the end was at 5
        // s.
        return shown >= 0 && shown < 4000000;
      },
      60000))
      << shown;
  EXPECT_GE(shown, 3000000 - 1000);
  // A click on the bar's start shows the kept part's first frame.
  QTest::mouseClick(Child<QPushButton>(window, "btnPause"), Qt::LeftButton);
  // x = 2 lies left of the thumb's centre, so the press gives the bar's Min of 3. The frame shown
  // must lie within 40 ms of 3 s.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(2, 10));
  EXPECT_EQ(bar->PositionL(), 3);
  EXPECT_TRUE(WaitUntil([&] {
    window.Player().CurrentFrameWithPTS(shown);
    return shown >= 3000000 - 1000 && shown < 3040000;
  })) << shown;
  window.reject();
}

TEST_F(WatermarkWindowTest, ScreenshotWithATextAndAnImageLayer) {
  const char* dir = std::getenv("TOVI_SCREENSHOT_DIR");
  // Runs only when an output directory is given. The 500 ms pause lets both layers be painted
  // before the window is grabbed into watermark.png.
  if (!dir) GTEST_SKIP() << "TOVI_SCREENSHOT_DIR not set";
  TfrmWaterMark window;
  OpenAndWait(window, "play10s.mp4");
  QTest::mouseClick(Child<QPushButton>(window, "btnAddText"), Qt::LeftButton);
  ASSERT_TRUE(window.AddImageFile(Picture("logo.bmp", QColor(240, 160, 0))));
  Child<QSlider>(window, "trcVertical")->setValue(30);
  WaitUntil([] { return false; }, 500);
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(window.grab().save(QString::fromStdString(std::string(dir) + "/watermark.png")));
  window.reject();
}

}  // namespace
}  // namespace tovi
