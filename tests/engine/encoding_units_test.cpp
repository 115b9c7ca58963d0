// The arithmetic and conversions of the encoding paths, without a run: frame-rate and audio
// synchronisation decisions, "vol" on every sample format, frames to bitmaps and back, the
// progress texts and the previewer.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_volume.h"
#include "engine/frame_sync.h"
#include "engine/picture_conversion.h"
#include "engine/previewer.h"
#include "engine/progress_text.h"
#include "media/av_ptr.h"
#include "media/main_thread.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

// Feeds pictures at AInRate into an output clock of AOutRate for ASeconds; counts drops,
// duplicates and frames written.
struct TClockRun {
  int Written = 0, Dropped = 0, Duplicated = 0;
};
TClockRun RunClock(int AMethod, bool AVariable, double AInRate, double AOutRate, int APictures) {
  TClockRun r;
  std::int64_t opts = 0;
  for (int i = 0; i < APictures; ++i) {
    const int n = DecideVideoFrames(AMethod, AVariable, i / AInRate * AOutRate, opts).Count;
    if (n == 0) ++r.Dropped;
    if (n > 1) r.Duplicated += n - 1;
    r.Written += n;
    opts += n;
  }
  return r;
}

TEST(VideoSync, ThirtyToTwentyFiveDropsOneInSix) {
  const TClockRun r = RunClock(1, false, 30, 25, 120);  // 4 s
  EXPECT_NEAR(r.Dropped, 20, 1);
  EXPECT_EQ(r.Duplicated, 0);
  EXPECT_NEAR(r.Written, 100, 1);
}

TEST(VideoSync, TwentyToTwentyFiveDuplicates) {
  const TClockRun r = RunClock(1, false, 20, 25, 80);  // 4 s
  EXPECT_EQ(r.Dropped, 0);
  EXPECT_GE(r.Duplicated, 19);
  EXPECT_LE(r.Duplicated, 20);
  EXPECT_NEAR(r.Written, 100, 1);
}

TEST(VideoSync, HoleOfThreeFramesIsFilledByTheNextPicture) {
  std::int64_t opts = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(DecideVideoFrames(1, false, i, opts).Count, 1);
    ++opts;
  }
  // Pictures 3, 4 and 5 are missing: picture 6 fills the hole.
  EXPECT_EQ(DecideVideoFrames(1, false, 6, opts).Count, 3);
}

TEST(VideoSync, MethodsTable) {
  struct TCase {
    int Method;
    bool Variable;
    double Position;
    std::int64_t OPTS;
    int Count;
    std::int64_t OPTSAfter;
  };
  const TCase cases[] = {
      {0, false, 7.4, 3, 1, 7},   // passthrough follows the source clock
      {0, false, 2.4, 3, 0, 3},   // ... but never back onto a frame already written
      {1, false, 1.8, 3, 0, 3},   // far behind: dropped
      {1, false, 3.9, 3, 1, 3},   // within a frame: written once
      {1, false, 5.2, 3, 2, 3},   // two frames ahead: duplicated
      {2, false, 2.4, 3, 0, 3},   // variable rate: behind by more than 0.6 dropped
      {2, false, 2.5, 3, 1, 3},   // ... but not by less
      {2, false, 9.3, 3, 1, 9},   // ahead: the clock jumps, nothing is duplicated
      {-1, true, 9.3, 3, 1, 9},   // automatic with a variable-rate muxer
      {-1, false, 9.3, 3, 6, 3},  // automatic with a constant-rate muxer
      {-1, true, 1.8, 3, 0, 3},   // far behind is dropped whatever the method
  };
  for (const TCase& c : cases) {
    std::int64_t opts = c.OPTS;
    EXPECT_EQ(DecideVideoFrames(c.Method, c.Variable, c.Position, opts).Count, c.Count)
        << c.Method << " " << c.Position;
    EXPECT_EQ(opts, c.OPTSAfter) << c.Method << " " << c.Position;
  }
}

