// tovi-play, the stand-alone player window, run as a program.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::Fixture;
using test::RunCommand;
using test::ShellQuote;

std::string Play(const std::string& AArgs, int* AStatus) {
  return RunCommand(std::string(TOVI_PLAY) + " " + AArgs + " 2>&1", AStatus);
}

TEST(ToviPlayTest, SnapshotAfterASeekMatchesTheFrameFFmpegTakesThere) {
  test::TTempDir temp;
  const std::string snapshot = temp.File("snap.bmp"), reference = temp.File("ref.bmp");
  int status = -1;
  const std::string out = Play("--mute --seek 3.0 --snapshot " + ShellQuote(snapshot) + " " +
                                   ShellQuote(Fixture("player_keys.mp4")),
                               &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("at 3.000 s"), std::string::npos) << out;
  RunCommand("ffmpeg -v error -y -ss 3.0 -i " + ShellQuote(Fixture("player_keys.mp4")) +
             " -frames:v 1 " + ShellQuote(reference));
  EXPECT_EQ(test::FFProbeValue(snapshot, "stream=width,height"), "320\n240");
  const std::string psnr =
      RunCommand("ffmpeg -v info -i " + ShellQuote(snapshot) + " -i " + ShellQuote(reference) +
                 " -lavfi \"[0:v][1:v]psnr\" -f null - 2>&1");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(psnr, m, std::regex("average:([0-9.]+|inf)"))) << psnr;
  EXPECT_TRUE(m[1] == "inf" || std::stod(m[1]) > 35.0) << m[0];
  // A different time gives a different picture, so the comparison means something.
  RunCommand("ffmpeg -v error -y -ss 1.0 -i " + ShellQuote(Fixture("player_keys.mp4")) +
             " -frames:v 1 " + ShellQuote(reference));
  const std::string other =
      RunCommand("ffmpeg -v info -i " + ShellQuote(snapshot) + " -i " + ShellQuote(reference) +
                 " -lavfi \"[0:v][1:v]psnr\" -f null - 2>&1");
  ASSERT_TRUE(std::regex_search(other, m, std::regex("average:([0-9.]+|inf)")));
  EXPECT_LT(std::stod(m[1]), 35.0);
}

// The PSNR of two pictures as the ffmpeg program measures it (100 for equal pictures).
double Psnr(const std::string& AFirst, const std::string& ASecond) {
  const std::string out =
      RunCommand("ffmpeg -v info -i " + ShellQuote(AFirst) + " -i " + ShellQuote(ASecond) +
                 " -lavfi \"[0:v][1:v]psnr\" -f null - 2>&1");
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("average:([0-9.]+|inf)"))) return -1;
  return m[1] == "inf" ? 100 : std::stod(m[1]);
}

TEST(ToviPlayTest, PreciseSeekShowsThePictureAtTheTime) {
  // Between key frames, and in a file with a single key frame, the snapshot is the picture
  // the ffmpeg program cuts at that time, not the key frame before it.
  struct TCase {
    const char* File;
    const char* Seek;
    const char* KeyFrame;
  };
  const TCase cases[] = {{"player_keys.mp4", "2.5", "2.0"},
                         {"player_keys.mp4", "3.98", "3.0"},
                         {"play10s.mp4", "7.3", "0"}};
  test::TTempDir temp;
  const std::string snapshot = temp.File("snap.bmp"), reference = temp.File("ref.bmp");
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " at " + c.Seek);
    int status = -1;
    const std::string out = Play(std::string("--mute --seek ") + c.Seek + " --snapshot " +
                                     ShellQuote(snapshot) + " " + ShellQuote(Fixture(c.File)),
                                 &status);
    ASSERT_EQ(status, 0) << out;
    const auto frameAt = [&](const char* ATime) {
      RunCommand(std::string("ffmpeg -v error -y -ss ") + ATime + " -i " +
                 ShellQuote(Fixture(c.File)) + " -frames:v 1 " + ShellQuote(reference));
      return Psnr(snapshot, reference);
    };
    EXPECT_GT(frameAt(c.Seek), 35.0);
    EXPECT_LT(frameAt(c.KeyFrame), 30.0);
  }
}

TEST(ToviPlayTest, PlaysInRealTimeWithSoundInStep) {
  // Ordinary clips and clips whose sound starts 2 s after the video, in three containers.
  // Bounds from runs of the test build on a loaded 2-core machine: wall time 0.0-0.5 s over
  // the duration, largest A/V gap 20-90 ms; a clock that ignores the late start plays in
  // 4 s and is 2 s apart, a reversed correction drifts without bound.
  for (const char* file : {"player_keys.mp4", "late_audio.mkv", "late_audio.mp4",
                           "late_audio.ts"}) {
    SCOPED_TRACE(file);
    int status = -1;
    const std::string out =
        Play(std::string("--exit-at-end --stats ") + ShellQuote(Fixture(file)), &status);
    ASSERT_EQ(status, 0) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("duration_seconds ([0-9.]+)"))) << out;
    const double duration = std::stod(m[1]);
    ASSERT_TRUE(std::regex_search(out, m, std::regex("wall_seconds ([0-9.]+)"))) << out;
    const double wall = std::stod(m[1]);
    EXPECT_GT(wall, duration - 0.15) << out;
    EXPECT_LT(wall, duration + 2.0) << out;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("av_diff_max_ms ([0-9.]+)"))) << out;
    EXPECT_LT(std::stod(m[1]), 250.0) << out;
  }
}

TEST(ToviPlayTest, PlaysToTheEndAndReportsWhatItShowed) {
  int status = -1;
  const std::string out =
      Play("--exit-at-end --mute --stats " + ShellQuote(Fixture("player_short.mp4")), &status);
  ASSERT_EQ(status, 0) << out;
  std::smatch m;
  // Every picture of the clip was decoded: queued, or skipped when the machine was too busy.
  ASSERT_TRUE(std::regex_search(out, m, std::regex("pictures_queued ([0-9]+)"))) << out;
  const int queued = std::stoi(m[1]);
  ASSERT_TRUE(std::regex_search(out, m, std::regex("pictures_skipped ([0-9]+)"))) << out;
  EXPECT_EQ(queued + std::stoi(m[1]), 25) << out;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("wall_seconds ([0-9.]+)"))) << out;
  EXPECT_GT(std::stod(m[1]), 0.5);  // it played, it did not just decode
}

TEST(ToviPlayTest, ASnapshotOfSoundAloneSaysThereIsNoPicture) {
  test::TTempDir temp;
  int status = -1;
  const std::string out = Play("--mute --snapshot " + ShellQuote(temp.File("s.bmp")) + " " +
                                   ShellQuote(Fixture("player_tone.wav")),
                               &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(
      out.find("could not save a snapshot: " + Fixture("player_tone.wav") + " has no picture"),
      std::string::npos)
      << out;
  EXPECT_FALSE(test::FileExists(temp.File("s.bmp")));
}

TEST(ToviPlayTest, RefusesMissingFilesAndBadArguments) {
  int status = -1;
  std::string out = Play(ShellQuote(Fixture("no_such_file.mp4")), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("no_such_file.mp4: No such file or directory"), std::string::npos) << out;
  out = Play("--seek abc " + ShellQuote(Fixture("player_short.mp4")), &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("usage:"), std::string::npos);
  Play("", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace tovi
