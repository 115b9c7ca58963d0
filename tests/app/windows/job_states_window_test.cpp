// Job states in the main window: done rows are skipped by Start until "Convert again", a
// cancelled row says so, the status line speaks of the current batch, and the list comes back
// in a new window as it was left.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/windows/job_list_view.h"
#include "app/windows/main_window.h"
#include "app/windows/progress_window.h"
#include "app/windows/qt_message_boxes.h"
#include "editing/windows/crop_window.h"
#include "editing/windows/trim_window.h"
#include "jobs/ini_file.h"
#include "tests/app/windows/main_window_fixture.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

// The saved list's jobs, read with Qt's JSON reader.
QJsonArray SavedJobs(const std::string& APath) {
  QFile f(QString::fromStdString(APath));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object()["jobs"].toArray();
}

struct JobStatesWindowTest : test::TMainWindowTest {
  // A click on the row's name, as the user selects it.
  void ClickRow(int ARow) {
    TJobListView* view = window->JobView();
    const QRect cell = view->visualRect(window->Jobs().index(ARow, TJobList::colDest));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  }
  QAction* EditAction(const QString& AText) {
    window->UpdateEditMenu();
    for (QAction* a : window->EditMenu()->actions())
      if (a->text().remove('&') == AText) return a;
    return nullptr;
  }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename());
    return names;
  }
};

TEST_F(JobStatesWindowTest, DoneRowsAreSkippedUntilConvertAgain) {
  window->AddFiles({Fixture("avi_mpeg4_mp3.avi"), Fixture("ts_mpeg2_mp2.ts")});
  RunBatch();
  EXPECT_EQ(window->StatusText(), "2 of 2 files converted.");
  for (int row : {0, 1}) EXPECT_EQ(Cell(row, TJobList::colProgress), "100%");
  EXPECT_EQ(Cell(0, TJobList::colDest), "avi_mpeg4_mp3_(new).mp4");
  const std::set<std::string> first = {"avi_mpeg4_mp3_(new).mp4", "ts_mpeg2_mp2_(new).mp4"};
  EXPECT_EQ(Files(), first);

  // Start again: nothing to do, the user is told, nothing is written.
  boxes.Asked.clear();
  RunBatch();
  ASSERT_EQ(boxes.Asked.size(), 1u);
  EXPECT_NE(boxes.Asked[0].Text.find("Convert again"), std::string::npos);
  EXPECT_EQ(Files(), first);

  // Convert again on the first row: it shows the name it will get and alone converts.
  ClickRow(0);
  QAction* again = EditAction("Convert again");
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->isEnabled());
  again->trigger();
  EXPECT_EQ(Cell(0, TJobList::colDest), "avi_mpeg4_mp3_(new_1).mp4");
  EXPECT_EQ(Cell(0, TJobList::colProgress), "");
  EXPECT_EQ(Cell(1, TJobList::colProgress), "100%");
  const auto untouched = fs::last_write_time(out + "/ts_mpeg2_mp2_(new).mp4");
  std::set<QString> labels;
  RunBatch([&] { labels.insert(window->ProgressWindow()->findChild<QLabel*>("lblProgress")->text()); });
  labels.erase("");
  // A short job may end before its first progress report: any label seen names a batch of one.
  for (const QString& label : labels) EXPECT_EQ(label, "[1/1]");
  EXPECT_EQ(window->StatusText(), "1 of 1 files converted.");
  EXPECT_EQ(Cell(0, TJobList::colDest), "avi_mpeg4_mp3_(new_1).mp4");
  EXPECT_TRUE(Decodes(out + "/avi_mpeg4_mp3_(new_1).mp4"));
  EXPECT_EQ(fs::last_write_time(out + "/ts_mpeg2_mp2_(new).mp4"), untouched);
  // A waiting row has nothing to convert again.
  window->AddFiles({Fixture("audio.wav")});
  ClickRow(2);
  EXPECT_FALSE(EditAction("Convert again")->isEnabled());
}

