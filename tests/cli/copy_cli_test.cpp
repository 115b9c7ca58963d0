// tovi-convert --profile copies the streams that already fit: the output's packets are the
// source's, byte for byte; --no-copy and user options encode; --estimate converts nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::ShellQuote;

// The tested binary is found under the build tree, at the path the build gives in TOVI_BINARY_DIR.
const std::string Program = std::string(TOVI_BINARY_DIR) + "/bin/tovi-convert";

using TRun = test::TCommandRun;
using test::Contains;

class CopyCliTest : public ::testing::Test {
 protected:
  // H.264 640x480 25 fps at about 600 kbit/s with AAC 44.1 kHz stereo at 96 kbit/s: what the
  // H.264 MP4 profile's default choices ask for. AVideo changes the video's size or rate.
  static std::string MakeSource(const std::string& APath, const std::string& AVideo) {
    // Starts at -1, so the check below passes only if the run reports exit status 0.
    int status = -1;
    // Makes a 4 s source from a lavfi test picture and a 440 Hz tone, encoded at the rates named
    // above.
    test::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=" + AVideo +
            ":duration=4 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 600k -c:a aac -b:a 96k -ac 2 " +
            ShellQuote(APath),
        &status);
    EXPECT_EQ(status, 0);
    return APath;
  }

  // Each run gets its own data folder and home in the temporary folder, so no user settings reach
  // the program; -q is always passed.
  TRun Run(const std::string& AArgs) {
    std::filesystem::create_directories(Data);
    return test::RunCapturing("TOVI_DATA_DIR=" + ShellQuote(Data) + " HOME=" + ShellQuote(Home) +
                              " " + ShellQuote(Program) + " -q " + AArgs);
  }


  // Decodes the whole file into the null muxer and returns what ffmpeg reports; an empty result
  // means it found no errors.
  static std::string DecodeErrors(const std::string& AFile) {
    return test::RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(AFile) + " -f null - 2>&1");
  }

  // Dir is declared before Data and Home, so it is built before their initializers call Dir.File.
  test::TTempDir Dir;
  std::string Data = Dir.File("data");
  std::string Home = Dir.File("home");
};

TEST_F(CopyCliTest, AFittingSourceCopiesBothStreamsPacketForPacket) {
  const std::string source = MakeSource(Dir.File("fits.mp4"), "size=640x480:rate=25");
  const std::string out = Dir.File("copied.mp4");
  const TRun run = Run("--profile 103 -o " + ShellQuote(out) + " " + ShellQuote(source));
  ASSERT_EQ(run.Status, 0) << run.Err;
  // The summary in brackets says how each stream was handled.
  EXPECT_TRUE(Contains(run.Out, "finished [video copy, audio copy]")) << run.Err;
  const std::vector<std::string> video = test::CopiedPackets(source, "v");
  const std::vector<std::string> audio = test::CopiedPackets(source, "a");
  // 4 s at 25 pictures a second is 100 video packets.
  ASSERT_EQ(video.size(), 100u);  // 4 s at 25 pictures a second
  // AAC frames hold 1024 samples each, so 4 s at 44100 Hz gives about 172 packets; more than 150
  // allows for some variation.
  ASSERT_GT(audio.size(), 150u);
  EXPECT_EQ(test::CopiedPackets(out, "v"), video);
  EXPECT_EQ(test::CopiedPackets(out, "a"), audio);
  EXPECT_EQ(DecodeErrors(out), "");
  EXPECT_EQ(test::FFProbeValue(out, "stream=codec_name,width,height", "v:0"), "h264\n640\n480");

  // --no-copy encodes both again: other packets, the same kind of file.
  const std::string encoded = Dir.File("encoded.mp4");
  const TRun again =
      Run("--no-copy --profile 103 -o " + ShellQuote(encoded) + " " + ShellQuote(source));
  ASSERT_EQ(again.Status, 0) << again.Err;
  // Nothing copied: the final line is the usual one.
  EXPECT_EQ(again.Out, source + " -> " + encoded + ": finished\n");
  // Packets that differ show the streams were encoded, not copied.
  EXPECT_NE(test::CopiedPackets(encoded, "v"), video);
  EXPECT_NE(test::CopiedPackets(encoded, "a"), audio);
  EXPECT_EQ(test::FFProbeValue(encoded, "stream=codec_name", "v:0"), "h264");
}

TEST_F(CopyCliTest, AVideoThatDoesNotFitIsEncodedWhileItsSoundIsCopied) {
  // 1280x720 does not fit the 640x480 frame: scaling by 640/1280 gives 640x360, placed between
  // bars.
  const std::string source = MakeSource(Dir.File("big.mp4"), "size=1280x720:rate=25");
  const std::string out = Dir.File("out.mp4");
  const TRun run = Run("--profile 103 -o " + ShellQuote(out) + " " + ShellQuote(source));
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(Contains(run.Out, "[video encode (frame size 640x480, picture 640x360 inside bars, source 1280x720), audio copy]"))
      << run.Out;
  EXPECT_EQ(test::FFProbeValue(out, "stream=width,height", "v:0"), "640\n480");
  // The sound still fits, so it is copied even though the video is encoded.
  EXPECT_EQ(test::CopiedPackets(out, "a"), test::CopiedPackets(source, "a"));
  EXPECT_EQ(DecodeErrors(out), "");
}

