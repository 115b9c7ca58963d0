// The watch folder's rules without any converter: the history file, settling, notices.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "jobs/settling_files.h"
#include "jobs/watch_folder.h"
#include "jobs/watch_history.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

TEST(WatchHistoryTest, TheFileListsEachOutcomeAndTwoWritersKeepBoth) {
  test::TTempDir dir;
  const std::string file = dir.File("data/watch_history.txt");
  TWatchHistory first(file), second(file);
  std::string error;
  ASSERT_TRUE(first.Load(error)) << error;  // no file yet: empty
  ASSERT_TRUE(second.Load(error)) << error;
  const TWatchedFile a{"/w/a.mp4", 100, 1700000000123456789};
  const TWatchedFile odd{"/w/two\nlines\\and\ttab.mp4", 5, 7};
  ASSERT_TRUE(first.Record(a, TWatchOutcome::Converted, error)) << error;
  // The second writer never read the first one's line: it is kept all the same.
  ASSERT_TRUE(second.Record(odd, TWatchOutcome::Skipped, error)) << error;
  ASSERT_TRUE(first.Record({"/w/b.mp4", 1, 2}, TWatchOutcome::Failed, error)) << error;
  EXPECT_EQ(test::ReadFileText(file),
            "# tovi watch history 1\n"
            "converted\t100\t1700000000123456789\t/w/a.mp4\n"
            "failed\t1\t2\t/w/b.mp4\n"
            "skipped\t5\t7\t/w/two\\nlines\\\\and\ttab.mp4\n");
  for (const auto& e : fs::directory_iterator(fs::path(file).parent_path()))  // nothing half written
    EXPECT_TRUE(e.path() == file || e.path().extension() == ".lock") << e.path();

  TWatchHistory later(file);
  ASSERT_TRUE(later.Load(error));
  EXPECT_TRUE(later.Contains(a));
  EXPECT_TRUE(later.Contains(odd));
  // The same path with another size or time is another file.
  EXPECT_FALSE(later.Contains({"/w/a.mp4", 101, a.MTimeNs}));
  EXPECT_FALSE(later.Contains({"/w/a.mp4", 100, a.MTimeNs + 1}));
}

TEST(WatchHistoryTest, LinesThatDoNotParseAreLeftOut) {
  test::TTempDir dir;
  const std::string file = dir.File("h.txt");
  std::ofstream(file) << "converted\t1\t2\t/ok.mp4\nexploded\t1\t2\t/x\nconverted\tten\t2\t/y\n"
                         "converted\t1\n\n";
  TWatchHistory history(file);
  std::string error;
  ASSERT_TRUE(history.Load(error));
  EXPECT_TRUE(history.Contains({"/ok.mp4", 1, 2}));
  EXPECT_FALSE(history.Contains({"/x", 1, 2}));
}

TEST(SettlingFilesTest, AFileSettlesOnlyAfterTheSettleTimeWithoutChange) {
  TSettlingFiles files(2000);
  const TWatchedFile v1{"/f", 10, 1}, v2{"/f", 20, 2};
  files.Observe(v1, 0);
  EXPECT_TRUE(files.TakeSettled(1999).empty());
  files.Observe(v1, 1500);  // unchanged: the time runs on
  files.Observe(v2, 1900);  // grew: starts again
  EXPECT_TRUE(files.TakeSettled(3000).empty());
  EXPECT_EQ(files.TakeSettled(3900), std::vector<TWatchedFile>{v2});
  EXPECT_TRUE(files.Empty());
}

