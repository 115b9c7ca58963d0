// Cutting a job into stretches, when a job may be cut, and the work folder that keeps the
// finished parts across runs.
#include "jobs/segment_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include <filesystem>
#include <fstream>

#include "jobs/work_folder.h"
#include "media/partial_output.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

// Lengths are in microseconds. A 2 s tail joins the stretch before it (92 s in 30 s stretches
// gives 30, 30, 32), while a 10 s tail stays a stretch of its own (100 s gives 30, 30, 30, 10). A
// zero length or a zero stretch size gives an empty plan.
TEST(SegmentPlanTest, StretchesCoverTheLengthEndToEnd) {
  struct TCase {
    std::int64_t Duration, Segment;
    std::vector<std::int64_t> Lengths;
  };
  for (const TCase& c : std::vector<TCase>{
           {90'000'000, 30'000'000, {30'000'000, 30'000'000, 30'000'000}},
           {92'000'000, 30'000'000, {30'000'000, 30'000'000, 32'000'000}},  // 2 s tail joins
           {100'000'000, 30'000'000, {30'000'000, 30'000'000, 30'000'000, 10'000'000}},
           {10'000'000, 30'000'000, {10'000'000}},
           {0, 30'000'000, {}},
           {10'000'000, 0, {}}}) {
    const std::vector<TSegment> plan = PlanSegments(c.Duration, c.Segment);
    ASSERT_EQ(plan.size(), c.Lengths.size()) << c.Duration;
    // The variable at is where the next stretch must begin, so each start must equal the previous
    // start plus its length, with no gap or overlap between stretches.
    std::int64_t at = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].Index, int(i));
      EXPECT_EQ(plan[i].StartUs, at);
      EXPECT_EQ(plan[i].LengthUs, c.Lengths[i]) << c.Duration << " #" << i;
      at += plan[i].LengthUs;
    }
    // The sum is checked only for plans that have stretches, because the case with a zero stretch
    // size has a nonzero length but an empty plan.
    if (!plan.empty()) {
      EXPECT_EQ(at, c.Duration);
    }
  }
}

TEST(SegmentPlanTest, JobsThatCannotBeJoinedByCopyAreRefused) {
  TInputOptions in;
  InitInputOptions(in);
  TOutputOptions plain;
  InitOutputOptions(plain);
  plain.VideoCodec = "libx264";
  // The facts name the mp4 format, a 120 s length, one video stream and no subtitle streams. With
  // a plain libx264 encode this is the accepted job, and acceptance shows as an empty refusal.
  const TSegmentFacts facts{"mp4", 120'000'000, 1, 1, 0};
  EXPECT_EQ(SegmentRefusal(in, plain, facts, kSegmentUs), "");

  // Each case changes one thing on copies of the accepted job and expects the refusal to contain a
  // keyword. Only a part of the text is matched, so the wording around it may change freely. A
  // length of -1, meaning unknown, is refused as too short, just like 19 s.
  struct TCase {
    const char* Name;
    std::function<void(TInputOptions&, TOutputOptions&, TSegmentFacts&)> Change;
    const char* Reason;
  };
  for (const TCase& c : std::vector<TCase>{
           {"two-pass", [](auto&, auto& o, auto&) { o.ExtOptions = "b=1M\npass=1"; }, "two-pass"},
           {"f line", [](auto&, auto& o, auto&) { o.ExtOptions = "f=matroska"; }, "container"},
           {"mpeg4 B-pictures", [](auto&, auto& o, auto&) { o.VideoCodec = "mpeg4"; o.ExtOptions = "bf=2"; }, "B-pictures"},
           {"copy", [](auto&, auto& o, auto&) { o.VideoCodec = "copy"; }, "copied"},
           {"audio copy", [](auto&, auto& o, auto&) { o.AudioCodec = "copy"; }, "copied"},
           {"copy line", [](auto&, auto& o, auto&) { o.ExtOptions = "vcodec=copy"; }, "copied"},
           {"mpeg-ps", [](auto&, auto&, auto& f) { f.Format = "dvd"; }, "cannot be joined"},
           {"disc", [](auto&, auto& o, auto&) { o.TargetType = 3; }, "disc"},
           {"short", [](auto&, auto&, auto& f) { f.DurationUs = 19'000'000; }, "too short"},
           {"unknown length", [](auto&, auto&, auto& f) { f.DurationUs = -1; }, "too short"},
           {"audio only", [](auto&, auto&, auto& f) { f.VideoStreams = 0; }, "no video"},
           {"-vn", [](auto&, auto& o, auto&) { o.DisableVideo = true; }, "no video"},
           {"subtitles", [](auto&, auto&, auto& f) { f.SubtitleStreams = 1; }, "subtitles"},
           {"input ss line", [](auto& i, auto&, auto&) { i.ExtOptions = "ss=3"; }, "time"},
           {"output start", [](auto&, auto& o, auto&) { o.StartTime = 1; }, "start"}}) {
    // Fresh copies for each case keep one case's change from reaching the next.
    TInputOptions i = in;
    TOutputOptions o = plain;
    TSegmentFacts f = facts;
    c.Change(i, o, f);
    // The refusal is computed a second time only to print its whole text when the keyword is
    // missing.
    EXPECT_NE(SegmentRefusal(i, o, f, kSegmentUs).find(c.Reason), std::string::npos)
        << c.Name << ": " << SegmentRefusal(i, o, f, kSegmentUs);
  }
  // Subtitles that the output leaves out are no obstacle.
  TOutputOptions noSubs = plain;
  // With subtitles left out of the output, a matroska source with two subtitle streams still gets
  // an empty refusal.
  noSubs.DisableSubtitle = true;
  EXPECT_EQ(SegmentRefusal(in, noSubs, {"matroska", 120'000'000, 1, 1, 2}, kSegmentUs), "");
}

