/*
 * Tests TIniFile against files written byte for byte. Section and key names match without regard
 * to case, and writes keep the file's own spelling and replace values in place. Malformed values
 * give the caller's default, and a failed write leaves the file as it was. Each test gets its own
 * folder, named by process and test, which SetUp empties and TearDown removes.
 */
#include "jobs/ini_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using tovi::TIniFile;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart; remove_all clears a folder left
    // behind by a run that crashed.
    dir_ = fs::temp_directory_path() /
           ("tovi_ini_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "t.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode lets the CRLF line ends in the text reach the file unchanged.
  void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Get() { return tovi::test::ReadFileText(path_); }
  fs::path dir_;
  std::string path_;
};

TEST_F(IniFileTest, NamesMatchWithoutCaseAndWritesReplaceTheSameKey) {
  Put("[formatInfo104]\r\nPARAZOOM = pan \r\n\r\n[settings]\r\nFormatCode=7\r\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("FORMATINFO104", "parazoom", "lbox"), "pan");
  EXPECT_EQ(ini.ReadInteger("Settings", "formatcode", 1), 7);
  ASSERT_TRUE(ini.WriteString("formatinfo104", "paraZoom", "full"));
  ASSERT_TRUE(ini.WriteInteger("settings", "jpgCmp", 30));
  // After the rewrite, CRLF has become LF and the stored key keeps its spelling and the space
  // before '='. Only the text after '=' is replaced, and the new key goes at the end of its
  // section.
  EXPECT_EQ(Get(), "[formatInfo104]\nPARAZOOM =full\n\n[settings]\nFormatCode=7\njpgCmp=30\n");
  EXPECT_EQ(ini.ReadSection("formatInfo104"), std::vector<std::string>{"PARAZOOM"});
}

TEST_F(IniFileTest, MissingOrMalformedValuesGiveTheDefault) {
  // n2 has trailing characters and n3 is beyond the int range, so both give the default. The '$'
  // prefix of n5 reads as hexadecimal (1F = 31). "yes" is no boolean here, and the comma in f2 is
  // not taken as a decimal point.
  Put("[s]\nn1=abc\nn2=12x\nn3=99999999999\nn4=-5\nn5=$1F\nb1=0\nb2=yes\nf1=64.5\nf2=1,5\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("s", "n1", 3), 3);
  EXPECT_EQ(ini.ReadInteger("s", "n2", 3), 3);
  EXPECT_EQ(ini.ReadInteger("s", "n3", 3), 3);
  EXPECT_EQ(ini.ReadInteger("s", "n4", 3), -5);
  EXPECT_EQ(ini.ReadInteger("s", "n5", 3), 31);
  EXPECT_EQ(ini.ReadInteger("s", "missing", 3), 3);
  EXPECT_EQ(ini.ReadInteger("nosection", "n4", 3), 3);
  EXPECT_FALSE(ini.ReadBool("s", "b1", true));
  EXPECT_TRUE(ini.ReadBool("s", "b2", true));
  EXPECT_FALSE(ini.ReadBool("s", "b2", false));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f1", 0), 64.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f2", 2), 2);
  EXPECT_EQ(TIniFile((dir_ / "none.ini").string()).ReadString("s", "k", "d"), "d");
}

TEST_F(IniFileTest, BinaryFileReadsAsDefaultsAndWritingCreatesFileAndSection) {
  std::string garbage(4096, '\0');
  // Since 37 is odd, each run of 256 bytes holds every byte value exactly once, 0 included.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char(i * 37 + 11);
  Put(garbage);
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("settings", "FormatCode", 1), 1);
  TIniFile fresh((dir_ / "new.ini").string());
  ASSERT_TRUE(fresh.WriteBool("lstformat", "2", false));
  EXPECT_FALSE(fresh.ReadBool("LSTFORMAT", "2", true));
  EXPECT_TRUE(fresh.SectionExists("lstformat"));
}

TEST_F(IniFileTest, UnwritableFolderFailsWithoutTouchingTheFile) {
  Put("[s]\nk=1\n");
  // With read and execute only, the file itself stays writable but nothing can be created in the
  // folder, so a write that needs a new file must fail.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  TIniFile ini(path_);
  bool wrote = ini.WriteString("s", "k", "2");
  // Permissions are restored before any check, so TearDown can still remove the folder.
  fs::permissions(dir_, fs::perms::owner_all);
  if (::geteuid() != 0) {
    EXPECT_FALSE(wrote);  // root writes anyway
  }
  if (!wrote) {
    EXPECT_EQ(Get(), "[s]\nk=1\n");
  }
  // A missing parent folder also makes the write fail; it is not created.
  EXPECT_FALSE(TIniFile((dir_ / "no" / "such" / "x.ini").string()).WriteString("s", "k", "v"));
}

TEST_F(IniFileTest, WriteValuesRefusesLineBreaksAndWritesNothing) {
  Put("[s]\na=1\n");
  TIniFile ini(path_);
  // One value with a line break refuses the whole batch, so "a" keeps its old value too.
  EXPECT_FALSE(ini.WriteValues("s", {{"a", "2"}, {"b", "x\ny"}}));
  EXPECT_EQ(Get(), "[s]\na=1\n");
  EXPECT_TRUE(ini.WriteValues("s", {{"a", "2"}, {"b", "3"}}));
  EXPECT_EQ(Get(), "[s]\na=2\nb=3\n");
  // DeleteKey matches names without regard to case, as the reads do.
  EXPECT_TRUE(ini.DeleteKey("S", "A"));
  EXPECT_TRUE(ini.EraseSection("s"));
  EXPECT_FALSE(ini.SectionExists("s"));
}

// A write that cannot finish (the file size limit stands in for a full disk, and binds root
// too) fails and leaves the old file whole: the new text goes to a new file that replaces the
// old one only once it is complete.
TEST_F(IniFileTest, WriteThatRunsOutOfSpaceKeepsTheOldFile) {
  const std::string old = "[settings]\nOutPutDir=/home/user/Videos\nFormatCode=103\n";
  Put(old);
  TIniFile ini(path_);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; with the signal
  // ignored, the write fails with an error instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 256;  // larger than the old text, smaller than the new one
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool wrote = ini.WriteString("settings", "SnapDir", std::string(1000, 'x'));
  // The limit is restored before the checks, so a failing check cannot leave it in force.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(Get(), old);
  // Only t.ini should remain in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1)
      << "a temporary file was left behind";
}

}  // namespace
