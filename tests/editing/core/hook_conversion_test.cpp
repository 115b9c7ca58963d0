// A real conversion through the engine component with the conversion hook: brightness 300, a
// timed text item and a timed image item, checked on frames decoded by the ffmpeg program.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>
#include <vector>

#include "editing/conversion_hook.h"
#include "engine_component/ffmpeg_component.h"
#include "tests/engine_component/component_test_util.h"

namespace tovi {
namespace {

using test::ShellQuote;

struct HookConversionTest : ::testing::Test {
  void SetUp() override { test::LoadEngineLibraries(); }
  // The RGB bytes of one decoded frame of AFile.
  std::vector<std::uint8_t> Frame(const std::string& AFile, int AIndex) {
    const std::string raw = Dir.File("frame.rgb");
    int status = 0;
    test::RunCommand("ffmpeg -v error -y -i " + ShellQuote(AFile) + " -vf " +
                         ShellQuote("select=eq(n\\," + std::to_string(AIndex) + ")") +
                         " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + ShellQuote(raw),
                     &status);
    EXPECT_EQ(status, 0);
    const std::string bytes = test::RunCommand("cat " + ShellQuote(raw));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  test::TTempDir Dir;
};

TEST_F(HookConversionTest, BrightnessTextAndImageAtTheirPlacesAndTimes) {
  // Grey 64 for 4 s at 25 frames per second, 4:4:4 so colours keep their pixels.
  const std::string input = Dir.File("in.mkv"), output = Dir.File("out.mkv");
  int status = 0;
  test::RunCommand(
      "ffmpeg -v error -y -f lavfi -i color=c=0x404040:s=320x240:r=25:d=4 "
      "-c:v ffv1 -pix_fmt yuv444p " +
          ShellQuote(input),
      &status);
  ASSERT_EQ(status, 0);
  QImage blue(60, 40, QImage::Format_RGB32);
  blue.fill(qRgb(0, 0, 255));
  const std::string image = Dir.File("logo.bmp");
  ASSERT_TRUE(blue.save(QString::fromStdString(image)));

  TWmRec text;  // red box with black text, second 1 only
  text.Text = "Tovi";
  text.Font.Size = 10;
  text.Left = 20;
  text.Top = 20;
  text.Width = 80;
  text.Height = 40;
  text.Opacity = 255;
  text.BackColor = 0xFF0000;
  text.BackColorOn = true;
  text.StartTime = 1;
  text.EndTime = 1;
  TWmRec logo;  // seconds 2 and 3
  logo.Kind = TWmRec::wkImage;
  logo.ImageFile = image;
  logo.ImageLeft = 200;
  logo.ImageTop = 150;
  logo.ImageOpacity = 255;
  logo.StartTime = 2;
  logo.EndTime = 3;
  std::vector<std::string> problems;
  TConversionHook hook({300, 0, 255, 0}, {text, logo},
                       [&](const std::string& AMsg) { problems.push_back(AMsg); });

  TFFmpegComponent component;
  test::TReports reports;
  reports.Attach(component);
  ASSERT_EQ(component.AddTask(input), 0) << component.LastErrMsg();
  TOutputOptions options;
  InitOutputOptions(options);
  options.ExtOptions = "vcodec=ffv1";
  options.CustomHook = true;
  ASSERT_TRUE(component.SetOutputFile(0, output, &options)) << component.LastErrMsg();
  component.SetOnCustomHook([&](TCustomFFmpegComponent*, PHookInfo AInfo) {
    hook.Process(*AInfo->Bitmap, AInfo->PTS);
    AInfo->Update = true;
  });
  component.StartTask(1);
  ASSERT_TRUE(reports.WaitClosed(120000));
  ASSERT_TRUE(reports.Items()[0].Finished) << reports.Items()[0].ExceptionMsg;
  EXPECT_TRUE(problems.empty());

  // Grey 64 with brightness 300: (300 * 64 + 256 - 300) div 256 = 74. The red box: (74 * 1 +
  // 255 * 255) >> 8 = 254 in red, 0 in the others; the blue image likewise in blue.
  const auto near = [](const std::vector<std::uint8_t>& AF, int AX, int AY, int AR, int AG,
                       int AB) {
    const std::size_t i = (std::size_t(AY) * 320 + AX) * 3;
    return std::abs(AF[i] - AR) <= 3 && std::abs(AF[i + 1] - AG) <= 3 &&
           std::abs(AF[i + 2] - AB) <= 3;
  };
  struct Case {
    int Frame;
    bool Text, Image;
  };
  for (const Case c :
       {Case{12, false, false}, {37, true, false}, {62, false, true}, {87, false, true}}) {
    const std::vector<std::uint8_t> f = Frame(output, c.Frame);
    ASSERT_EQ(f.size(), 320u * 240u * 3u);
    EXPECT_TRUE(near(f, 5, 5, 74, 74, 74)) << c.Frame;
    EXPECT_TRUE(near(f, 310, 230, 74, 74, 74)) << c.Frame;
    EXPECT_TRUE(c.Text ? near(f, 95, 55, 254, 0, 0) : near(f, 95, 55, 74, 74, 74)) << c.Frame;
    EXPECT_TRUE(c.Text ? near(f, 20, 20, 254, 0, 0) : near(f, 20, 20, 74, 74, 74)) << c.Frame;
    EXPECT_TRUE(near(f, 101, 61, 74, 74, 74)) << c.Frame;  // just outside the box
    EXPECT_TRUE(c.Image ? near(f, 259, 189, 0, 0, 254) : near(f, 259, 189, 74, 74, 74)) << c.Frame;
    EXPECT_TRUE(c.Image ? near(f, 200, 150, 0, 0, 254) : near(f, 200, 150, 74, 74, 74)) << c.Frame;
    EXPECT_TRUE(near(f, 199, 150, 74, 74, 74)) << c.Frame;
    if (c.Text) {
      // Black glyphs inside the box darken its red.
      int dark = 0;
      for (int y = 20; y < 60; ++y)
        for (int x = 20; x < 100; ++x) dark += f[(std::size_t(y) * 320 + x) * 3] < 128;
      EXPECT_GT(dark, 20);
    }
  }
}

}  // namespace
}  // namespace tovi
