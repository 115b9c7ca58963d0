// Codec threads: the automatic count and the "threads" option reach the decoders and encoders
// and the scaler, tasks that run at once share the processors, and threading changes no picture
// or timestamp.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/ffmpeg.h"
#include "tests/engine/run_test_util.h"

namespace tovi::test {
namespace {

// Threads of this process, counted by the system.
int ProcessThreads() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

// The niceness of each thread of this process, by thread id, as the system reports it (the
// 19th field of the thread's stat line; the name in field 2, in brackets, may hold spaces).
std::map<long, int> ThreadNiceness() {
  std::map<long, int> result;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream file(std::string("/proc/self/task/") + e->d_name + "/stat");
      std::string line;
      std::getline(file, line);
      std::istringstream fields(line.substr(line.rfind(')') + 1));
      std::string field;
      for (int i = 3; i <= 19 && fields >> field; ++i)
        if (i == 19) result[std::stol(e->d_name)] = std::stoi(field);
    }
    closedir(dir);
  }
  return result;
}

int Processors() {
  return int(std::thread::hardware_concurrency());
}

struct CodecThreads : ::testing::Test {
  void SetUp() override { LoadEngineLibraries(); }

  std::vector<std::string> FrameMd5(const std::string& AName) {
    return test::DecodedPictures(Dir.File(AName));
  }

  // A hook call: frame number and time stamp.
  using THooks = std::vector<std::pair<int, std::int64_t>>;

  // Converts AInput (a fixture, or a path) to AOutput in the calling thread; AThreadsSeen gets the
  // most threads the process had while pictures went through the hook, AHooks the hook calls.
  void Convert(const std::string& AInput, const std::string& AOutput, const TOptionPairs& AIn,
               const TOptionPairs& AOut, int ATasksAtOnce, int& AThreadsSeen, THooks& AHooks) {
    TFFmpeg task;
    const std::string input = AInput.front() == '/' ? AInput : Fixture(AInput);
    Prepare(task, {{{input, AIn}}, Dir.File(AOutput), AOut});
    ASSERT_FALSE(HasFatalFailure());
    task.TasksAtOnce = ATasksAtOnce;
    AThreadsSeen = 0;
    AHooks.clear();
    task.OnCustomHook = [&](TCustomFFmpeg*, TBitmap&, int AFrame, std::int64_t APTS, bool& AUpdate,
                            bool&) {
      AUpdate = false;
      AThreadsSeen = std::max(AThreadsSeen, ProcessThreads());
      AHooks.emplace_back(AFrame, APTS);
    };
    const TRunResult r = test::Run(task);
    ASSERT_TRUE(r.Finished && !r.HasError) << r.ErrorMessage;
  }

  TTempDir Dir;
};

TEST(CodecThreadCount, AutomaticCountsShareTheProcessors) {
  struct TCase {
    int Requested, Tasks, Cores, Expected;
  };
  const TCase cases[] = {
      {0, 1, 8, 0},   // alone: the libraries choose
      {0, 2, 8, 4},   {0, 3, 8, 2}, {0, 8, 8, 1},
      {0, 16, 8, 1},  // never less than one
      {0, 2, 2, 1},   {0, 0, 8, 0},
      {3, 4, 8, 3},   // what the user asked for stays
      {1, 1, 8, 1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(CodecThreadCount(c.Requested, c.Tasks, c.Cores), c.Expected)
        << c.Requested << " threads, " << c.Tasks << " tasks, " << c.Cores << " cores";
}

TEST_F(CodecThreads, ThreadCountsReachTheCodecs) {
  if (Processors() < 2) GTEST_SKIP() << "one processor: the automatic count starts no threads";
  struct TCase {
    const char* Name;
    TOptionPairs In, Out;
    int TasksAtOnce;
    bool MoreThreads;  // codec threads run beside the task's own
  };
  const TOptionPairs one{{"threads", "1"}};
  const TCase cases[] = {
      {"automatic", {}, {}, 1, true},
      {"one each", one, one, 1, false},
      // The input's count is the decoders' only.
      {"one for the decoder", one, {}, 1, true},
      {"one for the encoder", {}, one, 1, true},
      // As many tasks as processors: one thread per codec.
      {"shared", {}, {}, Processors(), false},
      {"asked for, shared", {{"threads", "2"}}, {}, Processors(), true},
  };
  const int before = ProcessThreads();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOptionPairs out = c.Out;
    out.insert(out.end(), {{"vcodec", "mpeg4"}, {"an", "1"}});
    int seen = 0;
    THooks hooks;
    Convert("mp4_h264_aac.mp4", "out.mp4", c.In, out, c.TasksAtOnce, seen, hooks);
    ASSERT_FALSE(HasFatalFailure());
    if (c.MoreThreads)
      EXPECT_GT(seen, before);
    else
      EXPECT_EQ(seen, before);
  }
}

// The decoder's threads give way to the encoder's when both want a processor; the task's own
// thread, its stages and the encoder's threads keep their niceness.
TEST_F(CodecThreads, TheDecodersThreadsYieldToTheEncoders) {
  TFFmpeg task;
  Prepare(task, {{{Fixture("mp4_h264_aac.mp4"), {{"threads", "2"}}}},
                 Dir.File("out.mp4"),
                 {{"vcodec", "mpeg4"}, {"threads", "2"}, {"an", "1"}}});
  ASSERT_FALSE(HasFatalFailure());
  std::map<long, int> during;
  long hookThread = 0;
  task.OnCustomHook = [&](TCustomFFmpeg*, TBitmap&, int, std::int64_t, bool& AUpdate, bool&) {
    AUpdate = false;
    if (during.empty()) {
      during = ThreadNiceness();
      hookThread = ::syscall(SYS_gettid);
    }
  };
  // Off the main thread, as the programs run a task (the main thread opens decoders itself).
  long runner = 0;
  int base = 0;
  TRunResult r;
  std::thread([&] {
    runner = ::syscall(SYS_gettid);
    base = ThreadNiceness()[runner];
    if (base <= 15) r = test::Run(task);
  }).join();
  if (base > 15) GTEST_SKIP() << "the tests run at niceness " << base;
  ASSERT_TRUE(r.Finished && !r.HasError) << r.ErrorMessage;
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during[runner], base);
  EXPECT_EQ(during[hookThread], base);
  int yielding = 0, others = 0;
  for (const auto& [tid, nice] : during) ++(nice == base + 3 ? yielding : others);
  EXPECT_EQ(yielding, 2) << "the decoder's two threads";
  EXPECT_GE(others, 3) << "the runner, the stages and the encoder's threads";
  for (const auto& [tid, nice] : during)
    EXPECT_TRUE(nice == base || nice == base + 3) << "thread " << tid << " at " << nice;
}

