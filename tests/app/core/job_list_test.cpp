// The job list and Add on real media files: rows, lengths, planned names, skips.
#include "app/core/job_list.h"

#include <gtest/gtest.h>

#include <QSize>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/core/file_filters.h"
#include "jobs/ini_file.h"
#include "app/core/job_adder.h"
#include "engine_component/ffmpeg_component.h"
#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

int ProbeSeconds(const std::string& AFile) {
  // Whole seconds cut, not rounded, as the list's length cells show them.
  return int(std::floor(std::stod(test::FFProbeValue(AFile, "format=duration"))));
}

// h:mm:ss of whole seconds, worked out here.
std::string HMS(int ASeconds) {
  char text[32];
  // For example 3725 seconds: 3725 / 3600 = 1 hour, 3725 / 60 % 60 = 2 minutes, 3725 % 60 = 5
  // seconds, "1:02:05".
  std::snprintf(text, sizeof text, "%d:%02d:%02d", ASeconds / 3600, ASeconds / 60 % 60,
                ASeconds % 60);
  return text;
}

struct JobListTest : ::testing::Test {
  test::TAppEnv env;
  TFFmpegComponent component;
  TJobList list;
  // The output folder named in the settings INI; no profile INI is written by this fixture, so
  // planned names fall back to the mp4 extension.
  std::string out = env.Temp().File("out");

  void SetUp() override {
    test::LoadEngineLibraries();
    TIniFile(env.SettingsIni()).WriteString("settings", "OutPutDir", out);
  }
  // Adds through the job adder as the window would, with this fixture's component and INI paths.
  TAddResult Add(const std::vector<std::string>& APaths) {
    TJobAddContext c;
    c.Component = &component;
    c.LibraryFolder = "/nonexistent/LibAV";
    c.SettingsIniPath = env.SettingsIni();
    c.ProfileIniPath = env.ProfileIni();
    return AddJobFiles(list, APaths, c);
  }
  std::string Cell(int ARow, int AColumn) {
    return list.data(list.index(ARow, AColumn), Qt::DisplayRole).toString().toStdString();
  }
};

