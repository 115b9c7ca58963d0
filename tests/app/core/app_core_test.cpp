// The application's models without windows: global object, output names, output folder,
// format list, error text and share links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/error_display.h"
#include "app/core/format_list_model.h"
#include "jobs/global_object.h"
#include "jobs/ini_file.h"
#include "jobs/output_folder.h"
#include "jobs/output_name.h"
#include "app/core/share_links.h"
#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::TAppEnv;
using test::TScriptedBoxes;

// Writes one byte so the path exists as a regular, non-empty file, used to fill an output name or
// to put a plain file where a folder is expected.
void Touch(const std::string& APath) {
  std::ofstream(APath) << "x";
}

TEST(GlobalObjectTest, PathsAndSettersFollowTheirRules) {
  TAppEnv env;
  TGlobalObject g;
  // With no setter called, both ini paths sit in the data folder that TAppEnv points the program
  // at for this test.
  EXPECT_EQ(g.SettingsIniPath(), env.DataFolder() + "/toviflvvideoconverter.ini");
  EXPECT_EQ(g.ProfileIniPath(), env.DataFolder() + "/toviflvformat.ini");
  EXPECT_EQ(g.ProductName(), "Tovi FLV Video Converter");
  EXPECT_EQ(g.VersionText(), " ver 2.60 ");
  // Three characters is too short for the setter and an empty product name is refused too, so both
  // keep their defaults, while the version text is replaced as given.
  g.SetSettingsIniPath("a/b");  // 3 characters: ignored
  g.SetProductName("");
  g.SetVersionText(" 1.2 ");
  EXPECT_EQ(g.SettingsIniPath(), env.DataFolder() + "/toviflvvideoconverter.ini");
  EXPECT_EQ(g.ProductName(), "Tovi FLV Video Converter");
  EXPECT_EQ(g.VersionText(), " 1.2 ");
  // Four characters, one more than the refused path, is accepted.
  g.SetProfileIniPath("/a.i");
  EXPECT_EQ(g.ProfileIniPath(), "/a.i");
  // Only the folder number the code maps yields a path, with a trailing slash; an unmapped number
  // gives empty text.
  EXPECT_EQ(TGlobalObject::SpecialFolder(35), env.DataFolder() + "/");
  EXPECT_EQ(TGlobalObject::SpecialFolder(5), "");
}

TEST(GlobalObjectTest, TextHelpers) {
  // RightText keeps the last N characters, the whole text when N exceeds its length, and nothing
  // for zero.
  EXPECT_EQ(TGlobalObject::RightText("videoconverter", 9), "converter");
  EXPECT_EQ(TGlobalObject::RightText("abc", 10), "abc");
  EXPECT_EQ(TGlobalObject::RightText("abc", 0), "");
  // The last two parts follow the minor number with no separator: 4, 8, 0, 16 gives 4.8 then 0
  // then 16, so 4.8016; 2, 6, 0, 0 gives 2.600.
  EXPECT_EQ(TGlobalObject::FileVersionText(4, 8, 0, 16), " 4.8016 ");
  EXPECT_EQ(TGlobalObject::FileVersionText(2, 6, 0, 0), " 2.600 ");
  EXPECT_FALSE(TGlobalObject::UserName().empty());
}

TEST(GlobalObjectTest, FolderWritableCreatesNothingThatStays) {
  test::TTempDir dir;
  EXPECT_TRUE(TGlobalObject::IsFolderWritable(dir.Path()));
  // The write probe removes what it created, so the folder stays empty.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  // A missing path, a plain file and a read-only system folder all count as not writable.
  EXPECT_FALSE(TGlobalObject::IsFolderWritable(dir.File("missing")));
  Touch(dir.File("file"));
  EXPECT_FALSE(TGlobalObject::IsFolderWritable(dir.File("file")));
  EXPECT_FALSE(TGlobalObject::IsFolderWritable("/proc"));
}

