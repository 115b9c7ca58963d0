// tovi-convert as a script runs it: conversions, names, failures, exit status, Ctrl+C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::Fixture;
using test::ShellQuote;

const std::string Program = std::string(TOVI_BINARY_DIR) + "/bin/tovi-convert";

using TRun = test::TCommandRun;
using test::Contains;

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ConvertCliTest : ::testing::Test {
  TRun Run(const std::string& AArgs) { return test::RunCapturing(ShellQuote(Program) + " " + AArgs); }
  test::TTempDir Dir;
};

TEST_F(ConvertCliTest, UsageErrorsExitWithTwoAndHelpWithZero) {
  for (const char* args :
       {"", "-j 0 a.mp4", "-i a.mp4", "--nope a.mp4", "-o", "--progress xml a"}) {
    const TRun run = Run(args);
    EXPECT_EQ(run.Status, 2) << args;
    EXPECT_TRUE(Contains(run.Err, "tovi-convert: ")) << args << ": " << run.Err;
    EXPECT_TRUE(Contains(run.Err, "usage: tovi-convert [options] INPUT...")) << run.Err;
    // The error and a pointer to the help, not the whole help.
    EXPECT_TRUE(Contains(run.Err, "tovi-convert --help")) << run.Err;
    EXPECT_LE(std::count(run.Err.begin(), run.Err.end(), '\n'), 3) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  const TRun help = Run("--help");
  EXPECT_EQ(help.Status, 0);
  EXPECT_TRUE(Contains(help.Out, "-j N")) << help.Out;
}

TEST_F(ConvertCliTest, InputsThatCannotBeAddedFailAloneWithTheirMessage) {
  const std::string out = Dir.File("out");
  const TRun run = Run("-q -o " + ShellQuote(out) + " " + ShellQuote(Fixture("missing.mp4")) + " " +
                       ShellQuote(Fixture("garbage.mp4")) + " " + ShellQuote(Fixture("audio.wav")));
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(Contains(run.Out, Fixture("missing.mp4") + ": error: " + Fixture("missing.mp4") +
                                    ": No such file or directory\n"))
      << run.Out;
  EXPECT_TRUE(Contains(run.Out, Fixture("garbage.mp4") + ": error: " + Fixture("garbage.mp4") +
                                    ": Invalid data found when processing input\n"))
      << run.Out;
  // The good input was still converted, into the output folder, which was made.
  EXPECT_TRUE(
      Contains(run.Out, Fixture("audio.wav") + " -> " + out + "/audio_(new).mp4: finished\n"))
      << run.Out;
  EXPECT_TRUE(std::filesystem::is_directory(out));
}

TEST_F(ConvertCliTest, FolderNamesNeverOverwriteAndOneOutputMayBeAFile) {
  const std::string out = Dir.File("out");
  std::filesystem::create_directories(out);
  std::ofstream(out + "/audio_(new).wav") << "keep";
  // Two sources with the same name get different outputs.
  std::filesystem::create_directories(Dir.File("other"));
  std::filesystem::copy_file(Fixture("audio.wav"), Dir.File("other/audio.wav"));
  TRun run = Run("-q -e wav -o " + ShellQuote(out) + " " + ShellQuote(Fixture("audio.wav")) + " " +
                 ShellQuote(Dir.File("other/audio.wav")));
  EXPECT_TRUE(Contains(run.Out, Fixture("audio.wav") + " -> " + out + "/audio_(new_1).wav: "))
      << run.Out;
  EXPECT_TRUE(
      Contains(run.Out, Dir.File("other/audio.wav") + " -> " + out + "/audio_(new_2).wav: "))
      << run.Out;
  EXPECT_EQ(ReadFile(out + "/audio_(new).wav"), "keep");

  // A folder that exists takes a single input too; without -o the output goes beside the input.
  run = Run("-q -o " + ShellQuote(out) + " " + ShellQuote(Dir.File("other/audio.wav")));
  EXPECT_TRUE(Contains(run.Out, " -> " + out + "/audio_(new).mp4: ")) << run.Out;
  run = Run("-q -e mkv " + ShellQuote(Dir.File("other/audio.wav")));
  EXPECT_TRUE(Contains(run.Out, " -> " + Dir.File("other/audio_(new).mkv") + ": ")) << run.Out;

  // One input and a file name: that file; the input itself is refused.
  run = Run("-q -o " + ShellQuote(Dir.File("single.mkv")) + " " + ShellQuote(Fixture("audio.wav")));
  EXPECT_TRUE(Contains(run.Out, " -> " + Dir.File("single.mkv") + ": ")) << run.Out;
  const long long size = test::FileSize(Dir.File("other/audio.wav"));
  run = Run("-q -o " + ShellQuote(Dir.File("other/audio.wav")) + " " +
            ShellQuote(Dir.File("other/audio.wav")));
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(Contains(run.Out, "error: the output file is the input file")) << run.Out;
  EXPECT_EQ(test::FileSize(Dir.File("other/audio.wav")), size);
}

TEST_F(ConvertCliTest, MixedFolderWithTwoJobsConvertsTheGoodOnesAndFailsTheBadOneAlone) {
  const std::string in = Dir.File("in"), out = Dir.File("out");
  std::filesystem::create_directories(in);
  for (const char* f :
       {"mp4_h264_aac.mp4", "avi_mpeg4_mp3.avi", "audio.mp3", "rate20.mp4", "garbage.mp4"})
    std::filesystem::copy_file(Fixture(f), in + "/" + f);
  TRun run = Run("-j 2 -o " + ShellQuote(out) + " " + ShellQuote(in) + "/*");
  EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
  EXPECT_TRUE(Contains(run.Out, "garbage.mp4: error: " + in +
                                    "/garbage.mp4: Invalid data found when processing input"))
      << run.Out;
  struct TCase {
    const char* Stem;
    double Duration;
    bool Video;
  };
  for (const TCase& c : {TCase{"mp4_h264_aac", 5, true}, TCase{"avi_mpeg4_mp3", 5, true},
                         TCase{"audio", 3, false}, TCase{"rate20", 4, true}}) {
    const std::string file = out + "/" + c.Stem + "_(new).mp4";
    EXPECT_TRUE(Contains(run.Out, " -> " + file + ": finished\n")) << c.Stem << "\n" << run.Out;
    const std::string duration = test::FFProbeValue(file, "format=duration");
    EXPECT_NEAR(std::atof(duration.c_str()), c.Duration, 0.3) << c.Stem << " " << duration;
    EXPECT_EQ(test::FFProbeValue(file, "stream=codec_name", "a:0"), "aac") << c.Stem;
    if (c.Video) {
      EXPECT_EQ(test::FFProbeValue(file, "stream=codec_name", "v:0"), "h264") << c.Stem;
    }
    // Decodes from end to end.
    int status = -1;
    test::RunCommand("ffmpeg -v error -xerror -i " + ShellQuote(file) + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0) << c.Stem;
  }
}

TEST_F(ConvertCliTest, OptionLinesReachTheInputsAndTheOutputs) {
  const std::string file = Dir.File("cut.mkv");
  // A key frame every second: the input seeks to 0:01 exactly.
  const TRun run = Run("-q -i ss=1 -x acodec=pcm_s16le -x vcodec=mpeg4 -x s=160x120 -o " +
                       ShellQuote(file) + " " + ShellQuote(Fixture("player_keys.mp4")));
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(test::FFProbeValue(file, "stream=codec_name", "a:0"), "pcm_s16le");
  EXPECT_EQ(test::FFProbeValue(file, "stream=codec_name,width", "v:0"), "mpeg4\n160");
  EXPECT_NEAR(std::atof(test::FFProbeValue(file, "format=duration").c_str()), 4.0, 0.3);
}

TEST_F(ConvertCliTest, ProgressLinesAreShownOffATerminalAndLeftOutWithQuiet) {
  TRun run = Run("-o " + ShellQuote(Dir.File("a.mp4")) + " " + ShellQuote(Fixture("play10s.mp4")));
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(Contains(run.Err, "[1/1] play10s.mp4 ")) << run.Err;
  EXPECT_TRUE(Contains(run.Err, " eta ")) << run.Err;
  EXPECT_FALSE(Contains(run.Err, "\x1b[")) << "no cursor movement off a terminal";
  run = Run("-q -o " + ShellQuote(Dir.File("b.mp4")) + " " + ShellQuote(Fixture("rate20.mp4")));
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Out, Fixture("rate20.mp4") + " -> " + Dir.File("b.mp4") + ": finished\n");
}