struct WatchFolderTest : ::testing::Test {
  WatchFolderTest() { fs::create_directories(In); }
  TWatchFolder Make(bool ARecursive = false) {
    return TWatchFolder({.Folder = In, .Recursive = ARecursive, .Exclude = In + "/out",
                         .SettleMs = Settle, .RescanMs = 3600000},
                        History,
                        [this](const std::string& APath, std::string& AReason) {
                          AReason = "text";
                          return !APath.ends_with(".txt");
                        },
                        [this](const std::string& ALine) { Notes.push_back(ALine); });
  }
  // The paths handed out by a poll at ANow and one a settle time later.
  static std::vector<std::string> Settled(TWatchFolder& AWatch, std::int64_t& ANow) {
    std::vector<std::string> paths;
    for (std::int64_t t : {ANow, ANow + Settle})
      for (const TWatchedFile& f : AWatch.Poll(t)) paths.push_back(f.Path);
    ANow += 2 * Settle;
    return paths;
  }
  void Write(const std::string& AName, const std::string& AText) {
    fs::create_directories(fs::path(In + "/" + AName).parent_path());
    std::ofstream(In + "/" + AName) << AText;
  }
  static constexpr int Settle = 1000;
  test::TTempDir Dir;
  const std::string In = fs::weakly_canonical(Dir.Path()).string() + "/in";
  TWatchHistory History{Dir.File("history.txt")};
  std::vector<std::string> Notes;
};

TEST_F(WatchFolderTest, EachFileIsHandedOutOnceAndNotAgainAfterARestart) {
  Write("old.mp4", "1");
  std::int64_t now = 0;
  {
    TWatchFolder watch = Make();
    std::string error;
    ASSERT_TRUE(watch.Start(error)) << error;
    // Seen by the first scan, handed out only once it has settled.
    EXPECT_TRUE(watch.Poll(now).empty());
    EXPECT_EQ(Settled(watch, now), std::vector<std::string>{In + "/old.mp4"});
    // A notice names the new file; hidden, temporary, text and subfolder files are not handed out.
    Write("new.mkv", "2");
    Write(".hidden.mp4", "3");
    Write("download.mp4.part", "4");
    Write("notes.txt", "5");
    Write("sub/deep.mp4", "6");
    Write("out/made.mp4", "7");
    EXPECT_EQ(Settled(watch, now), std::vector<std::string>{In + "/new.mkv"});
    EXPECT_EQ(Notes, std::vector<std::string>{In + "/notes.txt: skipped: text"});
    EXPECT_TRUE(Settled(watch, now).empty());
    watch.Finish({In + "/old.mp4", 1, 0}, TWatchOutcome::Converted);  // not the file as it is
    for (const char* name : {"old.mp4", "new.mkv"}) {
      struct stat st {};
      ASSERT_EQ(stat((In + "/" + name).c_str(), &st), 0);
      watch.Finish({In + "/" + name, st.st_size, st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec},
                   TWatchOutcome::Converted);
    }
  }
  // A restart: the converted and the skipped files stay done; "old.mp4" changes and is new.
  Notes.clear();
  Write("old.mp4", "changed");
  TWatchFolder again = Make();
  std::string error;
  ASSERT_TRUE(again.Start(error)) << error;
  EXPECT_EQ(Settled(again, now), std::vector<std::string>{In + "/old.mp4"});
  EXPECT_EQ(Notes, std::vector<std::string>{});
}

TEST_F(WatchFolderTest, AFileStillGrowingIsNotHandedOut) {
  TWatchFolder watch = Make();
  std::string error;
  ASSERT_TRUE(watch.Start(error)) << error;
  std::int64_t now = 0;
  watch.Poll(now);
  for (int piece = 0; piece < 5; ++piece) {
    std::ofstream(In + "/growing.mp4", std::ios::app) << "piece";
    now += Settle / 2;
    EXPECT_TRUE(watch.Poll(now).empty()) << piece;
  }
  now += Settle;
  EXPECT_EQ(watch.Poll(now).size(), 1u);
}

TEST_F(WatchFolderTest, RecursiveFindsFoldersMadeAfterTheStartButNotTheOutputFolder) {
  TWatchFolder watch = Make(true);
  std::string error;
  ASSERT_TRUE(watch.Start(error)) << error;
  std::int64_t now = 0;
  EXPECT_TRUE(Settled(watch, now).empty());
  // No rescan is due for an hour: the notices alone find them.
  Write("a/b/deep.mp4", "1");
  Write("out/made.mp4", "2");
  Write(".git/x.mp4", "3");
  EXPECT_EQ(Settled(watch, now), std::vector<std::string>{In + "/a/b/deep.mp4"});
}

}  // namespace
}  // namespace tovi
