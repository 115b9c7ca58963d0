// The Preference's watch folder, set in the window and run by the main window: a file dropped
// into the folder appears in the job list and is converted.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/windows/main_window.h"
#include "app/windows/preference_window.h"
#include "app/windows/qt_message_boxes.h"
#include "app/windows/watch_process.h"
#include "jobs/ini_file.h"
#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

// SetUp routes message boxes to the scripted boxes, so a box the preference window raises is
// recorded in boxes.Asked instead of waiting for a click; it also writes OutPutDir so converted
// files land in out.
struct WatchWindowTest : ::testing::Test {
  void SetUp() override {
    SetAppMessageBoxes(&boxes);
    fs::create_directories(in);
    fs::create_directories(out);
    TIniFile(env.SettingsIni()).WriteString("settings", "OutPutDir", out);
  }
  void TearDown() override { SetAppMessageBoxes(nullptr); }
  test::TAppEnv env;
  test::TScriptedBoxes boxes;
  // These initialisers call env.Temp(), so env and boxes must stay declared above them: members
  // are built in declaration order.
  const std::string in = env.Temp().File("in"), out = env.Temp().File("out");
};

TEST_F(WatchWindowTest, AFileDroppedIntoTheWatchedFolderIsListedAndConverted) {
  {
    TfrmPreference prefs(env.SettingsIni(),
                         {[](const std::string&) { return true; }, [] { return "bob"; }});
    prefs.Prepare();
    prefs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prefs));
    // A click 8 px from the left edge at half the box's height toggles it as a user's click would.
    QTest::mouseClick(prefs.WatchBox(), Qt::LeftButton, {}, QPoint(8, prefs.WatchBox()->height() / 2));
    ASSERT_TRUE(prefs.WatchBox()->isChecked());
    ASSERT_TRUE(prefs.Model().State().WatchOn);
    // This subfolder is never created, so OK must refuse it.
    QTest::keyClicks(prefs.WatchFolderBox(), QString::fromStdString(in + "/missing"));
    auto* ok = prefs.findChild<QPushButton*>("btnOk");
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(boxes.Asked.size(), 1u) << "a folder that does not exist is refused";
    EXPECT_TRUE(prefs.isVisible());
    // Eight backspaces remove "/missing" (8 characters), leaving the in folder that SetUp created.
    for (int i = 0; i < 8; ++i) QTest::keyClick(prefs.WatchFolderBox(), Qt::Key_Backspace);
    prefs.WatchProfileBox()->setFocus();
    QTest::keyClicks(prefs.WatchProfileBox(), "MPEG-4 Video");
    ASSERT_EQ(prefs.WatchProfileBox()->currentData().toInt(), 102);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(prefs.isVisible());
  }
  TfrmMain window;
  // The watch runs the built tovi-convert from the build tree.
  window.Watch().SetProgram(std::string(TOVI_BINARY_DIR) + "/bin/tovi-convert");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The file is dropped only after the watcher runs; an earlier drop could go unseen.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Watch().Running(); }, 60000));
  // The file is copied beside the folder and then renamed in, so it appears whole at once rather
  // than while still being written.
  fs::copy_file(test::Fixture("player_short.mp4"), env.Temp().File("clip.mp4"));
  fs::rename(env.Temp().File("clip.mp4"), in + "/clip.mp4");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return window.Jobs().Count() == 1 && window.Jobs().Record(0).State == TJobState::Done;
      },
      120000))
      << window.StatusText().toStdString();
  EXPECT_EQ(window.Jobs().Record(0).SourceFile, in + "/clip.mp4");
  EXPECT_FALSE(window.Jobs().Checked(0));
  const std::string output = window.Jobs().Record(0).OutputFile;
  EXPECT_EQ(output, out + "/clip_(new).mp4");
  EXPECT_EQ(test::FFProbeValue(output, "stream=codec_name", "v:0"), "mpeg4");
  EXPECT_NEAR(std::atof(test::FFProbeValue(output, "format=duration").c_str()), 1.0, 0.1);
  // Closing may ask before it stops the watch; the scripted Yes lets it close.
  boxes.Answer = TMsgResult::mrYes;
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.Watch().Running());
}

}  // namespace
}  // namespace tovi
