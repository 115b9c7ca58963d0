#include "jobs/job_list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

// Every field of a watermark and a record, so that a lost field shows by name.
void ExpectSame(const TWmRec& A, const TWmRec& B) {
  EXPECT_EQ(A.Kind, B.Kind);
  EXPECT_EQ(A.Text, B.Text);
  EXPECT_EQ(A.Font.Name, B.Font.Name);
  EXPECT_EQ(A.Font.Size, B.Font.Size);
  EXPECT_EQ(A.Font.Bold, B.Font.Bold);
  EXPECT_EQ(A.Font.Italic, B.Font.Italic);
  EXPECT_EQ(A.Font.Underline, B.Font.Underline);
  EXPECT_EQ(A.Font.StrikeOut, B.Font.StrikeOut);
  EXPECT_EQ(A.Font.Color, B.Font.Color);
  EXPECT_EQ(A.Left, B.Left);
  EXPECT_EQ(A.Top, B.Top);
  EXPECT_EQ(A.Width, B.Width);
  EXPECT_EQ(A.Height, B.Height);
  EXPECT_EQ(A.Opacity, B.Opacity);
  EXPECT_EQ(A.BackColor, B.BackColor);
  EXPECT_EQ(A.BackColorOn, B.BackColorOn);
  EXPECT_EQ(A.ImageFile, B.ImageFile);
  EXPECT_EQ(A.ImageLeft, B.ImageLeft);
  EXPECT_EQ(A.ImageTop, B.ImageTop);
  EXPECT_EQ(A.ImageWidth, B.ImageWidth);
  EXPECT_EQ(A.ImageHeight, B.ImageHeight);
  EXPECT_EQ(A.ImageOpacity, B.ImageOpacity);
  EXPECT_EQ(A.StartTime, B.StartTime);
  EXPECT_EQ(A.EndTime, B.EndTime);
}

void ExpectSame(const TSavedJob& A, const TSavedJob& B) {
  const TlvFilesRecord &a = A.Record, &b = B.Record;
  EXPECT_EQ(A.Checked, B.Checked);
  EXPECT_EQ(a.SelectionIndex, b.SelectionIndex);
  EXPECT_EQ(a.SourceFile, b.SourceFile);
  EXPECT_EQ(a.DestFile, b.DestFile);
  EXPECT_EQ(a.DurationSec, b.DurationSec);
  EXPECT_EQ(a.TrimStart, b.TrimStart);
  EXPECT_EQ(a.TrimDuration, b.TrimDuration);
  EXPECT_EQ(a.ZoomMode, b.ZoomMode);
  EXPECT_EQ(a.CropTop, b.CropTop);
  EXPECT_EQ(a.CropLeft, b.CropLeft);
  EXPECT_EQ(a.CropBottom, b.CropBottom);
  EXPECT_EQ(a.CropRight, b.CropRight);
  EXPECT_EQ(a.CropUpView, b.CropUpView);
  EXPECT_EQ(a.CropLeftView, b.CropLeftView);
  EXPECT_EQ(a.CropDownView, b.CropDownView);
  EXPECT_EQ(a.CropRightView, b.CropRightView);
  EXPECT_EQ(a.Brightness, b.Brightness);
  EXPECT_EQ(a.Contrast, b.Contrast);
  EXPECT_EQ(a.Saturation, b.Saturation);
  EXPECT_EQ(a.Exposure, b.Exposure);
  EXPECT_EQ(a.ProcessText, b.ProcessText);
  EXPECT_EQ(a.ProcessImage, b.ProcessImage);
  EXPECT_EQ(a.State, b.State);
  EXPECT_EQ(a.StateReason, b.StateReason);
  EXPECT_EQ(a.OutputFile, b.OutputFile);
  ASSERT_EQ(a.WaterMarks.size(), b.WaterMarks.size());
  for (std::size_t i = 0; i < a.WaterMarks.size(); ++i) ExpectSame(a.WaterMarks[i], b.WaterMarks[i]);
}

