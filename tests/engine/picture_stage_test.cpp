// Threaded runs through the stages (decoding, sound, hooks, scaling and encoding on threads of
// their own): the output checked against the source with ffprobe and ffmpeg, pause, a stop
// asked from the hook, a failing output and a failing decoder; and the stages' queues alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/ffmpeg.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/run_test_util.h"

namespace tovi::test {
namespace {

using namespace std::chrono_literals;

// Presentation times (seconds) of the packets of a stream, in presentation order.
std::vector<double> PacketTimes(const std::string& AFile, const std::string& AStream) {
  std::vector<double> times;
  std::istringstream lines(RunCommand("ffprobe -v error -select_streams " + AStream +
                                      " -show_entries packet=pts_time -of csv=p=0 " +
                                      ShellQuote(AFile)));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line != "N/A") times.push_back(std::stod(line));
  std::sort(times.begin(), times.end());
  return times;
}

// The lowest per-picture PSNR (luma and chroma together) of a file against a reference, as
// the ffmpeg program measures it; 0 when the pictures do not pair up.
double LowestPsnr(const std::string& AFile, const std::string& AReference) {
  const std::string log =
      RunCommand("ffmpeg -v error -nostdin -i " + ShellQuote(AFile) + " -i " +
                 ShellQuote(AReference) + " -lavfi \"[0:v][1:v]psnr=stats_file=-\" -f null - 2>&1");
  double lowest = 1000;
  int frames = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("psnr_avg:");
    if (at == std::string::npos) continue;
    const std::string value = line.substr(at + 9, line.find(' ', at) - at - 9);
    lowest = std::min(lowest, value == "inf" ? 1000.0 : std::stod(value));
    ++frames;
  }
  return frames > 0 ? lowest : 0;
}

class PictureStage : public testing::Test {
 protected:
  void SetUp() override { LoadEngineLibraries(); }

  // A threaded task from the fixture to AOutput; ASetup connects events before the start.
  void Start(TFFmpeg& ATask, const std::string& AInput, const std::string& AOutput,
             const TOptionPairs& AOptions) {
    ATask.Reset();
    ASSERT_TRUE(ATask.AddInputFile(Fixture(AInput))) << ATask.LastErrMsg();
    ApplyOptions(ATask, AOptions);
    ASSERT_GT(ATask.AddOutputFile(AOutput, false), 0) << ATask.LastErrMsg();
  }
  static bool RunThreaded(TFFmpeg& ATask) {
    const std::shared_ptr<TConvertThread> thread = ATask.StartConvert(true);
    if (!thread) return false;
    thread->Resume();
    return WaitUntil([&] { return ATask.RunDone().IsSet(); }, 120000);
  }

  TTempDir FDir;
};

TEST_F(PictureStage, HookedPicturesKeepTheirOrderFramesAndTimes) {
  // The hook runs on the stage, not on the worker that reads, decodes and reports; every
  // picture reaches it once, in order, and the output holds the source's pictures at the
  // source's times.
  TFFmpeg task;
  const std::string out = FDir.File("stage.mp4");
  ASSERT_NO_FATAL_FAILURE(Start(task, "mp4_h264_aac.mp4", out,
                                {{"vcodec", "mpeg4"}, {"qscale", "2"}, {"acodec", "aac"}}));
  std::mutex lock;
  std::vector<std::thread::id> hookThreads;
  std::vector<int> numbers;
  std::vector<std::int64_t> times;
  std::thread::id endThread;
  task.OnCustomHook = [&](TCustomFFmpeg*, TBitmap&, int ANumber, std::int64_t APTS, bool& AUpdate,
                          bool&) {
    AUpdate = false;
    std::lock_guard lk(lock);
    hookThreads.push_back(std::this_thread::get_id());
    numbers.push_back(ANumber);
    times.push_back(APTS);
  };
  // Previews come from the picture stage, which runs behind the hooks: each names its own
  // picture.
  std::vector<std::pair<int, std::int64_t>> previews;
  task.SetPreviewFlags(PreviewBitmapOn);
  task.OnPreviewBitmap = [&](TCustomFFmpeg*, TBitmap&, int ANumber, std::int64_t APTS) {
    std::lock_guard lk(lock);
    previews.emplace_back(ANumber, APTS);
  };
  task.OnTerminate = [&](TCustomFFmpeg*) {
    std::lock_guard lk(lock);
    endThread = std::this_thread::get_id();
  };
  ASSERT_TRUE(RunThreaded(task));
  ASSERT_TRUE(task.Finished()) << task.ErrorMessage();

  std::lock_guard lk(lock);
  ASSERT_EQ(numbers.size(), 125u);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_EQ(numbers[i], int(i) + 1);
    EXPECT_EQ(hookThreads[i], hookThreads[0]);
    if (i > 0) {
      EXPECT_EQ(times[i] - times[i - 1], 40000) << i;
    }
  }
  EXPECT_NE(hookThreads[0], endThread) << "the hook ran on the worker";
  ASSERT_FALSE(previews.empty());
  for (const auto& [number, pts] : previews) EXPECT_EQ(number, pts / 40000 + 1) << pts;

  const std::string source = Fixture("mp4_h264_aac.mp4");
  const std::vector<double> got = PacketTimes(out, "v:0"), want = PacketTimes(source, "v:0");
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.001) << i;
  EXPECT_GE(LowestPsnr(out, source), 30.0);
  const double audio = ProbeDouble(out, "stream=duration", "a:0");
  EXPECT_NEAR(audio, ProbeDouble(source, "stream=duration", "a:0"), 0.05);
}

