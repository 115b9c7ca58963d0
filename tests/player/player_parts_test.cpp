// The player's parts on their own: event queue, packet queue, layout, subtitle blending.
#include <gtest/gtest.h>

#include "player/audio_clock.h"
#include "player/event_queue.h"
#include "player/layout.h"
#include "player/packet_queue.h"
#include "player/subtitle_blend.h"
#include "tests/player/player_test_support.h"

namespace tovi {
namespace {

// 44.1 kHz stereo 16-bit: 176400 bytes a second. 10 s of sound decoded, 8820 bytes (50 ms)
// of it still in our buffer, the device takes blocks of 4096 bytes (23.2 ms). At the device's
// call the block it just took has not been heard yet; it is heard by the next call.
TEST(PlayerAudioClockTest, HeardPositionFromTheCallbackTimeAndTheBufferedBytes) {
  struct Case {
    const char* what;
    double since;
    bool sound, paused;
    double expected;
  };
  const double block = 4096.0 / 176400.0;
  const Case cases[] = {
      {"at the call", 0.0, true, false, 9.95 - block},
      {"10 ms after it", 0.010, true, false, 9.95 - block + 0.010},
      {"after the block's length", 0.100, true, false, 9.95},
      {"a clock from before the call", -0.005, true, false, 9.95 - block},
      {"a block of silence", 0.010, false, false, 9.95},
      {"paused", 0.010, true, true, 9.95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAudioClockState state;
    state.DecodedEnd = 10.0;
    state.BufferedBytes = 8820;
    state.BytesPerSecond = 176400;
    state.DeviceBlockBytes = 4096;
    state.BlockHadSound = c.sound;
    state.Paused = c.paused;
    state.SinceCallback = c.since;
    EXPECT_NEAR(AudioClockAt(state), c.expected, 1e-9);
  }
  TAudioClockState closed;  // no device open yet
  closed.DecodedEnd = 3.5;
  EXPECT_EQ(AudioClockAt(closed), 3.5);
}

TEST(PlayerEventQueueTest, ConsecutiveEventsOfOneKindCollapseIntoTheNewest) {
  TPlayerEventQueue q;
  for (int i = 1; i <= 10; ++i) q.Post({petPosition, psPlay, i * 1000});
  EXPECT_TRUE(q.Available().IsSet());
  const TPlayerEvent e = q.Pop();
  EXPECT_EQ(e.Type, petPosition);
  EXPECT_EQ(e.PTS, 10000);
  EXPECT_EQ(q.Pop().Type, petNone);
  EXPECT_FALSE(q.Available().IsSet());
}

TEST(PlayerEventQueueTest, AlternatingKindsKeepTheirOrderAndAFullRingDropsTheOldest) {
  TPlayerEventQueue q;
  // 12 alternating entries into a ring of 10: the two oldest go.
  for (int i = 0; i < 12; ++i)
    q.Post(i % 2 ? TPlayerEvent{petState, TPlayState(i % 6), 0}
                 : TPlayerEvent{petPosition, psPlay, std::int64_t(i)});
  std::vector<int> order;
  for (TPlayerEvent e; (e = q.Pop()).Type != petNone;)
    order.push_back(e.Type == petPosition ? int(e.PTS) : 100 + e.State);
  EXPECT_EQ(order, (std::vector<int>{2, 103, 4, 105, 6, 101, 8, 103, 10, 105}));
  // A state after positions does not swallow them, and the same state twice collapses.
  q.Post({petPosition, psPlay, 1});
  q.Post({petState, psEnd, 0});
  q.Post({petState, psEnd, 0});
  EXPECT_EQ(q.Pop().Type, petPosition);
  EXPECT_EQ(q.Pop().State, psEnd);
  EXPECT_EQ(q.Pop().Type, petNone);
}

class PlayerPacketQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { test::LoadPlayerLibraries(); }
};

TEST_F(PlayerPacketQueueTest, CountsPayloadPlusNodeOverheadAndKeepsOrder) {
  TPacketQueue q;
  q.Init();
  TPacketPtr p = AllocPacket();
  ASSERT_EQ(ff.av_new_packet(p.get(), 100), 0);
  p->pts = 7;
  EXPECT_EQ(q.Put(p.get()), 0);
  EXPECT_EQ(p->data, nullptr);  // the queue took the data
  EXPECT_EQ(q.PutFlushMarker(3), 0);
  EXPECT_EQ(q.PutEndOfFile(1), 0);
  EXPECT_EQ(q.Count(), 3);
  EXPECT_EQ(q.Size(), 100 + 3 * TPacketQueue::NodeOverhead);

  TQueuedPacket e;
  ASSERT_EQ(q.Get(e, false), 1);
  EXPECT_FALSE(e.Flush);
  EXPECT_EQ(e.Packet->pts, 7);
  EXPECT_EQ(e.Packet->size, 100);
  ASSERT_EQ(q.Get(e, false), 1);
  EXPECT_TRUE(e.Flush);
  EXPECT_EQ(e.Serial, 3);
  ASSERT_EQ(q.Get(e, false), 1);
  EXPECT_FALSE(e.Flush);
  EXPECT_EQ(e.Packet->data, nullptr);  // end of file
  EXPECT_EQ(e.Packet->stream_index, 1);
  EXPECT_EQ(q.Get(e, false), 0);
  EXPECT_EQ(q.Size(), 0);
}

TEST_F(PlayerPacketQueueTest, AbortWakesABlockedReaderAndFlushEmpties) {
  TPacketQueue q;
  q.Init();
  q.PutFlushMarker();
  q.Flush();
  EXPECT_EQ(q.Count(), 0);
  std::atomic<int> result{2};
  std::thread reader([&] {
    TQueuedPacket e;
    result = q.Get(e, true);
  });
  test::Sleep(50);
  EXPECT_EQ(result, 2);  // still waiting
  q.Abort();
  reader.join();
  EXPECT_EQ(result, -1);
  q.Init();  // usable again
  EXPECT_FALSE(q.Aborted());
}

struct TFitCase {
  const char* Name;
  float AspectRatio;
  AVRational SampleAspect;
  int PictureW, PictureH, DisplayW, DisplayH;
  TDisplayRect Expected;
};

void PrintTo(const TFitCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class PlayerLayoutTest : public ::testing::TestWithParam<TFitCase> {};

TEST_P(PlayerLayoutTest, FitsThePictureIntoTheDisplayArea) {
  const TFitCase& c = GetParam();
  const double aspect =
      DisplayAspect(c.AspectRatio, c.SampleAspect, c.PictureW, c.PictureH, c.DisplayW, c.DisplayH);
  EXPECT_EQ(FitPicture(c.DisplayW, c.DisplayH, 0, 0, aspect), c.Expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerLayoutTest,
    ::testing::Values(
        TFitCase{"square pixels, letterboxed", 0, {1, 1}, 640, 480, 400, 400, {0, 50, 400, 300}},
        TFitCase{"stretched to the area", -1, {1, 1}, 640, 480, 640, 360, {0, 0, 640, 360}},
        TFitCase{"pillarboxed", 0, {0, 1}, 320, 240, 640, 360, {80, 0, 480, 360}},
        TFitCase{"forced 16:9 in 4:3", 16.0f / 9, {1, 1}, 320, 240, 400, 300, {0, 38, 400, 224}},
        TFitCase{"anamorphic", 0, {16, 11}, 720, 576, 1024, 576, {0, 7, 1024, 562}},
        TFitCase{"odd area", 0, {1, 1}, 320, 240, 401, 301, {0, 0, 400, 301}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(PlayerSubtitleTest, PaletteColoursBecomeStudioRangeYUV) {
  const TYUVA white = RGBToYUVA(255, 255, 255, 200);
  EXPECT_EQ(white.Y, 235);
  EXPECT_EQ(white.U, 128);
  EXPECT_EQ(white.V, 128);
  EXPECT_EQ(white.A, 200);
  const TYUVA black = RGBToYUVA(0, 0, 0, 255);
  EXPECT_EQ(black.Y, 16);
  EXPECT_EQ(black.U, 128);
  EXPECT_EQ(black.V, 128);
  const TYUVA red = RGBToYUVA(255, 0, 0, 255);
  EXPECT_EQ(red.Y, (263 * 255 + 16896) >> 10);
  EXPECT_EQ(red.U, ((-152 * 255 + 511) >> 10) + 128);  // arithmetic shift of a negative sum
  EXPECT_EQ(red.V, ((450 * 255 + 511) >> 10) + 128);
  EXPECT_EQ(UnpackYUVA(PackYUVA(red)).V, red.V);
}

// A bitmap rectangle with a palette already in YUVA.
struct TRect {
  std::vector<std::uint8_t> Indexes;
  std::uint32_t Palette[4];
  AVSubtitleRect Rect{};
  TRect(int AX, int AY, int AW, int AH) : Indexes(std::size_t(AW * AH), 1) {
    Palette[0] = PackYUVA({0, 0, 0, 0});
    Palette[1] = PackYUVA({200, 60, 180, 255});
    Rect.type = SUBTITLE_BITMAP;
    Rect.x = AX;
    Rect.y = AY;
    Rect.w = AW;
    Rect.h = AH;
    Rect.nb_colors = 2;
    Rect.data[0] = Indexes.data();
    Rect.linesize[0] = AW;
    Rect.data[1] = reinterpret_cast<std::uint8_t*>(Palette);
  }
};

TEST(PlayerSubtitleTest, BlendsLumaPerPixelAndChromaPerBlockOfFourTwoOrOne) {
  TOverlay picture(8, 8);  // Y 16, U and V 128
  TRect sub(1, 1, 3, 3);   // covers x 1..3, y 1..3
  sub.Indexes[4] = 0;      // the centre pixel (2, 2) is transparent
  BlendSubtitleRect(picture, sub.Rect);
  const std::uint8_t* y = picture.Plane(0);
  EXPECT_EQ(y[1 * 8 + 1], 200);
  EXPECT_EQ(y[2 * 8 + 2], 16);
  EXPECT_EQ(y[3 * 8 + 3], 200);
  EXPECT_EQ(y[0 * 8 + 0], 16);
  EXPECT_EQ(y[4 * 8 + 4], 16);
  const std::uint8_t* u = picture.Plane(1);
  // Block (0,0) covers one rectangle pixel: a = 255 >> 2, s = 0.
  EXPECT_EQ(u[0], BlendValue(255 >> 2, 128, 60, 0));
  // Block (1,0) covers two (x 2..3, y 1): a = 510 >> 2, s = 1.
  EXPECT_EQ(u[1], BlendValue(510 >> 2, 128, 120, 1));
  // Block (1,1) covers four, one of them transparent: a = 765 >> 2, s = 2.
  EXPECT_EQ(u[4 + 1], BlendValue(765 >> 2, 128, 3 * 60, 2));
  EXPECT_EQ(picture.Plane(2)[4 + 1], BlendValue(765 >> 2, 128, 3 * 180, 2));
  EXPECT_EQ(u[2], 128);  // untouched
}

TEST(PlayerSubtitleTest, RectanglesAreClippedToThePicture) {
  TOverlay picture(8, 4);
  TRect sub(6, 3, 5, 2);  // moved to x 3..7, y 2..3
  BlendSubtitleRect(picture, sub.Rect);
  const std::uint8_t* y = picture.Plane(0);
  EXPECT_EQ(y[2 * 8 + 2], 16);
  EXPECT_EQ(y[2 * 8 + 3], 200);
  EXPECT_EQ(y[3 * 8 + 7], 200);
  EXPECT_EQ(y[1 * 8 + 7], 16);
  TRect huge(-5, -5, 100, 100);  // the whole picture
  BlendSubtitleRect(picture, huge.Rect);
  EXPECT_EQ(y[0], 200);
  EXPECT_EQ(picture.Plane(1)[0], 60);
}

}  // namespace
}  // namespace tovi