// A source whose index promises 10 s but whose data ends near 5 s: the row shows "warning"
// with the reason as its tool tip, the status line counts the file converted and says it is
// short, Start skips it like a done row, and the list comes back with it.
TEST_F(JobStatesWindowTest, ASourceShortOfItsIndexShowsAWarningRow) {
  const std::string cut = env.Temp().File("cut.mp4");
  test::MakeCutShortClip(cut);
  window->AddFiles({cut});
  RunBatch();
  EXPECT_EQ(window->StatusText(), "1 of 1 files converted, 1 shorter than its source promised.");
  EXPECT_EQ(Cell(0, TJobList::colProgress), "warning");
  const std::string output = out + "/cut_(new).mp4";
  const double written = std::stod(test::FFProbeValue(output, "format=duration"));
  EXPECT_LT(written, 6.5);
  const QString tip = window->Jobs()
                          .data(window->Jobs().index(0, TJobList::colProgress), Qt::ToolTipRole)
                          .toString();
  double reached = 0;
  ASSERT_EQ(std::sscanf(tip.toStdString().c_str(), "the source ends at %lf s of 10.00 s", &reached),
            1)
      << tip.toStdString();
  EXPECT_NEAR(reached, written, 0.02);
  EXPECT_EQ(test::FFProbeValue(output, "stream=codec_type", "v:0"), "video");

  // Start again: nothing to do, as for a done row.
  boxes.Asked.clear();
  RunBatch();
  ASSERT_EQ(boxes.Asked.size(), 1u);
  EXPECT_NE(boxes.Asked[0].Text.find("Convert again"), std::string::npos);
  EXPECT_EQ(Files(), std::set<std::string>{"cut_(new).mp4"});

  const QJsonArray saved = SavedJobs(env.DataFolder() + "/joblist.json");
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(saved[0].toObject()["state"].toString(), "warning");
  EXPECT_EQ(saved[0].toObject()["stateReason"].toString(), tip);
  window.reset();
  OpenWindow();
  ASSERT_EQ(window->Jobs().Count(), 1);
  EXPECT_EQ(Cell(0, TJobList::colProgress), "warning");
  EXPECT_EQ(window->Jobs().Record(0).OutputFile, output);
}

TEST_F(JobStatesWindowTest, CancelledRowSaysSoAndTheListComesBack) {
  window->AddFiles({Fixture("join20s.mp4"), Fixture("ts_mpeg2_mp2.ts")});
  window->Jobs().SetChecked(1, false);
  bool cancelled = false;
  RunBatch([&] {
    if (cancelled || test::BytesWrittenFor(out + "/join20s_(new).mp4") <= 0) return;
    window->ProgressWindow()->findChild<QPushButton*>("btnCancel")->click();
    cancelled = true;
  });
  ASSERT_TRUE(cancelled);
  // The batch ends once the stopped job has reported.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window->StatusText() == "0 of 1 files converted."; }, 60000))
      << window->StatusText().toStdString();
  EXPECT_EQ(Cell(0, TJobList::colProgress), "cancelled");

  // File > Exit, then a new window: the rows, their check boxes and states are back.
  QAction* exit = nullptr;
  for (QAction* a : window->FileMenu()->actions())
    if (a->text().remove('&') == "Exit") exit = a;
  ASSERT_NE(exit, nullptr);
  exit->trigger();
  window.reset();
  OpenWindow();
  ASSERT_EQ(window->Jobs().Count(), 2);
  EXPECT_EQ(window->Jobs().Record(0).SourceFile, Fixture("join20s.mp4"));
  EXPECT_TRUE(window->Jobs().Checked(0));
  EXPECT_FALSE(window->Jobs().Checked(1));
  EXPECT_EQ(Cell(0, TJobList::colProgress), "cancelled");
  EXPECT_EQ(Cell(1, TJobList::colProgress), "");
}

}  // namespace
}  // namespace tovi

namespace tovi {
namespace {

// File > Exit while the first of two jobs converts (answered Yes): the program ends, no partial
// output stays, and the next start shows the first job interrupted and the second, which never
// began, waiting with no name claimed; both are then converted.
TEST_F(JobStatesWindowTest, ExitDuringAConversionLeavesTheJobInterrupted) {
  window->AddFiles({Fixture("join20s.mp4"), Fixture("ts_mpeg2_mp2.ts")});
  QAction* exit = nullptr;
  for (QAction* a : window->FileMenu()->actions())
    if (a->text().remove('&') == "Exit") exit = a;
  ASSERT_NE(exit, nullptr);
  bool exited = false;
  RunBatch([&] {
    if (exited || test::BytesWrittenFor(out + "/join20s_(new).mp4") <= 0) return;
    exited = true;
    exit->trigger();
  });
  ASSERT_TRUE(exited);
  window.reset();
  // Nothing at any name; the finished stretches wait in the hidden work folder.
  EXPECT_EQ(Files(), std::set<std::string>{".join20s_(new).mp4.tovi-work"});
  const QJsonArray saved = SavedJobs(env.DataFolder() + "/joblist.json");
  ASSERT_EQ(saved.size(), 2);
  EXPECT_EQ(saved[0].toObject()["state"].toString(), "interrupted");
  EXPECT_EQ(saved[1].toObject()["state"].toString(), "waiting");
  EXPECT_FALSE(saved[1].toObject().contains("outputFile") &&
               !saved[1].toObject()["outputFile"].toString().isEmpty())
      << saved[1].toObject()["outputFile"].toString().toStdString();
  OpenWindow();
  ASSERT_EQ(window->Jobs().Count(), 2);
  EXPECT_EQ(Cell(0, TJobList::colProgress), "interrupted");
  EXPECT_EQ(Cell(0, TJobList::colDest), "join20s_(new).mp4");
  EXPECT_EQ(Cell(1, TJobList::colProgress), "");
  EXPECT_EQ(window->Jobs().Record(1).State, TJobState::Waiting);
  RunBatch();
  EXPECT_EQ(window->StatusText(), "2 of 2 files converted.") << window->Jobs().Record(0).StateReason;
  EXPECT_TRUE(Decodes(out + "/join20s_(new).mp4"));
  EXPECT_TRUE(Decodes(out + "/ts_mpeg2_mp2_(new).mp4"));
  EXPECT_EQ(Files(), (std::set<std::string>{"join20s_(new).mp4", "ts_mpeg2_mp2_(new).mp4"}));
}

}  // namespace
}  // namespace tovi