TEST(GlobalObjectTest, FirstStartStoresTheDefaultFolders) {
  TAppEnv env;
  TGlobalObject g;
  // On a fresh settings file both output keys are missing, so the default folder under home is
  // returned and written for video and snapshots alike.
  EXPECT_EQ(CheckOutputFolders(g.SettingsIniPath()), env.DefaultOutput());
  TIniFile ini(env.SettingsIni());
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), env.DefaultOutput());
  EXPECT_EQ(ini.ReadString("settings", "SnapOutPutDir", ""), env.DefaultOutput());
  // A writable stored folder is kept as it is.
  ini.WriteString("settings", "OutPutDir", env.Temp().Path());
  EXPECT_EQ(CheckOutputFolders(g.SettingsIniPath()), env.Temp().Path());
}

struct OutputNameTest : ::testing::Test {
  TAppEnv env;
  std::string out = env.Temp().File("out");
  // The folder named by out is stored but not created, so the first name request has to make it.
  void SetUp() override { TIniFile(env.SettingsIni()).WriteString("settings", "OutPutDir", out); }
};

TEST_F(OutputNameTest, SkipsNamesOnDiskAndNamesTaken) {
  // The first choice is the source stem with _(new) and the target extension, placed in the stored
  // folder rather than the source's.
  EXPECT_EQ(MakeOutputFileName("/x/clip.avi", ".mp4", env.SettingsIni(), nullptr),
            out + "/clip_(new).mp4");
  EXPECT_TRUE(fs::is_directory(out));  // made when missing
  Touch(out + "/clip_(new).mp4");
  Touch(out + "/clip_(new_1).mp4");
  // With _(new) and _(new_1) on disk, the counter moves on to _(new_2).
  EXPECT_EQ(MakeOutputFileName("/x/clip.avi", ".mp4", env.SettingsIni(), nullptr),
            out + "/clip_(new_2).mp4");
  // The last argument lists names already claimed but not yet on disk, so a same-stem source from
  // another folder skips _(new_2) as well.
  EXPECT_EQ(MakeOutputFileName("/y/clip.mkv", ".mp4", env.SettingsIni(), nullptr,
                               {out + "/clip_(new_2).mp4"}),
            out + "/clip_(new_3).mp4");
  // Only the last extension is dropped: a.b.c keeps a.b, and a name with no dot is used whole.
  EXPECT_EQ(MakeOutputFileName("/x/a.b.c", ".avi", env.SettingsIni(), nullptr),
            out + "/a.b_(new).avi");
  EXPECT_EQ(MakeOutputFileName("/x/noext", ".avi", env.SettingsIni(), nullptr),
            out + "/noext_(new).avi");
}

TEST_F(OutputNameTest, FolderThatCannotBeMadeFallsBackToTheDefault) {
  // A plain file as parent makes the stored folder impossible to create.
  Touch(env.Temp().File("plain"));
  const std::string bad = env.Temp().File("plain") + "/sub";
  TIniFile(env.SettingsIni()).WriteString("settings", "OutPutDir", bad);
  TScriptedBoxes boxes;
  EXPECT_EQ(MakeOutputFileName("/x/clip.avi", ".mp4", env.SettingsIni(), &boxes),
            env.DefaultOutput() + "/clip_(new).mp4");
  ASSERT_EQ(boxes.Asked.size(), 1u);
  // The warning quotes both folders exactly, with no space after the colon or before It; after the
  // one box the default is stored and created.
  EXPECT_EQ(boxes.Asked[0].Text, "Cannot create output directory:" + bad +
                                     ".It will create default directory " + env.DefaultOutput() +
                                     "!");
  EXPECT_EQ(boxes.Asked[0].Caption, "Warning");
  EXPECT_EQ(TIniFile(env.SettingsIni()).ReadString("settings", "OutPutDir", ""),
            env.DefaultOutput());
  EXPECT_TRUE(fs::is_directory(env.DefaultOutput()));
}

