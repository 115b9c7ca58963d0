// The picture routines and the conversion hook on a full-HD picture. The hook benchmark includes
// the engine's conversions of a 4:2:0 frame to the 24-bit bitmap and back, as a conversion does,
// with one thread and with the library's automatic count (a task running alone); both report
// wall time.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench/bench_watermarks.h"
#include "editing/conversion_hook.h"
#include "editing/rendering.h"
#include "engine/bgr_to_yuv420.h"
#include "engine/picture_conversion.h"
#include "media/av_ptr.h"
#include "media/loader.h"

namespace tovi {
namespace {

constexpr int W = 1920, H = 1080;

// A picture with every value in use, like a real frame.
void FillPattern(TBitmap& AB) {
  for (int y = 0; y < AB.Height(); ++y)
    for (int x = 0; x < AB.Width(); ++x) {
      std::uint8_t* p = AB.Pixel(x, y);
      p[0] = std::uint8_t(x + y);
      p[1] = std::uint8_t(x * 3);
      p[2] = std::uint8_t(y * 2 + x / 7);
    }
}

void BM_AdjustColorsAndExposure_1920x1080(benchmark::State& AState) {
  TBitmap b(W, H);
  FillPattern(b);
  for (auto _ : AState) {
    AdjustColors(b, 300, 20, 300);
    AdjustExposure(b, 100);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AdjustColorsAndExposure_1920x1080)->Unit(benchmark::kMillisecond);

void BM_AdjustColors_1920x1080(benchmark::State& AState) {
  TBitmap b(W, H);
  FillPattern(b);
  for (auto _ : AState) {
    AdjustColors(b, 300, 20, 300);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AdjustColors_1920x1080)->Unit(benchmark::kMillisecond);

void BM_AdjustExposure_1920x1080(benchmark::State& AState) {
  TBitmap b(W, H);
  FillPattern(b);
  for (auto _ : AState) {
    AdjustExposure(b, 100);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AdjustExposure_1920x1080)->Unit(benchmark::kMillisecond);

// What the hook does: colours and exposure through one composed table.
void BM_AdjustComposed_1920x1080(benchmark::State& AState) {
  TBitmap b(W, H);
  FillPattern(b);
  for (auto _ : AState) {
    TColorTables t = MakeColorTables(300, 20, 300);
    ComposeExposure(t, MakeExposureTable(100));
    ApplyColorTables(b, t);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AdjustComposed_1920x1080)->Unit(benchmark::kMillisecond);

void BM_BlendOverlay_320x240_on_1920x1080(benchmark::State& AState) {
  TBitmap b(W, H), o(320, 240);
  FillPattern(b);
  FillPattern(o);
  for (auto _ : AState) {
    BlendOverlay(b, o, 100, 100, 128);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlendOverlay_320x240_on_1920x1080)->Unit(benchmark::kMillisecond);

// A full-HD 4:2:0 frame; null when there is no memory for it.
TFramePtr Picture420() {
  TFramePtr frame(ff.av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = W;
  frame->height = H;
  if (ff.av_frame_get_buffer(frame.get(), 32) < 0) return nullptr;
  return frame;
}

// Adjustments, one transparent text item and one 320x240 image item, on a yuv420p frame
// converted to the bitmap and back by the engine's own conversion.
void BM_HookWithConversions_1920x1080(benchmark::State& AState) {
  const std::string image =
      (std::filesystem::temp_directory_path() / "tovi_render_bench_logo.png").string();
  TConversionHook hook({300, 20, 300, 100}, BenchWatermarks(image));

  const TFramePtr frame = Picture420();
  if (!frame) {
    AState.SkipWithError("no frame");
    return;
  }
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < (p ? H / 2 : H); ++y)
      for (int x = 0; x < (p ? W / 2 : W); ++x)
        frame->data[p][y * frame->linesize[p] + x] = std::uint8_t(p ? 128 + (x - y) / 8 : x + y);
  TPictureConversion conversion;
  conversion.Threads = int(AState.range(0));
  const TPicturePlanes planes = PlanesOf(frame.get());
  std::int64_t pts = 0;
  for (auto _ : AState) {
    PictureToBitmap(conversion, planes, AV_PIX_FMT_YUV420P, W, H);
    hook.Process(*conversion.Bitmap, pts);
    BitmapToPicture(conversion, planes, AV_PIX_FMT_YUV420P, W, H);
    pts += 40000;
    benchmark::ClobberMemory();
  }
  std::filesystem::remove(image);
}
BENCHMARK(BM_HookWithConversions_1920x1080)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime();

void BM_ConversionsOnly_1920x1080(benchmark::State& AState) {
  const TFramePtr frame = Picture420();
  if (!frame) {
    AState.SkipWithError("no frame");
    return;
  }
  TPictureConversion conversion;
  conversion.Threads = int(AState.range(0));
  const TPicturePlanes planes = PlanesOf(frame.get());
  for (auto _ : AState) {
    PictureToBitmap(conversion, planes, AV_PIX_FMT_YUV420P, W, H);
    BitmapToPicture(conversion, planes, AV_PIX_FMT_YUV420P, W, H);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConversionsOnly_1920x1080)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime();

// The bitmap back to 4:2:0: the library's converter (arg 0) against the engine's own (arg 1).
void BM_BitmapTo420_1920x1080(benchmark::State& AState) {
  TBitmap bitmap(W, H);
  FillPattern(bitmap);
  const TFramePtr frame = Picture420();
  if (!frame) {
    AState.SkipWithError("no frame");
    return;
  }
  TPicturePlanes source;
  source.Data[0] = bitmap.Bits();
  source.Linesize[0] = bitmap.Stride();
  const TPicturePlanes target = PlanesOf(frame.get());
  TPictureScaler library;
  if (!library.Prepare({W, H, AV_PIX_FMT_BGR24}, {W, H, AV_PIX_FMT_YUV420P}, SWS_BICUBIC, 1)) {
    AState.SkipWithError("no scaler");
    return;
  }
  const bool own = AState.range(0) == 1;
  for (auto _ : AState) {
    if (own ? !FastBgrToYuv420(source, target, W, H) : !library.Scale(source, target)) {
      AState.SkipWithError("not converted");
      break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BitmapTo420_1920x1080)->Unit(benchmark::kMillisecond)->ArgName("own")->Arg(0)->Arg(1);

}  // namespace
}  // namespace tovi

int main(int argc, char** argv) {
  // Text needs fonts, and fonts need the application object; no display is used.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  if (!tovi::FFLoader().LoadLibs(tovi::EngineLibraries)) {
    std::fprintf(stderr, "%s\n", tovi::FFLoader().LastErrMsg().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
