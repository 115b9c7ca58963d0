// A run that reads its input to the end without writing a single packet has failed: it says so
// instead of reporting success with an output that holds nothing (a Matroska file closed
// without a packet cannot even be read back).
#include <gtest/gtest.h>

#include "engine_component/ffmpeg_component.h"
#include "media/main_thread.h"
#include "tests/support/test_support.h"

namespace tovi::test {
namespace {

struct EmptyOutputTest : ::testing::TestWithParam<const char*> {
  void SetUp() override { LoadEngineLibraries(); }
  TTempDir Dir;
};

TEST_P(EmptyOutputTest, ARunThatWritesNothingEndsWithAnError) {
  TFFmpegComponent component;
  std::vector<TTerminateInfo> reports;
  std::mutex lock;
  component.SetOnTerminate([&](TCustomFFmpegComponent*, const TTerminateInfo& AInfo) {
    std::lock_guard lk(lock);
    reports.push_back(AInfo);
  });
  ASSERT_EQ(component.AddTask(Fixture("mkv_h264_aac.mkv")), 0) << component.LastErrMsg();
  TOutputOptions output;
  InitOutputOptions(output);
  // Starts after the end of the input: nothing of it reaches the output.
  output.StartTime = 60'000'000;
  output.VideoCodec = output.AudioCodec = GetParam();
  ASSERT_TRUE(component.SetOutputFile(0, Dir.File("out.mkv"), &output)) << component.LastErrMsg();

  component.StartTask(1);
  ASSERT_TRUE(WaitWithMessages(
      [&] {
        std::lock_guard lk(lock);
        return !reports.empty() && reports.back().TaskIndex == -1;
      },
      10, 60000));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[0].Exception);
  EXPECT_FALSE(reports[0].Finished);
  EXPECT_EQ(reports[0].ExceptionMsg, "Output file #0 is empty, nothing was written");
}

INSTANTIATE_TEST_SUITE_P(Modes, EmptyOutputTest, ::testing::Values("copy", ""),
                         [](const auto& AInfo) {
                           return std::string(*AInfo.param ? "StreamCopy" : "Transcode");
                         });

}  // namespace
}  // namespace tovi::test
