// Whole-file replacement: the file holds the old text or the new one, never a part or a mix,
// and nothing is left beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <set>
#include <thread>

#include "jobs/replace_file.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const std::string& AFolder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(AFolder)) out.insert(e.path().filename().string());
  return out;
}

TEST(ReplaceFile, ReplacesTheTextAndLeavesNothingBeside) {
  test::TTempDir dir;
  const std::string path = dir.File("list.txt");
  ASSERT_EQ(ReplaceFile(path, "first\n"), 0);
  ASSERT_EQ(ReplaceFile(path, "second, longer\n"), 0);
  EXPECT_EQ(test::ReadFileText(path), "second, longer\n");
  ASSERT_EQ(ReplaceFile(path, ""), 0);
  EXPECT_EQ(test::ReadFileText(path), "");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"list.txt"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Each failing step leaves the old file whole and removes the new one. Root ignores folder
// permissions, so the failures come from names: a name with no room for the new file's
// suffix, a missing folder, and a folder where the file should be.
TEST(ReplaceFile, AFailedReplacementLeavesTheOldFile) {
  test::TTempDir dir;
  const std::string longName = dir.File(std::string(250, 'n'));
  ASSERT_EQ(ReplaceFile(longName, "old"), ENAMETOOLONG);  // the new file's name is too long
  {
    std::FILE* f = std::fopen(longName.c_str(), "w");  // the name itself fits
    ASSERT_NE(f, nullptr);
    std::fputs("old", f);
    std::fclose(f);
  }
  EXPECT_EQ(ReplaceFile(longName, "new"), ENAMETOOLONG);
  EXPECT_EQ(test::ReadFileText(longName), "old");

  EXPECT_EQ(ReplaceFile(dir.File("missing/list.txt"), "new"), ENOENT);

  const std::string folder = dir.File("taken");
  fs::create_directories(folder + "/inside");
  EXPECT_EQ(ReplaceFile(folder, "new"), EISDIR);
  EXPECT_TRUE(fs::is_directory(folder + "/inside"));
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{std::string(250, 'n'), "taken"}));
}

// Two writers at once (two windows saving, a watcher and the window): every read sees one
// writer's whole text. A shared name for the new file let one writer rename the other's half
// written file into place.
TEST(ReplaceFile, TwoWritersAtOnceNeverMixTheirTexts) {
  test::TTempDir dir;
  const std::string path = dir.File("settings.ini");
  const std::string a(200000, 'a'), b(300000, 'b');
  ASSERT_EQ(ReplaceFile(path, a), 0);
  std::atomic<int> failures{0};
  auto writer = [&](const std::string& AText) {
    for (int i = 0; i < 40; ++i)
      if (ReplaceFile(path, AText) != 0) ++failures;
  };
  std::thread first(writer, a), second(writer, b);
  int mixed = 0, reads = 0;
  for (; reads < 200; ++reads) {
    const std::string seen = test::ReadFileText(path);
    if (seen != a && seen != b) ++mixed;
  }
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  const std::string last = test::ReadFileText(path);
  EXPECT_TRUE(last == a || last == b);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"settings.ini"});
}

}  // namespace
}  // namespace tovi
