// Turning (and unmirroring) decoded 4:2:0 pictures, odd sizes included, pixel for pixel.
#include "engine/picture_rotator.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace tovi {
namespace {

// A value per plane and position that no other position of the plane has.
int Mark(int APlane, int AX, int AY) {
  return 20 * APlane + AX + 7 * AY;
}

TFramePtr Picture(int AWidth, int AHeight) {
  TFramePtr f(ff.av_frame_alloc());
  f->width = AWidth;
  f->height = AHeight;
  f->format = AV_PIX_FMT_YUV420P;
  f->pts = 1234;
  EXPECT_EQ(ff.av_frame_get_buffer(f.get(), 0), 0);
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (AWidth + 1) / 2 : AWidth, h = p ? (AHeight + 1) / 2 : AHeight;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f->data[p][y * f->linesize[p] + x] = std::uint8_t(Mark(p, x, y));
  }
  return f;
}

TEST(PictureRotatorTest, EveryPlaneIsTurnedByTheQuartersAndMirrored) {
  test::LoadEngineLibraries();
  // Where the pixel at (x, y) of a turned picture comes from, in a plane of w x h.
  struct TCase {
    int Rotation;
    bool Mirror;
    int (*FromX)(int x, int y, int w, int h);
    int (*FromY)(int x, int y, int w, int h);
  };
  const TCase cases[] = {
      {90, false, [](int, int y, int, int) { return y; },
       [](int x, int, int, int h) { return h - 1 - x; }},
      {180, false, [](int x, int, int w, int) { return w - 1 - x; },
       [](int, int y, int, int h) { return h - 1 - y; }},
      {270, false, [](int, int y, int w, int) { return w - 1 - y; },
       [](int x, int, int, int) { return x; }},
      // Mirrored left-right, then turned.
      {0, true, [](int x, int, int w, int) { return w - 1 - x; },
       [](int, int y, int, int) { return y; }},
      {90, true, [](int, int y, int w, int) { return w - 1 - y; },
       [](int x, int, int, int h) { return h - 1 - x; }},
      {180, true, [](int x, int, int, int) { return x; },
       [](int, int y, int, int h) { return h - 1 - y; }},
      {270, true, [](int, int y, int, int) { return y; }, [](int x, int, int, int) { return x; }},
  };
  for (const auto& [width, height] : {std::pair{6, 4}, std::pair{7, 5}, std::pair{1, 3}}) {
    const TFramePtr source = Picture(width, height);
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << width << "x" << height << " turned " << c.Rotation
                                      << (c.Mirror ? " mirrored" : ""));
      TDisplayTurn turn;
      turn.Rotation = c.Rotation;
      turn.Mirror = c.Mirror;
      TPictureRotator rotator(turn, 1);
      TFramePtr out(ff.av_frame_alloc());
      // Twice: the second picture goes through the graph made for the first.
      for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(rotator.Turn(source.get(), out.get()));
        const bool swap = c.Rotation == 90 || c.Rotation == 270;
        ASSERT_EQ(out->width, swap ? height : width);
        ASSERT_EQ(out->height, swap ? width : height);
        EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(out->pts, 1234);
        for (int p = 0; p < 3; ++p) {
          const int w = p ? (width + 1) / 2 : width, h = p ? (height + 1) / 2 : height;
          const int ow = swap ? h : w, oh = swap ? w : h;
          for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x)
              ASSERT_EQ(out->data[p][y * out->linesize[p] + x],
                        Mark(p, c.FromX(x, y, w, h), c.FromY(x, y, w, h)))
                  << "plane " << p << " at " << x << "," << y;
        }
      }
      // The picture given stays as it was.
      EXPECT_EQ(source->data[0][source->linesize[0] * (height - 1)], Mark(0, 0, height - 1));
    }
  }
}

}  // namespace
}  // namespace tovi
