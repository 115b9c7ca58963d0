// The Estimated Size cell of the job list: estimates find their row by key and generation, so a
// row changed or removed meanwhile never shows a stale result, and a converted row keeps its
// real size. The estimator's answer for a file that cannot be read.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/core/job_list.h"
#include "app/core/size_estimator.h"
#include "jobs/ini_file.h"
#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

TJobRow Row(const std::string& ASource) {
  TJobRow row;
  row.Record = std::make_unique<TlvFilesRecord>();
  row.Record->SourceFile = ASource;
  return row;
}

QString Cell(TJobList& AList, int ARow, int ARole = Qt::DisplayRole) {
  return AList.data(AList.index(ARow, TJobList::colSize), ARole).toString();
}

TEST(SizeEstimateRowsTest, OnlyTheLatestEstimateOfARowThatIsStillThereIsShown) {
  TJobList list;
  list.Append(Row("/a.mp4"));
  list.Append(Row("/b.mp4"));
  const std::uint64_t a = list.Row(0).Key, b = list.Row(1).Key;
  ASSERT_NE(a, b);
  const std::uint64_t first = list.BeginEstimate(0);
  EXPECT_EQ(Cell(list, 0), QString::fromUtf8("estimating\u2026"));
  const std::uint64_t second = list.BeginEstimate(0);  // the trim changed meanwhile
  TCopyDecision copy;
  copy.Audio.Copy = true;
  EXPECT_FALSE(list.ApplyEstimate(a, first, {5000000, false}, copy, true));
  EXPECT_EQ(Cell(list, 0), QString::fromUtf8("estimating\u2026"));
  // Rough and not final: the measure follows, the copy is known already.
  EXPECT_TRUE(list.ApplyEstimate(a, second, {3145728, true}, copy, false));
  EXPECT_EQ(Cell(list, 0), QString::fromUtf8("estimating\u2026, audio copy"));
  EXPECT_TRUE(list.Row(0).SizePending);
  EXPECT_TRUE(list.ApplyEstimate(a, second, {3145728, true}, copy, true));
  EXPECT_EQ(Cell(list, 0), "~3.0 MB, audio copy");
  EXPECT_TRUE(Cell(list, 0, Qt::ToolTipRole).startsWith("Estimated: 3145728 bytes; "));
  EXPECT_FALSE(list.Row(0).SizePending);

  // Row 0 goes: row b's result still lands on b, now at 0; a's finds nothing.
  const std::uint64_t bGen = list.BeginEstimate(1);
  list.Remove(0);
  EXPECT_FALSE(list.ApplyEstimate(a, second, {1, false}, {}, true));
  EXPECT_TRUE(list.ApplyEstimate(b, bGen, {1048576, false}, {}, true));
  EXPECT_EQ(Cell(list, 0), "1.0 MB");
  EXPECT_EQ(list.RowOfKey(a), -1);
  // A new row never takes a gone row's key.
  list.Append(Row("/a.mp4"));
  EXPECT_NE(list.Row(1).Key, a);

  // A planning error shows "?" with the reason.
  const std::uint64_t gen = list.BeginEstimate(1);
  EXPECT_TRUE(list.ApplyEstimate(list.Row(1).Key, gen, {}, {}, true, "no such file"));
  EXPECT_EQ(Cell(list, 1), "?");
  EXPECT_EQ(Cell(list, 1, Qt::ToolTipRole), "no such file");
}

TEST(SizeEstimateRowsTest, AConvertedRowShowsItsFileSizeAndKeepsIt) {
  test::TTempDir dir;
  const std::string output = dir.File("out.mp4");
  std::ofstream(output) << std::string(2500, 'x');
  TJobList list;
  list.Append(Row("/a.mp4"));
  const std::uint64_t key = list.Row(0).Key;
  const std::uint64_t gen = list.BeginEstimate(0);
  list.SetState(0, TJobState::Done, {}, output);
  EXPECT_EQ(Cell(list, 0), "2 KB");
  EXPECT_EQ(Cell(list, 0, Qt::ToolTipRole), "Converted file: 2500 bytes");
  EXPECT_TRUE(list.data(list.index(0, TJobList::colSize), Qt::FontRole).value<QFont>().bold());
  // An estimate begun before the conversion ended does not replace it.
  EXPECT_FALSE(list.ApplyEstimate(key, gen, {9999999, false}, {}, true));
  EXPECT_EQ(Cell(list, 0), "2 KB");
}

TEST(SizeEstimateRowsTest, TheEstimatorAnswersAFileThatCannotBeReadWithItsError) {
  int argc = 1;
  char name[] = "size_estimator";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  test::TAppEnv env;
  test::TTempDir dir;
  TIniFile(env.SettingsIni()).WriteString("settings", "FormatCode", "102");
  std::vector<TEstimateResult> results;
  {
    TSizeEstimator estimator({env.SettingsIni(), env.ProfileIni(), "LibAV", dir.Path()},
                             [&](const TEstimateResult& r) { results.push_back(r); });
    TlvFilesRecord job;
    job.SourceFile = dir.File("missing.mp4");
    estimator.Request({7, 1, job});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 120000));
  }
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Key, 7u);
  EXPECT_EQ(results[0].Generation, 1u);
  EXPECT_FALSE(results[0].Error.empty());
  EXPECT_TRUE(results[0].Final);
}

}  // namespace
}  // namespace tovi