// The job of the version-1 fixture, written out by hand.
std::vector<TSavedJob> FixtureJobs() {
  TSavedJob a;
  a.Checked = false;
  TlvFilesRecord& r = a.Record;
  r.SourceFile = "/videos/holiday \"best\".avi";
  r.SelectionIndex = 3;
  r.DurationSec = 754;
  r.DestFile = "/out/holiday \"best\"_(new).mp4";
  r.TrimStart = 12000000;
  r.TrimDuration = 6000000000LL;  // beyond 32 bits
  r.ZoomMode = "pan";
  r.CropTop = 10, r.CropLeft = 20, r.CropBottom = 30, r.CropRight = 40;
  r.CropUpView = 5, r.CropLeftView = 6, r.CropDownView = 7, r.CropRightView = 8;
  r.Brightness = 300, r.Contrast = -20, r.Saturation = 100, r.Exposure = 3;
  r.ProcessText = r.ProcessImage = true;
  TWmRec text;
  text.Text = "Caf\xC3\xA9 \xF0\x9F\x98\x80\nline 2";
  text.Font = {"DejaVu Serif", 18, true, false, true, false, 0xFF0000};
  text.Left = 1, text.Top = 2, text.Width = 300, text.Height = 40, text.Opacity = 200;
  text.BackColor = 0x0000FF, text.BackColorOn = true, text.ImageFile = "";
  text.StartTime = 4, text.EndTime = 9;
  TWmRec image;
  image.Kind = TWmRec::wkImage;
  image.Text = "";
  image.ImageFile = "/pics/logo.png";
  image.ImageLeft = 16, image.ImageTop = 24, image.ImageWidth = 64, image.ImageHeight = 48;
  image.ImageOpacity = 90, image.StartTime = 0, image.EndTime = 754;
  r.WaterMarks = {text, image};
  r.State = TJobState::Done;
  r.OutputFile = r.DestFile;
  TSavedJob b;
  b.Record.SourceFile = "/videos/b.ts";
  b.Record.DurationSec = 20;
  b.Record.DestFile = "/out/b_(new).mp4";
  b.Record.State = TJobState::Error;
  b.Record.StateReason = "The conversion failed.";
  TSavedJob c;  // fields left out keep their defaults
  c.Record.SourceFile = "/videos/c.mkv";
  c.Record.State = TJobState::Converting;
  c.Record.OutputFile = "/out/c_(new).mp4";
  return {a, b, c};
}

std::string FixturePath() {
  return std::string(TOVI_SOURCE_DIR) + "/tests/jobs/fixtures/joblist_v1.json";
}

TEST(JobListFile, VersionOneFixtureLoads) {
  test::TTempDir dir;  // a file that fails to load is moved: never the fixture itself
  const std::string path = dir.File("joblist.json");
  fs::copy_file(FixturePath(), path);
  const TJobListLoad load = LoadJobList(path);
  EXPECT_EQ(load.Problem, "");
  const std::vector<TSavedJob> expected = FixtureJobs();
  ASSERT_EQ(load.Jobs.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSame(load.Jobs[i], expected[i]);
  }
}