// The same inputs must give the same 16-character fingerprint. A change to the bit rate, the
// watermarks, the trim, the stretch size or the source file itself must each give a different one.
TEST(SegmentPlanTest, FingerprintFollowsWhatShapesTheOutput) {
  test::TTempDir dir;
  const std::string source = dir.File("a.mp4");
  std::ofstream(source) << "x";
  TlvFilesRecord job;
  job.SourceFile = source;
  TInputOptions in;
  InitInputOptions(in);
  TOutputOptions out;
  InitOutputOptions(out);
  const std::string base = JobFingerprint(job, in, out, kSegmentUs);
  EXPECT_EQ(base, JobFingerprint(job, in, out, kSegmentUs));
  EXPECT_EQ(base.size(), 16u);

  TOutputOptions bitrate = out;
  bitrate.VideoBitrate = 1'000'000;
  TlvFilesRecord watermarked = job;
  watermarked.WaterMarks.push_back({});
  TlvFilesRecord trimmed = job;
  trimmed.TrimStart = 1'000'000;
  EXPECT_NE(base, JobFingerprint(job, in, bitrate, kSegmentUs));
  EXPECT_NE(base, JobFingerprint(watermarked, in, out, kSegmentUs));
  EXPECT_NE(base, JobFingerprint(trimmed, in, out, kSegmentUs));
  EXPECT_NE(base, JobFingerprint(job, in, out, kSegmentUs / 2));
  // A source replaced by another file of the same name.
  std::ofstream(source) << "xy";
  EXPECT_NE(base, JobFingerprint(job, in, out, kSegmentUs));
}

