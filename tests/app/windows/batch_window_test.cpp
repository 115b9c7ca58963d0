// Converting from the main window on the offscreen platform: Start, the progress window with
// its Pause, Resume and Cancel, the preview pane and its snapshots, and `tovi --convert`.
#include <algorithm>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <set>

#include "jobs/ini_file.h"
#include "app/windows/job_list_view.h"
#include "app/windows/main_window.h"
#include "app/windows/preview_pane.h"
#include "app/windows/progress_window.h"
#include "app/windows/qt_message_boxes.h"
#include "tests/app/windows/main_window_fixture.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

class TFolderCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Urls;
 public slots:
  void Open(const QUrl& AUrl) { Urls << AUrl; }
};

struct BatchWindowTest : test::TMainWindowTest {
  TFolderCatcher folders;

  void SetUp() override {
    QDesktopServices::setUrlHandler("file", &folders, "Open");
    TMainWindowTest::SetUp();
  }
  void Settings(TIniFile& AIni) override {
    std::filesystem::create_directories(env.Temp().File("snaps"));
    AIni.WriteString("settings", "SnapOutPutDir", env.Temp().File("snaps"));
  }
  void TearDown() override {
    TMainWindowTest::TearDown();
    QDesktopServices::unsetUrlHandler("file");
  }
  TfrmProgress& Progress() { return *window->ProgressWindow(); }
  QString Label(const char* AName) { return Progress().findChild<QLabel*>(AName)->text(); }
  bool Idle() { return window->findChild<QToolButton*>("btnAdd")->isEnabled(); }
  std::string OutputOf(const std::string& AStem) { return out + "/" + AStem + "_(new).mp4"; }
};

TEST_F(BatchWindowTest, StartConvertsTheCheckedRows) {
  window->AddFiles({Fixture("avi_mpeg4_mp3.avi"), Fixture("mkv_h264_vorbis.mkv"),
                    Fixture("ts_mpeg2_mp2.ts")});
  ASSERT_EQ(window->Jobs().Count(), 3);
  window->Jobs().SetChecked(1, false);
  std::vector<QString> labels;
  bool busy = true, openedEarly = false;
  RunBatch([&] {
    busy = busy && !Idle();  // the toolbar waits for the run
    const QString l = Label("lblProgress");
    openedEarly = openedEarly || (l == "[2/2]" && !folders.Urls.isEmpty());
    if (!l.isEmpty() && (labels.empty() || labels.back() != l)) labels.push_back(l);
  });
  EXPECT_TRUE(busy);
  EXPECT_FALSE(Progress().isVisible());
  // The labels count the checked rows only. A job that ends before its first progress report
  // (a short file on an idle machine) shows no label of its own, so those seen are checked in
  // order, not all of them required.
  const std::vector<QString> expected{"[1/2]", "[2/2]"};
  ASSERT_FALSE(labels.empty());
  auto next = expected.begin();
  for (const QString& l : labels) {
    next = std::find(next, expected.end(), l);
    ASSERT_NE(next, expected.end()) << l.toStdString() << " out of order or not of this batch";
    ++next;
  }
  for (const char* stem : {"avi_mpeg4_mp3", "ts_mpeg2_mp2"}) {
    SCOPED_TRACE(stem);
    ASSERT_TRUE(fs::exists(OutputOf(stem)));
    EXPECT_TRUE(Decodes(OutputOf(stem)));
    EXPECT_EQ(test::FFProbeValue(OutputOf(stem), "stream=codec_name,width,height", "v:0"),
              "mpeg4\n640\n480");
    EXPECT_EQ(test::FFProbeValue(OutputOf(stem), "stream=codec_name,sample_rate", "a:0"),
              "aac\n44100");
  }
  EXPECT_FALSE(fs::exists(OutputOf("mkv_h264_vorbis")));
  auto cell = [&](int ARow) {
    return window->Jobs().Row(ARow).ProgressText;
  };
  EXPECT_EQ(cell(0), "100%");
  EXPECT_EQ(cell(1), "");
  EXPECT_EQ(cell(2), "100%");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Idle(); }, 5000));
  EXPECT_TRUE(window->findChild<QToolButton*>("btnStart")->isEnabled());
  // The output folder was opened once, after the last job.
  EXPECT_FALSE(openedEarly);
  ASSERT_EQ(folders.Urls.size(), 1);
  EXPECT_EQ(folders.Urls[0].toLocalFile().toStdString(), out);

  // A second batch ticks "Open the output folder" again and keeps "Shut down" as it was left.
  Progress().findChild<QCheckBox*>("chkOpenFolder")->setChecked(false);
  window->Jobs().SetChecked(2, false);
  // Row 0 is done: it converts again only once the user asks.
  window->JobView()->SelectRow(0);
  window->convertAgain();
  bool ticked = false, shutDown = true;
  RunBatch([&] {
    ticked = Progress().findChild<QCheckBox*>("chkOpenFolder")->isChecked();
    shutDown = Progress().findChild<QCheckBox*>("chkShutDown")->isChecked();
  });
  EXPECT_TRUE(ticked);
  EXPECT_FALSE(shutDown);
  EXPECT_TRUE(fs::exists(out + "/avi_mpeg4_mp3_(new_1).mp4"));  // the first is kept
}

