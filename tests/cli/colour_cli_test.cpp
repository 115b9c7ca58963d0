// The colour description of the source (primaries, transfer, matrix, range) in tovi-convert's
// outputs, read back with ffprobe; and the play-anywhere H.264 profile's pictures.
#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/ini_file.h"
#include "tests/support/rotated_clips.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::ShellQuote;

const std::string Program = std::string(TOVI_BINARY_DIR) + "/bin/tovi-convert";

struct ColourCliTest : ::testing::Test {
  void SetUp() override {
    std::filesystem::create_directories(Data);
    std::filesystem::create_directories(Out);
  }
  // A 1 s clip of ASize made by the ffmpeg program with AOptions (pixel format, colour tags).
  std::string Make(const std::string& AName, const std::string& AOptions,
                   const std::string& ASize = "320x240") {
    const std::string file = Dir.File(AName);
    int status = -1;
    const std::string out = test::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + ASize +
            ":rate=25:duration=1 -c:v libx264 -preset ultrafast " + AOptions + " " +
            ShellQuote(file) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    return file;
  }
  // Converts ASource (with tovi-convert's AArgs) into the output folder; the file written.
  std::string Convert(const std::string& AArgs, const std::string& ASource) {
    const test::TCommandRun run =
        test::RunCapturing("TOVI_DATA_DIR=" + ShellQuote(Data) + " HOME=" + ShellQuote(Dir.Path()) +
                           " " + ShellQuote(Program) + " -q " + AArgs + " -o " +
                           ShellQuote(Out + "/") + " " + ShellQuote(ASource));
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    const std::string file =
        Out + "/" + std::filesystem::path(ASource).stem().string() + "_(new).mp4";
    EXPECT_TRUE(test::Contains(run.Out, file + ": finished")) << run.Out;
    return file;
  }
  static std::string Video(const std::string& AFile, const std::string& AEntries) {
    return test::FFProbeValue(AFile, "stream=" + AEntries, "v:0");
  }
  static std::string Colours(const std::string& AFile) {
    return Video(AFile, "color_primaries,color_transfer,color_space,color_range");
  }

  test::TTempDir Dir;
  std::string Data = Dir.File("data");
  std::string Out = Dir.File("out");
};

// ffprobe's lines for primaries, transfer, matrix and range.
std::string Lines(const char* APrimaries, const char* ATransfer, const char* AMatrix,
                  const char* ARange) {
  return std::string(ARange) + "\n" + AMatrix + "\n" + ATransfer + "\n" + APrimaries;
}

