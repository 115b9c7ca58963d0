// The watermark editor's per-frame pieces: layer visibility by time, the crop guide, position.
#include "editing/watermark_preview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tovi {
namespace {

// The rows are inclusive start and end seconds. The setter runs only for rows whose visibility
// changes, and it runs while the busy flag is held.
TEST(WatermarkPreviewTest, LayersFollowTheFrameSecond) {
  const std::vector<TLayerTimes> rows = {{0, 2}, {5, 5}, {3, 10}};
  // This starting state already matches second 5, so the first update must change nothing.
  std::vector<bool> visible = {false, true, true};
  std::vector<std::string> calls;
  TBusyFlag busy;
  const auto update = [&](std::int64_t APTS) {
    calls.clear();
    UpdateLayerVisibility(
        rows, APTS, busy, [&](int ARow) { return bool(visible[ARow]); },
        [&](int ARow, bool AVisible) {
          EXPECT_TRUE(busy.Busy());
          visible[ARow] = AVisible;
          calls.push_back(std::to_string(ARow) + (AVisible ? "+" : "-"));
        });
    // The flag must be released again once the update returns.
    EXPECT_FALSE(busy.Busy());
  };
  update(5999999);  // second 5
  EXPECT_EQ(calls, (std::vector<std::string>{}));
  EXPECT_EQ(visible, (std::vector<bool>{false, true, true}));
  // 6000000 is second 6, which leaves row 1's range of 5..5.
  update(6000000);
  EXPECT_EQ(calls, (std::vector<std::string>{"1-"}));
  // At second 1, row 0 appears and row 2 (3..10) hides; row 1 is already hidden, so it gets no
  // call.
  update(1500000);
  EXPECT_EQ(calls, (std::vector<std::string>{"0+", "2-"}));
}

TEST(WatermarkPreviewTest, WaitsWhileTheEditorIsBusy) {
  TBusyFlag busy;
  busy.Acquire();
  std::atomic<bool> done{false};
  std::thread player([&] {
    UpdateLayerVisibility(
        {{0, 1}}, 0, busy, [](int) { return false; }, [](int, bool) {});
    done = true;
  });
  // 30 ms gives the thread time to finish if it did not wait for the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done);
  busy.Release();
  player.join();
  EXPECT_TRUE(done);
  // TryAcquire succeeds only if the update released the flag it took.
  EXPECT_TRUE(busy.TryAcquire());
}

// A 10 x 8 frame of white with crop 2, 1, 3, 1: the outline covers columns 2..6 and rows 1..6,
// two pixels thick along its inside.
TEST(WatermarkPreviewTest, CropGuideOutline) {
  TBitmap frame(10, 8);
  frame.Fill(255, 255, 255);
  DrawCropGuide(frame, 2, 1, 3, 1);
  const char* expected[8] = {"..........", "..#####...", "..#####...", "..##.##...",
                             "..##.##...", "..#####...", "..#####...", ".........."};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      const std::uint8_t* p = frame.Pixel(x, y);
      const bool green = p[0] == 0 && p[1] == 128 && p[2] == 0;
      const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
      EXPECT_TRUE(expected[y][x] == '#' ? green : white) << x << "," << y;
    }
  // No crop: the guide runs along the frame's edges; a crop larger than the frame draws nothing.
  frame.Fill(255, 255, 255);
  DrawCropGuide(frame, 0, 0, 0, 0);
  EXPECT_EQ(frame.Pixel(0, 0)[1], 128);
  EXPECT_EQ(frame.Pixel(9, 7)[1], 128);
  EXPECT_EQ(frame.Pixel(2, 2)[1], 255);
  frame.Fill(255, 255, 255);
  DrawCropGuide(frame, 6, 0, 6, 0);
  DrawCropGuide(frame, -2147483647, 0, 2147483647, 0);
  // Without a crop, row 3 would have green at columns 0, 1, 8 and 9, so all white means nothing
  // was drawn.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(frame.Pixel(x, 3)[1], 255);
}

TEST(WatermarkPreviewTest, PositionLabelAndSeekBar) {
  // Halves round to even: 2.5 s gives 2 and 3.5 s gives 4.
  EXPECT_EQ(PreviewSeconds(2500000), 2);
  EXPECT_EQ(PreviewSeconds(3500000), 4);
  EXPECT_EQ(PreviewSeconds(3499999), 3);
  // 1000 * 5 s / 20 s = 250.
  EXPECT_EQ(PreviewSeekPosition(1000, 5000000, 20000000), 250);
  // A zero duration gives 0 rather than a division.
  EXPECT_EQ(PreviewSeekPosition(1000, 5000000, 0), 0);
  // 2e9 * 3.6e10 exceeds 64 bits, yet the result must be exactly half the range.
  EXPECT_EQ(PreviewSeekPosition(2000000000, 36000000000LL, 72000000000LL), 1000000000);
}

}  // namespace
}  // namespace tovi