TEST_F(BatchWindowTest, PauseHoldsTheOutputAndCancelStopsTheBatch) {
  window->AddFiles({Fixture("join20s.mp4"), Fixture("ts_mpeg2_mp2.ts"), Fixture("play10s.mp4")});
  // Written under its hidden partial name, or in stretches, until it is complete.
  const std::string first = out + "/join20s_(new).mp4";
  using Clock = std::chrono::steady_clock;
  int phase = 0;
  Clock::time_point at;
  long long held = -1, heldLater = -1;
  bool grew = false, buttonsSwapped = false;
  auto button = [&](const char* AName) { return Progress().findChild<QPushButton*>(AName); };
  auto since = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - at).count(); };
  RunBatch([&] {
    const long long size = test::BytesWrittenFor(first);
    // The first job's partial file with data in it: that job converts (its label may come
    // later than its first bytes on a fast machine).
    if (phase == 0 && size > 0) {
      button("btnPause")->click();
      buttonsSwapped = !button("btnPause")->isEnabled() && button("btnResume")->isEnabled();
      at = Clock::now();
      phase = 1;
    } else if (phase == 1 && since() > 300) {  // what was in flight has landed
      held = size;
      at = Clock::now();
      phase = 2;
    } else if (phase == 2 && since() > 1500) {
      heldLater = size;
      button("btnResume")->click();
      phase = 3;
    } else if (phase == 3 && size > heldLater) {
      grew = true;
      button("btnCancel")->click();
      phase = 4;
    }
  });
  EXPECT_EQ(phase, 4);
  EXPECT_TRUE(buttonsSwapped);
  EXPECT_GT(held, 0);
  EXPECT_EQ(heldLater, held);
  EXPECT_TRUE(grew);
  EXPECT_FALSE(Progress().isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return Idle(); }, 10000));
  // No job ran to its end, nothing half-done or empty is left, and the folder stays closed.
  for (int row = 0; row < 3; ++row) EXPECT_NE(window->Jobs().Row(row).ProgressText, "100%");
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_TRUE(folders.Urls.isEmpty());
}

TEST_F(BatchWindowTest, FailedJobShowsErrorWithItsReason) {
  const std::string copy = env.Temp().File("gone.mp4");
  fs::copy_file(Fixture("mp4_h264_aac.mp4"), copy);
  window->AddFiles({Fixture("ts_mpeg2_mp2.ts"), copy});
  RunBatch([&] {
    if (Label("lblProgress") == "[1/2]") fs::remove(copy);
  });
  auto& jobs = window->Jobs();
  EXPECT_EQ(jobs.data(jobs.index(1, TJobList::colProgress), Qt::DisplayRole).toString(), "error");
  EXPECT_TRUE(jobs.data(jobs.index(1, TJobList::colProgress), Qt::ToolTipRole)
                  .toString()
                  .contains("was deleted"));
  EXPECT_EQ(jobs.Row(0).ProgressText, "100%");
}

// A --convert run opens no folder at its end: the tick is the window's.
TEST_F(BatchWindowTest, ConvertAndQuitOpensNoFolder) {
  window->SetConvertAndQuit(true);
  std::vector<int> quits;
  QObject::connect(window.get(), &TfrmMain::quitRequested,
                   [&](int AStatus) { quits.push_back(AStatus); });
  window->AddFiles({Fixture("audio.wav")});
  bool ticked = false;
  RunBatch([&] {
    ticked = ticked || Progress().findChild<QCheckBox*>("chkOpenFolder")->isChecked();
  });
  EXPECT_TRUE(ticked);
  EXPECT_TRUE(Decodes(OutputOf("audio")));
  EXPECT_TRUE(folders.Urls.isEmpty());
  EXPECT_EQ(quits, std::vector<int>{0});
}

TEST_F(BatchWindowTest, PreviewPanePlaysAndSnapshotsNeverOverwrite) {
  TIniFile ini(env.SettingsIni());
  ini.WriteString("settings", "snapBmp", "1");
  ini.WriteString("settings", "snapJpg", "0");
  ini.WriteString("settings", "snapFullSize", "1");
  ini.WriteString("settings", "snapSmallSize", "0");
  window->AddFiles({Fixture("play10s.mp4")});
  TPreviewPane& pane = *window->Preview();
  auto button = [&](const char* AName) { return pane.findChild<QPushButton*>(AName); };
  button("btnPlay")->click();
  EXPECT_FALSE(button("btnPlay")->isEnabled());
  EXPECT_TRUE(button("btnStop")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return pane.findChild<QLabel*>("lblDuration")->text() == "0:00:10"; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Player().CurrentFrame().Width() > 0; }, 10000));
  button("btnSnapshot")->click();
  button("btnSnapshot")->click();
  const std::string snaps = env.Temp().File("snaps");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(snaps)) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"Snapshot_full.bmp", "Snapshot_full_1.bmp"}));
  const QImage shot(QString::fromStdString(snaps + "/Snapshot_full.bmp"));
  EXPECT_EQ(shot.size(), QSize(320, 240));  // the fixture's frame size

  button("btnPause")->click();
  EXPECT_TRUE(pane.Paused());
  button("btnPlay")->click();  // resumes, the same file stays open
  EXPECT_FALSE(pane.Paused());
  button("btnStop")->click();
  EXPECT_TRUE(pane.Stopped());
  EXPECT_EQ(pane.findChild<QLabel*>("lblDuration")->text(), "0:00:10");  // Stop keeps the total
  EXPECT_TRUE(button("btnPlay")->isEnabled());
}

