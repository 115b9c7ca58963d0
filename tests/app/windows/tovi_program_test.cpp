// The built `tovi` program as a subprocess, as a file manager, a script or a session starts
// it: stop signals, result lines, errors without boxes, and runs without a display.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "jobs/ini_file.h"
#include "tests/app/core/app_env.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

struct TRun {
  bool Exited = false;  // ended by itself with an exit status, not killed by a signal
  int Status = -1;
  std::string Out, Err;
};

const char* const kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

using TVariables = std::vector<std::pair<QString, QString>>;
const TVariables kOffscreen = {{"QT_QPA_PLATFORM", "offscreen"}};

// Runs the built AProgram with AArgs in the current environment (the test's data folder), its
// display given by ADisplay alone. AWhile is called every 50 ms while it runs; a run that does
// not end within 3 minutes is killed and fails the test.
TRun RunProgram(const std::string& AProgram, const QStringList& AArgs,
                const TVariables& ADisplay = kOffscreen,
                const std::function<void(QProcess&)>& AWhile = {}, rlim_t AFileSizeLimit = 0) {
  QProcess tovi;
  if (AFileSizeLimit > 0)  // stands in for a full disk: writes beyond it fail with EFBIG
    tovi.setChildProcessModifier([AFileSizeLimit] {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = AFileSizeLimit;
      setrlimit(RLIMIT_FSIZE, &limit);
    });
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : kDisplayVariables) environment.remove(name);
  for (const auto& [name, value] : ADisplay) environment.insert(name, value);
  tovi.setProcessEnvironment(environment);
  tovi.start(QString::fromStdString(std::string(TOVI_BINARY_DIR) + "/bin/" + AProgram), AArgs);
  TRun run;
  if (!tovi.waitForStarted(60000)) {
    ADD_FAILURE() << AProgram << " did not start";
    return run;
  }
  for (int waited = 0; !tovi.waitForFinished(50); waited += 50) {
    if (AWhile) AWhile(tovi);
    if (waited > 180000) {
      tovi.kill();
      tovi.waitForFinished(10000);
      ADD_FAILURE() << AProgram << " did not end within 3 minutes";
      break;
    }
  }
  run.Exited = tovi.exitStatus() == QProcess::NormalExit;
  run.Status = tovi.exitCode();
  run.Out = tovi.readAllStandardOutput().toStdString();
  run.Err = tovi.readAllStandardError().toStdString();
  return run;
}

TRun RunTovi(const QStringList& AArgs, const TVariables& ADisplay = kOffscreen,
             const std::function<void(QProcess&)>& AWhile = {}, rlim_t AFileSizeLimit = 0) {
  return RunProgram("tovi", AArgs, ADisplay, AWhile, AFileSizeLimit);
}

QStringList ConvertArgs(const std::vector<std::string>& AFiles) {
  QStringList args{"--convert"};
  for (const std::string& f : AFiles) args << QString::fromStdString(f);
  return args;
}

std::vector<std::string> LinesOf(const std::string& AText) {
  std::vector<std::string> lines;
  std::istringstream in(AText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the ffmpeg program says when it decodes the whole file ("" for a sound file).
std::string DecodeErrors(const std::string& AFile) {
  int status = -1;
  const std::string text = test::RunCommand(
      "ffmpeg -nostdin -v error -i " + test::ShellQuote(AFile) + " -f null - 2>&1", &status);
  return status == 0 ? text : "status " + std::to_string(status) + ": " + text;
}

struct ToviProgramTest : ::testing::Test {
  test::TAppEnv env;
  std::string out;
  void SetUp() override {
    out = env.Temp().File("out");
    fs::create_directories(out);
    UseProfile(102);
  }
  void UseProfile(int ACode) {
    TIniFile ini(env.SettingsIni());
    ini.WriteString("settings", "OutPutDir", out);
    ini.WriteString("settings", "FormatCode", std::to_string(ACode));
  }
  std::string OutputOf(const std::string& AStem, const std::string& AExt = "mp4") const {
    return out + "/" + AStem + "_(new)." + AExt;
  }
  std::vector<std::string> FilesInOut() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename());
    return names;
  }
  bool Join20sWriting() const { return test::BytesWrittenFor(OutputOf("join20s")) > 0; }
};

