/*
 * Tests TPreferenceModel against a temporary INI file. Each test writes the settings section with
 * Put and builds a model through Model, which injects a folder-writability predicate backed by
 * writable_ and a fixed, padded user name. The test then calls Show to load the file and drives
 * clicks, Default, Browse or Ok, checking State() and the file text. Show can be called again on
 * the same model and rereads the file. Only Ok and an accepted Browse, or the replacement of an
 * unusable folder, write to the file.
 */
#include "app/core/preferences_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

using test::TTempDir;

class PreferenceModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = dir_.File("toviflvvideoconverter.ini");
    // HOME may be unset; the expected fallback folder is then "/videoconverter".
    home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
  }
  // The predicate answers true only for paths in writable_, so every folder not inserted by a test
  // counts as unwritable. The padded name lets the Browse test check how it appears in the
  // permission message.
  TPreferenceModel Model() {
    return TPreferenceModel(ini_, {[this](const std::string& f) { return writable_.count(f) > 0; },
                                   [] { return "  alice "; }});
  }
  // Replaces the whole file each time; binary mode keeps "\n" line ends exactly as the
  // expectations spell them.
  void Put(const std::string& AText) { std::ofstream(ini_, std::ios::binary) << AText; }
  TTempDir dir_;
  std::string ini_, home_;
  std::set<std::string> writable_;
};

TEST_F(PreferenceModelTest, ShowReplacesAnUnwritableFolderAndClampsHandEditedValues) {
  // Every value here is out of range: no picture size ticked, quality -4 and priority 9.
  Put("[settings]\nSnapOutPutDir=/nowhere\nsnapFullSize=0\nsnapSmallSize=0\nsnapBmp=0\n"
      "snapJpg=1\njpgCmp=-4\nPriority=9\n");
  TPreferenceModel m = Model();
  m.Show();
  const auto& s = m.State();
  // /nowhere is not in writable_, so Show swaps it for $HOME/videoconverter.
  EXPECT_EQ(s.Folder, home_ + "/videoconverter");
  // The replacement folder is written back during Show, not only by Ok.
  EXPECT_NE(test::ReadFileText(ini_).find("SnapOutPutDir=" + home_ + "/videoconverter\n"), std::string::npos);
  EXPECT_TRUE(s.FullSize);  // no size at all is not a choice the boxes allow
  EXPECT_FALSE(s.SmallSize);
  EXPECT_FALSE(s.Bmp);
  EXPECT_TRUE(s.Jpg);
  EXPECT_TRUE(s.QualityEnabled());
  // -4 is raised to the lower bound 1.
  EXPECT_EQ(s.Quality, 1);
  // 9 is beyond the last priority and is lowered to wpLowest.
  EXPECT_EQ(s.Priority, wpLowest);

  // The second load clamps the other way: 500 becomes 100, and text that is not a number gives
  // wpNormal. With JPG unticked the quality box is disabled.
  Put("[settings]\njpgCmp=500\nPriority=abc\nsnapJpg=0\n");
  m.Show();
  EXPECT_EQ(m.State().Quality, 100);
  EXPECT_EQ(m.State().Priority, wpNormal);
  EXPECT_FALSE(m.State().QualityEnabled());
}

// Each pair (BMP/JPG and full/small size) must keep at least one box ticked. A click that would
// untick the last box of a pair is ignored. A click is accepted once the partner is ticked.
TEST_F(PreferenceModelTest, CoupledBoxesKeepOneOfEachPair) {
  Put("[settings]\nsnapJpg=0\nsnapSmallSize=0\n");
  TPreferenceModel m = Model();
  m.Show();
  m.ClickBmp();  // JPG is not ticked: BMP stays
  EXPECT_TRUE(m.State().Bmp);
  m.ClickFullSize();
  EXPECT_TRUE(m.State().FullSize);
  m.ClickJpg();
  EXPECT_TRUE(m.State().QualityEnabled());
  m.ClickBmp();  // now it may go
  EXPECT_FALSE(m.State().Bmp);
  m.ClickJpg();  // the last format stays
  EXPECT_TRUE(m.State().Jpg);
  m.ClickSmallSize();
  m.ClickFullSize();
  EXPECT_FALSE(m.State().FullSize);
  EXPECT_TRUE(m.State().SmallSize);
}