// The JSON lines of a run as python3 reads them: each line must parse with exactly the keys
// of the format, else the summary says which did not; then for each file (sorted) the last
// line's "FILE|STATE|OUTPUT|ERROR" (null as "-").
std::string JsonSummary(const std::string& ALines) {
  static const char* Script = R"(
import json, sys
keys = {"file", "state", "percent", "fps", "eta_seconds", "time_seconds", "duration_seconds",
        "size_bytes", "output", "error"}
last = {}
for n, text in enumerate(open(sys.argv[1], encoding="utf-8"), 1):
    try:
        line = json.loads(text)
    except ValueError as e:
        print("line %d is not JSON: %s" % (n, e))
        continue
    if set(line) != keys:
        print("line %d keys: %s" % (n, sorted(line)))
    last[line["file"]] = line
for name in sorted(last):
    line = last[name]
    print("|".join(str(line[k]) if line[k] is not None else "-"
                   for k in ("file", "state", "output", "error")))
)";
  return test::RunCommand("PYTHONIOENCODING=utf-8 python3 -c " + ShellQuote(Script) + " " +
                          ShellQuote(ALines) + " 2>&1");
}

// The lines sorted as the summary sorts them (UTF-8 bytes sort as their code points).
std::string SortedLines(std::set<std::string> ALines) {
  std::string text;
  for (const std::string& line : ALines) text += line + "\n";
  return text;
}