TEST_F(PictureStage, PauseHoldsTheReaderAndTheStage) {
  TFFmpeg task;
  const std::string out = FDir.File("paused.mp4");
  ASSERT_NO_FATAL_FAILURE(
      Start(task, "play10s.mp4", out, {{"vcodec", "mpeg4"}, {"acodec", "aac"}}));
  std::atomic<int> hooked{0}, reports{0};
  task.ProgressInterval = 0;  // a report after every packet the worker reads
  task.OnCustomHook = [&](TCustomFFmpeg*, TBitmap&, int, std::int64_t, bool& AUpdate, bool&) {
    AUpdate = false;
    std::this_thread::sleep_for(5ms);  // keeps the run going while the test pauses it
    ++hooked;
  };
  task.OnProgress = [&](TCustomFFmpeg*, int, int, int, float, float, std::int64_t, std::int64_t,
                        std::int64_t) { ++reports; };
  const std::shared_ptr<TConvertThread> thread = task.StartConvert(true);
  ASSERT_TRUE(thread);
  thread->Resume();
  ASSERT_TRUE(WaitUntil([&] { return hooked > 10 && reports > 2; }));
  task.SuspendRun();
  const int hookPaused = hooked, reportsPaused = reports;
  // Each thread may end the picture or packet it is in; then all stand still, whatever waits
  // in their queues.
  std::this_thread::sleep_for(300ms);
  const int hookHeld = hooked, reportsHeld = reports;
  EXPECT_LE(hookHeld, hookPaused + 1);
  EXPECT_LE(reportsHeld, reportsPaused + 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(hooked, hookHeld);
  EXPECT_EQ(reports, reportsHeld);
  EXPECT_TRUE(task.Running());
  task.ResumeRun();
  ASSERT_TRUE(WaitUntil([&] { return task.RunDone().IsSet(); }, 120000));
  ASSERT_TRUE(task.Finished()) << task.ErrorMessage();
  EXPECT_EQ(hooked, 250);
  EXPECT_EQ(PacketTimes(out, "v:0").size(), 250u);
}

TEST_F(PictureStage, StopWithWaitAskedFromTheHookEndsTheRun) {
  // The hook runs on the stage, which the worker waits for: a stop that waited for the
  // worker there would never return.
  TFFmpeg task;
  ASSERT_NO_FATAL_FAILURE(Start(task, "play10s.mp4", FDir.File("stopped.mp4"),
                                {{"vcodec", "mpeg4"}, {"acodec", "aac"}}));
  std::atomic<int> hooked{0};
  task.OnCustomHook = [&](TCustomFFmpeg* ASender, TBitmap&, int, std::int64_t, bool& AUpdate,
                          bool&) {
    AUpdate = false;
    if (++hooked == 5) ASender->StopConvert(true);
  };
  ASSERT_TRUE(RunThreaded(task));
  EXPECT_FALSE(task.Finished());
  EXPECT_FALSE(task.HasError()) << task.ErrorMessage();
  EXPECT_EQ(hooked, 5);
}

TEST_F(PictureStage, AFailingOutputEndsEveryStageWithTheError) {
  // Writes into a device that is always full fail in whichever thread writes first; the run
  // ends with that error, nothing waits for ever.
  TFFmpeg task;
  ASSERT_NO_FATAL_FAILURE(Start(task, "play10s.mp4", "/dev/full",
                                {{"f", "mpegts"}, {"vcodec", "mpeg4"}, {"acodec", "mp2"}}));
  std::atomic<int> hooked{0};
  task.OnCustomHook = [&](TCustomFFmpeg*, TBitmap&, int, std::int64_t, bool& AUpdate, bool&) {
    AUpdate = false;
    ++hooked;
  };
  ASSERT_TRUE(RunThreaded(task));
  EXPECT_FALSE(task.Finished());
  EXPECT_TRUE(task.HasError());
  EXPECT_NE(task.ErrorMessage().find("av_interleaved_write_frame()"), std::string::npos)
      << task.ErrorMessage();
  EXPECT_GT(hooked, 0);
  EXPECT_LT(hooked, 250);
}

TEST(PipelineStage, DrainWaitsForEveryQueuedJobAndAFailureEndsEveryStage) {
  TFirstError errors;
  TPipelineStage first({}, errors), second({}, errors);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i)
    second.Push([&] {
      std::this_thread::sleep_for(20ms);
      ++done;
    });
  second.Drain();
  EXPECT_EQ(done, 3);

  // The first stage's error is the one every stage raises from then on.
  first.Push([] { throw std::runtime_error("first failed"); });
  ASSERT_TRUE(WaitUntil([&] { return errors.Failed(); }));
  first.Drain();  // returns for a failed stage
  const auto raised = [](const std::function<void()>& AStep) -> std::string {
    try {
      AStep();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "nothing raised";
  };
  EXPECT_EQ(raised([&] { second.Push([&] { ++done; }); }), "first failed");
  EXPECT_EQ(raised([&] { second.Finish(); }), "first failed");
  EXPECT_EQ(done, 3) << "a job ran after the failure";
}

TEST_F(PictureStage, ASoundDecodingErrorIsTheStagesAndEndsTheRunWithXerror) {
  // The damaged sound of the fixture is decoded on a thread of its own, neither the worker's
  // nor the pictures'. Skipped, the error is logged from there and the run goes on; with
  // "xerror" every thread ends and the run reports that error.
  const std::string msg = "Error while decoding stream #0.1 (audio)";
  for (const bool xerror : {false, true}) {
    SCOPED_TRACE(xerror ? "xerror" : "skipped");
    TFFmpeg task;
    const std::string out = FDir.File(xerror ? "x.avi" : "skipped.avi");
    TOptionPairs options{{"vcodec", "mpeg4"}, {"acodec", "pcm_s16le"}};
    if (xerror) options.push_back({"xerror", "1"});
    ASSERT_NO_FATAL_FAILURE(Start(task, "corrupt_middle.avi", out, options));
    std::mutex lock;
    std::vector<std::thread::id> errorThreads;
    std::thread::id hookThread, endThread;
    std::atomic<int> hooked{0};
    TLogCapture capture;
    FFLogger().SetLogLevel(llVerbose);
    FFLogger().SetOnLog([&](const void*, std::uint32_t, TLogLevel, const std::string& AText) {
      std::lock_guard lk(lock);
      if (AText.find(msg) != std::string::npos) errorThreads.push_back(std::this_thread::get_id());
    });
    task.OnCustomHook = [&](TCustomFFmpeg*, TBitmap&, int, std::int64_t, bool& AUpdate, bool&) {
      AUpdate = false;
      std::lock_guard lk(lock);
      hookThread = std::this_thread::get_id();
      ++hooked;
    };
    task.OnTerminate = [&](TCustomFFmpeg*) {
      std::lock_guard lk(lock);
      endThread = std::this_thread::get_id();
    };
    ASSERT_TRUE(RunThreaded(task));
    std::lock_guard lk(lock);
    if (xerror) {
      EXPECT_TRUE(task.HasError());
      EXPECT_EQ(task.ErrorMessage(), msg);
      EXPECT_FALSE(FileExists(out)) << "a failed run keeps no output";
      EXPECT_LT(hooked, 125) << "the pictures went on after the error";
      continue;
    }
    EXPECT_TRUE(task.Finished()) << task.ErrorMessage();
    ASSERT_FALSE(errorThreads.empty());
    for (const std::thread::id id : errorThreads) {
      EXPECT_NE(id, endThread) << "decoded on the worker";
      EXPECT_NE(id, hookThread) << "decoded with the pictures";
    }
    EXPECT_EQ(hooked, 125);
    EXPECT_NEAR(ProbeDouble(out, "format=duration"), 5.0, 0.3);
  }
}

}  // namespace
}  // namespace tovi::test
