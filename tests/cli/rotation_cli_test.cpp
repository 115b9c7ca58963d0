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

// Matrices that mirror the picture (front cameras), alone and with a turn, and the half turn
// that reads as the same angle as a plain mirror: each comes out as the ffmpeg program's
// filter of the plain clip makes it, with no matrix left.
TEST(MirrorCliTest, MirroredMatricesComeOutAsTheFilterOfThePlainClip) {
  test::TTempDir dir;
  const std::string plain = test::MakeRotatedClip(dir, 0);
  ASSERT_FALSE(plain.empty());
  struct TCase {
    test::TMatrixCorner Matrix;
    const char* Filter;  // what the matrix shows, done by the ffmpeg program
  };
  const TCase cases[] = {
      {{-65536, 0, 0, 65536}, "hflip"},
      {{65536, 0, 0, -65536}, "vflip"},
      {{-65536, 0, 0, -65536}, "hflip,vflip"},
      {{0, 65536, 65536, 0}, "transpose=cclock_flip"},
      {{0, -65536, -65536, 0}, "transpose=clock_flip"},
      {{0, 65536, -65536, 0}, "transpose=clock"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    const std::string source = test::MakeMatrixClip(dir, c.Matrix);
    ASSERT_FALSE(source.empty());
    ASSERT_NE(test::DisplayMatrixText(source), "");
    const std::string reference = dir.File("reference.mp4");
    int status = -1;
    test::RunCommand("ffmpeg -v error -y -i " + ShellQuote(plain) + " -vf " + c.Filter + " " +
                         ShellQuote(reference),
                     &status);
    ASSERT_EQ(status, 0);
    // The ffmpeg program turns the clip with the matrix the same way.
    const std::string turned = dir.File("turned.mp4");
    test::RunCommand("ffmpeg -v error -y -i " + ShellQuote(source) + " " + ShellQuote(turned),
                     &status);
    ASSERT_EQ(status, 0);
    ASSERT_GE(test::VideoPsnr(turned, reference), 30.0);

    const std::string output = dir.File("converted.mp4");
    std::remove(output.c_str());
    const std::string out = test::RunCommand(ShellQuote(Program) + " -q -o " + ShellQuote(output) +
                                                 " " + ShellQuote(source) + " 2>&1",
                                             &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(test::FFProbeValue(output, "stream=width,height", "v:0"),
              test::FFProbeValue(reference, "stream=width,height", "v:0"));
    EXPECT_GE(test::VideoPsnr(output, reference), 30.0);
    EXPECT_EQ(test::DisplayMatrixText(output), "");
  }
}

// A copied stream keeps the mirroring matrix for the player to apply.
TEST(MirrorCliTest, AStreamCopyKeepsTheMirror) {
  test::TTempDir dir;
  const std::string source = test::MakeMatrixClip(dir, {-65536, 0, 0, 65536});
  ASSERT_FALSE(source.empty());
  const std::string output = dir.File("copied.mp4");
  int status = -1;
  const std::string out = test::RunCommand(ShellQuote(Program) + " -q -x vcodec=copy -o " +
                                               ShellQuote(output) + " " + ShellQuote(source) +
                                               " 2>&1",
                                           &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(test::DisplayMatrixText(output), test::DisplayMatrixText(source));
}

// A slanted matrix (45 degrees) cannot stand the pictures upright without cutting them: the
// job fails saying so, and leaves no file.
TEST(MirrorCliTest, ASlantedMatrixIsRefusedClearly) {
  test::TTempDir dir;
  // cos 45 and sin 45 in 16.16.
  const std::string source = test::MakeMatrixClip(dir, {46341, 46341, -46341, 46341});
  ASSERT_FALSE(source.empty());
  ASSERT_EQ(test::DisplayMatrixRotation(source), "-45");
  const std::string output = dir.File("slanted.mp4");
  int status = -1;
  const std::string out = test::RunCommand(
      ShellQuote(Program) + " -o " + ShellQuote(output) + " " + ShellQuote(source) + " 2>&1",
      &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_TRUE(test::Contains(out, ": error: ")) << out;
  EXPECT_TRUE(test::Contains(out, "45.0 degrees")) << out;
  EXPECT_TRUE(test::Contains(out, "only quarter turns and mirrors")) << out;
  EXPECT_FALSE(test::FileExists(output));
}

}  // namespace
}  // namespace tovi
