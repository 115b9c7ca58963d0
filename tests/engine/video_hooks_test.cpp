/*
 * Tests the video-hook list of TFFmpeg through its vhook option, using small test modules and
 * reading the sample module's counters from the library the engine already loaded. The first test
 * checks that each added module is configured and processed and is released by Cleanup. The second
 * checks that each kind of failure throws with the option value and logs one error.
 */
#include <dlfcn.h>

#include "engine/ffmpeg.h"
#include "tests/engine/engine_test_util.h"

namespace tovi {
namespace {

struct VideoHooksTest : ::testing::Test {
  void SetUp() override { test::LoadEngineLibraries(); }
  // A counter of the loaded sample module.
  static int Counter(const char* AName) {
    // RTLD_NOLOAD only finds a library already loaded, so -1 means the engine has not loaded the
    // sample; dlclose drops just the reference taken here.
    void* handle = dlopen(VHOOK_SAMPLE, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return -1;
    const int value = *static_cast<int*>(dlsym(handle, AName));
    dlclose(handle);
    return value;
  }
};

TEST_F(VideoHooksTest, ModulesAreConfiguredCalledAndReleased) {
  TFFmpeg task;
  task.Reset();
  task.SetOption("vhook", std::string(VHOOK_SAMPLE) + " -x  7");
  ASSERT_EQ(task.VideoHooks().Count(), 1u);
  // The double space yields no empty argument: program name, -x and 7 give argc 3.
  EXPECT_EQ(Counter("ConfiguredArgc"), 3);
  task.SetOption("vhook", std::string(VHOOK_SAMPLE) + "|a b|c");
  EXPECT_EQ(Counter("ConfiguredArgc"), 3);
  std::uint8_t pixels[16] = {};
  TVHookPicture picture{{pixels, nullptr, nullptr, nullptr}, {4, 0, 0, 0}};
  const int processed = Counter("ProcessCount");
  task.VideoHooks().Process(picture, AV_PIX_FMT_GRAY8, 4, 4, 0);
  // Two modules were added, so one Process call reaches the sample twice.
  EXPECT_EQ(Counter("ProcessCount"), processed + 2);
  const int released = Counter("ReleaseCount");
  task.Cleanup();
  EXPECT_EQ(task.VideoHooks().Count(), 0u);
  EXPECT_EQ(Counter("ReleaseCount"), released + 2);
}

TEST_F(VideoHooksTest, FailuresNameTheValue) {
  struct TCase {
    std::string Value;
    std::string Logged;
  };
  const TCase cases[] = {
      {std::string(VHOOK_SAMPLE) + " fail", "Failed to Configure " + std::string(VHOOK_SAMPLE)},
      {std::string(VHOOK_NOPROCESS),
       "Failed to find Process entrypoint in " + std::string(VHOOK_NOPROCESS)},
      {"/no/such/module.so", "/no/such/module.so"},
  };
  for (const TCase& c : cases) {
    test::TLogCapture log;
    TFFmpeg task;
    task.Reset();
    try {
      task.SetOption("vhook", c.Value);
      ADD_FAILURE() << c.Value;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), "Failed to add video hook function: " + c.Value);
    }
    EXPECT_EQ(log.Count(c.Logged, llError), 1) << c.Value;
    EXPECT_EQ(task.VideoHooks().Count(), 0u);
  }
}

}  // namespace
}  // namespace tovi