// SIGTERM or SIGHUP while the first of three jobs converts: every file left in the output
// folder plays, none is empty, and the status is 128 + the signal's number.
TEST_F(ToviProgramTest, StopSignalLeavesOnlyPlayableFiles) {
  const std::vector<std::string> sources = {Fixture("join20s.mp4"), Fixture("ts_mpeg2_mp2.ts"),
                                            Fixture("avi_mpeg4_mp3.avi")};
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    std::size_t filesAtSignal = 0;
    bool sent = false;
    const TRun run = RunTovi(ConvertArgs(sources), kOffscreen, [&](QProcess& ATovi) {
      if (sent || !Join20sWriting()) return;
      for (const std::string& name : FilesInOut())
        filesAtSignal += name.find(".tovi-work") == std::string::npos;
      ::kill(pid_t(ATovi.processId()), signal);
      sent = true;
    });
    ASSERT_TRUE(sent);
    EXPECT_EQ(filesAtSignal, 3u);  // the output under way and the two names held for later
    EXPECT_TRUE(run.Exited) << run.Err;
    EXPECT_EQ(run.Status, 128 + signal) << run.Err;
    const std::vector<std::string> lines = LinesOf(run.Out);
    ASSERT_EQ(lines.size(), 3u) << run.Out;
    EXPECT_EQ(lines[2], sources[2] + " -> " + OutputOf("avi_mpeg4_mp3") + ": stopped");
    for (const std::string& name : FilesInOut()) {
      SCOPED_TRACE(name);
      // The stopped job's finished stretches wait, hidden, for the same command to continue.
      if (name == ".join20s_(new).mp4.tovi-work") {
        EXPECT_TRUE(fs::exists(out + "/" + name + "/manifest"));
        continue;
      }
      EXPECT_GT(test::FileSize(out + "/" + name), 0);
      EXPECT_EQ(DecodeErrors(out + "/" + name), "");
    }
  }
}

// The window's command line and tovi-convert --profile (one job at a time, as the window runs
// them) run the same jobs through the same runner: the same streams in the outputs, and for a
// source deleted while an earlier job converts, the same reason.
TEST_F(ToviProgramTest, ConvertAndToviConvertProfileGiveTheSameResults) {
  const std::string longSource = Fixture("join20s.mp4");
  const std::string gone = env.Temp().File("gone.avi");
  const std::string toviOut = out, cliOut = env.Temp().File("cli_out");
  fs::create_directories(cliOut);
  std::map<std::string, std::string> reasons;
  std::map<std::string, std::vector<std::string>> streams;
  for (const std::string program : {"tovi", "tovi-convert"}) {
    SCOPED_TRACE(program);
    const bool window = program == std::string("tovi");
    out = window ? toviOut : cliOut;
    UseProfile(102);
    fs::copy_file(Fixture("avi_mpeg4_mp3.avi"), gone, fs::copy_options::overwrite_existing);
    const QStringList args =
        window ? ConvertArgs({longSource, gone}) : QStringList{"-j",
                                                               "1",
                                                               "--profile",
                                                               "102",
                                                               QString::fromStdString(longSource),
                                                               QString::fromStdString(gone)};
    bool deleted = false;
    const TRun run = RunProgram(program, args, kOffscreen, [&](QProcess&) {
      // The first job writes: the second has not started.
      if (deleted || !Join20sWriting()) return;
      fs::remove(gone);
      deleted = true;
    });
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(run.Exited);
    EXPECT_EQ(run.Status, 1) << run.Err;
    const std::vector<std::string> lines = LinesOf(run.Out);
    ASSERT_EQ(lines.size(), 2u) << run.Out;
    EXPECT_EQ(lines[0], longSource + " -> " + OutputOf("join20s") + ": finished");
    const std::string failed =
        gone + " -> " + OutputOf("gone") + (window ? ": failed: " : ": error: ");
    ASSERT_EQ(lines[1].rfind(failed, 0), 0u) << lines[1];
    reasons[program] = lines[1].substr(failed.size());
    EXPECT_FALSE(fs::exists(OutputOf("gone")));
    for (const std::string entry :
         {"codec_type", "codec_name", "width", "height", "sample_rate", "channels"})
      for (const std::string kind : {"v", "a"})
        streams[program].push_back(
            test::FFProbeValue(OutputOf("join20s"), "stream=" + entry, kind + ":0"));
  }
  out = toviOut;
  EXPECT_EQ(reasons["tovi"], "The source file " + gone + " was deleted before its conversion.");
  EXPECT_EQ(reasons["tovi"], reasons["tovi-convert"]);
  EXPECT_EQ(streams["tovi"], streams["tovi-convert"]);
  EXPECT_EQ(streams["tovi"][0], "video");
  EXPECT_EQ(streams["tovi"][1], "audio");
}

// SIGTERM to the window with nothing to convert: it keeps its place as closing it would, and
// ends with 143.
TEST_F(ToviProgramTest, StopSignalEndsTheIdleWindow) {
  bool sent = false;
  const TRun run = RunTovi({}, kOffscreen, [&](QProcess& ATovi) {
    if (sent || !fs::exists(env.ProfileIni())) return;  // written once the window is made
    ::kill(pid_t(ATovi.processId()), SIGTERM);
    sent = true;
  });
  ASSERT_TRUE(sent);
  EXPECT_TRUE(run.Exited) << run.Err;
  EXPECT_EQ(run.Status, 143) << run.Err;
  EXPECT_TRUE(TIniFile(env.SettingsIni()).ValueExists("window", "Width"));
}