TEST(OutputFolderTest, BrowseStoresWritableFoldersAndRefusesOthers) {
  TAppEnv env;
  TGlobalObject g;
  TScriptedBoxes boxes;
  const std::string shown = "/shown/folder";
  // No choice, or the same folder: nothing happens.
  EXPECT_EQ(ApplyChosenOutputFolder("", shown, g, boxes), shown);
  EXPECT_EQ(ApplyChosenOutputFolder(shown, shown, g, boxes), shown);
  EXPECT_TRUE(boxes.Asked.empty());
  EXPECT_FALSE(TIniFile(env.SettingsIni()).ValueExists("settings", "OutPutDir"));

  // A path that is not a usable directory is refused with one box, and the shown folder is kept.
  EXPECT_EQ(ApplyChosenOutputFolder("/ab", shown, g, boxes), shown);
  ASSERT_EQ(boxes.Asked.size(), 1u);
  EXPECT_EQ(boxes.Asked[0].Text, "The path /ab is not a valid directory.");

  const std::string ok = env.Temp().Path();
  // A writable folder is stored and returned without a box.
  EXPECT_EQ(ApplyChosenOutputFolder(ok, shown, g, boxes), ok);
  EXPECT_EQ(TIniFile(env.SettingsIni()).ReadString("settings", "OutPutDir", ""), ok);
  EXPECT_EQ(boxes.Asked.size(), 1u);

  // An existing folder without write permission shows a box naming the user and falls back to the
  // default folder, which is stored as well.
  EXPECT_EQ(ApplyChosenOutputFolder("/proc/1", shown, g, boxes), env.DefaultOutput());
  ASSERT_EQ(boxes.Asked.size(), 2u);
  EXPECT_EQ(boxes.Asked[1].Text, "You login as " + TGlobalObject::UserName() +
                                     " .You don't have permission to write to directory:/proc/1");
  EXPECT_EQ(TIniFile(env.SettingsIni()).ReadString("settings", "OutPutDir", ""),
            env.DefaultOutput());
}

TEST(OutputFolderTest, OpticalDiscsAreFoundByTheLongestMountPoint) {
  // The text has the layout of a mount table, where \040 escapes a space in a mount point.
  const std::string mounts =
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sr0 /media/cd\\040rom iso9660 ro 0 0\n"
      "/dev/sr1 /media/dvd udf ro 0 0\n"
      "/dev/sdb1 /media/dvd/usb vfat rw 0 0\n";
  // A path is on a disc when the longest mount point that is a whole-component prefix of it has a
  // disc filesystem: /media/cd romx does not match /media/cd rom, and /media/dvd/usb/x belongs to
  // the vfat mount, not the udf one above it.
  struct Case {
    const char* Path;
    bool Optical;
  } cases[] = {{"/home/me", false},           {"/media/cd rom/video", true},
               {"/media/cd rom", true},       {"/media/cd romx", false},
               {"/media/dvd/VIDEO_TS", true}, {"/media/dvd/usb/x", false}};
  for (const auto& c : cases) EXPECT_EQ(IsOnOpticalDisc(c.Path, mounts), c.Optical) << c.Path;
}

TEST(FormatListTest, FreshListShowsThreeCollapsedCategories) {
  TAppEnv env;
  TFormatListModel m;
  m.Build(env.SettingsIni());
  // With no stored states, the three headers carry codes 0 to 2 and all start collapsed.
  ASSERT_EQ(m.Count(), 3);
  const char* headers[] = {"Flash Video", "General Video formates", "General Audio formates"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(m.Entries()[i].IsHeader);
    EXPECT_TRUE(m.Entries()[i].Collapsed);
    EXPECT_EQ(m.Entries()[i].Code, i);
    EXPECT_EQ(m.Entries()[i].Text, headers[i]);
  }
  // The height counts at least twelve rows of 20 even when only three entries are shown.
  EXPECT_EQ(m.MainOpenHeight(), 12 * 20);  // a dozen rows, not four
  EXPECT_EQ(ChosenFormatName(env.SettingsIni()), "Apple iPod Video MPEG-4 Movie (*.mp4)");
}

