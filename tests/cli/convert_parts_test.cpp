// The parts of tovi-convert: its command line, output names and progress texts.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tools/convert/command_line.h"
#include "tools/convert/output_names.h"
#include "tools/convert/progress_text.h"

namespace tovi::convert {
namespace {

TCommandLine Parse(std::vector<std::string> AArgs) {
  return ParseCommandLine(AArgs);
}

std::string UsageError(std::vector<std::string> AArgs) {
  try {
    Parse(AArgs);
  } catch (const EUsageError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(ConvertCommandLine, OptionsAndInputsInAnyOrder) {
  const TCommandLine line =
      Parse({"a.mp4", "-o", "out", "-j2", "-x", "vcodec=mpeg4", "b.avi", "-xab=96000", "-i", "ss=1",
             "-e", ".mkv", "-vv", "--", "-c.mp4"});
  EXPECT_EQ(line.Command, cmConvert);
  EXPECT_EQ(line.Files, (std::vector<std::string>{"a.mp4", "b.avi", "-c.mp4"}));
  EXPECT_EQ(line.Output, "out");
  EXPECT_EQ(line.Jobs, 2);
  EXPECT_EQ(line.Extension, "mkv");
  EXPECT_EQ(line.OutputOptions, (std::vector<std::string>{"vcodec=mpeg4", "ab=96000"}));
  EXPECT_EQ(line.InputOptions, (std::vector<std::string>{"ss=1"}));
  EXPECT_EQ(line.Verbosity, 2);
  EXPECT_EQ(Parse({"-q", "a"}).Verbosity, -1);
  const TCommandLine plain = Parse({"x.wav"});
  EXPECT_EQ(plain.Jobs, std::thread::hardware_concurrency() >= 2 ? 2 : 1);
  EXPECT_EQ(plain.Extension, "mp4");
  EXPECT_EQ(plain.Output, "");
  EXPECT_FALSE(plain.Overwrite);
  EXPECT_TRUE(Parse({"-y", "x.wav"}).Overwrite);
}

TEST(ConvertCommandLine, VersionProbeAndHelpTakeOver) {
  EXPECT_EQ(Parse({"a.mp4", "--version"}).Command, cmVersion);
  const TCommandLine probe = Parse({"-j", "2", "--probe", "x.mp4", "-o", "--"});
  EXPECT_EQ(probe.Command, cmProbe);
  EXPECT_EQ(probe.Files, (std::vector<std::string>{"x.mp4", "-o", "--"}));
  EXPECT_EQ(Parse({"-h"}).Command, cmHelp);
  EXPECT_EQ(Parse({"--help", "-j", "zero"}).Command, cmHelp);
  // After "--" they are file names.
  EXPECT_EQ(Parse({"--", "--version"}).Files, (std::vector<std::string>{"--version"}));
}

TEST(ConvertCommandLine, UsageErrorsSayWhatIsWrong) {
  EXPECT_EQ(UsageError({}), "no input files");
  EXPECT_EQ(UsageError({"-o", "x"}), "no input files");
  EXPECT_EQ(UsageError({"--probe"}), "--probe needs at least one file");
  EXPECT_EQ(UsageError({"a", "-o"}), "option -o needs a value");
  EXPECT_EQ(UsageError({"a", "-j", "0"}), "-j needs a number from 1 to 64, got '0'");
  EXPECT_EQ(UsageError({"a", "-j", "65"}), "-j needs a number from 1 to 64, got '65'");
  EXPECT_EQ(UsageError({"a", "-j", "2x"}), "-j needs a number from 1 to 64, got '2x'");
  EXPECT_EQ(UsageError({"-i", "in.mp4", "b"}), "-i needs NAME=VALUE, got 'in.mp4'");
  EXPECT_EQ(UsageError({"a", "-x", "=1"}), "-x needs NAME=VALUE, got '=1'");
  EXPECT_EQ(UsageError({"a", "-x", "title=a\nvcodec=copy"}),
            "-x needs NAME=VALUE, got 'title=a\nvcodec=copy'");
  EXPECT_EQ(UsageError({"a", "-e", "."}), "-e needs an extension like mp4, got '.'");
  EXPECT_EQ(UsageError({"a", "-e", "a/b"}), "-e needs an extension like mp4, got 'a/b'");
  EXPECT_EQ(UsageError({"a", "--output", "x"}), "unknown option --output");
  EXPECT_EQ(UsageError({"a", "-Y"}), "unknown option -Y");
  EXPECT_NE(UsageText().find("--probe FILE..."), std::string::npos);
}

TEST(ConvertOutputNames, NewNameThenNumberedOnesNeverAnExistingOne) {
  std::set<std::string> taken;
  const auto exists = [&](const std::string& AName) { return taken.count(AName) > 0; };
  EXPECT_EQ(MakeOutputName("out", "/in/clip.avi", ".mp4", exists), "out/clip_(new).mp4");
  taken = {"out/clip_(new).mp4", "out/clip_(new_1).mp4"};
  EXPECT_EQ(MakeOutputName("out/", "/in/clip.avi", ".mp4", exists), "out/clip_(new_2).mp4");
  EXPECT_EQ(MakeOutputName("", "a.b.c.mkv", ".wav", exists), "a.b.c_(new).wav");
  EXPECT_EQ(MakeOutputName("/", "noext", ".mp4", exists), "/noext_(new).mp4");
  EXPECT_EQ(FolderOf("/in/clip.avi"), "/in");
  EXPECT_EQ(FolderOf("clip.avi"), "");
  EXPECT_EQ(FolderOf("/clip.avi"), "/");
}

TProgressInfo Report(std::int64_t ACurrent, std::int64_t ATotal, int AFPS = 25) {
  TProgressInfo info;
  info.TaskIndex = 0;
  info.FileIndex = 0;
  info.FPS = AFPS;
  info.BitRate = 512.25f;
  info.CurrentSize = 3 * 1024 * 1024 / 2;
  info.CurrentDuration = ACurrent;
  info.TotalDuration = ATotal;
  return info;
}

TEST(ConvertProgressText, LineShowsPercentTimesSpeedSizeRateAndTimeLeft) {
  TTaskProgress progress("[1/2] clip.mp4");
  EXPECT_EQ(progress.Line(), "[1/2] clip.mp4  starting");
  progress.Update(Report(10000000000000000LL, 8000000), 0);  // no output time yet
  EXPECT_EQ(
      progress.Line(),
      "[1/2] clip.mp4    - -:--:--/0:00:08 fps=25 size=1.5MB bitrate=512.2kbits/s eta -:--:--");
  progress.Update(Report(1000000, 8000000), 1000000);
  EXPECT_EQ(progress.TimeLeft(), -1);                  // one point gives no speed
  progress.Update(Report(3000000, 8000000), 2000000);  // 2 s of media per second of wall time
  EXPECT_EQ(progress.TimeLeft(), 2500000);
  EXPECT_EQ(
      progress.Line(),
      "[1/2] clip.mp4  37% 0:00:03/0:00:08 fps=25 size=1.5MB bitrate=512.2kbits/s eta 0:00:02");
  // Audio only, unknown total, small size; a run past its announced length shows 100%.
  TTaskProgress audio("a.wav");
  TProgressInfo info = Report(5000000, -1, -1);
  info.CurrentSize = 2047;
  audio.Update(info, 0);
  EXPECT_EQ(audio.Line(), "a.wav    - 0:00:05/-:--:-- size=1kB bitrate=512.2kbits/s eta -:--:--");
  audio.Update(Report(9000000, 8000000), 1);
  EXPECT_NE(audio.Line().find(" 100% 0:00:09/0:00:08"), std::string::npos) << audio.Line();
  EXPECT_EQ(audio.TimeLeft(), 0);
  EXPECT_EQ(FormatClock(3725000000LL), "1:02:05");
  EXPECT_EQ(FormatClock(-5), "0:00:00");
}

TEST(ConvertProgressText, ANarrowTerminalLosesTheLeastUsefulFieldsFirst) {
  TTaskProgress progress("[1/2] clip.mp4");
  progress.Update(Report(1000000, 8000000), 1000000);
  progress.Update(Report(3000000, 8000000), 2000000);
  const std::pair<int, const char*> cases[] = {
      {0, "[1/2] clip.mp4  37% 0:00:03/0:00:08 fps=25 size=1.5MB bitrate=512.2kbits/s eta 0:00:02"},
      {86,
       "[1/2] clip.mp4  37% 0:00:03/0:00:08 fps=25 size=1.5MB bitrate=512.2kbits/s eta 0:00:02"},
      {79, "[1/2] clip.mp4  37% 0:00:03/0:00:08 fps=25 size=1.5MB eta 0:00:02"},
      {64, "[1/2] clip.mp4  37% 0:00:03/0:00:08 size=1.5MB eta 0:00:02"},
      {57, "[1/2] clip.mp4  37% 0:00:03/0:00:08 eta 0:00:02"},
      {46, "[1/2] clip.mp4  37% eta 0:00:02"},
      {25, "[1/2] cl  37% eta 0:00:02"},
      {17, "  37% eta 0:00:02"},
      {10, "  37% eta "},
  };
  for (const auto& [columns, line] : cases) EXPECT_EQ(progress.Line(columns), line) << columns;
  // Wide characters in the name count two columns.
  TTaskProgress wide("テスト");
  wide.Update(Report(3000000, 8000000), 0);
  EXPECT_EQ(wide.Line(21), "テス  37% eta -:--:--");
  EXPECT_EQ(wide.Line(20), "テ  37% eta -:--:--");  // half a character is no character
  EXPECT_EQ(TTaskProgress("[3/9] long_name.mp4").Line(12), "[3/9] long_n");
}

TEST(ConvertProgressText, ResultLinesAndFitting) {
  EXPECT_EQ(ResultLine("a.mp4", "o/a_(new).mp4", {0, true, false, ""}),
            "a.mp4 -> o/a_(new).mp4: finished");
  EXPECT_EQ(ResultLine("a.mp4", "o.mp4", {0, false, false, ""}), "a.mp4 -> o.mp4: stopped");
  EXPECT_EQ(ResultLine("a.mp4", "o.mp4", {0, false, true, "Bad thing"}),
            "a.mp4 -> o.mp4: error: Bad thing");
  EXPECT_EQ(FitColumns("abcdef", 4), "abcd");
  EXPECT_EQ(FitColumns("ab", 4), "ab");
  EXPECT_EQ(FitColumns("видео", 3), "вид");
  EXPECT_EQ(FitColumns("テスト", 5), "テス");
}

}  // namespace
}  // namespace tovi::convert