TEST(AudioSync, Decisions) {
  TAudioSyncInput in;
  in.InputRate = 44100;
  in.OutputRate = 44100;
  in.Method = 1;
  in.IsStart = true;
  in.SyncPosition = 2.0;  // audio starting 2 s late: 2 s of silence first
  TAudioSyncDecision d = DecideAudioSync(in);
  EXPECT_EQ(d.Kind, asInsert);
  EXPECT_EQ(d.InputSamples, 88200);

  in.SyncPosition = 0.0005;  // 22 samples: within the tolerance
  EXPECT_EQ(DecideAudioSync(in).Kind, asNone);

  in.IsStart = false;  // ahead of the clock after the start, beyond the drift threshold
  in.SyncOPTS = 44100;
  in.SyncPosition = 0.5;
  d = DecideAudioSync(in);
  EXPECT_EQ(d.Kind, asDrop);
  EXPECT_EQ(d.InputSamples, 22050);

  in.SyncPosition = 1.002;  // a small drift: only "async" > 1 stretches the samples
  in.FifoSamples = 0;
  EXPECT_EQ(DecideAudioSync(in).Kind, asNone);
  in.Method = 20;
  d = DecideAudioSync(in);
  EXPECT_EQ(d.Kind, asCompensate);
  EXPECT_EQ(d.Compensation, 20);  // 88 samples behind, clipped to "async"

  in.Method = 1;  // samples waiting in the FIFO count as written; rates convert the amount
  in.IsStart = true;
  in.InputRate = 22050;
  in.SyncOPTS = 0;
  in.FifoSamples = 4410;
  in.SyncPosition = 1.0;
  d = DecideAudioSync(in);
  EXPECT_EQ(d.Kind, asInsert);
  EXPECT_EQ(d.InputSamples, 19845);  // (44100 - 4410) x 22050 / 44100

  in.Method = 0;
  EXPECT_EQ(DecideAudioSync(in).Kind, asNone);
}

template <typename T>
T ScaleOne(AVSampleFormat AFormat, T AValue, int AVolume) {
  std::uint8_t data[sizeof(T)];
  std::memcpy(data, &AValue, sizeof(T));
  ScaleSamples(data, AFormat, 1, AVolume);
  std::memcpy(&AValue, data, sizeof(T));
  return AValue;
}

TEST(Volume, EverySampleFormat) {
  EXPECT_EQ(ScaleOne<std::int16_t>(AV_SAMPLE_FMT_S16, 1000, 512), 2000);
  EXPECT_EQ(ScaleOne<std::int16_t>(AV_SAMPLE_FMT_S16, 1234, 256), 1234);
  EXPECT_EQ(ScaleOne<std::int16_t>(AV_SAMPLE_FMT_S16, -3, 128), -1);  // (-384 + 128) >> 8
  EXPECT_EQ(ScaleOne<std::int16_t>(AV_SAMPLE_FMT_S16P, 30000, 512), 32767);
  EXPECT_EQ(ScaleOne<std::int16_t>(AV_SAMPLE_FMT_S16, -30000, 512), -32768);
  EXPECT_EQ(ScaleOne<std::uint8_t>(AV_SAMPLE_FMT_U8, 160, 512), 192);  // around 128
  EXPECT_EQ(ScaleOne<std::uint8_t>(AV_SAMPLE_FMT_U8P, 250, 512), 255);
  EXPECT_EQ(ScaleOne<std::uint8_t>(AV_SAMPLE_FMT_U8, 10, 512), 0);
  EXPECT_EQ(ScaleOne<std::int32_t>(AV_SAMPLE_FMT_S32, 1 << 20, 128), 1 << 19);
  EXPECT_EQ(ScaleOne<std::int32_t>(AV_SAMPLE_FMT_S32P, 2000000000, 1024), INT32_MAX);
  EXPECT_EQ(ScaleOne<std::int64_t>(AV_SAMPLE_FMT_S64, INT64_MIN / 2, 1024), INT64_MIN);
  EXPECT_EQ(ScaleOne<std::int64_t>(AV_SAMPLE_FMT_S64P, 1000, 384), 1500);
  EXPECT_FLOAT_EQ(ScaleOne<float>(AV_SAMPLE_FMT_FLTP, 0.5f, 128), 0.25f);
  EXPECT_FLOAT_EQ(ScaleOne<float>(AV_SAMPLE_FMT_FLT, 0.75f, 512), 1.5f);  // floats are not clipped
  EXPECT_DOUBLE_EQ(ScaleOne<double>(AV_SAMPLE_FMT_DBLP, -0.5, 768), -1.5);
}

