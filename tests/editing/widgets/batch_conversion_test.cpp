// A job trimmed and cropped in the editing windows, converted through the engine component as
// the batch driver hands it over, and checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <string>

#include "editing/conversion_hook.h"
#include "editing/windows/crop_window.h"
#include "engine_component/ffmpeg_component.h"
#include "media/main_thread.h"
#include "media/main_thread_qt.h"
#include "player/player.h"
#include "tests/engine_component/component_test_util.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::RunCommand;
using test::ShellQuote;

constexpr std::int64_t kSec = 1000000;

std::string Probe(const std::string& AFile, const std::string& AEntries) {
  int status = 0;
  std::string out = RunCommand("ffprobe -v error -select_streams v:0 -show_entries " + AEntries +
                                   " -of default=nw=1:nk=1 " + ShellQuote(AFile),
                               &status);
  EXPECT_EQ(status, 0) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// PSNR of two RGB pictures of the same size, in dB.
double Psnr(const std::string& ARgbA, const std::string& ARgbB) {
  double sum = 0;
  for (std::size_t i = 0; i < ARgbA.size(); ++i) {
    const double d = double(std::uint8_t(ARgbA[i])) - double(std::uint8_t(ARgbB[i]));
    sum += d * d;
  }
  const double mse = sum / double(ARgbA.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct TrimCropConversionTest : ::testing::Test {
  static void SetUpTestSuite() { InstallQtMainThreadHooks(); }
  void SetUp() override {
    test::LoadEngineLibraries();
    ::setenv("TOVI_DATA_DIR", Dir.Path().c_str(), 1);
  }
  test::TTempDir Dir;
};

TEST_F(TrimCropConversionTest, ConvertedFileHoldsTheKeptPartAndTheCroppedPreview) {
  TlvFilesRecord job;
  job.SourceFile = std::string(TOVI_FIXTURES_DIR) + "/play10s.mp4";  // 320 x 240, 25 fps, 10 s
  job.TrimStart = 3 * kSec;
  job.TrimDuration = 2 * kSec;
  job.CropUpView = 20, job.CropDownView = 10, job.CropLeftView = 30, job.CropRightView = 6;
  job.Contrast = 30;

  // The crop window turns the view crop into source pixels on "Ok"; its right-hand picture is
  // kept for a frame inside the kept part.
  QImage preview;
  std::int64_t previewPTS = -1;
  {
    TfrmCrop crop;
    crop.Player().SetMute(true);
    crop.Prepare(&job, "LibAV");
    ASSERT_EQ(crop.Source(), TCropSource::Video) << crop.Player().LastErrMsg();
    crop.Player().Seek(sfExact, false, 4 * kSec);
    ASSERT_TRUE(WaitWithMessages(
        [&] {
          crop.Redraw();
          return crop.OutputPTS() >= 4 * kSec && crop.OutputPTS() < 4 * kSec + kSec / 2;
        },
        5, 20000));
    preview = crop.OutputPicture().convertToFormat(QImage::Format_RGB888);
    previewPTS = crop.OutputPTS();
    QTest::mouseClick(crop.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
  }
  // 320 x 240 fitted into 420 x 303 gives a 402 x 301 area (404 x 303 less a pixel each side):
  // 240 / 301 source pixels per preview pixel down, 320 / 402 across: up 20 -> 16, down 10 -> 8,
  // left 30 -> 24, right 6 -> even(Round(4.8)) = 4.
  ASSERT_EQ(std::make_tuple(job.CropTop, job.CropBottom, job.CropLeft, job.CropRight),
            std::make_tuple(16, 8, 24, 4));
  ASSERT_EQ(preview.size(), QSize(320 - 24 - 4, 240 - 16 - 8));

  // What the batch driver hands the engine for this job.
  const std::string output = Dir.File("out.mkv");
  TFFmpegComponent component;
  test::TReports reports;
  reports.Attach(component);
  TInputOptions input;
  InitInputOptions(input);
  input.FileName = job.SourceFile;
  input.StartTime = job.TrimStart;
  ASSERT_EQ(component.AddTask(job.SourceFile, &input), 0) << component.LastErrMsg();
  TOutputOptions options;
  InitOutputOptions(options);
  options.FileName = output;
  options.CropTop = job.CropTop, options.CropBottom = job.CropBottom;
  options.CropLeft = job.CropLeft, options.CropRight = job.CropRight;
  options.Duration = job.TrimDuration;
  options.ExtOptions = "vcodec=ffv1\nan=1";
  options.CustomHook = true;
  TConversionHook hook(AdjustmentsOf(job), job.WaterMarks);
  component.SetOnCustomHook([&](TCustomFFmpegComponent*, PHookInfo AInfo) {
    hook.Process(*AInfo->Bitmap, AInfo->PTS);
    AInfo->Update = true;
  });
  ASSERT_TRUE(component.SetOutputFile(0, output, &options)) << component.LastErrMsg();
  component.StartTask(1);
  ASSERT_TRUE(reports.WaitClosed(120000));
  ASSERT_TRUE(reports.Items()[0].Finished) << reports.Items()[0].ExceptionMsg;

  EXPECT_EQ(Probe(output, "stream=width,height"), "292\n216");
  const double duration = std::stod(Probe(output, "format=duration"));
  EXPECT_NEAR(duration, 2.0, 0.04);

  // The converted frame at the preview's time, less the 3 s cut away at the start.
  const int index = int(std::lround((previewPTS - job.TrimStart) / 40000.0));
  const auto convertedFrame = [&](int AIndex) {
    const std::string raw = Dir.File("frame.rgb");
    int status = 0;
    RunCommand("ffmpeg -v error -y -i " + ShellQuote(output) + " -vf " +
                   ShellQuote("select=eq(n\\," + std::to_string(AIndex) + ")") +
                   " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + ShellQuote(raw),
               &status);
    EXPECT_EQ(status, 0);
    return RunCommand("cat " + ShellQuote(raw));
  };
  const std::string converted = convertedFrame(index);
  ASSERT_EQ(converted.size(), std::size_t(292 * 216 * 3));
  std::string shown;
  for (int y = 0; y < preview.height(); ++y)
    shown.append(reinterpret_cast<const char*>(preview.constScanLine(y)), 292 * 3);
  const double psnr = Psnr(shown, converted);
  EXPECT_GE(psnr, 30.0) << "frame " << index;
  // The clip changes little from frame to frame: a frame 0.2 s away must still match worse.
  const std::string later = convertedFrame(index + 5);
  ASSERT_EQ(later.size(), converted.size());
  EXPECT_GT(psnr, Psnr(shown, later) + 3.0) << "frame " << index;
}

}  // namespace
}  // namespace tovi