TEST_F(PreferenceModelTest, DefaultThenCancelStoresNothingAndOkStoresAll) {
  writable_.insert("/snaps");
  // The lower-case "priority" key is kept as written; Ok later rewrites it in place rather than
  // adding a second key.
  Put("[settings]\nSnapOutPutDir=/snaps\njpgCmp=77\npriority=0\nsnapJpg=1\nsnapBmp=0\n");
  const std::string before = test::ReadFileText(ini_);
  TPreferenceModel m = Model();
  m.Show();
  m.Default();
  // Default changes only the in-memory state: quality 20, JPG off.
  EXPECT_EQ(m.State().Quality, 20);
  EXPECT_FALSE(m.State().Jpg);
  EXPECT_EQ(test::ReadFileText(ini_), before);  // cancel: nothing more happens
  TPreferenceModel again = Model();
  again.Show();
  EXPECT_EQ(again.State().Quality, 77);  // the stored values, not the defaults
  EXPECT_TRUE(again.State().Jpg);

  m.SetPriority(3);
  ASSERT_TRUE(m.Ok());
  // Default also reset the folder, so Ok writes $HOME/videoconverter in place of /snaps. Existing
  // keys keep their order and spelling, and keys the file lacked follow in a fixed order.
  EXPECT_EQ(test::ReadFileText(ini_), "[settings]\nSnapOutPutDir=" + home_ +
                               "/videoconverter\njpgCmp=20\npriority=3\nsnapJpg=0\nsnapBmp=1\n"
                               "snapFullSize=1\nsnapSmallSize=0\nWatchOn=0\nWatchFolder=\n"
                               "WatchFormatCode=103\n");
}

// The two refusals differ: "/" only warns and keeps the folder, while a denied path also resets
// the folder to the fallback.
TEST_F(PreferenceModelTest, BrowseChecksTheChosenFolder) {
  writable_ = {"/home/alice/shots", "/start"};
  Put("[settings]\nSnapOutPutDir=/start\n");
  TPreferenceModel m = Model();
  m.Show();
  test::TScriptedBoxes boxes;
  boxes.Answer = TMsgResult::mrOk;
  m.Browse("/", boxes);
  ASSERT_EQ(boxes.Asked.size(), 1u);
  EXPECT_EQ(boxes.Asked[0].Text, "The path / is not a valid directory.");
  EXPECT_EQ(boxes.Asked[0].Caption, "Warning");
  EXPECT_EQ(m.State().Folder, "/start");
  // An empty choice and the current folder both return without a message box.
  m.Browse("", boxes);
  m.Browse("/start", boxes);
  EXPECT_EQ(boxes.Asked.size(), 1u);

  // An accepted folder is stored immediately, not held for Ok.
  m.Browse("/home/alice/shots", boxes);  // written at once
  EXPECT_EQ(m.State().Folder, "/home/alice/shots");
  EXPECT_NE(test::ReadFileText(ini_).find("SnapOutPutDir=/home/alice/shots\n"), std::string::npos);
  EXPECT_EQ(m.FolderToOpen(), "/home/alice/shots");

  m.Browse("/root/secret", boxes);
  ASSERT_EQ(boxes.Asked.size(), 2u);
  EXPECT_EQ(boxes.Asked[1].Text,
            "You login as alice .You don't have permission to write to directory:/root/secret");
  EXPECT_EQ(m.State().Folder, home_ + "/videoconverter");
}

}  // namespace
}  // namespace tovi