TEST(Volume, EveryPlaneOfAFrame) {
  test::LoadEngineLibraries();
  TFramePtr f(ff.av_frame_alloc());
  f->format = AV_SAMPLE_FMT_FLTP;
  f->nb_samples = 4;
  ff.av_channel_layout_default(&f->ch_layout, 2);
  ASSERT_GE(ff.av_frame_get_buffer(f.get(), 0), 0);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 4; ++i) reinterpret_cast<float*>(f->extended_data[c])[i] = 0.1f * (i + 1);
  ScaleFrameSamples(f.get(), 512);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 4; ++i)
      EXPECT_FLOAT_EQ(reinterpret_cast<float*>(f->extended_data[c])[i], 0.2f * (i + 1));
}

// A picture of one colour in AFormat.
TFramePtr SolidPicture(AVPixelFormat AFormat, int AWidth, int AHeight, std::uint8_t AY,
                       std::uint8_t AU, std::uint8_t AV) {
  TFramePtr f(ff.av_frame_alloc());
  f->format = AFormat;
  f->width = AWidth;
  f->height = AHeight;
  EXPECT_GE(ff.av_frame_get_buffer(f.get(), 0), 0);
  if (AFormat == AV_PIX_FMT_YUV420P) {
    for (int y = 0; y < AHeight; ++y) std::memset(f->data[0] + y * f->linesize[0], AY, AWidth);
    for (int y = 0; y < (AHeight + 1) / 2; ++y) {
      std::memset(f->data[1] + y * f->linesize[1], AU, (AWidth + 1) / 2);
      std::memset(f->data[2] + y * f->linesize[2], AV, (AWidth + 1) / 2);
    }
  }
  return f;
}

class BitmapConversion : public testing::Test {
 protected:
  void SetUp() override { test::LoadEngineLibraries(); }
};

TEST_F(BitmapConversion, YUVPictureBecomesBGRAndPaintingGoesBack) {
  // Mid grey: Y 126 maps to about 128 in RGB.
  TFramePtr f = SolidPicture(AV_PIX_FMT_YUV420P, 64, 48, 126, 128, 128);
  TPictureConversion rec;
  ASSERT_TRUE(PictureToBitmap(rec, PlanesOf(f.get()), AV_PIX_FMT_YUV420P, 64, 48));
  ASSERT_TRUE(rec.Bitmap);
  EXPECT_EQ(rec.Bitmap->Width(), 64);
  EXPECT_EQ(rec.Bitmap->Height(), 48);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(rec.Bitmap->Pixel(10, 10)[c], 128, 3);
  EXPECT_TRUE(rec.Converted);

  // Paint a red block (BGR order) and write the bitmap back.
  for (int y = 16; y < 32; ++y)
    for (int x = 16; x < 32; ++x) {
      std::uint8_t* p = rec.Bitmap->Pixel(x, y);
      p[0] = 0, p[1] = 0, p[2] = 255;
    }
  ASSERT_TRUE(BitmapToPicture(rec, PlanesOf(f.get()), AV_PIX_FMT_YUV420P, 64, 48));
  EXPECT_NEAR(f->data[0][24 * f->linesize[0] + 24], 82, 3);   // red's luma
  EXPECT_NEAR(f->data[2][12 * f->linesize[2] + 12], 240, 3);  // red's V
  EXPECT_NEAR(f->data[0][4 * f->linesize[0] + 4], 126, 2);    // untouched grey stays
  EXPECT_NEAR(f->data[1][2 * f->linesize[1] + 2], 128, 2);
}