TEST(WorkFolderTest, FinishedPartsSurviveAReopenWithTheSameFingerprintOnly) {
  test::TTempDir dir;
  const std::string output = dir.File("film.mp4");
  // The work folder sits beside the output under a hidden name: a dot, the output's name, then
  // ".tovi-work". OutputOfWorkFolder reverses this and gives an empty string for a name that is
  // not a work folder's.
  EXPECT_EQ(WorkFolderOf(output), dir.File(".film.mp4.tovi-work"));
  EXPECT_EQ(OutputOfWorkFolder(WorkFolderOf(output)), output);
  EXPECT_EQ(OutputOfWorkFolder(dir.File("film.mp4")), "");

  std::string error;
  {
    // The first run makes the folder and writes three stretch files and the sound. Its list names
    // only stretches 0 and 1.
    TWorkFolder work;
    ASSERT_TRUE(work.Open(output, "aaaa", 4, error)) << error;
    EXPECT_TRUE(fs::is_directory(dir.File(".film.mp4.tovi-work")));
    EXPECT_EQ(work.SegmentsDone("mp4"), 0);
    for (const int i : {0, 1, 2}) std::ofstream(work.SegmentFile(i, "mp4")) << "data";
    std::ofstream(work.AudioFile("mp4")) << "data";
    // The run listed stretches 0 and 1 as ended; 2 was written but never listed (a kill in its
    // trailer), and the line being written when it died is no ended stretch.
    std::ofstream(work.SegmentList(0)) << "video00000.mp4,0,10\nvideo00001.mp4,10,20\nvideo00002";
    // A 40 s plan in 10 s stretches gives stretches 0 to 3. Adopting reads the run's list, records
    // its complete lines and then deletes the list.
    ASSERT_TRUE(work.AdoptListedSegments(PlanSegments(40000000, 10000000), "mp4"));
    EXPECT_FALSE(fs::exists(work.SegmentList(0)));
    // The scope ends after this, so the next Open has to find the recorded parts from what was
    // stored on disk.
    ASSERT_TRUE(work.MarkAudioDone());
  }
  {
    TWorkFolder work;
    ASSERT_TRUE(work.Open(output, "aaaa", 4, error)) << error;
    // Only listed stretches count. Stretch 2 has a file but was never listed, and stretch 3 was
    // never written.
    EXPECT_TRUE(work.SegmentDone(0, "mp4"));
    EXPECT_TRUE(work.SegmentDone(1, "mp4"));
    EXPECT_FALSE(work.SegmentDone(2, "mp4"));
    EXPECT_FALSE(work.SegmentDone(3, "mp4"));
    EXPECT_TRUE(work.AudioDone("mp4"));
    // A recorded part whose file went is made again.
    fs::remove(work.SegmentFile(1, "mp4"));
    // A recorded stretch is done only while its file still exists, so SegmentsDone drops to 1.
    EXPECT_FALSE(work.SegmentDone(1, "mp4"));
    EXPECT_EQ(work.SegmentsDone("mp4"), 1);
  }
  // The first pair changes the fingerprint and the second changes the stretch count from 4 to 5.
  // Either change makes the second Open drop the recorded stretch and delete its file, even while
  // the first object is still open.
  for (const auto& [fingerprint, segments] :
       std::vector<std::pair<std::string, int>>{{"bbbb", 4}, {"aaaa", 5}}) {
    TWorkFolder work;
    ASSERT_TRUE(work.Open(output, "aaaa", 4, error));
    std::ofstream(work.SegmentFile(0, "mp4")) << "data";
    std::ofstream(work.SegmentList(0)) << "video00000.mp4,0,10\n";
    ASSERT_TRUE(work.AdoptListedSegments(PlanSegments(40000000, 10000000), "mp4"));
    ASSERT_TRUE(work.SegmentDone(0, "mp4"));
    TWorkFolder other;
    ASSERT_TRUE(other.Open(output, fingerprint, segments, error));
    EXPECT_FALSE(other.SegmentDone(0, "mp4")) << fingerprint << segments;
    EXPECT_FALSE(fs::exists(other.SegmentFile(0, "mp4"))) << "stale parts are deleted";
  }
  RemoveWorkFolder(output);
  EXPECT_FALSE(fs::exists(WorkFolderOf(output)));
}

