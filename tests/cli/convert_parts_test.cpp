// The parts of tovi-convert: its command line, output names and progress texts.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tools/convert/command_line.h"
#include "tools/convert/console.h"
#include "tools/convert/output_names.h"
#include "tools/convert/progress_json.h"
#include "tools/convert/progress_text.h"

namespace tovi::convert {
namespace {

// Thin wrapper that lets each test pass a brace list of arguments; anything ParseCommandLine
// throws reaches the caller unchanged.
TCommandLine Parse(std::vector<std::string> AArgs) {
  return ParseCommandLine(AArgs);
}

// Returns the text of the EUsageError that parsing throws, or "accepted" when the line parses;
// other exception types are not caught here and fail the test that triggered them.
std::string UsageError(std::vector<std::string> AArgs) {
  try {
    Parse(AArgs);
  } catch (const EUsageError& e) {
    return e.what();
  }
  return "accepted";
}

// Options and file names mix freely: "-j2" and "-xab=96000" take their value in the same argument,
// "-e .mkv" is stored without its dot, each v of "-vv" adds one, and every argument after "--" is
// a file even if it starts with a dash.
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
  EXPECT_EQ(line.Progress, pfText);
  // -q lowers verbosity below the default, to -1.
  EXPECT_EQ(Parse({"-q", "a"}).Verbosity, -1);
  EXPECT_EQ(Parse({"--progress", "json", "a"}).Progress, pfJson);
  // A repeated --progress replaces the earlier choice, so the last one given wins.
  EXPECT_EQ(Parse({"--progress", "json", "--progress", "text", "a"}).Progress, pfText);
  const TCommandLine plain = Parse({"x.wav"});
  // The default job count is 2 when the machine reports at least two hardware threads, otherwise
  // 1; hardware_concurrency may report 0, which also gives 1.
  EXPECT_EQ(plain.Jobs, std::thread::hardware_concurrency() >= 2 ? 2 : 1);
  EXPECT_EQ(plain.Extension, "mp4");
  EXPECT_EQ(plain.Output, "");
  EXPECT_FALSE(plain.Overwrite);
  EXPECT_TRUE(Parse({"-y", "x.wav"}).Overwrite);
}

// --version, -h and --help take over wherever they appear, so the other arguments don't have to
// make a conversion.
TEST(ConvertCommandLine, VersionProbeAndHelpTakeOver) {
  EXPECT_EQ(Parse({"a.mp4", "--version"}).Command, cmVersion);
  // After --probe every later argument is a file name, even "-o" and "--", while "-j 2" before it
  // is still read as an option.
  const TCommandLine probe = Parse({"-j", "2", "--probe", "x.mp4", "-o", "--"});
  EXPECT_EQ(probe.Command, cmProbe);
  EXPECT_EQ(probe.Files, (std::vector<std::string>{"x.mp4", "-o", "--"}));
  EXPECT_EQ(Parse({"-h"}).Command, cmHelp);
  // The invalid "-j zero" that follows --help produces no usage error; the help command is
  // returned instead.
  EXPECT_EQ(Parse({"--help", "-j", "zero"}).Command, cmHelp);
  // After "--" they are file names.
  EXPECT_EQ(Parse({"--", "--version"}).Files, (std::vector<std::string>{"--version"}));
}

// Each message names the option and quotes the value it got, so a user can see what to change.
TEST(ConvertCommandLine, UsageErrorsSayWhatIsWrong) {
  EXPECT_EQ(UsageError({}), "no input files");
  EXPECT_EQ(UsageError({"-o", "x"}), "no input files");
  EXPECT_EQ(UsageError({"--probe"}), "--probe needs at least one file");
  EXPECT_EQ(UsageError({"a", "-o"}), "option -o needs a value");
  // The -j range is 1 to 64 inclusive; 0 and 65 fall just outside it.
  EXPECT_EQ(UsageError({"a", "-j", "0"}), "-j needs a number from 1 to 64, got '0'");
  EXPECT_EQ(UsageError({"a", "-j", "65"}), "-j needs a number from 1 to 64, got '65'");
  // A number followed by other characters is rejected as a whole, not read as 2.
  EXPECT_EQ(UsageError({"a", "-j", "2x"}), "-j needs a number from 1 to 64, got '2x'");
  // An argument without '=' fails, even when it looks like an input file name.
  EXPECT_EQ(UsageError({"-i", "in.mp4", "b"}), "-i needs NAME=VALUE, got 'in.mp4'");
  // An empty NAME before '=' is refused.
  EXPECT_EQ(UsageError({"a", "-x", "=1"}), "-x needs NAME=VALUE, got '=1'");
  // A newline in the value is refused; the message quotes the value unchanged.
  EXPECT_EQ(UsageError({"a", "-x", "title=a\nvcodec=copy"}),
            "-x needs NAME=VALUE, got 'title=a\nvcodec=copy'");
  EXPECT_EQ(UsageError({"a", "-e", "."}), "-e needs an extension like mp4, got '.'");
  EXPECT_EQ(UsageError({"a", "-e", "a/b"}), "-e needs an extension like mp4, got 'a/b'");
  // The long form --output is not accepted; -o is the form used throughout these tests.
  EXPECT_EQ(UsageError({"a", "--output", "x"}), "unknown option --output");
  EXPECT_EQ(UsageError({"a", "-Y"}), "unknown option -Y");
  // --progress as the last argument has no value, which the message shows as ''.
  EXPECT_EQ(UsageError({"a", "--progress"}), "--progress needs text or json, got ''");
  // Progress format names are case-sensitive, so "JSON" is refused.
  EXPECT_EQ(UsageError({"a", "--progress", "JSON"}), "--progress needs text or json, got 'JSON'");
  // The usage text lists the --probe form with its FILE... argument.
  EXPECT_NE(UsageText().find("--probe FILE..."), std::string::npos);
}

// The exists callback stands in for the file system, so these cases need no real files.
TEST(ConvertOutputNames, NewNameThenNumberedOnesNeverAnExistingOne) {
  std::set<std::string> taken;
  const auto exists = [&](const std::string& AName) { return taken.count(AName) > 0; };
  // The folder gets a '/' added, the input's folder and extension are dropped, and "_(new)" goes
  // before the new extension.
  EXPECT_EQ(MakeOutputName("out", "/in/clip.avi", ".mp4", exists), "out/clip_(new).mp4");
  taken = {"out/clip_(new).mp4", "out/clip_(new_1).mp4"};
  // With "_(new)" and "_(new_1)" both taken, numbering continues at 2; the folder's trailing slash
  // is not doubled.
  EXPECT_EQ(MakeOutputName("out/", "/in/clip.avi", ".mp4", exists), "out/clip_(new_2).mp4");
  // Only the part after the last dot is treated as the extension, and an empty folder leaves the
  // name without a folder part.
  EXPECT_EQ(MakeOutputName("", "a.b.c.mkv", ".wav", exists), "a.b.c_(new).wav");
  // Folder "/" joins as "/noext", and a name with no dot keeps its full text.
  EXPECT_EQ(MakeOutputName("/", "noext", ".mp4", exists), "/noext_(new).mp4");
  // FolderOf cuts at the last slash; a name with no slash has folder "", and a file at the root
  // has folder "/".
  EXPECT_EQ(FolderOf("/in/clip.avi"), "/in");
  EXPECT_EQ(FolderOf("clip.avi"), "");
  EXPECT_EQ(FolderOf("/clip.avi"), "/");
}

// Durations are in microseconds, so 8000000 prints as 0:00:08; 3 * 1024 * 1024 / 2 = 1572864 bytes
// prints as 1.5MB, and a bit rate of 512.25 prints as 512.2.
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

// Update's second argument is wall time in microseconds; the speed comes from media time gained
// over wall time between two updates.
TEST(ConvertProgressText, LineShowsPercentTimesSpeedSizeRateAndTimeLeft) {
  TTaskProgress progress("[1/2] clip.mp4");
  // Before the first update the line shows only the label and "starting".
  EXPECT_EQ(progress.Line(), "[1/2] clip.mp4  starting");
  // A current time far past any real length means the output has no time yet: percent and clock
  // show dashes, while fps, size and bit rate are still printed.
  progress.Update(Report(10000000000000000LL, 8000000), 0);  // no output time yet
  EXPECT_EQ(
      progress.Line(),
      "[1/2] clip.mp4    - -:--:--/0:00:08 fps=25 size=1.5MB bitrate=512.2kbits/s eta -:--:--");
  progress.Update(Report(1000000, 8000000), 1000000);
  // A speed needs two updates, so TimeLeft gives -1 after the first.
  EXPECT_EQ(progress.TimeLeft(), -1);                  // one point gives no speed
  progress.Update(Report(3000000, 8000000), 2000000);  // 2 s of media per second of wall time
  // 3 s minus 1 s of media in 2 s minus 1 s of wall time is speed 2; the 8 s total leaves 5 s, and
  // 5 / 2 = 2.5 s = 2500000.
  EXPECT_EQ(progress.TimeLeft(), 2500000);
  // 3 of 8 s is 37.5%, shown as 37%, and 2.5 s left is shown as 0:00:02; both drop the fraction.
  EXPECT_EQ(
      progress.Line(),
      "[1/2] clip.mp4  37% 0:00:03/0:00:08 fps=25 size=1.5MB bitrate=512.2kbits/s eta 0:00:02");
  // Audio only, unknown total, small size; a run past its announced length shows 100%.
  TTaskProgress audio("a.wav");
  // FPS -1 removes the fps field, and total -1 shows dashes for the length and eta.
  TProgressInfo info = Report(5000000, -1, -1);
  // 2047 bytes shows as 1kB: the fraction of a kilobyte is dropped.
  info.CurrentSize = 2047;
  audio.Update(info, 0);
  EXPECT_EQ(audio.Line(), "a.wav    - 0:00:05/-:--:-- size=1kB bitrate=512.2kbits/s eta -:--:--");
  // 9 s into an 8 s total is capped at 100%, and the time left is 0, never negative.
  audio.Update(Report(9000000, 8000000), 1);
  EXPECT_NE(audio.Line().find(" 100% 0:00:09/0:00:08"), std::string::npos) << audio.Line();
  EXPECT_EQ(audio.TimeLeft(), 0);
  // 3725000000 microseconds is 3725 s, which is 1 h 2 min 5 s.
  EXPECT_EQ(FormatClock(3725000000LL), "1:02:05");
  // Negative times are shown as zero.
  EXPECT_EQ(FormatClock(-5), "0:00:00");
}

// Fields go in this order as the width shrinks: bit rate, fps, size, the time pair; then the label
// is cut, then dropped, and at last the eta text itself is cut.
TEST(ConvertProgressText, ANarrowTerminalLosesTheLeastUsefulFieldsFirst) {
  TTaskProgress progress("[1/2] clip.mp4");
  progress.Update(Report(1000000, 8000000), 1000000);
  progress.Update(Report(3000000, 8000000), 2000000);
  // A width of 0 means no limit, and 86 columns still hold the full line.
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
  // The width is printed on a failure so the failing case can be told apart.
  for (const auto& [columns, line] : cases) EXPECT_EQ(progress.Line(columns), line) << columns;
  // Wide characters in the name count two columns.
  TTaskProgress wide("テスト");
  wide.Update(Report(3000000, 8000000), 0);
  // Each wide character counts two columns: "テス" is 4, and "  37% eta -:--:--" is 17, which fills
  // 21.
  EXPECT_EQ(wide.Line(21), "テス  37% eta -:--:--");
  // 20 columns leave 3 for the label, and a wide character that would not fit whole is dropped.
  EXPECT_EQ(wide.Line(20), "テ  37% eta -:--:--");  // half a character is no character
  // Before any update the line is the label plus "  starting"; 12 columns keep only the label's
  // start.
  EXPECT_EQ(TTaskProgress("[3/9] long_name.mp4").Line(12), "[3/9] long_n");
}

// In the result braces, the second field marks the task finished, and the third marks an error
// whose text is the fourth; a fifth argument turns a finished result into a warning.
TEST(ConvertProgressText, ResultLinesAndFitting) {
  EXPECT_EQ(ResultLine("a.mp4", "o/a_(new).mp4", {0, true, false, ""}),
            "a.mp4 -> o/a_(new).mp4: finished");
  EXPECT_EQ(ResultLine("a.mp4", "o.mp4", {0, false, false, ""}), "a.mp4 -> o.mp4: stopped");
  EXPECT_EQ(ResultLine("a.mp4", "o.mp4", {0, false, true, "Bad thing"}),
            "a.mp4 -> o.mp4: error: Bad thing");
  EXPECT_EQ(ResultLine("a.mp4", "o.mp4", {0, true, false, ""}, "the source ends at 4.80 s of 10.00 s"),
            "a.mp4 -> o.mp4: warning: the source ends at 4.80 s of 10.00 s");
  EXPECT_EQ(FitColumns("abcdef", 4), "abcd");
  EXPECT_EQ(FitColumns("ab", 4), "ab");
  // FitColumns counts columns, not bytes: each Cyrillic letter takes one column and each CJK
  // character two, so "テスト" cut to 5 keeps two characters.
  EXPECT_EQ(FitColumns("видео", 3), "вид");
  EXPECT_EQ(FitColumns("テスト", 5), "テス");
}

TEST(ConvertProgressJson, StringsAreEscapedIntoValidJson) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.mp4", R"("plain.mp4")"},
      {"say \"hi\".mp4", R"("say \"hi\".mp4")"},
      {"C:\\dir\\a.mp4", R"("C:\\dir\\a.mp4")"},
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
      {std::string("nul\0x\x01\x1f\x7f", 8), "\"nul\\u0000x\\u0001\\u001f\x7f\""},
      {"видео 映画 \xF0\x9F\x8E\xAC.mkv", "\"видео 映画 \xF0\x9F\x8E\xAC.mkv\""},
      // Not UTF-8: a Latin-1 byte, a cut sequence, an overlong slash, a surrogate, past U+10FFFF.
      {"caf\xE9.mp4", R"("caf\ufffd.mp4")"},
      {"end\xE6\x98", R"("end\ufffd\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"", R"("")"},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json) << text;
}