TEST_F(BitmapConversion, BitmapLayoutIsUsedInPlace) {
  // 24-bit BGR, even size, rows padded like the bitmap's: no conversion at all.
  std::vector<std::uint8_t> pixels(std::size_t(TBitmap::StrideFor(6)) * 4);
  TPicturePlanes picture;
  picture.Data[0] = pixels.data();
  picture.Linesize[0] = TBitmap::StrideFor(6);
  for (int y = 0; y < 4; ++y) std::memset(pixels.data() + y * picture.Linesize[0], 7 * y, 18);
  TPictureConversion rec;
  ASSERT_TRUE(PictureToBitmap(rec, picture, AV_PIX_FMT_BGR24, 6, 4));
  EXPECT_FALSE(rec.Converted);
  EXPECT_FALSE(rec.ToRGB.Ready());
  EXPECT_EQ(rec.Bitmap->Pixel(5, 3)[2], 21);
  rec.Bitmap->Pixel(1, 1)[0] = 200;
  ASSERT_TRUE(BitmapToPicture(rec, picture, AV_PIX_FMT_BGR24, 6, 4));
  EXPECT_EQ(pixels[std::size_t(picture.Linesize[0]) + 3], 200);
}

TEST_F(BitmapConversion, OddSizesAreConvertedAndKeepEveryPixel) {
  TFramePtr f = SolidPicture(AV_PIX_FMT_YUV420P, 65, 37, 235, 128, 128);  // white
  TPictureConversion rec;
  ASSERT_TRUE(PictureToBitmap(rec, PlanesOf(f.get()), AV_PIX_FMT_YUV420P, 65, 37));
  EXPECT_EQ(rec.Bitmap->Width(), 65);
  EXPECT_EQ(rec.Bitmap->Stride(), 196);
  EXPECT_NEAR(rec.Bitmap->Pixel(64, 36)[1], 255, 2);  // the last pixel of the last row
  // A smaller picture next: the bitmap and the scaler follow.
  TFramePtr g = SolidPicture(AV_PIX_FMT_YUV420P, 32, 16, 16, 128, 128);
  ASSERT_TRUE(PictureToBitmap(rec, PlanesOf(g.get()), AV_PIX_FMT_YUV420P, 32, 16));
  EXPECT_EQ(rec.Bitmap->Width(), 32);
  EXPECT_NEAR(rec.Bitmap->Pixel(31, 15)[0], 0, 2);
}

// Writes ASize bytes to a file.
void WriteFile(const std::string& AName, const std::uint8_t* AData, std::size_t ASize) {
  std::FILE* f = std::fopen(AName.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite(AData, 1, ASize, f), ASize);
  std::fclose(f);
}

// The ffmpeg program's conversion of a raw picture file between two formats, bicubic, one
// thread: the bytes of the converted picture.
std::string ProgramConversion(const std::string& AInput, const char* AFrom, const char* ATo,
                              int AWidth, int AHeight) {
  int status = 0;
  const std::string out = test::RunCommand(
      "ffmpeg -v error -nostdin -threads 1 -f rawvideo -pix_fmt " + std::string(AFrom) + " -s " +
          std::to_string(AWidth) + "x" + std::to_string(AHeight) + " -i " +
          test::ShellQuote(AInput) + " -sws_flags bicubic -filter_threads 1 -pix_fmt " + ATo +
          " -f rawvideo -",
      &status);
  EXPECT_EQ(status, 0);
  return out;
}