// Sources tagged as cameras, phones and HDR masters write them: the output says the same,
// both at the source's depth (the plain conversion) and at 8 bits (the H.264 profile), whose
// conversion keeps the matrix.
TEST_F(ColourCliTest, TheSourcesColourDescriptionIsKept) {
  struct TCase {
    const char* Name;
    const char* Options;
    const char* PixFmt;
    const char* Primaries;
    const char* Transfer;
    const char* Matrix;
    const char* Range;
    const char* EightBitRange;  // after the H.264 profile's conversion to yuv420p
  };
  const TCase cases[] = {
      {"bt709.mp4",
       "-pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 "
       "-color_range tv",
       "yuv420p", "bt709", "bt709", "bt709", "tv", "tv"},
      // What a phone writes: an SD matrix with HD transfer.
      {"phone.mp4",
       "-pix_fmt yuv420p -color_primaries bt470bg -color_trc bt709 -colorspace smpte170m "
       "-color_range tv",
       "yuv420p", "bt470bg", "bt709", "smpte170m", "tv", "tv"},
      // Full range: the ffmpeg program makes it yuvj420p, which the scaler squeezes into the
      // limited range of yuv420p.
      {"fullrange.mp4",
       "-pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 "
       "-color_range pc",
       "yuvj420p", "bt709", "bt709", "bt709", "pc", "tv"},
      {"hdr10.mp4",
       "-pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc "
       "-color_range tv",
       "yuv420p10le", "bt2020", "smpte2084", "bt2020nc", "tv", "tv"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string source = Make(c.Name, c.Options);
    const std::string expected = Lines(c.Primaries, c.Transfer, c.Matrix, c.Range);
    ASSERT_EQ(Colours(source), expected);
    ASSERT_EQ(Video(source, "pix_fmt"), c.PixFmt);

    const std::string plain = Convert("-x vcodec=libx264", source);
    EXPECT_EQ(Video(plain, "pix_fmt"), c.PixFmt);
    EXPECT_EQ(Colours(plain), expected);
    // The ffmpeg program, reading the tags, sees the source's pictures.
    EXPECT_GE(test::VideoPsnr(source, plain), 30.0);
    std::filesystem::remove(plain);

    const std::string profile = Convert("--profile 103 -x s=320x240", source);
    EXPECT_EQ(Video(profile, "pix_fmt"), "yuv420p");
    EXPECT_EQ(Colours(profile), Lines(c.Primaries, c.Transfer, c.Matrix, c.EightBitRange));
    EXPECT_GE(test::VideoPsnr(source, profile), 30.0);
    std::filesystem::remove(profile);
  }
}

// RGB pictures made into YUV: the scaler's BT.601 matrix in the limited range, and the
// source's primaries and transfer; the ffmpeg program, reading the tags, gives the colours
// back.
TEST_F(ColourCliTest, RGBMadeIntoYUVSaysTheMatrixItWasMadeWith) {
  const std::string source = Dir.File("rgb.mkv");
  int status = -1;
  test::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC83232:size=320x240:rate=25:"
                   "duration=1 -c:v png -pix_fmt rgb24 -color_primaries bt709 -color_trc "
                   "iec61966-2-1 " +
                       ShellQuote(source),
                   &status);
  ASSERT_EQ(status, 0);
  const test::TCommandRun run = test::RunCapturing(
      "TOVI_DATA_DIR=" + ShellQuote(Data) + " " + ShellQuote(Program) + " -q -x vcodec=libx264 -o " +
      ShellQuote(Out + "/rgb.mp4") + " " + ShellQuote(source));
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  const std::string output = Out + "/rgb.mp4";
  EXPECT_EQ(Video(output, "pix_fmt"), "yuv420p");
  EXPECT_EQ(Colours(output), Lines("bt709", "iec61966-2-1", "smpte170m", "tv"));
  const std::string pixel = test::RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(output) +
                                             " -frames:v 1 -vf crop=2:2:100:100 -pix_fmt rgb24 "
                                             "-f rawvideo -");
  ASSERT_EQ(pixel.size(), 12u);
  EXPECT_NEAR(std::uint8_t(pixel[0]), 0xC8, 4);
  EXPECT_NEAR(std::uint8_t(pixel[1]), 0x32, 4);
  EXPECT_NEAR(std::uint8_t(pixel[2]), 0x32, 4);
}

// The profile for playing anywhere writes 8-bit 4:2:0 in the High or Main profile whatever
// the source, at the lowest level that holds the picture: 1280x720 at 25/s is 3600
// macroblocks a picture and 90000 a second, above level 3.0 (1620, 40500), within 3.1
// (3600, 108000).
TEST_F(ColourCliTest, ThePlayAnywhereProfileWritesEightBitFourTwoZeroAtALevelThatFits) {
  TIniFile(Data + "/toviflvvideoconverter.ini")
      .WriteValues("formatInfo103", {{"paraVideoSize", "as source"}});
  struct TCase {
    const char* PixFmt;
    const char* SourceProfile;
  };
  for (const TCase& c : {TCase{"yuv420p10le", "High 10"}, TCase{"yuv444p", "High 4:4:4 Predictive"},
                         TCase{"yuv422p10le", "High 4:2:2"}}) {
    SCOPED_TRACE(c.PixFmt);
    const std::string source =
        Make(std::string(c.PixFmt) + ".mp4", std::string("-pix_fmt ") + c.PixFmt, "1280x720");
    ASSERT_EQ(Video(source, "profile"), c.SourceProfile);
    const std::string output = Convert("--profile 103", source);
    EXPECT_EQ(Video(output, "pix_fmt"), "yuv420p");
    const std::string profile = Video(output, "profile");
    EXPECT_TRUE(profile == "High" || profile == "Main") << profile;
    EXPECT_EQ(Video(output, "width,height"), "1280\n720");
    EXPECT_EQ(Video(output, "level"), "31");
    std::filesystem::remove(output);
  }
}

}  // namespace
}  // namespace tovi