namespace tovi {
namespace {

template <class T>
void OnModal(const std::function<void(T*)>& AAct) {
  QTimer::singleShot(50, [AAct] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()))
      AAct(w);
    else
      OnModal<T>(AAct);
  });
}

// A check box clicked and a trim confirmed are in the saved list at once, and a new window
// shows them.
TEST_F(JobStatesWindowTest, CheckBoxesAndEditsAreSavedAsTheyHappen) {
  const std::string list = env.DataFolder() + "/joblist.json";
  window->AddFiles({Fixture("mp4_h264_aac.mp4"), Fixture("play10s.mp4")});
  TJobListView* view = window->JobView();
  const QRect cell = view->visualRect(window->Jobs().index(1, TJobList::colSource));
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.rect = cell;
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect box =
      view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
  ASSERT_FALSE(window->Jobs().Checked(1));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return SavedJobs(list).size() == 2 && !SavedJobs(list)[1].toObject()["checked"].toBool();
      },
      60000));

  view->SelectRow(1);
  window->Jobs().Record(1).TrimStart = 3000000;  // as the markers were left
  window->Jobs().Record(1).TrimDuration = 2000000;
  OnModal<TfrmTrim>([](TfrmTrim* ATrim) {
    QTest::mouseClick(ATrim->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
  });
  window->openTrim();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return SavedJobs(list)[1].toObject()["trimDuration"].toInteger() == 2000000; }, 60000));
  EXPECT_EQ(SavedJobs(list)[1].toObject()["trimStart"].toInteger(), 3000000);

  // The crop window's "Text" box ticked and Ok: the record changes in place, and is saved.
  ASSERT_FALSE(SavedJobs(list)[1].toObject()["processText"].toBool());
  OnModal<TfrmCrop>([](TfrmCrop* ACrop) {
    for (QCheckBox* box : ACrop->findChildren<QCheckBox*>())
      if (box->text() == "Text") box->setChecked(true);  // on a page the user turns to
    QTest::mouseClick(ACrop->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
  });
  window->openCrop();
  ASSERT_TRUE(window->Jobs().Record(1).ProcessText);
  QCoreApplication::processEvents();  // the save it asked for
  EXPECT_TRUE(SavedJobs(list)[1].toObject()["processText"].toBool());

  window.reset();
  OpenWindow();
  ASSERT_EQ(window->Jobs().Count(), 2);
  EXPECT_TRUE(window->Jobs().Checked(0));
  EXPECT_FALSE(window->Jobs().Checked(1));
  EXPECT_EQ(Cell(1, TJobList::colTrimmed), "0:00:02");
  EXPECT_EQ(Cell(1, TJobList::colLength), "0:00:10");
  EXPECT_EQ(Cell(1, TJobList::colDest), "play10s_(new).mp4");
  EXPECT_TRUE(window->Jobs().Record(1).ProcessText);
}

}  // namespace
}  // namespace tovi

namespace tovi {
namespace {

// A list file that cannot be read is kept aside, the status line says where, the list is empty.
TEST_F(JobStatesWindowTest, AnUnreadableListIsReportedAndKept) {
  window.reset();
  const std::string list = env.DataFolder() + "/joblist.json";
  const std::string garbage = "{\"format\": \"tovi-job-list\", \"version\": 1, \"jobs\": [{\"so";
  std::ofstream(list) << garbage;
  OpenWindow();
  EXPECT_EQ(window->Jobs().Count(), 0);
  EXPECT_TRUE(window->StatusText().contains("joblist.json.unreadable"))
      << window->StatusText().toStdString();
  EXPECT_EQ(test::ReadFileText(list + ".unreadable"), garbage);
}

}  // namespace
}  // namespace tovi