TEST_F(ConvertCliTest, JsonProgressReplacesTheLinesAndSaysWhyAFileFailed) {
  const std::string out = Dir.File("out"), lines = Dir.File("lines.json");
  TRun run = Run("--progress json -o " + ShellQuote(out + "/") + " " +
                 ShellQuote(Fixture("garbage.mp4")) + " " + ShellQuote(Dir.File("missing.mp4")) +
                 " " + ShellQuote(Fixture("play10s.mp4")) + " >" + ShellQuote(lines));
  EXPECT_EQ(run.Status, 1) << run.Err;
  const std::string text = ReadFile(lines);
  EXPECT_TRUE(Contains(text, R"("state":"running")")) << text;
  EXPECT_EQ(JsonSummary(lines),
            SortedLines({Fixture("garbage.mp4") + "|failed|-|" + Fixture("garbage.mp4") +
                             ": Invalid data found when processing input",
                         Dir.File("missing.mp4") + "|failed|-|" + Dir.File("missing.mp4") +
                             ": No such file or directory",
                         Fixture("play10s.mp4") + "|finished|" + out + "/play10s_(new).mp4|-"}));
  // Standard error keeps the log and nothing else: no progress lines, no JSON.
  EXPECT_FALSE(Contains(run.Err, " eta ")) << run.Err;
  EXPECT_FALSE(Contains(run.Err, "{\"file\"")) << run.Err;
  EXPECT_TRUE(Contains(run.Err, "moov atom not found")) << run.Err;

  // A conversion that fails under way: its output is named, then deleted.
  run = Run("-q --progress json -x ss=99 -o " + ShellQuote(Dir.File("one.mp4")) + " " +
            ShellQuote(Fixture("audio.wav")) + " >" + ShellQuote(lines));
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(JsonSummary(lines), Fixture("audio.wav") + "|failed|" + Dir.File("one.mp4") +
                                    "|Nothing to convert: the start time 0:01:39 lies past the "
                                    "end of the source (0:00:03); choose an earlier start (ss).\n");
  EXPECT_FALSE(test::FileExists(Dir.File("one.mp4")));
}

// A source whose index promises 10 s and whose data ends near 5 s: what is there is written,
// the line and the JSON say how far the source went, and the status is 3 (a failure beside it
// makes it 1). The lengths come from ffprobe.
TEST_F(ConvertCliTest, ASourceShortOfItsIndexIsWrittenWithAWarningAndStatusThree) {
  const std::string cut = Dir.File("cut.mp4"), out = Dir.File("out"), lines = Dir.File("l.json");
  test::MakeCutShortClip(cut);
  ASSERT_EQ(test::FFProbeValue(cut, "format=duration"), "10.000000");
  TRun run = Run("-q -o " + ShellQuote(out + "/") + " " + ShellQuote(cut) + " " +
                 ShellQuote(Fixture("audio.wav")));
  EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
  const std::string output = out + "/cut_(new).mp4";
  const double written = std::stod(test::FFProbeValue(output, "format=duration"));
  EXPECT_GT(written, 3.5);
  EXPECT_LT(written, 6.5);
  const std::string head = cut + " -> " + output + ": warning: the source ends at ";
  const std::size_t at = run.Out.find(head);
  ASSERT_NE(at, std::string::npos) << run.Out;
  double reached = 0;
  char rest[32] = "";
  ASSERT_EQ(std::sscanf(run.Out.c_str() + at + head.size(), "%lf s of %31[^\n]", &reached, rest),
            2)
      << run.Out;
  EXPECT_NEAR(reached, written, 0.02);
  EXPECT_STREQ(rest, "10.00 s");
  EXPECT_TRUE(Contains(run.Out, Fixture("audio.wav") + " -> " + out + "/audio_(new).mp4: finished\n"))
      << run.Out;

  run = Run("-q --progress json -o " + ShellQuote(Dir.File("one.mp4")) + " " + ShellQuote(cut) +
            " >" + ShellQuote(lines));
  EXPECT_EQ(run.Status, 3) << run.Err;
  const std::string summary = JsonSummary(lines);
  EXPECT_EQ(summary.rfind(cut + "|warning|" + Dir.File("one.mp4") + "|the source ends at ", 0), 0u)
      << summary;
  EXPECT_TRUE(Contains(summary, " s of 10.00 s\n")) << summary;

  run = Run("-q -o " + ShellQuote(Dir.File("two/")) + " " + ShellQuote(cut) + " " +
            ShellQuote(Dir.File("missing.mp4")));
  EXPECT_EQ(run.Status, 1) << run.Out;
}

TEST_F(ConvertCliTest, JsonProgressNamesWithQuotesControlsAndOtherScriptsStayValid) {
  // Two files at once: the lines of both come whole, one object per line.
  const std::string a = Dir.File("say \"hi\" \\ back\tslash.mp4"),
                    b = Dir.File(std::string("видео \x01 映画 caf\xE9.mp4"));
  std::filesystem::copy_file(Fixture("rate20.mp4"), a);
  std::filesystem::copy_file(Fixture("play10s.mp4"), b);
  const std::string lines = Dir.File("lines.json");
  const TRun run = Run("-j 2 --progress json -o " + ShellQuote(Dir.File("o/")) + " " +
                       ShellQuote(a) + " " + ShellQuote(b) + " >" + ShellQuote(lines));
  EXPECT_EQ(run.Status, 0) << run.Err;
  // The byte that is not UTF-8 reads back as U+FFFD.
  const std::string bName = "видео \x01 映画 caf\xEF\xBF\xBD";
  EXPECT_EQ(
      JsonSummary(lines),
      SortedLines({a + "|finished|" + Dir.File("o/say \"hi\" \\ back\tslash_(new).mp4") + "|-",
                   Dir.File(bName + ".mp4") + "|finished|" + Dir.File("o/" + bName + "_(new).mp4") +
                       "|-"}));
}

// Starts tovi-convert with AArgs in the background, its output into files of the folder.
pid_t StartConvert(const std::string& AArgs, const std::string& AOut, const std::string& AErr) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string cmd = "exec " + ShellQuote(Program) + " " + AArgs + " >" + ShellQuote(AOut) +
                            " 2>" + ShellQuote(AErr);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void WaitForText(const std::string& AFile, const std::string& AText) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Contains(ReadFile(AFile), AText) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The exit status of a finished child, or -1 when it did not exit by itself.