// The conversions to the bitmap and back give what the ffmpeg program gives for the same
// formats and flags, byte for byte, on the sizes of the library's fast paths (width a multiple
// of 8 or not) and of its general one (odd sizes), with one thread, with the library's
// automatic count, and with a library that has no frame interface.
TEST_F(BitmapConversion, ConversionsMatchTheFfmpegProgram) {
  struct TSize {
    int W, H;
  };
  const TSize sizes[] = {{320, 240}, {318, 182}, {65, 37}};
  struct TMode {
    const char* Name;
    int Threads;
    bool FrameInterface;
  };
  const TMode modes[] = {
      {"one thread", 1, true}, {"automatic threads", 0, true}, {"no frame interface", 0, false}};
  test::TTempDir dir;
  // The library's entry comes back whatever happens here.
  struct TRestore {
    decltype(ff.sws_scale_frame) Saved = ff.sws_scale_frame;
    ~TRestore() { ff.sws_scale_frame = Saved; }
  } frameInterface;
  for (const TSize& size : sizes) {
    const int w = size.W, h = size.H, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Every value in use on each plane, in a pattern that differs between neighbours.
    std::vector<std::uint8_t> yuv(std::size_t(w * h + 2 * cw * ch));
    for (std::size_t i = 0; i < yuv.size(); ++i) yuv[i] = std::uint8_t(i * 37 + i / 7);
    const std::string yuvFile = dir.File("in.yuv");
    WriteFile(yuvFile, yuv.data(), yuv.size());
    const std::string bgr = ProgramConversion(yuvFile, "yuv420p", "bgr24", w, h);
    ASSERT_EQ(bgr.size(), std::size_t(w * h * 3));
    // And a 24-bit picture to convert the other way.
    std::vector<std::uint8_t> painted(std::size_t(w * h * 3));
    for (std::size_t i = 0; i < painted.size(); ++i) painted[i] = std::uint8_t(i * 11 + i / 5);
    const std::string bgrFile = dir.File("in.bgr");
    WriteFile(bgrFile, painted.data(), painted.size());
    const std::string back = ProgramConversion(bgrFile, "bgr24", "yuv420p", w, h);
    ASSERT_EQ(back.size(), yuv.size());

    for (const TMode& mode : modes) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", " + mode.Name);
      ff.sws_scale_frame = mode.FrameInterface ? frameInterface.Saved : nullptr;
      TFramePtr f = SolidPicture(AV_PIX_FMT_YUV420P, w, h, 0, 0, 0);
      for (int y = 0; y < h; ++y) std::memcpy(f->data[0] + y * f->linesize[0], &yuv[y * w], w);
      for (int p = 1; p < 3; ++p)
        for (int y = 0; y < ch; ++y)
          std::memcpy(f->data[p] + y * f->linesize[p], &yuv[w * h + (p - 1) * cw * ch + y * cw],
                      cw);
      TPictureConversion rec;
      rec.Threads = mode.Threads;
      ASSERT_TRUE(PictureToBitmap(rec, PlanesOf(f.get()), AV_PIX_FMT_YUV420P, w, h));
      int differing = 0;
      for (int y = 0; y < h; ++y)
        differing += std::memcmp(rec.Bitmap->Row(y), &bgr[std::size_t(y) * w * 3], w * 3) != 0;
      EXPECT_EQ(differing, 0) << "rows differ from the program's bgr24";

      for (int y = 0; y < h; ++y)
        std::memcpy(rec.Bitmap->Row(y), &painted[std::size_t(y) * w * 3], std::size_t(w) * 3);
      ASSERT_TRUE(BitmapToPicture(rec, PlanesOf(f.get()), AV_PIX_FMT_YUV420P, w, h));
      differing = 0;
      for (int y = 0; y < h; ++y)
        differing +=
            std::memcmp(f->data[0] + y * f->linesize[0], &back[std::size_t(y) * w], w) != 0;
      // On odd widths the library's last chroma column also takes the byte after the row: the
      // bitmap's padding here, the next row in the program's packed file.
      const int compared = w % 2 ? cw - 1 : cw;
      for (int p = 1; p < 3; ++p)
        for (int y = 0; y < ch; ++y)
          differing +=
              std::memcmp(f->data[p] + y * f->linesize[p],
                          &back[std::size_t(w * h + (p - 1) * cw * ch + y * cw)], compared) != 0;
      EXPECT_EQ(differing, 0) << "rows differ from the program's yuv420p";
    }
  }
}

// Converting into and out of bitmap rows stays within the rows and the bitmap's tail, on every
// width class of the library's fast and general paths: a guard page right after the tail
// faults on any access past it.
TEST_F(BitmapConversion, ConvertersStayWithinTheBitmapsTail) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto convertAll = [] {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    std::vector<int> widths{318, 1918};
    for (int w = 2; w <= 100; ++w) widths.push_back(w);
    for (const int w : widths)
      for (const int h : {36, 37})
        for (const bool toBitmap : {true, false}) {
          const std::size_t size = std::size_t(TBitmap::StrideFor(w)) * h + TBitmap::TailBytes;
          const std::size_t mapped = (size + page - 1) / page * page + page;
          auto* base = static_cast<std::uint8_t*>(
              mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
          if (base == MAP_FAILED || mprotect(base + mapped - page, page, PROT_NONE) != 0)
            std::exit(2);
          TPicturePlanes rows;
          rows.Data[0] = base + mapped - page - size;
          rows.Linesize[0] = TBitmap::StrideFor(w);
          TFramePtr f = SolidPicture(AV_PIX_FMT_YUV420P, w, h, 16, 128, 128);
          const TPictureLayout yuv{w, h, AV_PIX_FMT_YUV420P}, bgr{w, h, AV_PIX_FMT_BGR24};
          TPictureScaler scaler;
          if (!scaler.Prepare(toBitmap ? yuv : bgr, toBitmap ? bgr : yuv, SWS_BICUBIC, 1) ||
              !(toBitmap ? scaler.Scale(PlanesOf(f.get()), rows)
                         : scaler.Scale(rows, PlanesOf(f.get()))))
            std::exit(3);
          munmap(base, mapped);
        }
    std::exit(0);
  };
  EXPECT_EXIT(convertAll(), testing::ExitedWithCode(0), "");
}

