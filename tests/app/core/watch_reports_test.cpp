// The application's watch folder without windows: the Preference values, the tovi-convert
// command, and its JSON lines shown in the job list.
#include "app/core/watch_reports.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/job_list.h"
#include "app/core/preferences_model.h"
#include "jobs/ini_file.h"
#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

// The model loads its state on Show, each setter is followed by a WatchProblem check, and Ok
// writes the values that ReadWatchSetup later reads back from the same ini file.
TEST(WatchPreferenceTest, StoredInTheSettingsAndRefusedWithoutAFolder) {
  test::TTempDir dir;
  const std::string ini = dir.File("settings.ini");
  TPreferenceModel m(ini, {[](const std::string&) { return true; }, [] { return "bob"; }});
  m.Show();
  EXPECT_FALSE(m.State().WatchOn);
  m.SetWatchOn(true);
  m.SetWatchFolder(dir.File("missing"));
  EXPECT_EQ(m.WatchProblem(), "The path " + dir.File("missing") + " is not a valid directory.");
  // The output folder is read from the settings file when the check runs, so writing it after Show
  // still counts, and the trailing slash still makes it the same folder as dir.Path().
  TIniFile(ini).WriteString("settings", "OutPutDir", dir.Path() + "/");
  m.SetWatchFolder(dir.Path());
  EXPECT_EQ(m.WatchProblem(), "The watch folder must not be the output folder.");
  // With the output folder elsewhere this problem goes away, and "/o" is what appears after "-o"
  // in the command below.
  TIniFile(ini).WriteString("settings", "OutPutDir", "/o");
  // The refused code is not written either: WatchFormatCode holds the 101 set next.
  m.SetWatchProfile(9999);  // no such profile: stays
  m.SetWatchProfile(101);
  EXPECT_EQ(m.WatchProblem(), "");
  ASSERT_TRUE(m.Ok());
  const TIniFile file(ini);
  EXPECT_EQ(file.ReadString("settings", "WatchOn", ""), "1");
  EXPECT_EQ(file.ReadString("settings", "WatchFolder", ""), dir.Path());
  EXPECT_EQ(file.ReadString("settings", "WatchFormatCode", ""), "101");
  const TWatchSetup setup = ReadWatchSetup(ini);
  // The command carries the folder, profile code and output folder from the settings, runs one job
  // at a time, and writes JSON progress lines, the form ParseWatchReport reads in the tests below.
  EXPECT_EQ(WatchArguments(setup),
            (std::vector<std::string>{"--watch", dir.Path(), "--profile", "101", "-o", "/o", "-j",
                                      "1", "--progress", "json", "-q"}));
  // Default turns the watch switch off again.
  m.Default();
  EXPECT_FALSE(m.State().WatchOn);
}

// Feeds report lines to ApplyWatchReport with a callback that records every file it is asked to
// add in Added and appends a job row for it; a name ending in ".bad" is refused, so its report
// adds no row.
struct WatchReportsTest : ::testing::Test {
  bool Add(const std::string& AFile) {
    Added.push_back(AFile);
    if (AFile.ends_with(".bad")) return false;
    TJobRow row;
    row.Record = std::make_unique<TlvFilesRecord>();
    row.Record->SourceFile = AFile;
    Jobs.Append(std::move(row));
    return true;
  }
  // ASSERT in a void helper leaves only this call, so a line that fails to parse is never applied
  // and the test goes on.
  void Apply(const std::string& ALine) {
    TWatchReport report;
    ASSERT_TRUE(ParseWatchReport(ALine, report)) << ALine;
    ApplyWatchReport(Jobs, report, [this](const std::string& F) { return Add(F); });
  }
  // Reads the progress cell's display text, the same text the job list shows.
  std::string Progress(int ARow) {
    return Jobs.data(Jobs.index(ARow, TJobList::colProgress), Qt::DisplayRole).toString().toStdString();
  }
  TJobList Jobs;
  std::vector<std::string> Added;
};

TEST_F(WatchReportsTest, ArrivingFilesAreListedUntickedAndFollowedToTheirEnd) {
  // Lines as tovi-convert --progress json writes them.
  Apply(R"({"file":"/w/a.mp4","state":"running","percent":37.5,"fps":212,"eta_seconds":3,"time_seconds":3.000,"duration_seconds":8.000,"size_bytes":1572864,"output":"/o/a_(new).mp4","error":null})");
  ASSERT_EQ(Jobs.Count(), 1);
  EXPECT_FALSE(Jobs.Checked(0)) << "Start would convert it a second time";
  // A percent of 37.5 shows as "37%": the fraction is dropped.
  EXPECT_EQ(Progress(0), "37%");
  EXPECT_EQ(Jobs.Record(0).State, TJobState::Converting);
  Apply(R"({"file":"/w/a.mp4","state":"finished","percent":100.0,"fps":null,"eta_seconds":0,"time_seconds":null,"duration_seconds":null,"size_bytes":null,"output":"/o/a_(new).mp4","error":null})");
  EXPECT_EQ(Jobs.Record(0).State, TJobState::Done);
  EXPECT_EQ(Jobs.Record(0).OutputFile, "/o/a_(new).mp4");
  EXPECT_EQ(Progress(0), "100%");
  // A file that fails at once is listed with its reason; one that cannot be added is left out.
  Apply(R"({"file":"/w/b.mkv","state":"failed","percent":null,"fps":null,"eta_seconds":null,"time_seconds":null,"duration_seconds":null,"size_bytes":null,"output":null,"error":"broken"})");
  ASSERT_EQ(Jobs.Count(), 2);
  EXPECT_EQ(Jobs.Record(1).State, TJobState::Error);
  EXPECT_EQ(Jobs.Record(1).StateReason, "broken");
  // A file written short of its source: a warning row with the reason.
  Apply(R"({"file":"/w/d.mp4","state":"warning","percent":100.0,"fps":null,"eta_seconds":0,"time_seconds":null,"duration_seconds":null,"size_bytes":null,"output":"/o/d_(new).mp4","error":"the source ends at 4.80 s of 10.00 s"})");
  ASSERT_EQ(Jobs.Count(), 3);
  EXPECT_EQ(Jobs.Record(2).State, TJobState::Warning);
  EXPECT_EQ(Jobs.Record(2).StateReason, "the source ends at 4.80 s of 10.00 s");
  EXPECT_EQ(Jobs.Record(2).OutputFile, "/o/d_(new).mp4");
  EXPECT_EQ(Progress(2), "warning");
  // The refused file is still offered to Add, so Added lists it last while the row count stays 3.
  Apply(R"({"file":"/w/c.bad","state":"running","percent":null,"output":null,"error":null})");
  EXPECT_EQ(Jobs.Count(), 3);
  EXPECT_EQ(Added, (std::vector<std::string>{"/w/a.mp4", "/w/b.mkv", "/w/d.mp4", "/w/c.bad"}));
  TWatchReport report;
  // A plain text line, or JSON without a "file" key, is not a report.
  EXPECT_FALSE(ParseWatchReport("/w/x.txt: skipped: not a media file", report));
  EXPECT_FALSE(ParseWatchReport(R"({"state":"running"})", report));
}

}  // namespace
}  // namespace tovi