// Each record has the same keys in the same order, with null for a value that isn't known.
TEST(ConvertProgressJson, ProgressAndResultLinesHoldEveryKey) {
  TTaskProgress progress("label");
  // Before any update the state is running and every number is null; the file name is escaped the
  // same way as in JsonString.
  EXPECT_EQ(ProgressJson("in \"1\".mp4", "out/in.mp4", progress),
            R"({"file":"in \"1\".mp4","state":"running","percent":null,"fps":null,)"
            R"("eta_seconds":null,"time_seconds":null,"duration_seconds":null,"size_bytes":null,)"
            R"("output":"out/in.mp4","error":null})");
  progress.Update(Report(1000000, 8000000), 1000000);
  progress.Update(Report(3000000, 8000000), 2000000);  // 2 s of media per second: 2.5 s left
  // Here percent keeps its fraction (37.5), the eta of 2.5 s appears as 3 where the text line
  // showed 0:00:02, times have three decimals, and size is in bytes.
  EXPECT_EQ(ProgressJson("a.mp4", "b.mp4", progress),
            R"({"file":"a.mp4","state":"running","percent":37.5,"fps":25,"eta_seconds":3,)"
            R"("time_seconds":3.000,"duration_seconds":8.000,"size_bytes":1572864,)"
            R"("output":"b.mp4","error":null})");
  // Before the output has a time, and with no length known: nulls, not made-up numbers.
  TTaskProgress early("label");
  // The output has no time and the length is unknown, so only the size is reported.
  early.Update(Report(10000000000000000LL, -1, -1), 0);
  EXPECT_EQ(ProgressJson("a.mp4", "b.mp4", early),
            R"({"file":"a.mp4","state":"running","percent":null,"fps":null,"eta_seconds":null,)"
            R"("time_seconds":null,"duration_seconds":null,"size_bytes":1572864,)"
            R"("output":"b.mp4","error":null})");

  // These keys are null in every stopped and failed record below.
  const std::string none = R"("fps":null,"eta_seconds":null,"time_seconds":null,)"
                           R"("duration_seconds":null,"size_bytes":null,)";
  // A finished result reports 100 percent and an eta of 0 without any live numbers.
  EXPECT_EQ(ResultJson("a.mp4", "b.mp4", {0, true, false, ""}),
            R"({"file":"a.mp4","state":"finished","percent":100.0,"fps":null,"eta_seconds":0,)"
            R"("time_seconds":null,"duration_seconds":null,"size_bytes":null,)"
            R"("output":"b.mp4","error":null})");
  // A stopped task has no percent and no error.
  EXPECT_EQ(ResultJson("a.mp4", "b.mp4", {0, false, false, ""}),
            R"({"file":"a.mp4","state":"stopped","percent":null,)" + none +
                R"("output":"b.mp4","error":null})");
  // A failure is reported as state "failed", with its message escaped into error.
  EXPECT_EQ(ResultJson("a.mp4", "b.mp4", {0, false, true, "Invalid data \"x\"\n"}),
            R"({"file":"a.mp4","state":"failed","percent":null,)" + none +
                R"("output":"b.mp4","error":"Invalid data \"x\"\n"})");
  // A warning keeps the finished numbers and carries its text in the error key.
  EXPECT_EQ(ResultJson("a.mp4", "b.mp4", {0, true, false, ""}, "the source ends at 4.80 s of 10.00 s"),
            R"({"file":"a.mp4","state":"warning","percent":100.0,"fps":null,"eta_seconds":0,)"
            R"("time_seconds":null,"duration_seconds":null,"size_bytes":null,)"
            R"("output":"b.mp4","error":"the source ends at 4.80 s of 10.00 s"})");
  // An input that never got an output.
  EXPECT_EQ(ResultJson("gone.mp4", "", {-1, false, true, "gone.mp4: No such file"}),
            R"({"file":"gone.mp4","state":"failed","percent":null,)" + none +
                R"("output":null,"error":"gone.mp4: No such file"})");
}

// Reports are serviced on one thread and results come on others, so a report may arrive after
// its task's result: it must not follow the final line (nor be drawn again on a terminal).
TEST(ConvertConsole, NoProgressOfATaskAfterItsResult) {
  // Records mode writes progress and results to stdout; Lines mode sends progress to stderr and
  // only results to stdout.
  for (const TProgressShow show : {TProgressShow::Records, TProgressShow::Lines}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
      // The inner scope ends the console before the captures are read, so anything it writes when
      // destroyed is included.
      TConsole console(false, show);
      console.Progress(0, "p0");
      console.Progress(1, "q0");
      console.Result(0, "r0");
      // Task 0 already has its result, so this report must not appear in either mode.
      console.Progress(0, "late");
      // A result with index -1 belongs to no task and doesn't affect the others.
      console.Result(-1, "bad input");
      console.Result(1, "r1");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (show == TProgressShow::Records) {
      EXPECT_EQ(out, "p0\nq0\nr0\nbad input\nr1\n");
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(out, "r0\nbad input\nr1\n");
      EXPECT_EQ(err, "p0\nq0\n");
    }
  }
}

}  // namespace
}  // namespace tovi::convert