TEST_F(JobListTest, ThreeFilesGiveThreeCheckedRows) {
  const std::vector<std::string> files = {Fixture("mp4_h264_aac.mp4"), Fixture("avi_mpeg4_mp3.avi"),
                                          Fixture("audio.mp3")};
  // An empty list reports no columns at all; they appear with the first row.
  EXPECT_EQ(list.columnCount(), 0);
  const TAddResult r = Add(files);
  EXPECT_EQ(r.Added, 3);
  EXPECT_TRUE(r.Skipped.empty());
  ASSERT_EQ(list.rowCount(), 3);
  ASSERT_EQ(list.columnCount(), 6);
  const char* titles[] = {"Source",           "Length",         "Trimmed Length",
                          "Destination File", "Estimated Size", "Progress"};
  const int widths[] = {140, 65, 90, 120, 120, 60};
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(list.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
              titles[c]);
    EXPECT_EQ(list.headerData(c, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), widths[c]);
  }
  const char* stems[] = {"mp4_h264_aac", "avi_mpeg4_mp3", "audio"};
  for (int i = 0; i < 3; ++i) {
    const std::string secs = HMS(ProbeSeconds(files[i]));
    // The name in the cell, the whole path in its tool tip.
    EXPECT_EQ(Cell(i, 0), fs::path(files[i]).filename().string());
    EXPECT_EQ(list.data(list.index(i, 0), Qt::ToolTipRole).toString().toStdString(), files[i]);
    EXPECT_EQ(Cell(i, 1), secs);
    // With no trim, the trimmed length equals the length.
    EXPECT_EQ(Cell(i, 2), secs);
    EXPECT_EQ(Cell(i, 3), std::string(stems[i]) + "_(new).mp4");  // no profile INI: "mp4"
    EXPECT_EQ(Cell(i, 4), "");
    EXPECT_EQ(list.data(list.index(i, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    const TlvFilesRecord& rec = list.Record(i);
    // SelectionIndex is the file's position among the paths handed to Add.
    EXPECT_EQ(rec.SelectionIndex, i);
    EXPECT_EQ(rec.SourceFile, files[i]);
    EXPECT_EQ(rec.DestFile, out + "/" + stems[i] + "_(new).mp4");
    EXPECT_EQ(rec.ZoomMode, "lbox");
    EXPECT_EQ(rec.TrimStart, 0);
    EXPECT_TRUE(rec.AdjustmentsNeutral());
    EXPECT_TRUE(rec.WaterMarks.empty());
  }
  EXPECT_EQ(component.TaskCount(), 0);  // the probing tasks are gone again
  EXPECT_EQ(AddResultText(r), "3 files added.");
}

TEST_F(JobListTest, ProfileExtensionAndHandWrittenZoomKey) {
  fs::create_directories(env.DataFolder());
  // The section and key are written in different letter case in the two INIs, and the lookup still
  // finds them.
  std::ofstream(env.ProfileIni()) << "[FORMATINFO104]\nfileext=avi\n";
  // Appended after the settings section that SetUp wrote, so FormatCode falls in that section and
  // the zoom key gets a section of its own.
  std::ofstream(env.SettingsIni(), std::ios::app)
      << "FormatCode=104\n[formatInfo104]\nPARAZOOM=pan\n";
  ASSERT_EQ(Add({Fixture("video_only.mp4")}).Added, 1);
  EXPECT_EQ(list.Record(0).DestFile, out + "/video_only_(new).avi");
  EXPECT_EQ(list.Record(0).ZoomMode, "pan");
}

TEST_F(JobListTest, SkipsWithReasonsAndKeepsNamesApart) {
  // The same stem in two folders, and a path differing only in letter case.
  fs::create_directories(env.Temp().File("a"));
  fs::create_directories(env.Temp().File("b"));
  const std::string a = env.Temp().File("a/clip.mp4"), b = env.Temp().File("b/clip.mp4");
  const std::string upper = env.Temp().File("a/CLIP.mp4");
  fs::copy_file(Fixture("video_only.mp4"), a);
  fs::copy_file(Fixture("video_only.mp4"), b);
  // A link to the first file under another path: the test expects it to be added, so duplicates
  // are found by path, not by what the path points to.
  fs::create_symlink(a, upper);
  const std::string garbage = env.Temp().File("garbage.mp4");
  std::ofstream(garbage) << std::string(4096, '\x5a');
  const std::string empty = env.Temp().File("empty.mp3");
  std::ofstream(empty).flush();

  // Paths by position: 0 a, 1 a again, 2 b, 3 upper, 4 garbage, 5 a folder, 6 a missing file, 7 an
  // empty file; 0, 2 and 3 are added, the other five skipped in order.
  const TAddResult r = Add({a, a, b, upper, garbage, env.Temp().File("a"), "/no/such.avi", empty});
  EXPECT_EQ(r.Added, 3);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Record(0).DestFile, out + "/clip_(new).mp4");
  // Same stem as row 0 in the same output folder, so the planned name takes the _(new_1) suffix.
  EXPECT_EQ(list.Record(1).DestFile, out + "/clip_(new_1).mp4");
  // A name differing only in letter case gets no number; CLIP and clip are kept as separate names.
  EXPECT_EQ(list.Record(2).DestFile, out + "/CLIP_(new).mp4");
  // The added row keeps its position in the paths handed to Add, not its row number.
  EXPECT_EQ(list.Record(2).SelectionIndex, 3);
  ASSERT_EQ(r.Skipped.size(), 5u);
  EXPECT_EQ(r.Skipped[0].Path, a);
  EXPECT_EQ(r.Skipped[0].Reason, "already in the list");
  EXPECT_EQ(r.Skipped[1].Path, garbage);
  EXPECT_EQ(r.Skipped[2].Reason, "a folder");
  EXPECT_EQ(r.Skipped[3].Path, "/no/such.avi");
  // Short reasons in the user's words, not the library's.
  EXPECT_EQ(AddResultText(r),
            "3 files added; skipped: clip.mp4 (already in the list); garbage.mp4 (not a media "
            "file); a (a folder); such.avi (no such file); empty.mp3 (empty file)");

  // Adding again later also passes over the names planned so far.
  list.Remove(0);
  ASSERT_EQ(Add({a}).Added, 1);
  // With row 0 gone, clip_(new).mp4 is planned for no row and is given out again, while
  // clip_(new_1).mp4 is still held by the row that moved up; the new row is appended at index 2.
  EXPECT_EQ(list.Record(2).DestFile, out + "/clip_(new).mp4");
}

TEST_F(JobListTest, RemoveSelectsTheNextRowOrTheLast) {
  ASSERT_EQ(Add({Fixture("mp4_h264_aac.mp4"), Fixture("audio.mp3"), Fixture("audio.wav")}).Added,
            3);
  // Remove returns the row to select next, or -1 when the row is out of range or none is left.
  EXPECT_EQ(list.Remove(7), -1);
  EXPECT_EQ(list.Remove(2), 1);  // the last of three: the new last row
  EXPECT_EQ(list.Remove(0), 0);  // the first: the row that moved up
  EXPECT_EQ(Cell(0, 0), "audio.mp3");
  // The only row gone: no rows, so no columns either.
  EXPECT_EQ(list.Remove(0), -1);  // the only row: no rows, no columns
  EXPECT_EQ(list.columnCount(), 0);
}

TEST_F(JobListTest, SeveralRowsGoAtOnce) {
  const std::vector<std::string> files = {Fixture("mp4_h264_aac.mp4"), Fixture("audio.mp3"),
                                          Fixture("audio.wav"), Fixture("video_only.mp4"),
                                          Fixture("avi_mpeg4_mp3.avi")};
  ASSERT_EQ(Add(files).Added, 5);
  // Rows 1 and 3 go once each and row 9 is ignored; the row now at 1 is the one that followed the
  // first removed row.
  EXPECT_EQ(list.Remove(std::vector<int>{3, 1, 3, 9}), 1);  // repeats and strays ignored
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Record(0).SourceFile, files[0]);
  EXPECT_EQ(list.Record(1).SourceFile, files[2]);
  EXPECT_EQ(list.Record(2).SourceFile, files[4]);
  // Removing the last two rows selects the new last row, index 0.
  EXPECT_EQ(list.Remove(std::vector<int>{1, 2}), 0);  // the tail: the new last row
  EXPECT_EQ(list.Remove(std::vector<int>{0}), -1);
  EXPECT_EQ(list.columnCount(), 0);
}