// One line per file on standard output, the failures' reasons with them, and the status says
// whether every file was converted.
TEST_F(ToviProgramTest, ConvertPrintsOneLinePerFile) {
  const std::string garbage = env.Temp().File("garbage.avi");
  std::ofstream(garbage) << "not a video";
  const std::string avi = Fixture("avi_mpeg4_mp3.avi"), wav = Fixture("audio.wav");
  const TRun run = RunTovi(ConvertArgs({avi, garbage, wav}));
  EXPECT_TRUE(run.Exited);
  EXPECT_EQ(run.Status, 1);
  const std::vector<std::string> lines = LinesOf(run.Out);
  ASSERT_EQ(lines.size(), 3u) << run.Out;
  EXPECT_EQ(lines[0].rfind(garbage + ": failed: ", 0), 0u) << lines[0];
  const std::string reason = lines[0].substr((garbage + ": failed: ").size());
  EXPECT_FALSE(reason.empty());
  EXPECT_NE(run.Err.find(reason), std::string::npos) << run.Err;
  EXPECT_EQ(lines[1], avi + " -> " + OutputOf("avi_mpeg4_mp3") + ": finished");
  EXPECT_EQ(lines[2], wav + " -> " + OutputOf("audio") + ": finished");
  EXPECT_EQ(DecodeErrors(OutputOf("avi_mpeg4_mp3")), "");
  EXPECT_EQ(DecodeErrors(OutputOf("audio")), "");
}

// A source whose index promises more than its data holds: its file is written, its line warns
// how far the source went, and the status is 3, apart from 0 and from a failure's 1.
TEST_F(ToviProgramTest, ConvertWarnsOfASourceShortOfItsIndex) {
  const std::string cut = env.Temp().File("cut.mp4"), wav = Fixture("audio.wav");
  test::MakeCutShortClip(cut);
  const TRun run = RunTovi(ConvertArgs({cut, wav}));
  EXPECT_TRUE(run.Exited);
  EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
  const std::vector<std::string> lines = LinesOf(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  const std::string head = cut + " -> " + OutputOf("cut") + ": warning: the source ends at ";
  ASSERT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
  const double written = std::stod(test::FFProbeValue(OutputOf("cut"), "format=duration"));
  EXPECT_LT(written, 6.5);
  EXPECT_NEAR(std::stod(lines[0].substr(head.size())), written, 0.02) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 11), " of 10.00 s") << lines[0];
  EXPECT_EQ(lines[1], wav + " -> " + OutputOf("audio") + ": finished");
  EXPECT_EQ(test::FFProbeValue(OutputOf("cut"), "stream=codec_type", "v:0"), "video");
}

// A job that fails while it converts: its line tells why, the reason is on standard error too,
// and the next file converts.
TEST_F(ToviProgramTest, ConvertReportsAFailedJobAndGoesOn) {
  const std::string ts = Fixture("ts_mpeg2_mp2.ts"), mp3 = Fixture("audio.mp3");
  const TRun run = RunTovi(ConvertArgs({ts, mp3}), kOffscreen, {}, 400 * 1024);
  EXPECT_TRUE(run.Exited);
  EXPECT_EQ(run.Status, 1);
  const std::vector<std::string> lines = LinesOf(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  const std::string failed = ts + " -> " + OutputOf("ts_mpeg2_mp2") + ": failed: ";
  ASSERT_EQ(lines[0].rfind(failed, 0), 0u) << lines[0];
  const std::string reason = lines[0].substr(failed.size());
  EXPECT_FALSE(reason.empty());
  EXPECT_NE(run.Err.find(reason), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(OutputOf("ts_mpeg2_mp2")));
  EXPECT_EQ(lines[1], mp3 + " -> " + OutputOf("audio") + ": finished");
  EXPECT_EQ(DecodeErrors(OutputOf("audio")), "");
}

// A box that nobody can answer never waits: a set-up error of a --convert run goes to standard
// error and into the status; the run ends.
TEST_F(ToviProgramTest, ConvertErrorsGoToStandardErrorWithoutWaiting) {
  UseProfile(101);  // MPEG-2 program stream, given a sound file
  const TRun run = RunTovi(ConvertArgs({Fixture("audio.mp3")}));
  EXPECT_TRUE(run.Exited);
  if (run.Status == 0) {  // the profile converts sound alone
    EXPECT_EQ(LinesOf(run.Out).size(), 1u) << run.Out;
  } else {
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("audio"), std::string::npos) << run.Err;
  }
}

// Without a display, or with one that does not answer: --convert runs without windows; the
// windows say what they need.
TEST_F(ToviProgramTest, NoDisplay) {
  const struct {
    const char* Name;
    TVariables Display;
  } cases[] = {
      {"none", {}},
      // Qt's trial of the missing display leaks in a system library; not this program's.
      {"no server", {{"DISPLAY", ":97"}, {"ASAN_OPTIONS", "detect_leaks=0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(OutputOf("audio"));
    const TRun convert = RunTovi(ConvertArgs({Fixture("audio.wav")}), c.Display);
    EXPECT_TRUE(convert.Exited);
    EXPECT_EQ(convert.Status, 0) << convert.Err;
    EXPECT_EQ(DecodeErrors(OutputOf("audio")), "");
  }
  const TRun window = RunTovi({}, {});
  EXPECT_TRUE(window.Exited);
  EXPECT_EQ(window.Status, 2);
  EXPECT_NE(window.Err.find("display"), std::string::npos) << window.Err;
}

}  // namespace
}  // namespace tovi
