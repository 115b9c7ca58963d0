// tovi-convert --watch as a service runs it: files arriving in a folder, restarts, SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "tests/support/test_support.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::ShellQuote;

const std::string Program = std::string(TOVI_BINARY_DIR) + "/bin/tovi-convert";

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Count(const std::string& AText, const std::string& APart) {
  int n = 0;
  for (std::size_t at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1))
    ++n;
  return n;
}

// Polls ACondition for up to two minutes; True once it holds.
bool WaitUntil(const std::function<bool()>& ACondition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!ACondition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Every name in a folder, hidden ones included.
std::set<std::string> Names(const std::string& AFolder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(AFolder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

double Duration(const std::string& AFile) {
  return std::atof(test::FFProbeValue(AFile, "format=duration").c_str());
}

// A watch run in the background: standard output and error into files of the test folder,
// its data folder (and so its history) in the test folder too.
class TWatcher {
 public:
  TWatcher(const test::TTempDir& ADir, const std::string& AArgs, const std::string& ATag)
      : FOut(ADir.File(ATag + "out.txt")), FErr(ADir.File(ATag + "err.txt")) {
    const std::string cmd = "TOVI_DATA_DIR=" + ShellQuote(ADir.File("data")) + " exec " +
                            ShellQuote(Program) + " " + AArgs + " >" + ShellQuote(FOut) + " 2>" +
                            ShellQuote(FErr);
    FPid = fork();
    if (FPid == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TWatcher() {
    if (FPid > 0) Stop(SIGKILL);
  }
  std::string Out() const { return ReadFile(FOut); }
  std::string Err() const { return ReadFile(FErr); }
  // The exit status after ASignal, -1 when it did not exit by itself.
  int Stop(int ASignal) {
    kill(FPid, ASignal);
    int status = 0;
    const pid_t pid = waitpid(FPid, &status, 0);
    FPid = -1;
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool WaitForLines(const std::string& AText, int ACount) const {
    return WaitUntil([&] { return Count(Out(), AText) >= ACount; });
  }

 private:
  std::string FOut, FErr;
  pid_t FPid = -1;
};

struct WatchCliTest : ::testing::Test {
  void SetUp() override {
    fs::create_directories(In);
    fs::create_directories(Stage);
  }
  // Copies a fixture in beside the folder, then moves it in at once, as a finished download.
  void Drop(const std::string& AFixture, const std::string& AName) {
    fs::copy_file(Fixture(AFixture), Stage + "/" + AName);
    fs::rename(Stage + "/" + AName, In + "/" + AName);
  }
  std::string Args(const std::string& AMore = "") const {
    return "--watch " + ShellQuote(In) + " -o " + ShellQuote(Out) + " --settle 1.5 " + AMore;
  }
  test::TTempDir Dir;
  const std::string In = Dir.File("in"), Out = Dir.File("out"), Stage = Dir.File("stage");
};

TEST_F(WatchCliTest, UsageErrors) {
  for (const char* args : {"--watch", "--watch in a.mp4 -o out", "--watch in", "--recursive a.mp4",
                           "--watch in -o in", "--watch in -o out --settle 0"}) {
    int status = -1;
    const std::string err = test::RunCommand("cd " + ShellQuote(Dir.Path()) + " && mkdir -p in && " +
                                             ShellQuote(Program) + " " + args + " 2>&1", &status);
    EXPECT_EQ(status, 2) << args << ": " << err;
    EXPECT_NE(err.find("usage: tovi-convert"), std::string::npos) << args << ": " << err;
  }
  int status = -1;
  const std::string help = test::RunCommand(ShellQuote(Program) + " --help", &status);
  EXPECT_NE(help.find("--watch DIR"), std::string::npos) << help;
}

TEST_F(WatchCliTest, AFileWrittenSlowlyIsConvertedOnceAfterItIsComplete) {
  TWatcher watch(Dir, Args("-q"), "");
  // A Matroska file reads (shorter) while it is incomplete: converting it early would show.
  const std::string source = ReadFile(Fixture("mkv_h264_aac.mkv"));
  {
    std::ofstream file(In + "/slow.mkv", std::ios::binary);
    const std::size_t piece = source.size() / 10 + 1;
    for (std::size_t at = 0; at < source.size(); at += piece) {
      file.write(source.data() + at, std::streamsize(std::min(piece, source.size() - at)));
      file.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a slow copy
    }
  }
  ASSERT_TRUE(watch.WaitForLines(": finished\n", 1)) << watch.Out() << watch.Err();
  EXPECT_EQ(watch.Stop(SIGTERM), 143);
  // Any conversion of a part would have been done before that of the whole file.
  EXPECT_EQ(watch.Out(), In + "/slow.mkv -> " + Out + "/slow_(new).mp4: finished\n");
  EXPECT_EQ(Names(Out), std::set<std::string>{"slow_(new).mp4"});
  EXPECT_NEAR(Duration(Out + "/slow_(new).mp4"), 5.0, 0.2);
}

TEST_F(WatchCliTest, ARestartConvertsOnlyTheFilesItHasNotConvertedBefore) {
  Drop("player_short.mp4", "a.mp4");
  Drop("stamped.mp4", "b.mp4");
  {
    TWatcher first(Dir, Args("-q --profile 103"), "1");
    ASSERT_TRUE(first.WaitForLines(": finished\n", 2)) << first.Out() << first.Err();
    EXPECT_EQ(first.Stop(SIGTERM), 143);
  }
  // Two files arrive while it is down. One at a time, by name: the old ones would come first.
  Drop("player_short.mp4", "c.mp4");
  Drop("stamped.mp4", "d.mp4");
  TWatcher second(Dir, Args("-q -j 1 --profile 103"), "2");
  ASSERT_TRUE(second.WaitForLines(": finished\n", 2)) << second.Out() << second.Err();
  EXPECT_EQ(second.Stop(SIGTERM), 143);
  EXPECT_EQ(second.Out(), In + "/c.mp4 -> " + Out + "/c_(new).mp4: finished\n" + In +
                              "/d.mp4 -> " + Out + "/d_(new).mp4: finished\n");
  EXPECT_EQ(Names(Out), (std::set<std::string>{"a_(new).mp4", "b_(new).mp4", "c_(new).mp4",
                                               "d_(new).mp4"}));
  for (const char* name : {"a", "b", "c", "d"}) {
    SCOPED_TRACE(name);
    const std::string out = Out + "/" + name + "_(new).mp4";
    EXPECT_EQ(test::FFProbeValue(out, "stream=codec_name", "v:0"), "h264");
    EXPECT_NEAR(Duration(out), 1.0, 0.1);
  }
}

TEST_F(WatchCliTest, AFileThatIsNotMediaIsToldOnceAndSkipped) {
  std::ofstream(Stage + "/notes.mp4") << "a shopping list, not a film\n";
  fs::rename(Stage + "/notes.mp4", In + "/notes.mp4");
  Drop("stamped.mp4", "a.mp4");
  const std::string skipped = In + "/notes.mp4: skipped: not a media file";
  {
    TWatcher first(Dir, Args(), "1");
    ASSERT_TRUE(first.WaitForLines(": finished\n", 1)) << first.Out() << first.Err();
    ASSERT_TRUE(first.WaitForLines(skipped, 1)) << first.Out();
    EXPECT_EQ(first.Stop(SIGTERM), 143);
    EXPECT_EQ(Count(first.Out(), skipped), 1) << first.Out();
  }
  // A later run neither tells it again nor converts it; a new file still goes through.
  TWatcher second(Dir, Args(), "2");
  Drop("stamped.mp4", "b.mp4");
  ASSERT_TRUE(second.WaitForLines(": finished\n", 1)) << second.Out() << second.Err();
  EXPECT_EQ(second.Stop(SIGTERM), 143);
  EXPECT_EQ(second.Out(), In + "/b.mp4 -> " + Out + "/b_(new).mp4: finished\n");
  EXPECT_EQ(Names(Out), (std::set<std::string>{"a_(new).mp4", "b_(new).mp4"}));
}

TEST_F(WatchCliTest, FiftyFilesDroppedAtOnceAreAllConvertedTwoAtATime) {
  constexpr int Files = 50;
  for (int i = 0; i < Files; ++i)
    fs::copy_file(Fixture(i % 2 ? "stamped.mp4" : "player_short.mp4"),
                  Stage + "/f" + std::to_string(i) + ".mp4");
  TWatcher watch(Dir, Args("-q -j 2"), "");
  // The whole folder moves in with one rename of each file.
  for (int i = 0; i < Files; ++i)
    fs::rename(Stage + "/f" + std::to_string(i) + ".mp4", In + "/f" + std::to_string(i) + ".mp4");
  ASSERT_TRUE(watch.WaitForLines(": finished\n", Files)) << watch.Out() << watch.Err();
  EXPECT_EQ(watch.Stop(SIGTERM), 143);
  EXPECT_EQ(Count(watch.Out(), ": finished\n"), Files);
  std::set<std::string> expected;
  for (int i = 0; i < Files; ++i) expected.insert("f" + std::to_string(i) + "_(new).mp4");
  EXPECT_EQ(Names(Out), expected);
  for (const std::string& name : expected) EXPECT_NEAR(Duration(Out + "/" + name), 1.0, 0.1) << name;
}

TEST_F(WatchCliTest, SigtermRemovesTheOutputUnderWayAndTheNextRunConvertsTheFile) {
  Drop("play10s.mp4", "long.mp4");
  {
    // Read at its own pace: ten seconds, so the conversion is surely under way.
    TWatcher watch(Dir, Args("-i re=1"), "1");
    ASSERT_TRUE(WaitUntil([&] { return watch.Err().find("0:00:01/") != std::string::npos; }))
        << watch.Err();
    EXPECT_EQ(watch.Stop(SIGTERM), 143);
    EXPECT_NE(watch.Err().find("Stopping (SIGTERM)..."), std::string::npos) << watch.Err();
    EXPECT_EQ(Names(Out), std::set<std::string>{}) << "no partial or stopped file is left";
  }
  TWatcher again(Dir, Args("-q"), "2");
  ASSERT_TRUE(again.WaitForLines(": finished\n", 1)) << again.Out() << again.Err();
  EXPECT_EQ(again.Stop(SIGTERM), 143);
  EXPECT_EQ(Names(Out), std::set<std::string>{"long_(new).mp4"});
  EXPECT_NEAR(Duration(Out + "/long_(new).mp4"), 10.0, 0.3);
}

TEST_F(WatchCliTest, RecursiveWatchFindsFilesInFoldersMadeLater) {
  TWatcher watch(Dir, Args("-q --recursive"), "");
  fs::create_directories(Stage + "/sub/deeper");
  fs::copy_file(Fixture("stamped.mp4"), Stage + "/sub/deeper/x.mp4");
  // A folder with a file in it moves in at once: no notice names the file.
  fs::rename(Stage + "/sub", In + "/sub");
  ASSERT_TRUE(watch.WaitForLines(": finished\n", 1)) << watch.Out() << watch.Err();
  EXPECT_EQ(watch.Stop(SIGTERM), 143);
  EXPECT_EQ(watch.Out(), In + "/sub/deeper/x.mp4 -> " + Out + "/x_(new).mp4: finished\n");
}

}  // namespace
}  // namespace tovi
