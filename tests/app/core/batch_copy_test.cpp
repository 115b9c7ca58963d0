// The application's batch copies a stream that already fits the H.264 MP4 profile: the output's
// packets are the source's. The preference "Always re-encode" and a trim off the key frames
// encode the video instead; a trim on a key frame still copies from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "jobs/settings_keys.h"
#include "tests/app/core/batch_rig.h"

namespace tovi {
namespace {

using test::ShellQuote;

std::vector<std::string> VideoPackets(const std::string& AFile) {
  return test::CopiedPackets(AFile, "v");
}

struct BatchCopyTest : ::testing::Test, test::TBatchRig {
  BatchCopyTest() : TBatchRig(103) {
    // 640x480, 25 frames/s, a key frame every 25 frames, 4 s: what the profile's default
    // choices ask for.
    source = env.Temp().File("fits.mp4");
    int status = -1;
    test::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=4 -f lavfi "
        "-i sine=sample_rate=44100:duration=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
        "-g 25 -keyint_min 25 -sc_threshold 0 -b:v 600k -c:a aac -b:a 96k -ac 2 " +
            ShellQuote(source),
        &status);
    EXPECT_EQ(status, 0);
  }
  // Converts one row as the user's batch does; the output's name.
  std::string Convert(std::int64_t ATrimStart = 0) {
    AddRow(source, true, 4);
    jobs.Record(jobs.Count() - 1).TrimStart = ATrimStart;
    EXPECT_TRUE(driver->Start());
    return OutputOf("fits");
  }
  static std::string DecodeErrors(const std::string& AFile) {
    return test::RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(AFile) + " -f null - 2>&1");
  }
  std::string source;
};

TEST_F(BatchCopyTest, AFittingFileIsCopiedUnlessThePreferenceSaysOtherwise) {
  const std::string out = Convert();
  ASSERT_EQ(view.ResultLines.size(), 1u);
  EXPECT_EQ(view.ResultLines[0], source + " -> " + out + ": finished");
  EXPECT_EQ(VideoPackets(out), VideoPackets(source));
  EXPECT_EQ(DecodeErrors(out), "");

  std::filesystem::remove(out);
  jobs.Clear();
  TIniFile settings(env.SettingsIni());
  WriteSetting(settings, keys::AlwaysReencode, "1");
  const std::string encoded = Convert();
  ASSERT_TRUE(std::filesystem::exists(encoded));
  EXPECT_NE(VideoPackets(encoded), VideoPackets(source));
  EXPECT_EQ(test::FFProbeValue(encoded, "stream=codec_name,width", "v:0"), "h264\n640");
}

TEST_F(BatchCopyTest, ATrimOnAKeyFrameCopiesFromThereAndOneOffTheKeyFramesEncodes) {
  const std::vector<std::string> all = VideoPackets(source);
  ASSERT_EQ(all.size(), 100u);
  // 1 s: the second key frame. The copy is the source's packets from there on.
  std::string out = Convert(1000000);
  std::vector<std::string> copied = VideoPackets(out);
  ASSERT_FALSE(copied.empty());
  EXPECT_EQ(copied, std::vector<std::string>(all.begin() + 25, all.begin() + 25 + copied.size()));
  EXPECT_GE(copied.size(), 70u);
  EXPECT_EQ(DecodeErrors(out), "");

  // 1.4 s lies between key frames: encoded, starting on a picture of its own, decoding clean.
  std::filesystem::remove(out);
  jobs.Clear();
  out = Convert(1400000);
  ASSERT_TRUE(std::filesystem::exists(out));
  const std::vector<std::string> encoded = VideoPackets(out);
  ASSERT_FALSE(encoded.empty());
  EXPECT_EQ(std::find(all.begin(), all.end(), encoded.front()), all.end());
  EXPECT_EQ(DecodeErrors(out), "");
  const double duration = std::stod(test::FFProbeValue(out, "format=duration"));
  EXPECT_NEAR(duration, 2.6, 0.15);
}

}  // namespace
}  // namespace tovi