TEST(JobListFile, EveryFieldAndStateSurvivesARoundTrip) {
  test::TTempDir dir;
  std::vector<TSavedJob> jobs = FixtureJobs();
  // Every state, and texts with the characters JSON escapes.
  const TJobState states[] = {TJobState::Waiting, TJobState::Converting, TJobState::Done,
                              TJobState::Error, TJobState::Cancelled, TJobState::Interrupted,
                              TJobState::Warning};
  for (const TJobState s : states) {
    TSavedJob j = jobs[0];
    j.Record.State = s;
    j.Record.StateReason = std::string("tab\there \\ \"q\" \x01 end");
    j.Record.SourceFile = "/v/" + std::string(JobStateName(s)) + "\n.mp4";
    jobs.push_back(j);
  }
  const std::string path = dir.File("joblist.json");
  ASSERT_EQ(SaveJobList(path, jobs), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  const TJobListLoad load = LoadJobList(path);
  EXPECT_EQ(load.Problem, "");
  ASSERT_EQ(load.Jobs.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSame(load.Jobs[i], jobs[i]);
  }
  // An empty list is a list too.
  ASSERT_EQ(SaveJobList(path, {}), "");
  EXPECT_TRUE(LoadJobList(path).Jobs.empty());
  EXPECT_EQ(LoadJobList(path).Problem, "");
}

// A list is written as version 1, which every program reads, unless a job holds the "warning"
// state that version 1 lacks: then as version 2, which a program that knows only version 1 sets
// aside as newer instead of misreading.
TEST(JobListFile, OnlyAListWithAWarningIsWrittenAsVersionTwo) {
  std::vector<TSavedJob> jobs = FixtureJobs();
  const auto version = [](const std::string& AText) {
    std::size_t at = AText.find("\"version\":");
    if (at == std::string::npos) return std::string();
    at = AText.find_first_not_of(' ', at + 10);
    return AText.substr(at, AText.find_first_of(",}", at) - at);
  };
  EXPECT_EQ(version(JobListText(jobs)), "1");
  jobs[0].Record.State = TJobState::Warning;
  jobs[0].Record.StateReason = "the source ends at 4.80 s of 10.00 s";
  const std::string text = JobListText(jobs);
  EXPECT_EQ(version(text), "2") << text.substr(0, 80);
  EXPECT_NE(text.find("\"warning\""), std::string::npos);
  std::vector<TSavedJob> back;
  std::string error;
  ASSERT_TRUE(ParseJobList(text, back, error)) << error;
  EXPECT_EQ(back[0].Record.State, TJobState::Warning);
  EXPECT_EQ(back[0].Record.StateReason, "the source ends at 4.80 s of 10.00 s");
}

// A file that is cut short, garbage, not a job list, or of a newer format is kept aside under
// a new name; the list starts empty and says so; the next save writes a fresh file.
TEST(JobListFile, AnUnusableFileIsSetAsideAndTheListStartsEmpty) {
  const std::string good = JobListText(FixtureJobs());
  struct TCase {
    const char* Name;
    std::string Text;
    const char* Suffix;
  };
  const TCase cases[] = {
      {"truncated", good.substr(0, good.size() / 2), ".unreadable"},
      {"empty", "", ".unreadable"},
      {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0junk", 14), ".unreadable"},
      {"other json", "{\"jobs\": []}", ".unreadable"},
      {"bad state", R"({"format":"tovi-job-list","version":1,"jobs":[{"source":"a","state":"x"}]})",
       ".unreadable"},
      {"wrong type", R"({"format":"tovi-job-list","version":1,"jobs":[{"source":"a","trimStart":"1"}]})",
       ".unreadable"},
      {"newer", R"({"format":"tovi-job-list","version":3,"jobs":[]})", ".newer"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir dir;
    const std::string path = dir.File("joblist.json");
    std::ofstream(path, std::ios::binary) << c.Text;
    // An older one set aside before is not overwritten.
    std::ofstream(path + c.Suffix) << "older";
    const TJobListLoad load = LoadJobList(path);
    EXPECT_TRUE(load.Jobs.empty());
    EXPECT_NE(load.Problem, "");
    EXPECT_EQ(load.SetAside, path + c.Suffix + "-2");
    EXPECT_NE(load.Problem.find("joblist.json" + std::string(c.Suffix) + "-2"), std::string::npos)
        << load.Problem;
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(test::ReadFileText(load.SetAside), c.Text);
    EXPECT_EQ(test::ReadFileText(path + c.Suffix), "older");
  }
}

// The list on disk is the old one or the new one, never a mix: a save that cannot complete
// leaves the old file as it was.
TEST(JobListFile, AFailedSaveLeavesTheOldList) {
  test::TTempDir dir;
  // A name that fits, with no room left for the new file's longer one.
  const std::string path = dir.File(std::string(250, 'j'));
  ASSERT_EQ(SaveJobList(dir.File("joblist.json"), FixtureJobs()), "");
  fs::rename(dir.File("joblist.json"), path);
  const std::string before = test::ReadFileText(path);
  EXPECT_NE(SaveJobList(path, {}), "");
  EXPECT_EQ(test::ReadFileText(path), before);
  EXPECT_EQ(LoadJobList(path).Jobs.size(), 3u);
}

}  // namespace
}  // namespace tovi