TEST(LengthCellTextTest, WholeSecondsReadAsClockTime) {
  EXPECT_EQ(LengthCellText("0"), "0:00:00");
  EXPECT_EQ(LengthCellText("75"), "0:01:15");
  EXPECT_EQ(LengthCellText("3725"), "1:02:05");
  // A text that is already a clock time is passed through as it is.
  EXPECT_EQ(LengthCellText("0:00:02"), "0:00:02");  // already a time
  EXPECT_EQ(LengthCellText(""), "");
}

TEST(FileFiltersTest, TheDefaultFilterTakesVideoAndAudio) {
  const auto& filters = AddFileFilters();
  ASSERT_GE(filters.size(), 2u);
  EXPECT_EQ(filters[0].Label, "All Supported Files");
  // The leading ';' lets the first pattern match the ";X;" form searched for below.
  const std::string all = ";" + filters[0].Patterns;
  for (const char* p : {";*.AVI;", ";*.MP4;", ";*.MP3;", ";*.WAV;", ";*.FLAC;", ";*.MTS;",
                        ";*.M2TS;", ";*.GIF;", ";*.SPX;", ";*.RAM;", ";*.MPV;"})
    EXPECT_NE(all.find(p), std::string::npos) << p;
  EXPECT_EQ(all.find("*.*"), std::string::npos);
  // The first and the last occurrence are the same place, so the OGG pattern is not listed twice.
  EXPECT_EQ(all.find(";*.OGG;"), all.rfind(";*.OGG;"));  // each pattern once
  // The last filter takes every file.
  EXPECT_EQ(filters.back().Patterns, "*.*");
}

TEST(DroppedPathsTest, FoldersStandForTheirFiles) {
  test::TTempDir dir;
  fs::create_directories(dir.File("f/sub"));
  std::ofstream(dir.File("f/b.mp4")) << "x";
  std::ofstream(dir.File("f/a.mp4")) << "x";
  std::ofstream(dir.File("f/sub/c.mp4")) << "x";
  // A folder is replaced by its own files sorted by name, a before b though b was made first,
  // without those of its subfolders; a plain path stays even though no file exists there.
  EXPECT_EQ(
      ExpandDroppedPaths({dir.File("x.avi"), dir.File("f")}),
      (std::vector<std::string>{dir.File("x.avi"), dir.File("f/a.mp4"), dir.File("f/b.mp4")}));
}

TEST(DurationTest, WholeSecondsTruncated) {
  EXPECT_EQ(DurationSeconds(-1), 0);
  EXPECT_EQ(DurationSeconds(0), 0);
  // Microseconds are cut to whole seconds, so 4999999 gives 4, and a negative duration gives 0.
  EXPECT_EQ(DurationSeconds(4999999), 4);
  EXPECT_EQ(DurationSeconds(5000000), 5);
}

}  // namespace
}  // namespace tovi
