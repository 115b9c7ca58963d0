// Clips with a display matrix (portrait phone videos) through tovi-convert, checked against
// the ffmpeg program's own default conversion of the same file.
#include <gtest/gtest.h>

#include "tests/support/rotated_clips.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::ShellQuote;

const std::string Program = std::string(TOVI_BINARY_DIR) + "/bin/tovi-convert";

struct RotationCliTest : ::testing::TestWithParam<int> {
  std::string Convert(const std::string& AArgs, const std::string& AOut) {
    int status = -1;
    const std::string out = test::RunCommand(
        ShellQuote(Program) + " -q " + AArgs + " -o " + ShellQuote(AOut) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }
  static std::string Size(const std::string& AFile) {
    return test::FFProbeValue(AFile, "stream=width,height", "v:0");
  }
  test::TTempDir Dir;
};

TEST_P(RotationCliTest, ConvertedPicturesStandUprightWithoutAMatrix) {
  const std::string source = test::MakeRotatedClip(Dir, GetParam());
  ASSERT_FALSE(source.empty());
  ASSERT_NE(test::DisplayMatrixRotation(source), "");
  const std::string reference = Dir.File("reference.mp4");
  int status = -1;
  test::RunCommand("ffmpeg -v error -y -i " + ShellQuote(source) + " " + ShellQuote(reference),
                   &status);
  ASSERT_EQ(status, 0);

  const std::string output = Dir.File("converted.mp4");
  Convert(ShellQuote(source), output);
  EXPECT_EQ(Size(output), Size(reference));
  EXPECT_GE(test::VideoPsnr(output, reference), 30.0);
  EXPECT_EQ(test::DisplayMatrixRotation(output), "");
}

TEST_P(RotationCliTest, AStreamCopyKeepsTheMatrix) {
  const std::string source = test::MakeRotatedClip(Dir, GetParam());
  ASSERT_FALSE(source.empty());
  const std::string output = Dir.File("copied.mp4");
  Convert("-x vcodec=copy " + ShellQuote(source), output);
  EXPECT_EQ(Size(output), Size(source));
  EXPECT_EQ(test::DisplayMatrixRotation(output), test::DisplayMatrixRotation(source));
}

// The crop bands (and so the crop window's fields) are counted on the upright picture.
TEST_P(RotationCliTest, CropBandsCutTheUprightPicture) {
  const std::string source = test::MakeRotatedClip(Dir, GetParam());
  ASSERT_FALSE(source.empty());
  const std::string reference = Dir.File("reference.mp4");
  int status = -1;
  test::RunCommand("ffmpeg -v error -y -i " + ShellQuote(source) + " -vf crop=iw-40:ih-64:0:64 " +
                       ShellQuote(reference),
                   &status);
  ASSERT_EQ(status, 0);
  const std::string output = Dir.File("cropped.mp4");
  Convert("-x croptop=64 -x cropright=40 " + ShellQuote(source), output);
  EXPECT_EQ(Size(output), Size(reference));
  EXPECT_GE(test::VideoPsnr(output, reference), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Turns, RotationCliTest, ::testing::Values(90, 180, 270));

// An odd size turned a quarter: the pictures still come out upright and whole.
TEST(RotationCliOddTest, OddSizesTurnWithoutHarm) {
  test::TTempDir dir;
  const std::string source =
      test::MakeRotatedClip(dir, 270, "641x361", "mpeg4 -q:v 3 -pix_fmt yuv420p");
  ASSERT_FALSE(source.empty());
  const std::string output = dir.File("odd.mkv");
  int status = -1;
  const std::string out =
      test::RunCommand(ShellQuote(Program) + " -q -x vcodec=mpeg4 -x qscale=3 -o " +
                           ShellQuote(output) + " " + ShellQuote(source) + " 2>&1",
                       &status);
  ASSERT_EQ(status, 0) << out;
  const std::string reference = dir.File("reference.mkv");
  test::RunCommand(
      "ffmpeg -v error -y -i " + ShellQuote(source) + " -c:v mpeg4 -q:v 3 " + ShellQuote(reference),
      &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(test::FFProbeValue(output, "stream=width,height", "v:0"),
            test::FFProbeValue(reference, "stream=width,height", "v:0"));
  EXPECT_GE(test::VideoPsnr(output, reference), 30.0);
}

}  // namespace
}  // namespace tovi
