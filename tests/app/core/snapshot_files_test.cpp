// Snapshot files: the switches, JPEG quality and names that never overwrite.
#include "app/core/snapshot_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "jobs/ini_file.h"
#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

// Each test gets a real 320x240 frame and a snapshot folder named in the settings that does not
// exist yet.
struct SnapshotFilesTest : ::testing::Test {
  test::TAppEnv env;
  test::TScriptedBoxes boxes;
  QImage frame;
  std::string folder;

  void SetUp() override {
    // A real picture, made by the ffmpeg program from a fixture.
    const std::string bmp = env.Temp().File("frame.bmp");
    // Needs the ffmpeg program on PATH to extract the first frame of the fixture.
    test::RunCommand("ffmpeg -v error -y -i " + test::ShellQuote(test::Fixture("mp4_h264_aac.mp4")) +
                     " -frames:v 1 " + test::ShellQuote(bmp));
    ASSERT_TRUE(frame.load(QString::fromStdString(bmp)));
    folder = env.Temp().File("snaps");
    TIniFile(env.SettingsIni()).WriteString("settings", "SnapOutPutDir", folder);
  }
  std::set<std::string> Files() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
  }
  // Writes the four snapshot switches to the settings file as "0" or "1" strings.
  void Switches(const char* AFull, const char* ASmall, const char* ABmp, const char* AJpg) {
    TIniFile ini(env.SettingsIni());
    ini.WriteString("settings", "snapFullSize", AFull);
    ini.WriteString("settings", "snapSmallSize", ASmall);
    ini.WriteString("settings", "snapBmp", ABmp);
    ini.WriteString("settings", "snapJpg", AJpg);
  }
};

// The first call creates the folder and writes only full.bmp. With all switches on, the next call
// writes four files: the existing full.bmp is not overwritten but gets a "_1" name, while the
// other three take the plain name.
TEST_F(SnapshotFilesTest, SwitchesChooseTheFilesAndNothingIsOverwritten) {
  const QImage small = frame.scaled(100, 50);
  Switches("1", "0", "1", "0");
  WriteSnapshots(frame, small, env.SettingsIni(), &boxes);
  EXPECT_EQ(Files(), (std::set<std::string>{"Snapshot_full.bmp"}));  // the folder was made
  const auto firstTime = fs::last_write_time(folder + "/Snapshot_full.bmp");

  Switches("1", "1", "1", "1");
  const auto written = WriteSnapshots(frame, small, env.SettingsIni(), &boxes).Written;
  EXPECT_EQ(written.size(), 4u);
  EXPECT_EQ(Files(), (std::set<std::string>{"Snapshot_full.bmp", "Snapshot_full_1.bmp",
                                            "Snapshot_small.bmp", "Snapshot_full.jpg",
                                            "Snapshot_small.jpg"}));
  // The earlier file's time is unchanged, which shows it was not rewritten.
  EXPECT_EQ(fs::last_write_time(folder + "/Snapshot_full.bmp"), firstTime);
  EXPECT_EQ(test::FFProbeValue(folder + "/Snapshot_small.jpg", "stream=codec_name,width,height"),
            "mjpeg\n100\n50");
  EXPECT_EQ(test::FFProbeValue(folder + "/Snapshot_full_1.bmp", "stream=width,height"),
            "320\n240");
  EXPECT_TRUE(boxes.Asked.empty());
}

// With neither format ticked nothing is written, and neither the chosen folder nor the default
// output folder is made.
TEST_F(SnapshotFilesTest, TheStatusNamesTheFilesAndTheFolderMade) {
  const QImage small = frame.scaled(100, 50);
  // Nothing asked for: no file, and no folder made.
  Switches("0", "1", "0", "0");
  TSnapshotOutcome none = WriteSnapshots(frame, small, env.SettingsIni(), &boxes);
  EXPECT_TRUE(none.Written.empty());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(env.DefaultOutput()));
  EXPECT_EQ(SnapshotStatusText(none),
            "No snapshot written: the preferences choose no picture size or no file kind.");

  // The first snapshot makes the folder and says so.
  Switches("1", "1", "0", "1");
  const TSnapshotOutcome first = WriteSnapshots(frame, small, env.SettingsIni(), &boxes);
  ASSERT_EQ(first.Written.size(), 2u);
  // The status gives the folder once, lists the files, and mentions the folder only on the call
  // that created it. The second call gives every file a "_1" name.
  EXPECT_EQ(SnapshotStatusText(first), "Snapshot saved: " + folder +
                                           "/Snapshot_full.jpg, Snapshot_small.jpg (created the "
                                           "folder " + folder + ")");
  const TSnapshotOutcome second = WriteSnapshots(frame, small, env.SettingsIni(), &boxes);
  EXPECT_EQ(SnapshotStatusText(second),
            "Snapshot saved: " + folder + "/Snapshot_full_1.jpg, Snapshot_small_1.jpg");
  EXPECT_FALSE(fs::exists(env.DefaultOutput()));

  // A folder that exists but takes no files (even for root): each failure is named.
  TIniFile(env.SettingsIni()).WriteString("settings", "SnapOutPutDir", "/proc");
  Switches("1", "0", "1", "0");
  const TSnapshotOutcome failed = WriteSnapshots(frame, small, env.SettingsIni(), &boxes);
  EXPECT_TRUE(failed.Written.empty());
  EXPECT_EQ(SnapshotStatusText(failed), "Cannot write the snapshot /proc/Snapshot_full.bmp");
  EXPECT_TRUE(boxes.Asked.empty());
}

// Lower quality must give a smaller file of the same size in pixels. A missing folder makes
// SaveJpeg return false and fill error.
TEST_F(SnapshotFilesTest, JpegQualityDecidesTheSize) {
  std::string error;
  const std::string low = env.Temp().File("q30.jpg"), high = env.Temp().File("q90.jpg");
  ASSERT_TRUE(SaveJpeg(frame, low, 30, error)) << error;
  ASSERT_TRUE(SaveJpeg(frame, high, 90, error)) << error;
  EXPECT_LT(test::FileSize(low), test::FileSize(high));
  EXPECT_EQ(test::FFProbeValue(low, "stream=width,height"), "320\n240");
  EXPECT_FALSE(SaveJpeg(frame, env.Temp().File("no/such/folder.jpg"), 30, error));
}

// A regular file blocks the folder path, so one message box is shown. The default output folder is
// then created, written to the settings, and returned with a trailing slash.
TEST_F(SnapshotFilesTest, FolderThatCannotBeMadeFallsBackToTheDefault) {
  const std::string blocker = env.Temp().File("file");
  std::ofstream(blocker) << "x";
  TIniFile(env.SettingsIni()).WriteString("settings", "SnapOutPutDir", blocker + "/snaps");
  EXPECT_EQ(SnapshotFolder(env.SettingsIni(), &boxes), env.DefaultOutput() + "/");
  ASSERT_EQ(boxes.Asked.size(), 1u);
  EXPECT_EQ(boxes.Asked[0].Text, "Cannot create output directory:" + blocker +
                                     "/snaps.It will create default directory " +
                                     env.DefaultOutput() + "!");
  EXPECT_EQ(TIniFile(env.SettingsIni()).ReadString("settings", "SnapOutPutDir", ""),
            env.DefaultOutput());
  EXPECT_TRUE(fs::is_directory(env.DefaultOutput()));
}

}  // namespace
}  // namespace tovi