int ExitStatus(pid_t APid) {
  int status = 0;
  if (waitpid(APid, &status, 0) != APid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(ConvertCliTest, CtrlCStopsTheRunAndSaysSo) {
  const std::string outFile = Dir.File("out.txt"), errFile = Dir.File("err.txt");
  // Read at the files' own pace, so that the run is surely under way when Ctrl+C comes.
  const pid_t pid = StartConvert(
      "-j 2 -i re=1 -o " + ShellQuote(Dir.File("o")) + " " + ShellQuote(Fixture("join20s.mp4")) +
          " " + ShellQuote(Fixture("play10s.mp4")) + " " + ShellQuote(Fixture("join10s.mp4")),
      outFile, errFile);
  ASSERT_GE(pid, 0);
  // Once the first progress line shows, the run is under way.
  WaitForText(errFile, "[1/3]");
  kill(pid, SIGINT);
  EXPECT_EQ(ExitStatus(pid), 130);
  EXPECT_TRUE(Contains(ReadFile(errFile), "Stopping (Ctrl+C)...")) << ReadFile(errFile);
  const std::string out = ReadFile(outFile);
  EXPECT_TRUE(Contains(out, "join20s.mp4 -> " + Dir.File("o") + "/join20s_(new).mp4: stopped\n"))
      << out;
  EXPECT_TRUE(Contains(out, "join10s_(new).mp4: stopped\n")) << out;  // never started
  EXPECT_FALSE(test::FileExists(Dir.File("o") + "/join10s_(new).mp4")) << "its name is given back";
}

TEST_F(ConvertCliTest, TermAndHangupStopLikeCtrlCAndLeaveAPlayableFile) {
  const std::pair<int, int> cases[] = {{SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& [signal, exitStatus] : cases) {
    SCOPED_TRACE(signal);
    const std::string name = Dir.File("stopped" + std::to_string(signal) + ".mp4");
    const std::string outFile = Dir.File(std::to_string(signal) + "out.txt"),
                      errFile = Dir.File(std::to_string(signal) + "err.txt");
    const pid_t pid =
        StartConvert("-i re=1 -o " + ShellQuote(name) + " " + ShellQuote(Fixture("play10s.mp4")),
                     outFile, errFile);
    ASSERT_GE(pid, 0);
    WaitForText(errFile, "0:00:01/");  // a second is written
    kill(pid, signal);
    EXPECT_EQ(ExitStatus(pid), exitStatus);
    EXPECT_EQ(ReadFile(outFile), Fixture("play10s.mp4") + " -> " + name + ": stopped\n");
    // The index was written: the file reads back with a length of its own.
    const double duration = std::atof(test::FFProbeValue(name, "format=duration").c_str());
    EXPECT_GT(duration, 0.5) << ReadFile(errFile);
    EXPECT_LT(duration, 9.5);
  }
}

// What the guides promise a scheduler: a video in stretches stopped by SIGTERM leaves nothing at
// its output's name, and the same command with -y continues from the stretches it finished.
TEST_F(ConvertCliTest, AStoppedVideoInStretchesLeavesNoOutputAndTheSameCommandWithYContinuesIt) {
  const std::string name = Dir.File("long.mp4"), work = Dir.File(".long.mp4.tovi-work");
  const std::string outFile = Dir.File("out.txt"), errFile = Dir.File("err.txt");
  const std::string args = "-y -v --segment 2 -i re=1 -o " + ShellQuote(name) + " " +
                           ShellQuote(Fixture("play10s.mp4"));
  const pid_t pid = StartConvert(args, outFile, errFile);
  ASSERT_GE(pid, 0);
  WaitForText(errFile, "0:00:03/");  // the first stretch of 2 s is behind it
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 143);
  EXPECT_EQ(ReadFile(outFile), Fixture("play10s.mp4") + " -> " + name + ": stopped\n");
  EXPECT_FALSE(test::FileExists(name)) << "nothing at the output's name";
  EXPECT_TRUE(std::filesystem::is_directory(work));

  const TRun again = Run(args);
  EXPECT_EQ(again.Status, 0) << again.Err;
  EXPECT_TRUE(Contains(again.Err, "resumed, ")) << again.Err;
  EXPECT_FALSE(Contains(again.Err, "resumed, 0 of")) << again.Err;
  EXPECT_NEAR(std::atof(test::FFProbeValue(name, "format=duration").c_str()), 10.0, 0.1);
  EXPECT_FALSE(std::filesystem::exists(work));
}

TEST_F(ConvertCliTest, JsonProgressEndsAStoppedFileWithStoppedAndTheStopStatus) {
  const std::string lines = Dir.File("lines.json"), errFile = Dir.File("err.txt"),
                    name = Dir.File("s.mp4");
  const pid_t pid = StartConvert(
      "--progress json -i re=1 -o " + ShellQuote(name) + " " + ShellQuote(Fixture("play10s.mp4")),
      lines, errFile);
  ASSERT_GE(pid, 0);
  WaitForText(lines, "\"time_seconds\":1.");  // a second is written
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 143);
  EXPECT_EQ(JsonSummary(lines), Fixture("play10s.mp4") + "|stopped|" + name + "|-\n");
  EXPECT_TRUE(Contains(ReadFile(errFile), "Stopping (SIGTERM)...")) << ReadFile(errFile);
}

// A folder shared out as docs/scale-out.md shows, with GNU parallel's local host ":" given two
// job slots in place of machines reached by ssh: each file is one tovi-convert run.
TEST_F(ConvertCliTest, GnuParallelRunsOneConversionPerFileAndEachFileEndsFinished) {
  ASSERT_EQ(test::RunCommand("command -v parallel >/dev/null && echo yes"), "yes\n")
      << "GNU parallel is missing (tools/install_deps.sh parallel)";
  std::filesystem::create_directories(Dir.File("in"));
  const std::vector<std::string> names = {"a", "b c", "it's \"q\"", "d", "e", "f"};
  std::set<std::string> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::filesystem::copy_file(Fixture(i % 2 ? "stamped.mp4" : "player_short.mp4"),
                               Dir.File("in/" + names[i] + ".mp4"));
    expected.insert("in/" + names[i] + ".mp4|finished|out/" + names[i] + "_(new).mp4|-");
  }
  int status = -1;
  // HOME: parallel keeps its state in ~/.parallel.
  test::RunCommand("cd " + ShellQuote(Dir.Path()) + " && HOME=" + ShellQuote(Dir.Path()) +
                       " parallel --will-cite -S 2/: " + ShellQuote(Program) +
                       " --progress json -q -o out/ {} ::: in/* >lines.json 2>err.txt",
                   &status);
  ASSERT_EQ(status, 0) << ReadFile(Dir.File("err.txt"));
  EXPECT_EQ(JsonSummary(Dir.File("lines.json")), SortedLines(expected));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string out = Dir.File("out/" + name + "_(new).mp4");
    EXPECT_EQ(test::FFProbeValue(out, "stream=codec_type", "v:0"), "video");
    EXPECT_NEAR(std::atof(test::FFProbeValue(out, "format=duration").c_str()), 1.0, 0.1);
  }
}

