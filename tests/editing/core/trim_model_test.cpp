#include "editing/trim_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "editing/trim_time.h"

using tovi::TlvFilesRecord;
using tovi::TTrimModel;

namespace {

constexpr std::int64_t kSec = 1000000;

TTrimModel Opened(std::int64_t ATotalUs, const TlvFilesRecord& ARecord = {}) {
  TTrimModel m;
  m.BeginOpening();
  m.FileOpened(ATotalUs);
  m.LoadFromRecord(ARecord);
  return m;
}

TlvFilesRecord Trimmed(std::int64_t AStart, std::int64_t ADuration) {
  TlvFilesRecord r;
  r.TrimStart = AStart;
  r.TrimDuration = ADuration;
  return r;
}

TEST(TrimTimeText, ShortAndLongForms) {
  const struct {
    std::int64_t Seconds;
    const char* Text;
  } shorts[] = {{125, "0:02:05"}, {43200, "12:00:00"}, {3599, "0:59:59"},
                {-5, "0:00:00"},  {0, "0:00:00"},      {360000, "100:00:00"}};
  for (const auto& c : shorts) EXPECT_EQ(tovi::ShortTimeText(c.Seconds), c.Text) << c.Seconds;
  EXPECT_EQ(tovi::LongTimeText(3723 * kSec + 4005), "01:02:03.004");
  EXPECT_EQ(tovi::LongTimeText(100 * kSec), "00:01:40.000");
  EXPECT_EQ(tovi::LongTimeText(999999), "00:00:00.999");
}

TEST(TrimTimeText, RoundingAndSeekBar) {
  EXPECT_EQ(tovi::RoundSeconds(2500000), 2);  // ties to even
  EXPECT_EQ(tovi::RoundSeconds(3500000), 4);
  EXPECT_EQ(tovi::RoundSeconds(2499999), 2);
  EXPECT_EQ(tovi::SeekTarget(50, 100, 200 * kSec), 100 * kSec);
  EXPECT_EQ(tovi::SeekTarget(1, 3, 10 * kSec), 3333333);          // truncated
  EXPECT_EQ(tovi::SeekTarget(5, 0, 10 * kSec), 0);                // no range, no division
  EXPECT_EQ(tovi::SeekBarValueAt(400, 822 - 13 / 2.0, 100), 49);  // 400 / 815.5 * 100
  EXPECT_EQ(tovi::SeekBarValueAt(-20, 815.5, 100), 0);
  EXPECT_EQ(tovi::SeekBarValueAt(900, 815.5, 100), 100);
}

TEST(TrimModel, MarkersAtBothEndsKeepTheWholeFile) {
  TTrimModel m = Opened(100 * kSec);
  EXPECT_EQ(m.StartSecond(), 0);
  EXPECT_EQ(m.EndSecond(), 100);
  EXPECT_EQ(m.EndMarkerX(), 822);
  TlvFilesRecord r = Trimmed(7, 7);
  EXPECT_EQ(m.Apply(r), "100");
  EXPECT_EQ(r.TrimStart, 0);
  EXPECT_EQ(r.TrimDuration, 0);
}

TEST(TrimModel, OkStoresTheKeptPart) {
  const struct {
    std::int64_t Start, End;
    std::int64_t WantStart, WantDuration;
    const char* Column;
  } cases[] = {
      {10, 99, 10 * kSec, 89 * kSec, "89"},  // end at total - 1
      {0, 99, 0, 99 * kSec, "99"},
      {20, 10, 20 * kSec, 0, "100"},  // start not before end: to the end of the file
      {-3, 50, 0, 0, "100"},          // negative start is no valid range
      {30, 100, 30 * kSec, 70 * kSec, "70"},
      {30, 101, 30 * kSec, 0, "100"},  // end beyond the file
  };
  for (const auto& c : cases) {
    TTrimModel m = Opened(100 * kSec);
    m.SetSeconds(c.Start, c.End);
    TlvFilesRecord r;
    EXPECT_EQ(m.Apply(r), c.Column) << c.Start << ".." << c.End;
    EXPECT_EQ(r.TrimStart, c.WantStart) << c.Start << ".." << c.End;
    EXPECT_EQ(r.TrimDuration, c.WantDuration) << c.Start << ".." << c.End;
  }
}

TEST(TrimModel, ReopeningShowsTheStoredTrim) {
  TTrimModel m = Opened(60 * kSec, Trimmed(10 * kSec, 5 * kSec));
  EXPECT_EQ(tovi::ShortTimeText(m.StartSecond()), "0:00:10");
  EXPECT_EQ(tovi::ShortTimeText(m.EndSecond()), "0:00:15");
  EXPECT_EQ(m.StartMarkerX(), 137);  // Round(10 / 60 * 822) = Round(137.0)
  EXPECT_EQ(m.EndMarkerX(), 206);    // Round(205.5), ties to even
  EXPECT_EQ(m.KeptSeconds(), 5);
  // Pressing "Ok" unchanged gives back the same record.
  TlvFilesRecord r;
  EXPECT_EQ(m.Apply(r), "5");
  EXPECT_EQ(r.TrimStart, 10 * kSec);
  EXPECT_EQ(r.TrimDuration, 5 * kSec);
}

TEST(TrimModel, PressesMoveTheNearerMarker) {
  TTrimModel m = Opened(100 * kSec, Trimmed(30 * kSec, 0));
  ASSERT_EQ(m.StartMarkerX(), 247);  // Round(246.6)
  // At or left of x 0 nothing happens.
  EXPECT_FALSE(m.Press(0).StartMoved);
  EXPECT_EQ(m.StartSecond(), 30);
  // Below x 8 the start goes to exactly 0.
  auto step = m.Press(5);
  EXPECT_TRUE(step.StartMoved);
  EXPECT_FALSE(step.EndMoved);
  EXPECT_EQ(m.StartSecond(), 0);
  EXPECT_EQ(m.StartMarkerX(), 0);
  EXPECT_EQ(step.SeekSecond, 0);
  EXPECT_TRUE(step.SeekDrag);
  // Right of the midpoint (411) the end marker moves: Round(492 / 822 * 100) = Round(59.85).
  step = m.Press(500);
  EXPECT_TRUE(step.EndMoved);
  EXPECT_EQ(m.EndMarkerX(), 492);
  EXPECT_EQ(m.EndSecond(), 60);
  EXPECT_EQ(step.SeekSecond, 60);
  // Beyond the end marker's middle at the bar's end (822 + 8) a press does nothing.
  EXPECT_FALSE(m.Press(831).EndMoved);
  EXPECT_EQ(m.EndSecond(), 60);
}

TEST(TrimModel, TheEndMarkerAtTheBarsEndTakesAClickAndThenTheKeys) {
  // A whole file kept: the end marker is drawn at x 822..838. A click on its middle selects it
  // without moving it, and the arrow keys then move the end, not the start.
  TTrimModel m = Opened(10 * kSec, Trimmed(0, 0));
  ASSERT_EQ(m.EndMarkerX(), 822);
  const auto step = m.Press(830);
  EXPECT_TRUE(step.EndMoved);
  EXPECT_EQ(m.EndSecond(), 10);
  m.StepSelected(-1);
  m.StepSelected(-1);
  m.StepSelected(-1);
  EXPECT_EQ(m.EndSecond(), 7);
  EXPECT_EQ(m.StartSecond(), 0);
}

TEST(TrimModel, AMarkerReadsBackTheSecondItWasDrawnFor) {
  // The start marker for second 36 sits at Round(36 / 100 * 822) = 296; pressing on its
  // middle (296 + 8) must give 36 again, and the start must be able to reach the file's end.
  TTrimModel m = Opened(100 * kSec, Trimmed(36 * kSec, 0));
  ASSERT_EQ(m.StartMarkerX(), 296);
  m.Press(304);
  EXPECT_EQ(m.StartSecond(), 36);
  m.SetSeconds(0, 100);
  m.Move(600);  // the end follows to 592 -> Round(72.02) = 72
  m.Move(290);  // the start follows to 282 -> Round(34.3) = 34
  EXPECT_EQ(m.StartSecond(), 34);
  EXPECT_EQ(m.EndSecond(), 72);
  // Near the end: start 90 is drawn at 740; a press at 775 puts it at 767 -> Round(93.3).
  m.SetSeconds(90, 100);
  m.Press(775);
  EXPECT_EQ(m.StartSecond(), 93);
}

TEST(TrimModel, AMarkerOnASecondsTickReadsThatSecond) {
  // The tick of second s is where a marker drawn for s points: Round(s / T * 822) + 8. Every
  // second of files of 7, 10 (also 9.6 s, shown as 10) and 100 seconds reads back as itself.
  for (const std::int64_t us : {7 * kSec, 10 * kSec, std::int64_t{9600000}, 100 * kSec}) {
    const std::int64_t total = (us + kSec / 2) / kSec;
    for (std::int64_t s = 1; s < total; ++s) {
      TTrimModel m = Opened(us);
      const int x = static_cast<int>(std::nearbyint(double(s) / double(total) * 822)) + 8;
      const auto step = m.Press(x);  // left of 411 the start moves, right of it the end
      EXPECT_EQ(step.StartMoved ? m.StartSecond() : m.EndSecond(), s) << us << " us, x " << x;
      EXPECT_EQ(m.TickX(s), x);
    }
  }
  // Ticks stay at least 6 pixels apart: every second up to 137 s, then 2, 5, 10 ... seconds.
  const struct {
    std::int64_t Seconds, Tick;
  } ticks[] = {{10, 1}, {137, 1}, {138, 2}, {600, 5}, {3600, 30}, {7200, 60}, {36000, 300}};
  for (const auto& c : ticks)
    EXPECT_EQ(Opened(c.Seconds * kSec).TickSeconds(), c.Tick) << c.Seconds;
}

TEST(TrimModel, TypedTimesAreKeptInTheFileAndApart) {
  TTrimModel m = Opened(10 * kSec, Trimmed(2 * kSec, 5 * kSec));  // 2 .. 7
  using M = TTrimModel::TMarker;
  const struct {
    M Marker;
    std::int64_t Typed, Start, End;
  } cases[] = {
      {M::Start, 4, 4, 7},  {M::Start, 9, 6, 7},  // not up to the end
      {M::Start, -3, 0, 7}, {M::End, 60, 0, 10},  // beyond the file
      {M::End, 0, 0, 1},    {M::Start, 5, 0, 1},  // one second at least
      {M::End, 8, 0, 8},    {M::Start, 3, 3, 8},
  };
  for (const auto& c : cases) {
    const auto step = m.TypeSecond(c.Marker, c.Typed);
    EXPECT_EQ(std::make_pair(m.StartSecond(), m.EndSecond()), std::make_pair(c.Start, c.End))
        << c.Typed;
    // The marker follows and the seek bar goes to it.
    EXPECT_EQ(step.SeekSecond, c.Marker == M::Start ? c.Start : c.End);
    EXPECT_TRUE(step.SeekDrag);
    EXPECT_EQ(m.Selected(), c.Marker);
  }
  EXPECT_EQ(m.StartMarkerX(), 247);  // Round(3 / 10 * 822)
  EXPECT_EQ(m.EndMarkerX(), 658);    // Round(657.6)
  TlvFilesRecord r;
  EXPECT_EQ(m.Apply(r), "5");
  EXPECT_EQ(r.TrimStart, 3 * kSec);
  EXPECT_EQ(r.TrimDuration, 5 * kSec);
}

TEST(TrimTimeText, TypedTimes) {
  const struct {
    const char* Text;
    std::int64_t Seconds;  // -1: refused
  } cases[] = {
      {"0:00:03", 3}, {"1:02:03", 3723}, {"12:00:00", 43200}, {"2:05", 125},        {"0:59", 59},
      {"45", 45},     {"3600", 3600},    {" 0:00:07 ", 7},    {"00:00:10.000", 10}, {"7.9", 7},
      {"", -1},       {"abc", -1},       {"1:60", -1},        {"1:00:60", -1},      {"1:2:3:4", -1},
      {"-5", -1},     {"1::2", -1},      {":30", -1},         {"0:123", -1},        {"5.", -1},
      {"0:0x", -1}};
  for (const auto& c : cases) {
    const auto got = tovi::ParseTimeText(c.Text);
    if (c.Seconds < 0)
      EXPECT_FALSE(got.has_value()) << c.Text;
    else
      EXPECT_EQ(got, c.Seconds) << c.Text;
  }
}

TEST(TrimModel, DraggingStopsOnceMarkersAreOneSecondApart) {
  TTrimModel m = Opened(100 * kSec);
  m.SetSeconds(10, 11);
  std::int64_t lower = -1;
  const auto step = m.Move(300, &lower);
  EXPECT_FALSE(step.StartMoved || step.EndMoved);
  EXPECT_EQ(lower, -1);
  EXPECT_EQ(m.StartSecond(), 10);
  EXPECT_EQ(m.EndSecond(), 11);
  // A single press still moves a marker.
  EXPECT_TRUE(m.Press(300).EndMoved);
  // While dragging the range bar follows the pointer: Trunc(419 / 838 * 100) = 50.
  m.SetSeconds(0, 100);
  m.Move(419, &lower);
  EXPECT_EQ(lower, 50);
}

TEST(TrimModel, ArrowKeysStepTheSelectedMarkerBySeconds) {
  TTrimModel m = Opened(100 * kSec, Trimmed(10 * kSec, 5 * kSec));
  auto step = m.StepSelected(1);  // the start is selected after opening
  EXPECT_TRUE(step.StartMoved);
  EXPECT_EQ(step.SeekSecond, 11);
  EXPECT_EQ(m.StartMarkerX(), 90);  // Round(11 / 100 * 822) = Round(90.42)
  for (int i = 0; i < 10; ++i) m.StepSelected(1);
  EXPECT_EQ(m.StartSecond(), 14);  // stops one second before the end
  m.Press(400);                    // selects the end marker
  m.SetSeconds(14, 98);
  m.StepSelected(1);
  m.StepSelected(1);
  m.StepSelected(1);
  EXPECT_EQ(m.EndSecond(), 100);
  EXPECT_EQ(m.KeptSeconds(), 86);
  m.StepSelected(-90);
  EXPECT_EQ(m.EndSecond(), 15);
}

TEST(TrimModel, DefaultSelectsTheWholeFile) {
  TTrimModel m = Opened(100 * kSec, Trimmed(10 * kSec, 5 * kSec));
  m.Default();
  EXPECT_EQ(m.StartSecond(), 0);
  EXPECT_EQ(m.EndSecond(), 100);
  EXPECT_EQ(m.StartMarkerX(), 82);  // the drawn positions stay: Round(10 / 100 * 822)
  TlvFilesRecord r = Trimmed(1, 1);
  m.Apply(r);
  EXPECT_EQ(r.TrimStart, 0);
  EXPECT_EQ(r.TrimDuration, 0);
}

TEST(TrimModel, NothingOpenedLeavesTheRecordAsItWas) {
  // The reused window held the previous job's markers; then the libraries or the next
  // source could not be opened.
  TTrimModel m = Opened(100 * kSec, Trimmed(10 * kSec, 5 * kSec));
  m.BeginOpening();
  TlvFilesRecord r = Trimmed(7 * kSec, 3 * kSec);
  EXPECT_EQ(m.Apply(r), std::nullopt);
  EXPECT_EQ(r.TrimStart, 7 * kSec);
  EXPECT_EQ(r.TrimDuration, 3 * kSec);
  EXPECT_FALSE(m.MarkersEnabled());
  EXPECT_EQ(m.TotalSeconds(), 0);
  EXPECT_EQ(m.EndSecond(), 0);
}

TEST(TrimModel, DurationRoundingToZeroDisablesTheMarkers) {
  for (std::int64_t us : {std::int64_t{0}, std::int64_t{400000}, std::int64_t{-1}}) {
    TTrimModel m = Opened(us, Trimmed(2 * kSec, 1 * kSec));
    EXPECT_FALSE(m.MarkersEnabled()) << us;
    EXPECT_EQ(m.EndMarkerX(), 0) << us;
    const auto step = m.Press(300);
    EXPECT_FALSE(step.StartMoved || step.EndMoved) << us;
    EXPECT_FALSE(m.StepSelected(1).StartMoved) << us;
    TlvFilesRecord r = Trimmed(2 * kSec, 1 * kSec);
    EXPECT_EQ(m.Apply(r), std::nullopt) << us;
    EXPECT_EQ(r.TrimStart, 2 * kSec) << us;
    EXPECT_EQ(r.TrimDuration, 1 * kSec) << us;
  }
  // 0.5 s rounds to 0 (ties to even), 1.5 s to 2.
  EXPECT_FALSE(Opened(500000).MarkersEnabled());
  EXPECT_EQ(Opened(1500000).TotalSeconds(), 2);
}

}  // namespace