TEST_F(BitmapConversion, UnknownFormatFails) {
  TFramePtr f = SolidPicture(AV_PIX_FMT_YUV420P, 16, 16, 16, 128, 128);
  TPictureConversion rec;
  EXPECT_FALSE(PictureToBitmap(rec, PlanesOf(f.get()), AV_PIX_FMT_NONE, 16, 16));
  EXPECT_FALSE(PictureToBitmap(rec, PlanesOf(f.get()), AV_PIX_FMT_YUV420P, 0, 16));
}

TEST(ProgressText, Fields) {
  EXPECT_EQ(ProgressFrameText(12, 25, 3.5f, false), "frame=   12 fps= 25 q=3.5 ");
  EXPECT_EQ(ProgressFrameText(250, 100, -1.0f, true), "frame=  250 fps=100 q=-1.0 L");
  EXPECT_EQ(ProgressSizeText(204800, 8.0, 204.8, 0, 0),
            "size=     200kB time=8.00 bitrate= 204.8kbits/s");
  EXPECT_EQ(ProgressSizeText(1024, 0.01, 819.2, 3, 0),
            "size=       1kB time=0.01 bitrate= 819.2kbits/s dup=3 drop=0");
  EXPECT_EQ(ProgressSummaryText(10240, 2048, 0, 13312),
            "video:10kB audio:2kB global headers:0kB muxing overhead 8.333333%\r\n");
  EXPECT_EQ(ProgressFPS(50, 0.9), 0);
  EXPECT_EQ(ProgressFPS(50, 2.0), 25);
  EXPECT_EQ(ProgressFPS(51, 2.0), 26);  // 25.5 rounds up
}

TEST(Previewer, CaptionAndWindowLife) {
  EXPECT_EQ(PreviewCaption(3723004000LL), "01:02:03.004");
  EXPECT_EQ(PreviewCaption(AV_NOPTS_VALUE), "N/A");

  TBitmap bitmap(4, 2);
  {
    // No window system registered: the previewer closes at once.
    RegisterPreviewWindowFactory(nullptr);
    TPreviewer p;
    EXPECT_FALSE(p.Show(bitmap, 1, 0));
    EXPECT_TRUE(p.Closed());
  }

  struct TFakeWindow : TPreviewWindow {
    int* Shows;
    int* Freed;
    TFakeWindow(int* AShows, int* AFreed) : Shows(AShows), Freed(AFreed) {}
    ~TFakeWindow() override { ++*Freed; }
    bool Show(const TBitmap&, std::int64_t) override { return ++*Shows < 3; }
  };
  int shows = 0, freed = 0, made = 0;
  RegisterPreviewWindowFactory([&] {
    ++made;
    return std::make_unique<TFakeWindow>(&shows, &freed);
  });
  {
    TPreviewer p;
    // Shown from a worker: the window lives on the main thread, which serves the calls.
    std::atomic<int> results{0};
    std::thread worker([&] {
      for (int i = 0; i < 4; ++i) results += p.Show(bitmap, i, i * 1000) ? 1 : 0;
    });
    WaitWithMessages([&] { return shows >= 3; }, 1, 60000);
    worker.join();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(shows, 3);    // closed by the user on the third picture
    EXPECT_EQ(results, 2);  // the fourth is not even offered
    EXPECT_EQ(p.FrameNumber(), 2);
  }
  EXPECT_EQ(freed, 1);
  RegisterPreviewWindowFactory(nullptr);
}

}  // namespace
}  // namespace tovi