// The files of a folder other than those named, hidden ones included.
std::vector<std::string> OtherFiles(const std::string& AFolder, std::set<std::string> AKnown) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(AFolder))
    if (!AKnown.count(e.path().filename().string())) names.push_back(e.path().filename().string());
  return names;
}

TEST_F(ConvertCliTest, AKilledRunLeavesNothingAtTheOutputNameAndTheSameCommandThenWorks) {
  const std::string folder = Dir.File("k");
  std::filesystem::create_directories(folder);
  const std::string name = folder + "/out.mp4";
  const std::string args =
      "-i re=1 -o " + ShellQuote(name) + " " + ShellQuote(Fixture("play10s.mp4"));
  const pid_t pid = StartConvert(args, Dir.File("kout.txt"), Dir.File("kerr.txt"));
  ASSERT_GE(pid, 0);
  WaitForText(Dir.File("kerr.txt"), "0:00:02/");  // well into the encode
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name)))
      << "a killed run left " << test::FileSize(name) << " bytes at the output name";

  // The same command, without -y, converts; the killed run's leftovers are gone afterwards.
  const TRun run = Run("-q -o " + ShellQuote(name) + " " + ShellQuote(Fixture("play10s.mp4")));
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(test::RunCommand("ffmpeg -v error -i " + ShellQuote(name) + " -f null - 2>&1"), "");
  EXPECT_NEAR(std::atof(test::FFProbeValue(name, "format=duration").c_str()), 10.0, 0.3);
  EXPECT_EQ(OtherFiles(folder, {"out.mp4"}), std::vector<std::string>{});
}

TEST_F(ConvertCliTest, AFailedRunWithYLeavesTheOldFileWholeAndNoTemporary) {
  const std::string folder = Dir.File("y");
  std::filesystem::create_directories(folder);
  const std::string name = folder + "/old.mp4";
  std::filesystem::copy_file(Fixture("rate20.mp4"), name);
  const std::string before = ReadFile(name);
  // Writes beyond 64 KiB fail (the signal ignored, so the write returns an error): the new
  // output cannot be finished. Both a failed write and the default signal are tried.
  for (const char* trap : {"trap '' XFSZ; ", ""}) {
    SCOPED_TRACE(trap);
    const std::string cmd = std::string(trap) + "ulimit -f 128; exec " + ShellQuote(Program) +
                            " -q -y -o " + ShellQuote(name) + " " +
                            ShellQuote(Fixture("play10s.mp4")) + " 2>/dev/null";
    int status = 0;
    test::RunCommand("sh -c " + ShellQuote(cmd), &status);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(ReadFile(name) == before) << "the old file was changed";
    if (*trap) {
      EXPECT_EQ(OtherFiles(folder, {"old.mp4"}), std::vector<std::string>{});
    }
  }
  // A successful -y run replaces it and leaves nothing else.
  const TRun run = Run("-q -y -o " + ShellQuote(name) + " " + ShellQuote(Fixture("play10s.mp4")));
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(test::RunCommand("ffmpeg -v error -i " + ShellQuote(name) + " -f null - 2>&1"), "");
  EXPECT_EQ(OtherFiles(folder, {"old.mp4"}), std::vector<std::string>{});
}