// A run's list gives its stretches' times from where the run began: the end of the stretch
// before its first one.
TEST(WorkFolderTest, StretchTimesFollowTheRunsThatMadeThem) {
  test::TTempDir dir;
  const std::string output = dir.File("film.mp4");
  const std::vector<TSegment> plan = PlanSegments(40000000, 10000000);
  std::string error;
  {
    TWorkFolder work;
    ASSERT_TRUE(work.Open(output, "aaaa", 4, error)) << error;
    for (const int i : {0, 1, 2}) std::ofstream(work.SegmentFile(i, "mp4")) << "data";
    // With no list adopted yet, a run starting at stretch 1 begins at the plan's 10 s.
    EXPECT_EQ(work.RunStartUs(0, plan), 0);
    EXPECT_EQ(work.RunStartUs(1, plan), 10000000);  // nothing known yet: the plan's time
    std::ofstream(work.SegmentList(0)) << "video00000.mp4,0.000000,10.010000\n";
    ASSERT_TRUE(work.AdoptListedSegments(plan, "mp4"));
    // The adopted list ended stretch 0 at 10.01 s, so a run starting at stretch 1 now begins at
    // 10,010,000 µs.
    EXPECT_EQ(work.RunStartUs(1, plan), 10010000);
    // The next run began at 10.01 s; its first stretch had no picture.
    std::ofstream(work.SegmentList(1)) << "video00001.mp4,0.000000,0.000000\n"
                                          "video00002.mp4,0.000000,9.976633\n";
    // The second run's list counts times from that run's start. Stretch 1 runs from 0 to 0, so it
    // has no picture. Stretch 2 ends at 10,010,000 + 9,976,633 = 19,986,633 µs.
    ASSERT_TRUE(work.AdoptListedSegments(plan, "mp4", true));
    // Stretch 3, which was never written, is recorded as empty and begins where stretch 2 ended.
    ASSERT_TRUE(work.MarkUnwrittenEmpty(1, plan, "mp4"));
  }
  TWorkFolder work;
  ASSERT_TRUE(work.Open(output, "aaaa", 4, error)) << error;
  // All four stretches count as done, the empty ones included.
  EXPECT_EQ(work.SegmentsDone("mp4"), 4);
  TWorkFolder::TTimes t;
  ASSERT_TRUE(work.Times(0, t));
  EXPECT_EQ(t.StartUs, 0);
  EXPECT_EQ(t.EndUs, 10010000);
  ASSERT_TRUE(work.Times(1, t));
  EXPECT_EQ(t.StartUs, 10010000);
  EXPECT_EQ(t.EndUs, 10010000);
  EXPECT_TRUE(work.Empty(1));
  ASSERT_TRUE(work.Times(2, t));
  EXPECT_EQ(t.StartUs, 10010000);
  EXPECT_EQ(t.EndUs, 19986633);
  EXPECT_FALSE(work.Empty(2));
  // Never written: no picture came after stretch 2's last one.
  ASSERT_TRUE(work.Times(3, t));
  EXPECT_EQ(t.StartUs, 19986633);
  EXPECT_TRUE(work.Empty(3));
  EXPECT_TRUE(work.SegmentDone(3, "mp4"));
}

TEST(WorkFolderTest, AWorkFolderThatCannotBeMadeIsAnError) {
  test::TTempDir dir;
  const std::string locked = dir.File("locked");
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  TWorkFolder work;
  std::string error;
  // Root ignores folder permissions, so the failure is checked only for other users. The folder
  // allows reading and entering but no new entries.
  if (::geteuid() != 0) {
    EXPECT_FALSE(work.Open(locked + "/out.mp4", "aaaa", 3, error));
    EXPECT_NE(error.find("work folder"), std::string::npos) << error;
  }
  // Write permission is restored so that the temporary folder can be removed.
  fs::permissions(locked, fs::perms::owner_all);
}

TEST(WorkFolderTest, OnlyFoldersThatNoJobAndNoLivingRunOwnAreRemoved) {
  test::TTempDir dir;
  std::string error;
  // Opening a work folder for each output creates the folder and leaves it in place after the
  // object goes out of scope.
  for (const char* name : {"owned.mp4", "orphan.mp4", "busy.mp4"}) {
    TWorkFolder work;
    ASSERT_TRUE(work.Open(dir.File(name), "aaaa", 3, error));
  }
  fs::create_directories(dir.File(".not-work"));
  fs::create_directories(dir.File("plain.tovi-work"));
  // busy stays alive until the end of the test, so its run is still living when the sweep runs.
  TPartialOutput busy;  // another run converting into busy.mp4 right now
  ASSERT_EQ(busy.Create(dir.File("busy.mp4")), 0);

  // Only the orphan's folder is removed, giving a count of 1. The owned one is kept because it is
  // listed, and the busy one because of its living run. The two folders whose names do not have
  // the work folder's form are left alone.
  EXPECT_EQ(RemoveUnownedWorkFolders(dir.Path(), {dir.File("owned.mp4")}), 1);
  EXPECT_TRUE(fs::exists(WorkFolderOf(dir.File("owned.mp4"))));
  EXPECT_FALSE(fs::exists(WorkFolderOf(dir.File("orphan.mp4"))));
  EXPECT_TRUE(fs::exists(WorkFolderOf(dir.File("busy.mp4"))));
  EXPECT_TRUE(fs::exists(dir.File(".not-work")));
  EXPECT_TRUE(fs::exists(dir.File("plain.tovi-work")));
}

}  // namespace
}  // namespace tovi