// Frame threading hands pictures out later; every one must still come out, in order, with its
// time stamp, through the hook and into the encoder.
TEST_F(CodecThreads, ThreadedDecodingGivesTheSamePicturesAndTimes) {
  const TOptionPairs out{{"vcodec", "mpeg4"}, {"threads", "1"}, {"qscale", "3"}, {"an", "1"}};
  int seen = 0;
  THooks single, threaded;
  Convert("bframes.mp4", "single.avi", {{"threads", "1"}}, out, 1, seen, single);
  ASSERT_FALSE(HasFatalFailure());
  Convert("bframes.mp4", "threaded.avi", {{"threads", "4"}}, out, 1, seen, threaded);
  ASSERT_FALSE(HasFatalFailure());

  const std::vector<std::string> a = FrameMd5("single.avi"), b = FrameMd5("threaded.avi");
  EXPECT_EQ(a.size(), 100u);  // 4 s at 25 frames a second
  EXPECT_EQ(a, b);
  ASSERT_EQ(single.size(), 100u);
  EXPECT_EQ(single, threaded);
  EXPECT_EQ(single.front().first, 1);
  EXPECT_EQ(single.back().first, 100);
  EXPECT_EQ(single.back().second - single.front().second, 99 * 40000);  // 40 ms apart
}

// The scaler's slices on several threads put together the same pictures as one thread does.
TEST_F(CodecThreads, ThreadedScalingGivesTheSamePictures) {
  // A width whose conversion for the hook stays on one thread, so that only the scaler may
  // start any.
  const std::string source = Dir.File("source.mkv");
  int status = 0;
  RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=200x120:rate=25:duration=2 "
             "-c:v ffv1 -pix_fmt yuv420p " +
                 ShellQuote(source),
             &status);
  ASSERT_EQ(status, 0);
  const TOptionPairs in{{"threads", "1"}};
  const TOptionPairs out{{"vcodec", "yuv4"}, {"s", "136x74"}, {"an", "1"}};
  TOptionPairs single = out;
  single.push_back({"threads", "1"});
  const int before = ProcessThreads();
  int seenSingle = 0, seenThreaded = 0;
  THooks hooks;
  Convert(source, "single.avi", in, single, 1, seenSingle, hooks);
  ASSERT_FALSE(HasFatalFailure());
  Convert(source, "threaded.avi", in, out, 1, seenThreaded, hooks);
  ASSERT_FALSE(HasFatalFailure());
  // One decoder thread and an encoder without threads: only the scaler adds any.
  EXPECT_EQ(seenSingle, before);
  if (Processors() > 1) {
    EXPECT_GT(seenThreaded, before);
  }

  const std::vector<std::string> a = FrameMd5("single.avi"), b = FrameMd5("threaded.avi");
  EXPECT_EQ(a.size(), 50u);  // 2 s at 25 frames a second
  EXPECT_EQ(a, b);
  const std::string size = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                      "stream=width,height -of csv=p=0 " +
                                      ShellQuote(Dir.File("threaded.avi")));
  EXPECT_EQ(size, "136,74\n");
}

}  // namespace
}  // namespace tovi::test