TEST_F(ConvertCliTest, AnExistingOutputFileIsReplacedOnlyWithY) {
  const std::string file = Dir.File("p.mkv");
  std::ofstream(file) << "precious";
  TRun run = Run("-q -o " + ShellQuote(file) + " " + ShellQuote(Fixture("audio.wav")));
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, Fixture("audio.wav") + ": error: " + file + " exists (-y replaces it)\n");
  EXPECT_EQ(ReadFile(file), "precious");
  run = Run("-q -y -o " + ShellQuote(file) + " " + ShellQuote(Fixture("audio.wav")));
  EXPECT_EQ(run.Status, 0) << run.Out;
  EXPECT_EQ(test::FFProbeValue(file, "stream=codec_type"), "audio");
  // A dangling link is a name in use too: nothing is written through it.
  std::filesystem::create_symlink(Dir.File("target.mkv"), Dir.File("link.mkv"));
  run = Run("-q -o " + ShellQuote(Dir.File("link.mkv")) + " " + ShellQuote(Fixture("audio.wav")));
  EXPECT_EQ(run.Status, 1);
  EXPECT_FALSE(test::FileExists(Dir.File("target.mkv")));
}

TEST_F(ConvertCliTest, RunsStartedTogetherIntoOneFolderNeverShareAName) {
  const std::string folder = Dir.File("shared") + "/";
  std::filesystem::create_directories(folder);
  std::vector<pid_t> pids;
  for (int i = 0; i < 3; ++i)
    pids.push_back(
        StartConvert("-q -e wav -o " + ShellQuote(folder) + " " + ShellQuote(Fixture("audio.wav")),
                     Dir.File("out" + std::to_string(i) + ".txt"),
                     Dir.File("err" + std::to_string(i) + ".txt")));
  for (const pid_t pid : pids) EXPECT_EQ(ExitStatus(pid), 0);
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const std::string out = ReadFile(Dir.File("out" + std::to_string(i) + ".txt"));
    const std::size_t arrow = out.find(" -> "), end = out.find(": finished");
    ASSERT_TRUE(arrow != std::string::npos && end != std::string::npos) << out;
    names.insert(out.substr(arrow + 4, end - arrow - 4));
  }
  EXPECT_EQ(names, (std::set<std::string>{folder + "audio_(new).wav", folder + "audio_(new_1).wav",
                                          folder + "audio_(new_2).wav"}));
  for (const std::string& name : names)
    EXPECT_EQ(test::FFProbeValue(name, "format=duration"), "3.000000") << name;
}