TEST(FormatListTest, ToggleStoreAndChoose) {
  TAppEnv env;
  TFormatListModel m;
  m.Build(env.SettingsIni());
  // Expanding inserts the category's profiles right after its header, so the audio header moves
  // from index 2 to 12.
  m.Toggle(1);  // General Video: 10 profiles after it
  ASSERT_EQ(m.Count(), 13);
  EXPECT_EQ(m.Entries()[2].Text, "MPEG-1 Video (*.mpg)");
  EXPECT_EQ(m.Entries()[11].Text, "DV - PAL -Digital Video Format (*.dv)");
  EXPECT_EQ(m.Entries()[12].Text, "General Audio formates");
  m.Toggle(12);  // General Audio: 7 profiles
  ASSERT_EQ(m.Count(), 20);
  // For 20 entries the height is 21 rows of 20.
  EXPECT_EQ(m.MainOpenHeight(), 20 * 20 + 20);
  EXPECT_EQ(m.SettingsOpenHeight(), 247);
  m.Toggle(3);  // a profile: nothing happens
  EXPECT_EQ(m.Count(), 20);

  // Profile rows are matched by their shown text, indent and trailing space included; Choose
  // stores the code and the text without that padding.
  const int avi = m.IndexOfText("  AVI Video (*.avi) ");
  ASSERT_EQ(avi, 6);
  ASSERT_TRUE(m.Choose(avi, env.SettingsIni()));
  TIniFile ini(env.SettingsIni());
  EXPECT_EQ(ini.ReadInteger("settings", "FormatCode", -1), 104);
  EXPECT_EQ(ini.ReadString("settings", "FormatName", ""), "AVI Video (*.avi)");
  EXPECT_FALSE(m.Choose(1, env.SettingsIni()));  // a header is no profile

  m.Toggle(1);  // collapse the video category again
  EXPECT_EQ(m.Count(), 10);
  // States are written per category index, 1 for collapsed and 0 for expanded; after collapsing
  // video, only audio is open.
  ASSERT_TRUE(m.StoreStates(env.SettingsIni()));
  EXPECT_EQ(ini.ReadString("lstformat", "0", ""), "1");
  EXPECT_EQ(ini.ReadString("lstformat", "1", ""), "1");
  EXPECT_EQ(ini.ReadString("lstformat", "2", ""), "0");
  TFormatListModel next;
  next.Build(env.SettingsIni());
  EXPECT_EQ(next.Count(), 10);
  // Reloading restores the states: with video collapsed, the audio header sits at 2 and its first
  // profile, code 200, at 3.
  EXPECT_EQ(next.Entries()[3].Code, 200);
}

TEST(FormatListTest, MalformedStatesReadAsCollapsed) {
  TAppEnv env;
  fs::create_directories(env.DataFolder());
  // The capitalised section is still read, so section lookup ignores case here; yes and an empty
  // value are not 0 and so count as collapsed.
  std::ofstream(env.SettingsIni()) << "[LSTFORMAT]\n0=yes\n1=0\n2=\n";
  TFormatListModel m;
  m.Build(env.SettingsIni());
  EXPECT_TRUE(m.Entries()[0].Collapsed);
  EXPECT_FALSE(m.Entries()[1].Collapsed);
  // Only video is open: three headers plus its ten profiles.
  EXPECT_EQ(m.Count(), 13);
  EXPECT_TRUE(m.Entries().back().Collapsed);
}

// A period is added when the last character sorts after '.': letters and '?' get one, while '.',
// '!' and '-' (just before '.') do not, and empty text stays empty.
TEST(ErrorDisplayTest, PeriodAppendedAfterLettersOnly) {
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {{"Cannot open file", "Cannot open file."},
               {"Done.", "Done."},
               {"Is it?", "Is it?."},  // '?' sorts after '.'
               {"Stop!", "Stop!"},     // '!' sorts before '.'
               {"value -", "value -"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(ErrorDisplayText(c.In), c.Out) << c.In;
}

TEST(ShareLinksTest, SevenServicesCarryTheWebsite) {
  // The address holds a space, so its encoded form escapes the colon and slashes and turns the
  // space into %20.
  const auto links = ShareLinks("https://example.org/a b");
  const char* hints[] = {"Facebook", "Google",      "Twitter", "Delicious",
                         "Digg",     "Stumbleupon", "Reddit"};
  ASSERT_EQ(links.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(links[i].Hint, hints[i]);
    const bool hasSite =
        links[i].Address.find("https%3A%2F%2Fexample.org%2Fa%20b") != std::string::npos;
    // The third link carries no encoded address, and only the fourth and later links carry a title
    // parameter.
    EXPECT_EQ(hasSite, i != 2) << hints[i];
    EXPECT_EQ(links[i].Address.find("&title=") != std::string::npos, i >= 3) << hints[i];
  }
}

}  // namespace
}  // namespace tovi
