/*
 * Checks tovi-convert's --probe mode against the in-process probe: standard output must equal
 * TAVProbe's info text for each readable file, with carriage returns dropped. Report builds that
 * expected text, and the fixture's Run runs the program with standard error sent to a file in its
 * own temp folder, then reads that file back. Unreadable files print one error line each, the exit
 * status is 1, and calling with no files gives usage and status 2.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "media/probe.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::Fixture;
using test::ShellQuote;

const std::string Program = std::string(TOVI_BINARY_DIR) + "/bin/tovi-convert";

// The probe's report as the terminal gets it: lines end in "\n".
std::string Report(const std::string& AFile) {
  TAVProbe probe;
  // A load failure is recorded with the probe's message, but Report still returns whatever text
  // the probe gives.
  EXPECT_TRUE(probe.LoadFile(AFile)) << probe.LastErrMsg();
  std::string text;
  for (char c : probe.GetInfoText())
    if (c != '\r') text += c;
  return text;
}

struct ProbeCliTest : ::testing::Test {
  void SetUp() override { test::LoadEngineLibraries(); }

  // Runs tovi-convert; returns standard output, fills AErr with standard error.
  std::string Run(const std::string& AArgs, int& AStatus, std::string& AErr) {
    // RunCommand returns only standard output, so standard error is captured through this file.
    const std::string errFile = Dir.File("stderr.txt");
    const std::string out =
        test::RunCommand(ShellQuote(Program) + " " + AArgs + " 2>" + ShellQuote(errFile), &AStatus);
    std::ifstream in(errFile);
    AErr.assign(std::istreambuf_iterator<char>(in), {});
    return out;
  }
  test::TTempDir Dir;
};

TEST_F(ProbeCliTest, ReportsEveryFileAndFailsForTheBadOnes) {
  const std::string mp4 = Fixture("mp4_h264_aac.mp4"), wav = Fixture("audio.wav"),
                    named = Fixture("видео_テスト.mp4"), missing = Fixture("missing.mp4"),
                    garbage = Fixture("garbage.mp4");
  int status = -1;
  std::string err;
  std::string out = Run("--probe " + ShellQuote(mp4) + " " + ShellQuote(missing) + " " +
                            ShellQuote(wav) + " " + ShellQuote(garbage) + " " + ShellQuote(named),
                        status, err);
  // One failing file makes the whole run exit with 1, though the readable files are still
  // reported.
  EXPECT_EQ(status, 1);
  // Reports follow argument order with one extra "\n" between them; the missing and garbage files
  // add nothing here and do not stop the files after them.
  EXPECT_EQ(out, Report(mp4) + "\n" + Report(wav) + "\n" + Report(named));
  EXPECT_EQ(err, missing + ": No such file or directory\n" + garbage +
                     ": Invalid data found when processing input\n");

  out = Run("--probe " + ShellQuote(wav), status, err);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, Report(wav));
  EXPECT_NE(out.find("\nStream #0, 1/44100: Audio: pcm_s16le"), std::string::npos) << out;
  EXPECT_EQ(err, "");
}

TEST_F(ProbeCliTest, ProbeWithoutFilesShowsUsage) {
  int status = -1;
  std::string err;
  EXPECT_EQ(Run("--probe", status, err), "");
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("--probe FILE..."), std::string::npos) << err;
}

}  // namespace
}  // namespace tovi