TEST_F(BatchWindowTest, PreviewOfAnUnplayableFileSaysWhy) {
  const std::string garbage = env.Temp().File("garbage.mp4");
  std::ofstream(garbage) << "no media here";
  TJobRow row;
  row.Record = std::make_unique<TlvFilesRecord>();
  row.Record->SourceFile = garbage;
  window->Jobs().Append(std::move(row));
  TPreviewPane& pane = *window->Preview();
  pane.findChild<QPushButton*>("btnPlay")->click();
  EXPECT_TRUE(window->StatusText().contains("Cannot play")) << window->StatusText().toStdString();
  EXPECT_TRUE(pane.findChild<QPushButton*>("btnPlay")->isEnabled());
  EXPECT_FALSE(pane.findChild<QPushButton*>("btnStop")->isEnabled());
  EXPECT_FALSE(pane.findChild<QPushButton*>("btnSnapshot")->isEnabled());
  EXPECT_TRUE(pane.Stopped());
}

// The program itself, as a file manager's "Convert with Tovi" starts it.
TEST(ConvertCommand, ExitStatusTellsWhetherEveryFileWasConverted) {
  test::TAppEnv env;
  const std::string out = env.Temp().File("out");
  fs::create_directories(out);
  TIniFile(env.SettingsIni()).WriteString("settings", "OutPutDir", out);
  TIniFile(env.SettingsIni()).WriteString("settings", "FormatCode", "102");
  const std::string tovi = std::string(TOVI_BINARY_DIR) + "/bin/tovi";
  auto run = [&](const std::vector<std::string>& AFiles) {
    std::string command = "QT_QPA_PLATFORM=offscreen " + test::ShellQuote(tovi) + " --convert";
    for (const auto& f : AFiles) command += " " + test::ShellQuote(f);
    int status = -1;
    test::RunCommand(command + " >/dev/null 2>&1", &status);
    return status;
  };
  EXPECT_EQ(run({Fixture("avi_mpeg4_mp3.avi"), Fixture("flv_only_video.flv")}), 0);
  for (const char* stem : {"avi_mpeg4_mp3", "flv_only_video"}) {
    const std::string file = out + "/" + stem + "_(new).mp4";
    ASSERT_TRUE(fs::exists(file)) << stem;
    EXPECT_EQ(test::FFProbeValue(file, "stream=codec_name", "v:0"), "mpeg4");
  }
  const std::string garbage = env.Temp().File("garbage.avi");
  std::ofstream(garbage) << "not a video";
  EXPECT_NE(run({garbage, Fixture("audio.wav")}), 0);
  EXPECT_TRUE(fs::exists(out + "/audio_(new).mp4"));
  EXPECT_EQ(test::FFProbeValue(out + "/audio_(new).mp4", "stream=codec_name", "a:0"), "aac");
}

// Nobody watches a --convert run: the question about a bad frame size is answered Yes.
TEST(ConvertCommand, ABadFrameSizeIsAnsweredWithoutAsking) {
  test::TAppEnv env;
  const std::string out = env.Temp().File("out");
  fs::create_directories(out);
  TIniFile settings(env.SettingsIni());
  settings.WriteString("settings", "OutPutDir", out);
  settings.WriteString("settings", "FormatCode", "102");
  settings.WriteValues("formatInfo102", {{"paraVideoSize", "wide"}, {"paraVideoEncoder", "mpeg4"}});
  const std::string tovi = std::string(TOVI_BINARY_DIR) + "/bin/tovi";
  int status = -1;
  // A box would wait for ever: the time limit turns that into a failure.
  test::RunCommand("QT_QPA_PLATFORM=offscreen timeout 120 " + test::ShellQuote(tovi) +
                       " --convert " + test::ShellQuote(Fixture("flv_only_video.flv")) +
                       " >/dev/null 2>&1",
                   &status);
  EXPECT_EQ(status, 0);
  const std::string file = out + "/flv_only_video_(new).mp4";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(test::FFProbeValue(file, "stream=width", "v:0"), "320");
  EXPECT_EQ(test::FFProbeValue(file, "stream=height", "v:0"), "240");
}

}  // namespace
}  // namespace tovi

#include "batch_window_test.moc"
