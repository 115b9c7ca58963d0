// The saved list restored at start: states, what a dead batch left on disk, missing sources.
#include "app/core/job_list_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

TEST(JobListStore, RestoreCleansWhatADeadBatchLeft) {
  test::TTempDir dir;
  const std::string src = dir.File("a.mp4"), out = dir.File("a_(new).mp4");
  const std::string done = dir.File("b_(new).mp4"), later = dir.File("c_(new).mp4");
  std::ofstream(src) << "x";
  std::ofstream(dir.File(".a_(new).mp4.tovi-part")) << "half a file";  // its writer died
  std::ofstream{out};                                                  // its reservation
  std::ofstream(done) << "a result";
  std::ofstream{later};  // reserved for a job that never started
  const std::string renamed = dir.File("d_(new).mp4");
  std::ofstream(renamed) << "complete";  // its job ended, the program died before noting it
  const std::string list = dir.File("joblist.json");
  std::ofstream(list) << R"({"format":"tovi-job-list","version":1,"jobs":[
    {"source":")" << src << R"(","durationSec":75,"trimStart":5000000,"destFile":")" << out
                      << R"(","state":"converting","outputFile":")" << out << R"("},
    {"source":")" << src << R"(","checked":false,"state":"done","destFile":")" << done
                      << R"(","outputFile":")" << done << R"("},
    {"source":")" << src << R"(","state":"waiting","outputFile":")" << later << R"("},
    {"source":")" << dir.File("gone.mp4") << R"(","state":"waiting"},
    {"source":")" << src << R"(","state":"error","stateReason":"The conversion failed."},
    {"source":")" << src << R"(","state":"converting","outputFile":")" << renamed << R"("}]})";
  TJobList jobs;
  TJobListStore store(jobs, list);
  EXPECT_EQ(store.Restore(), "");
  ASSERT_EQ(jobs.Count(), 6);
  auto cell = [&](int ARow, int AColumn, int ARole = Qt::DisplayRole) {
    return jobs.data(jobs.index(ARow, AColumn), ARole).toString().toStdString();
  };
  EXPECT_EQ(cell(0, TJobList::colProgress), "interrupted");
  EXPECT_EQ(cell(0, TJobList::colLength), "0:01:15");
  EXPECT_EQ(cell(0, TJobList::colTrimmed), "0:01:10");
  EXPECT_EQ(cell(0, TJobList::colDest), "a_(new).mp4");
  EXPECT_FALSE(fs::exists(dir.File(".a_(new).mp4.tovi-part")));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(later));
  EXPECT_EQ(test::ReadFileText(done), "a result");
  EXPECT_EQ(cell(1, TJobList::colProgress), "100%");
  EXPECT_FALSE(jobs.Checked(1));
  EXPECT_EQ(jobs.Record(1).State, TJobState::Done);
  EXPECT_EQ(cell(2, TJobList::colProgress), "");
  EXPECT_EQ(cell(3, TJobList::colProgress), "error");
  EXPECT_EQ(cell(3, TJobList::colProgress, Qt::ToolTipRole), "source missing");
  EXPECT_EQ(cell(4, TJobList::colProgress, Qt::ToolTipRole), "The conversion failed.");
  EXPECT_EQ(cell(5, TJobList::colProgress), "100%");
  EXPECT_EQ(cell(5, TJobList::colDest), "d_(new).mp4");
  EXPECT_EQ(test::ReadFileText(renamed), "complete");
  // The file now holds what the list shows: the interrupted job, no claimed names.
  const std::string text = test::ReadFileText(list);
  EXPECT_NE(text.find("\"interrupted\""), std::string::npos);
  EXPECT_EQ(text.find(later), std::string::npos);
}

// A list that cannot be read is put aside and named in the problem; the list is empty and
// saving goes on in a new file.
TEST(JobListStore, AnUnreadableListStartsEmptyAndIsKept) {
  test::TTempDir dir;
  const std::string list = dir.File("joblist.json");
  std::ofstream(list) << "{\"format\":\"tovi-job-list\",\"version\":1,\"jobs\":[{\"sou";
  TJobList jobs;
  {
    TJobListStore store(jobs, list);
    const std::string problem = store.Restore();
    EXPECT_NE(problem.find("joblist.json.unreadable"), std::string::npos) << problem;
    EXPECT_EQ(jobs.Count(), 0);
    TJobRow row;
    row.Record = std::make_unique<TlvFilesRecord>();
    row.Record->SourceFile = "/v/new.mp4";
    jobs.Append(std::move(row));
  }  // saved when the store goes
  EXPECT_NE(test::ReadFileText(list).find("/v/new.mp4"), std::string::npos);
  EXPECT_NE(test::ReadFileText(list + ".unreadable").find("\"sou"), std::string::npos);
}

}  // namespace
}  // namespace tovi