TEST_F(ConvertCliTest, AFailedConversionLeavesNoFileBehind) {
  const std::string folder = Dir.File("out");
  for (const char* option : {"ss=99", "t=-3"}) {
    SCOPED_TRACE(option);
    TRun run = Run(std::string("-q -x ") + option + " -o " + ShellQuote(Dir.File("one.mp4")) + " " +
                   ShellQuote(Fixture("audio.wav")));
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(Contains(run.Out, ": error: Nothing ")) << run.Out;
    EXPECT_FALSE(test::FileExists(Dir.File("one.mp4")));
    run = Run(std::string("-q -x ") + option + " -o " + ShellQuote(folder + "/") + " " +
              ShellQuote(Fixture("audio.wav")));
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
}

// The result line says in plain words what went wrong and what to do; the library's own text
// stays in the log.
TEST_F(ConvertCliTest, FailuresAreToldInPlainWordsWithTheTechnicalTextInTheLog) {
  struct TCase {
    std::string Args, Plain, Technical;
  };
  const std::string wav = ShellQuote(Fixture("audio.wav")), play = ShellQuote(Fixture("play10s.mp4"));
  const TCase cases[] = {
      {"-x vcodec=nonexistent -o " + ShellQuote(Dir.File("a.mp4")) + " " + play,
       ": error: There is no video encoder named 'nonexistent': choose another (vcodec).\n",
       "Unknown encoder 'nonexistent'"},
      {"-x acodec=libx264 -o " + ShellQuote(Dir.File("b.mp4")) + " " + play,
       ": error: 'libx264' is not an audio encoder: choose an audio encoder (acodec).\n",
       "Invalid encoder type 'libx264'"},
      {"-x s=99999x99999 -o " + ShellQuote(Dir.File("e.mp4")) + " " + play,
       ": error: Pictures of the frame size asked for cannot be made: choose a smaller frame "
       "size (s) or another pixel format (pix_fmt).\n",
       "Cannot allocate temp picture"},
      {"-i ss=100 -o " + ShellQuote(Dir.File("c.mp4")) + " " + wav,
       ": error: Nothing to convert: the start time 0:01:40 lies past the end of the source "
       "(0:00:03); choose an earlier start (ss).\n",
       "Output file #0 is empty"},
      {"-y -x f=mpegts -o /dev/full " + wav,
       ": error: The disk of the output folder is full: free some space there or choose another "
       "output folder.\n",
       "No space left on device"},
      {"-o " + ShellQuote(Dir.File("d.xyz")) + " " + wav,
       ": error: No file format goes with the name " + Dir.File("d.xyz") +
           ": give it a known extension (.mp4, .mkv, .avi, ...) or name the format (f).\n",
       "Unable to find a suitable output format"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args);
    const TRun run = Run("-v " + c.Args);
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(Contains(run.Out, c.Plain)) << run.Out;
    EXPECT_FALSE(Contains(run.Out, c.Technical)) << run.Out;
    EXPECT_TRUE(Contains(run.Err, c.Technical)) << run.Err;
  }
}

TEST_F(ConvertCliTest, ARateTheEncoderCannotTakeIsBentWithAWarning) {
  const std::string out = Dir.File("hi.mp4");
  const TRun run =
      Run("-x ar=10000000 -o " + ShellQuote(out) + " " + ShellQuote(Fixture("audio.wav")));
  EXPECT_EQ(run.Status, 0);
  EXPECT_TRUE(Contains(run.Err, "ar=10000000 becomes ar=96000")) << run.Err;
  EXPECT_EQ(test::FFProbeValue(out, "stream=sample_rate"), "96000");
}

TEST_F(ConvertCliTest, ErrorsSayWhatTheSystemAndTheLibrarySaid) {
  // A folder as input: the system's text instead of a bare number.
  TRun run = Run("-q -o " + ShellQuote(Dir.File("x.mp4")) + " " + ShellQuote(Dir.Path()));
  EXPECT_EQ(run.Out, Dir.Path() + ": error: " + Dir.Path() + ": Is a directory\n");
  // An encoder that refuses the picture size: its reason shows even with -q.
  run = Run("-q -x vcodec=h263 -x an=1 -o " + ShellQuote(Dir.File("h.mkv")) + " " +
            ShellQuote(Fixture("play10s.mp4")));
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(Contains(run.Out, "Error while opening encoder for output stream #0.0 (video)"))
      << run.Out;
  EXPECT_TRUE(Contains(run.Out,
                       "Reason: h263: The specified picture size of 320x240 is not "
                       "valid for the H.263 codec."))
      << run.Out;
  EXPECT_FALSE(test::FileExists(Dir.File("h.mkv")));
}

// The power of one frequency in 8 kHz mono sound (Goertzel), relative to the sound's power.
double TonePower(const std::string& ASamples, double AFrequency) {
  const double k = 2 * std::cos(2 * M_PI * AFrequency / 8000);
  double s1 = 0, s2 = 0, energy = 0;
  const std::size_t n = ASamples.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = double(std::int16_t(std::uint16_t(std::uint8_t(ASamples[2 * i])) |
                                         std::uint16_t(std::uint8_t(ASamples[2 * i + 1])) << 8));
    const double s0 = x + k * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += x * x;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return energy > 0 ? power / (energy * double(n)) : 0;
}

// The tone of a file's sound: 440 or 1000 Hz, whichever is the stronger.
int ToneOf(const std::string& AFile) {
  const std::string samples = test::RunCommand("ffmpeg -v error -i " + ShellQuote(AFile) +
                                               " -vn -ac 1 -ar 8000 -f s16le -");
  if (samples.size() < 8000) return 0;
  return TonePower(samples, 440) > TonePower(samples, 1000) ? 440 : 1000;
}

// The colour of a file's first picture squeezed into one pixel: "R G B".
std::string MeanColour(const std::string& AFile) {
  const std::string rgb = test::RunCommand("ffmpeg -v error -i " + ShellQuote(AFile) +
                                           " -frames:v 1 -vf scale=1:1 -f rawvideo -pix_fmt "
                                           "rgb24 -");
  if (rgb.size() != 3) return "none";
  return std::to_string(std::uint8_t(rgb[0])) + " " + std::to_string(std::uint8_t(rgb[1])) + " " +
         std::to_string(std::uint8_t(rgb[2]));
}

TEST_F(ConvertCliTest, PictureAndSoundComeFromOneProgramAndProgramIdChoosesIt) {
  // Program A: 640x360 test pattern with 440 Hz; program B: 320x240 blue with 1000 Hz.
  const std::string ts = Dir.File("two.ts");
  int status = -1;
  test::RunCommand(
      "ffmpeg -v error -f lavfi -i testsrc=size=640x360:rate=25:duration=3 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000:duration=3 -f lavfi -i "
      "color=c=blue:size=320x240:rate=25:duration=3 -f lavfi -i "
      "sine=frequency=1000:sample_rate=48000:duration=3 -map 0:v -map 1:a -map 2:v -map 3:a "
      "-program title=A:st=0:st=1 -program title=B:st=2:st=3 " +
          ShellQuote(ts) + " 2>&1",
      &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(test::FFProbeValue(ts, "program=program_id"), "1\n2");
  struct TCase {
    const char* Options;
    const char* Size;
    int Tone;
    bool Blue;
  };
  // Without programid the picture is the one the mapping prefers (the first of equals).
  const TCase cases[] = {{"", "640\n360", 440, false},
                         {"-i programid=1 ", "640\n360", 440, false},
                         {"-i programid=2 ", "320\n240", 1000, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    const std::string out = Dir.File("p" + std::to_string(&c - cases) + ".mp4");
    const TRun run =
        Run(std::string("-q ") + c.Options + "-o " + ShellQuote(out) + " " + ShellQuote(ts));
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_EQ(test::FFProbeValue(out, "stream=width,height", "v:0"), c.Size);
    EXPECT_EQ(ToneOf(out), c.Tone);
    const std::string colour = MeanColour(out);
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(std::sscanf(colour.c_str(), "%d %d %d", &r, &g, &b), 3) << colour;
    EXPECT_EQ(b > 180 && r < 60 && g < 60, c.Blue) << colour;
  }
  // A program the file does not have is an error of that file, and nothing is written.
  const std::string none = Dir.File("none.mp4");
  const TRun run = Run("-q -i programid=7 -o " + ShellQuote(none) + " " + ShellQuote(ts));
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(Contains(run.Out, ts + ": error: Specified program id not found")) << run.Out;
  EXPECT_FALSE(test::FileExists(none));
}

// What the main thread of a process waits in (the kernel's name), "" when it is gone.
std::string WaitChannel(pid_t APid) {
  return ReadFile("/proc/" + std::to_string(APid) + "/wchan");
}

// The exit status of a child that must end within a minute; -1 (and the child killed) when it
// does not end by itself.
int ExitStatusWithin(pid_t APid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(APid, &status, WNOHANG) == APid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(APid, SIGKILL);
  waitpid(APid, &status, 0);
  return -1;
}

TEST_F(ConvertCliTest, AStopWhileANamedPipeOpensEndsAtOnceAndLeavesNothing) {
  const std::string pipe = Dir.File("pipe.mp4");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = Dir.File("o");
  std::filesystem::create_directories(folder);
  struct TCase {
    bool Writer;  // a writer holds the pipe open and writes nothing: the open blocks reading
    bool TwoFiles;
  };
  for (const TCase c : {TCase{false, false}, TCase{false, true}, TCase{true, false}}) {
    SCOPED_TRACE(std::to_string(c.Writer) + std::to_string(c.TwoFiles));
    const int writer = c.Writer ? open(pipe.c_str(), O_RDWR | O_NONBLOCK) : -1;
    const std::string single = folder + "/single.mp4";
    const std::string outFile = Dir.File("out.txt"), errFile = Dir.File("err.txt");
    const pid_t pid = StartConvert(
        c.TwoFiles ? "-o " + ShellQuote(folder + "/") + " " + ShellQuote(Fixture("play10s.mp4")) +
                         " " + ShellQuote(pipe)
                   : "-o " + ShellQuote(single) + " " + ShellQuote(pipe),
        outFile, errFile);
    ASSERT_GE(pid, 0);
    // The program waits in the pipe's open (or its first read).
    const auto waitsInPipe = [](const std::string& AChannel) {
      return AChannel == "wait_for_partner" || Contains(AChannel, "pipe_read");
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string channel;
    while (std::chrono::steady_clock::now() < end && !waitsInPipe(channel = WaitChannel(pid)))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(waitsInPipe(channel)) << channel;
    // Nothing holds the pipe's output name while its input is not open.
    EXPECT_FALSE(test::FileExists(c.TwoFiles ? folder + "/pipe_(new).mp4" : single));
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitStatusWithin(pid), 143) << ReadFile(errFile);
    if (writer >= 0) close(writer);
    const std::string out = ReadFile(outFile);
    if (c.TwoFiles)
      EXPECT_EQ(out, Fixture("play10s.mp4") + " -> " + folder + "/play10s_(new).mp4: stopped\n" +
                         pipe + ": stopped\n");
    else
      EXPECT_EQ(out, pipe + " -> " + single + ": stopped\n");
    EXPECT_TRUE(Contains(ReadFile(errFile), "Stopping (SIGTERM)...")) << ReadFile(errFile);
    EXPECT_EQ(OtherFiles(folder, {}), std::vector<std::string>{});
  }
}

TEST_F(ConvertCliTest, AValueItsOptionCannotTakeIsAUsageErrorBeforeAnythingIsConverted) {
  const std::string out = Dir.File("v.mp4");
  const std::pair<const char*, const char*> cases[] = {
      {"-x vb=abc", "-x vb=abc: "},     {"-x ar=1", "-x ar=1: "},
      {"-x ar=0", "-x ar=0: "},         {"-x ac=-2", "-x ac=-2: "},
      {"-x s=big", "-x s=big: "},       {"-x r=fast", "-x r=fast: "},
      {"-x t=soon", "-x t=soon: "},     {"-i ss=later", "-i ss=later: "},
      {"-x g=many", "-x g=many: "},     {"-x sample_fmt=loud", "-x sample_fmt=loud: "},
      {"-x acodec=mp2 -x ar=4000", "-x ar=4000: the mp2 encoder takes sample rates"}};
  for (const auto& [options, message] : cases) {
    SCOPED_TRACE(options);
    const TRun run = Run(std::string(options) + " -o " + ShellQuote(out) + " " +
                         ShellQuote(Fixture("play10s.mp4")));
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(Contains(run.Err, std::string("tovi-convert: ") + message)) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "usage: tovi-convert [options] INPUT...")) << run.Err;
    EXPECT_LE(std::count(run.Err.begin(), run.Err.end(), '\n'), 3) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_FALSE(test::FileExists(out));
  }
  EXPECT_EQ(OtherFiles(Dir.Path(), {}), std::vector<std::string>{});
  // Spellings the options take keep working: units, names of sizes and rates, clock times.
  const TRun run = Run("-q -x vb=300k -x s=qvga -x r=ntsc -x ar=22050 -x ac=1 -x t=0:00:01.5 -o " +
                       ShellQuote(out) + " " + ShellQuote(Fixture("play10s.mp4")));
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(test::FFProbeValue(out, "stream=width,height,r_frame_rate", "v:0"),
            "320\n240\n30000/1001");
  EXPECT_EQ(test::FFProbeValue(out, "stream=sample_rate,channels", "a:0"), "22050\n1");
  EXPECT_NEAR(std::atof(test::FFProbeValue(out, "format=duration").c_str()), 1.5, 0.1);
}

}  // namespace
}  // namespace tovi