TEST_F(CopyCliTest, UserOptionsTurnCopyingOffAndVcodecCopyStillCopies) {
  const std::string source = MakeSource(Dir.File("fits.mp4"), "size=640x480:rate=25");
  const std::string out = Dir.File("out.mp4");
  // A user option turns automatic copying off, but vcodec=copy itself still copies the video,
  // while the audio is encoded.
  const TRun run =
      Run("--profile 103 -x vcodec=copy -o " + ShellQuote(out) + " " + ShellQuote(source));
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, source + " -> " + out + ": finished\n");
  EXPECT_EQ(test::CopiedPackets(out, "v"), test::CopiedPackets(source, "v"));
  EXPECT_NE(test::CopiedPackets(out, "a"), test::CopiedPackets(source, "a"));
}

// The bytes --estimate gives for AFile; -1 when its line is missing.
long long EstimatedBytes(const std::string& AOut, const std::string& AFile) {
  // Finds "FILE: " and reads the integer after the first ", " that follows it; atoll stops at the
  // first character that isn't a digit.
  const std::size_t line = AOut.find(AFile + ": ");
  if (line == std::string::npos) return -1;
  const std::size_t comma = AOut.find(", ", line + AFile.size());
  return comma == std::string::npos ? -1 : std::atoll(AOut.c_str() + comma + 2);
}

TEST_F(CopyCliTest, EstimateTellsTheSizeAndMakesNoFile) {
  const std::string source = MakeSource(Dir.File("fits.mp4"), "size=640x480:rate=25");
  const std::string big = MakeSource(Dir.File("big.mp4"), "size=1280x720:rate=25");
  // One source fits and one doesn't, so a single run shows both summaries.
  const TRun run = Run("--profile 103 --estimate " + ShellQuote(source) + " " + ShellQuote(big));
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(Contains(run.Out, "; video copy, audio copy\n")) << run.Out;
  EXPECT_TRUE(
      Contains(run.Out, "; video encode (frame size 640x480, picture 640x360 inside bars, source 1280x720), audio copy\n"))
      << run.Out;
  EXPECT_TRUE(Contains(run.Out, "\ntotal: ")) << run.Out;
  // No output was written: no file in the folder has "(new)" in its name.
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
    EXPECT_EQ(entry.path().string().find("(new)"), std::string::npos) << entry.path();

  // Both streams copied: the source's own size, give or take the container's.
  const double copied = double(EstimatedBytes(run.Out, source));
  // With both streams copied, the estimate must be within 3% of the source file's size.
  EXPECT_NEAR(copied, double(test::FileSize(source)), 0.03 * double(test::FileSize(source)));
  // Video at the profile's 1000 kbit/s and the source's sound for 4 s.
  const double audio = std::atof(test::FFProbeValue(big, "stream=bit_rate", "a:0").c_str());
  // Bytes for 4 s are (1000000 + audio) / 8 * 4; with audio at 96000 that is 137000 * 4 = 548000.
  const double streams = (1000000 + audio) / 8 * 4;
  ASSERT_GT(audio, 50000);
  EXPECT_NEAR(double(EstimatedBytes(run.Out, big)), streams, 0.02 * streams) << run.Out;
  // --estimate without --profile exits with status 2.
  EXPECT_EQ(Run("--estimate " + ShellQuote(source)).Status, 2);
}

TEST_F(CopyCliTest, ThePreferenceAlwaysReEncodeEncodesEveryStream) {
  const std::string source = MakeSource(Dir.File("fits.mp4"), "size=640x480:rate=25");
  // The data folder is made here because the settings file is written before Run creates it.
  std::filesystem::create_directories(Data);
  // The setting goes in the data folder that Run passes as TOVI_DATA_DIR.
  std::ofstream(Data + "/toviflvvideoconverter.ini") << "[settings]\nAlwaysReencode=1\n";
  const std::string out = Dir.File("out.mp4");
  const TRun run = Run("--profile 103 -o " + ShellQuote(out) + " " + ShellQuote(source));
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, source + " -> " + out + ": finished\n");
  EXPECT_NE(test::CopiedPackets(out, "v"), test::CopiedPackets(source, "v"));
  EXPECT_NE(test::CopiedPackets(out, "a"), test::CopiedPackets(source, "a"));
  // The estimate names the setting as the reason for encoding each stream.
  EXPECT_TRUE(Contains(Run("--profile 103 --estimate " + ShellQuote(source)).Out,
                       "; video encode (Always re-encode), audio encode (Always re-encode)\n"));
}

}  // namespace
}  // namespace tovi
