// The job list, the preview pane's bar and the format list as a person works them: mouse
// clicks, drags and keys on the real controls of the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "jobs/ini_file.h"
#include "app/windows/format_list.h"
#include "app/windows/job_list_view.h"
#include "app/windows/main_window.h"
#include "app/windows/preview_pane.h"
#include "app/windows/progress_window.h"
#include "app/windows/qt_message_boxes.h"
#include "app/windows/status_line.h"
#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

// Receives the "file" URLs the window asks QDesktopServices to open, because SetUp registers it as
// their handler; its slot does nothing, so no outside program starts during a test. Q_OBJECT in a
// .cpp is why the generated .moc is included at the end of the file.
class TUrlSink : public QObject {
  Q_OBJECT
 public slots:
  void Open(const QUrl&) {}
};

// Each test gets a fresh environment, a new main window and its own message-box object; TearDown
// resets the window before it unhooks the URL handler and the boxes.
struct JobListWindowTest : ::testing::Test {
  test::TAppEnv env;
  // Handed to SetAppMessageBoxes in SetUp and withdrawn in TearDown, so boxes the window raises go
  // to this object for the whole test.
  test::TScriptedBoxes boxes;
  TUrlSink urls;
  std::unique_ptr<TfrmMain> window;
  // Only a path: SetUp names the snapshot folder but never creates it, so the snapshot test can
  // check that the folder appears only with the first snapshot.
  std::string snaps;

  // The output folder is created and written to the settings before TfrmMain is constructed, so
  // the new window finds an existing folder already set.
  void SetUp() override {
    SetAppMessageBoxes(&boxes);
    QDesktopServices::setUrlHandler("file", &urls, "Open");
    test::LoadEngineLibraries();
    TIniFile ini(env.SettingsIni());
    fs::create_directories(env.Temp().File("out"));
    ini.WriteString("settings", "OutPutDir", env.Temp().File("out"));
    snaps = env.Temp().File("snaps");
    window = std::make_unique<TfrmMain>();
    // A fixed 960x640 start gives the column-width test a known first width to compare against
    // after it widens the window to 1400.
    window->resize(960, 640);
    window->show();
    // Cell rectangles and header sizes mean nothing until the window is on screen; an ASSERT here
    // aborts the test instead of running it against an unmapped window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    // The window goes first, while the URL handler and message boxes are still installed to catch
    // anything it raises as it closes.
    window.reset();
    QDesktopServices::unsetUrlHandler("file");
    SetAppMessageBoxes(nullptr);
  }
  TJobListView* View() { return window->JobView(); }
  TPreviewPane& Pane() { return *window->Preview(); }
  // Looks the label up by object name among the pane's descendants.
  QString Label(const char* AName) { return Pane().findChild<QLabel*>(AName)->text(); }
  QPushButton* PaneButton(const char* AName) { return Pane().findChild<QPushButton*>(AName); }
  // The middle of a cell, where a click selects without touching the check box.
  QPoint CellPoint(int ARow, int AColumn) {
    return View()->visualRect(window->Jobs().index(ARow, AColumn)).center();
  }
  void Click(int ARow, Qt::KeyboardModifiers AMods = {}) {
    // Column 3 is used because a click near the left edge of column 0 lands on the check box and
    // toggles it instead of selecting the row.
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, AMods, CellPoint(ARow, 3));
  }
  // Copies of a short fixture under distinct names.
  std::vector<std::string> Copies(int ACount) {
    // overwrite_existing keeps copy_file from throwing when the name already exists; Copies(3)
    // gives clip0.wav, clip1.wav and clip2.wav.
    std::vector<std::string> files;
    for (int i = 0; i < ACount; ++i) {
      files.push_back(env.Temp().File("clip" + std::to_string(i) + ".wav"));
      fs::copy_file(Fixture("audio.wav"), files.back(), fs::copy_options::overwrite_existing);
    }
    return files;
  }
  std::vector<std::string> Sources() {
    // Only file names, in row order, so expectations read like {"clip0.wav", "clip4.wav"}.
    std::vector<std::string> out;
    for (int i = 0; i < window->Jobs().Count(); ++i)
      out.push_back(fs::path(window->Jobs().Record(i).SourceFile).filename());
    return out;
  }
};

TEST_F(JobListWindowTest, NamesInTheListPathsInTheTipAndColumnsShareTheWidth) {
  const std::vector<std::string> files = {Fixture("mp4_h264_aac.mp4"), Fixture("play10s.mp4")};
  window->AddFiles(files);
  ASSERT_EQ(window->Jobs().Count(), 2);
  QHeaderView* header = View()->horizontalHeader();
  auto widths = [&] {
    std::vector<int> w;
    // One width per column, indexed by the TJobList column constants.
    for (int c = 0; c < TJobList::colCount; ++c) w.push_back(header->sectionSize(c));
    return w;
  };
  auto total = [](const std::vector<int>& AWidths) {
    int sum = 0;
    for (int w : AWidths) sum += w;
    return sum;
  };
  // The columns are shared out after layout events, so the test waits up to 10 s for their sum to
  // equal the viewport's width exactly.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return total(widths()) == View()->viewport()->width(); }, 10000));
  const std::vector<int> before = widths();
  // The whole header text of "Trimmed Length" fits its column.
  EXPECT_GE(before[TJobList::colTrimmed],
            header->fontMetrics().horizontalAdvance("Trimmed Length") + 8);

  window->resize(1400, 640);
  // Widening the window must give the extra room to the source and destination columns; the
  // length, trimmed and progress columns keep their widths.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return widths()[TJobList::colSource] > before[TJobList::colSource]; }, 10000));
  const std::vector<int> after = widths();
  EXPECT_EQ(total(after), View()->viewport()->width());
  EXPECT_GT(after[TJobList::colDest], before[TJobList::colDest]);
  for (int c : {TJobList::colLength, TJobList::colTrimmed, TJobList::colProgress})
    EXPECT_EQ(after[c], before[c]) << c;

  // The cells: the file's name and its length as h:mm:ss; hovering shows the whole path.
  auto& jobs = window->Jobs();
  // Rows follow the order of AddFiles, so row 1 is play10s.mp4; column 0 shows only its file name.
  EXPECT_EQ(jobs.data(jobs.index(1, 0), Qt::DisplayRole).toString(), "play10s.mp4");
  EXPECT_EQ(jobs.data(jobs.index(1, TJobList::colLength), Qt::DisplayRole).toString(), "0:00:10");
  EXPECT_EQ(jobs.data(jobs.index(0, TJobList::colTrimmed), Qt::DisplayRole).toString(), "0:00:05");
  const QPoint at = CellPoint(1, 0);
  // A tool tip is asked for with a synthetic help event carrying the point both in viewport and in
  // global coordinates; the tip should hold the whole path, files[1].
  QHelpEvent help(QEvent::ToolTip, at, View()->viewport()->mapToGlobal(at));
  QApplication::sendEvent(View()->viewport(), &help);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return QToolTip::text() == QString::fromStdString(files[1]); }, 10000));
  // Hidden so the tip does not stay over the next test.
  QToolTip::hideText();
}

TEST_F(JobListWindowTest, ShiftAndCtrlClicksSelectSeveralRowsAndDeleteRemovesThemAll) {
  window->AddFiles(Copies(7));
  ASSERT_EQ(window->Jobs().Count(), 7);
  View()->setFocus();
  Click(1);
  // Shift-click extends 1 to the range 1..3 and Ctrl-click adds 5, giving {1, 2, 3, 5}; after
  // Delete, rows 0, 4 and 6 of the seven are left.
  Click(3, Qt::ShiftModifier);
  Click(5, Qt::ControlModifier);
  EXPECT_EQ(View()->SelectedRows(), (std::vector<int>{1, 2, 3, 5}));
  QTest::keyClick(View(), Qt::Key_Delete);
  EXPECT_EQ(Sources(), (std::vector<std::string>{"clip0.wav", "clip4.wav", "clip6.wav"}));
  EXPECT_EQ(View()->SelectedRows(), (std::vector<int>{1}));  // the row now where the first was

  // The toolbar's Remove takes every selected row too.
  Click(0, Qt::ControlModifier);
  Click(2, Qt::ControlModifier);
  EXPECT_EQ(View()->SelectedRows(), (std::vector<int>{0, 1, 2}));
  QTest::mouseClick(window->findChild<QToolButton*>("btnRemove"), Qt::LeftButton);
  EXPECT_EQ(window->Jobs().Count(), 0);
  // With no rows left, Remove has nothing to act on and is disabled.
  EXPECT_FALSE(window->findChild<QToolButton*>("btnRemove")->isEnabled());
}

TEST_F(JobListWindowTest, DoubleClickOrEnterPlaysTheRow) {
  window->AddFiles({Fixture("play10s.mp4"), Fixture("mp4_h264_aac.mp4")});
  ASSERT_EQ(window->Jobs().Count(), 2);
  // Row 1 is mp4_h264_aac.mp4, whose duration label is expected to read 0:00:05; the next wait is
  // for a first decoded 320 px wide frame.
  QTest::mouseDClick(View()->viewport(), Qt::LeftButton, {}, CellPoint(1, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Label("lblDuration") == QString("0:00:05"); }, 60000));
  EXPECT_FALSE(Pane().Stopped());
  EXPECT_FALSE(PaneButton("btnPlay")->isEnabled());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window->Player().CurrentFrame().Width() == 320; }, 60000));

  QTest::mouseClick(PaneButton("btnStop"), Qt::LeftButton);
  ASSERT_TRUE(Pane().Stopped());
  // Two quick clicks on a check box are two clicks on the box: they do not play.
  const QRect cell = View()->visualRect(window->Jobs().index(0, 0));
  // 9 px in from the cell's left edge is on the check indicator, so this double-click toggles the
  // box twice and must not start playback.
  QTest::mouseDClick(View()->viewport(), Qt::LeftButton, {},
                     QPoint(cell.left() + 9, cell.center().y()));
  EXPECT_TRUE(Pane().Stopped());

  View()->setFocus();
  Click(0);
  // Return plays the selected row, row 0 (play10s.mp4), whose length is 10 s.
  QTest::keyClick(View(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Label("lblDuration") == QString("0:00:10"); }, 60000));
  EXPECT_FALSE(Pane().Stopped());
  QTest::mouseClick(PaneButton("btnStop"), Qt::LeftButton);
}

TEST_F(JobListWindowTest, SeekBarFollowsTheMouseWhilePausedAndStopKeepsTheTotal) {
  window->AddFiles({Fixture("play10s.mp4")});
  QTest::mouseClick(PaneButton("btnPlay"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Label("lblDuration") == QString("0:00:10"); }, 60000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Player().CurrentFrame().Width() > 0; }, 60000));
  QTest::mouseClick(PaneButton("btnPause"), Qt::LeftButton);
  ASSERT_TRUE(Pane().Paused());

  auto* bar = Pane().findChild<QSlider*>("trcPosition");
  ASSERT_TRUE(bar->isEnabled());
  const int y = bar->height() / 2;
  // The thumb's centre travels from 6 px to width - 6 px (it is 12 px wide).
  auto xAt = [&](double AFraction) {
    // With a bar 212 px wide, 0.4 maps to 6 + 0.4 * 200 = 86 px, the thumb's centre at 40 % of its
    // travel.
    return int(std::lround(6 + AFraction * (bar->width() - 12)));
  };
  auto shownSeconds = [&] {
    std::int64_t pts = -1;
    window->Player().CurrentFrameWithPTS(pts);
    // The PTS is taken as microseconds, so 7000000 reads as 7.0 s.
    return pts / 1e6;
  };

  // Drag from 40 % to 70 %: while held, the label reads the thumb's place; on release the
  // picture follows.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(xAt(0.4), y));
  QTest::mouseMove(bar, QPoint(xAt(0.55), y));
  QTest::mouseMove(bar, QPoint(xAt(0.7), y));
  // While the button is still held, the label follows the thumb: 70 % of 10 s gives 0:00:07,
  // before any seek is done.
  EXPECT_EQ(Label("lblPosition"), "0:00:07 / ");
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(xAt(0.7), y));
  // 0.5 s of slack, as the frame shown after a seek need not fall exactly on 7 s.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(shownSeconds() - 7.0) < 0.5; }, 60000))
      << shownSeconds();
  EXPECT_EQ(Label("lblPosition"), "0:00:07 / ");
  EXPECT_TRUE(Pane().Paused());

  // A click on the groove puts the thumb there, not a page nearer.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(xAt(0.3), y));
  // The click must move the thumb to the clicked point (within 2 % of the range), not one page
  // step toward it; 30 % of 10 s gives about 3 s.
  EXPECT_NEAR(double(bar->value()) / bar->maximum(), 0.3, 0.02);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(shownSeconds() - 3.0) < 0.5; }, 60000))
      << shownSeconds();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Label("lblPosition") == QString("0:00:03 / "); }, 10000));

  // Stop keeps the file's length; with no rows left it reads zero.
  QTest::mouseClick(PaneButton("btnStop"), Qt::LeftButton);
  EXPECT_EQ(Label("lblDuration"), "0:00:10");
  // After Stop the position label reads zero in the two-digit-hour form while the duration keeps
  // the file's length; clearing the list zeroes the duration too.
  EXPECT_EQ(Label("lblPosition"), "00:00:00 / ");
  QTest::mouseClick(window->findChild<QToolButton*>("btnClear"), Qt::LeftButton);
  EXPECT_EQ(Label("lblDuration"), "00:00:00");
}

TEST_F(JobListWindowTest, SnapNamesTheFileAndMakesItsFolderOnlyThen) {
  TIniFile ini(env.SettingsIni());
  // Chosen while the program runs (at start a missing folder gives way to the default).
  ini.WriteString("settings", "SnapOutPutDir", snaps);
  ini.WriteString("settings", "snapFullSize", "1");
  ini.WriteString("settings", "snapSmallSize", "0");
  ini.WriteString("settings", "snapBmp", "0");
  ini.WriteString("settings", "snapJpg", "1");
  window->AddFiles({Fixture("play10s.mp4")});
  EXPECT_FALSE(fs::exists(snaps));
  QTest::mouseClick(PaneButton("btnPlay"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Player().CurrentFrame().Width() > 0; }, 60000));
  QTest::mouseClick(PaneButton("btnSnapshot"), Qt::LeftButton);
  EXPECT_EQ(window->StatusText().toStdString(),
            "Snapshot saved: " + snaps + "/Snapshot_full.jpg (created the folder " + snaps + ")");
  EXPECT_EQ(test::FFProbeValue(snaps + "/Snapshot_full.jpg", "stream=codec_name,width,height"),
            "mjpeg\n320\n240");
  QTest::mouseClick(PaneButton("btnSnapshot"), Qt::LeftButton);
  EXPECT_EQ(window->StatusText().toStdString(),
            "Snapshot saved: " + snaps + "/Snapshot_full_1.jpg");
  // Only the chosen snapshot folder is made; the default output folder stays absent.
  EXPECT_FALSE(fs::exists(env.DefaultOutput()));  // nobody asked for ~/videoconverter
  QTest::mouseClick(PaneButton("btnStop"), Qt::LeftButton);
}

TEST_F(JobListWindowTest, ALongStatusIsCutOnTheLineAndWholeInItsTip) {
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i) {
    files.push_back(
        env.Temp().File("a_rather_long_name_of_an_empty_file_" + std::to_string(i) + ".mp4"));
    // Constructing the stream creates a zero-byte file, which AddFiles skips as empty.
    std::ofstream(files.back()).flush();
  }
  const int width = window->width();
  window->AddFiles(files);
  TStatusLine* line = window->StatusLine();
  const QString full = window->StatusText();
  ASSERT_TRUE(
      full.startsWith("0 files added; skipped: a_rather_long_name_of_an_empty_file_0.mp4 "
                      "(empty file)"))
      << full.toStdString();
  // Twelve skipped names make a long status, but the window must not grow: the line is cut to fit
  // with an ellipsis (U+2026) and its tool tip holds the whole text.
  EXPECT_EQ(window->width(), width);
  EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());
  EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
  EXPECT_EQ(line->toolTip(), full);
  EXPECT_LE(line->geometry().right(), window->width());
}

TEST_F(JobListWindowTest, TheProgressWindowSaysWhenItsSnapshotCannotBeWritten) {
  TIniFile ini(env.SettingsIni());
  ini.WriteString("settings", "FormatCode", "102");
  ini.WriteString("settings", "snapFullSize", "1");
  ini.WriteString("settings", "snapSmallSize", "0");
  ini.WriteString("settings", "snapBmp", "1");
  ini.WriteString("settings", "snapJpg", "0");
  // /proc accepts no new files, so writing the BMP snapshot fails.
  ini.WriteString("settings", "SnapOutPutDir", "/proc");  // a folder that takes no files
  window->AddFiles({Fixture("play10s.mp4")});
  ASSERT_EQ(window->Jobs().Count(), 1);
  QString said;
  QTimer tick;
  tick.setInterval(20);
  // Clicking Start returns only once the batch is over, so this 20 ms timer is what acts on the
  // progress window while the batch runs; it is stopped right after.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    TfrmProgress* progress = window->ProgressWindow();
    // Acts once, and only when the progress window is visible and a preview picture exists, so the
    // snapshot has something to write.
    if (!said.isEmpty() || !progress || !progress->isVisible() ||
        window->Batch().PreviewPicture().Width() == 0)
      return;
    QTest::mouseClick(progress->findChild<QPushButton*>("btnSnapshot"), Qt::LeftButton);
    said = progress->findChild<TStatusLine*>("lblSnapshot")->FullText();
    // Queued, so Cancel runs after this timer slot returns rather than inside it.
    QMetaObject::invokeMethod(progress->findChild<QPushButton*>("btnCancel"), "click",
                              Qt::QueuedConnection);
  });
  tick.start();
  QTest::mouseClick(window->findChild<QToolButton*>("btnStart"), Qt::LeftButton);
  tick.stop();
  EXPECT_EQ(said, "Cannot write the snapshot /proc/Snapshot_full.bmp");
}

// Runs AAct on the modal window of type T as soon as it shows.
template <class T>
void OnModal(std::function<void(T*)> AAct) {
  // Re-arms every 20 ms until the active modal widget is a T, then runs AAct on it once; it must
  // be set before the call that opens the dialog, because exec blocks that call. If no such dialog
  // ever shows, it keeps polling.
  QTimer::singleShot(20, [AAct] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()))
      AAct(w);
    else
      OnModal<T>(AAct);
  });
}

TEST_F(JobListWindowTest, TheAddDialogShowsAndTakesAudioFiles) {
  fs::create_directories(env.Temp().File("music"));
  fs::copy_file(Fixture("audio.mp3"), env.Temp().File("music/song.mp3"));
  fs::copy_file(Fixture("audio.wav"), env.Temp().File("music/tone.wav"));
  // Add, type a name into the dialog's box and press its Open button.
  auto addTyped = [&](const char* AName) {
    QStringList filter;
    OnModal<QFileDialog>([&, AName](QFileDialog* ADialog) {
      // Split on spaces so contains() below matches whole patterns such as "*.mp3".
      filter = ADialog->selectedNameFilter().split(' ');
      ADialog->setDirectory(QString::fromStdString(env.Temp().File("music")));
      // These child names belong to Qt's own file dialog; when they are absent nothing is typed,
      // and the visibility check below fails the test and closes the dialog so it cannot hang.
      auto* name = ADialog->findChild<QLineEdit*>("fileNameEdit");
      auto* box = ADialog->findChild<QDialogButtonBox*>("buttonBox");
      if (name && box) {
        QTest::keyClicks(name, AName);
        // A completer popup opened by the typing could take the click meant for Open, so it is
        // hidden first.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
        QTest::mouseClick(box->button(QDialogButtonBox::Open), Qt::LeftButton);
      }
      if (ADialog->isVisible()) {
        ADD_FAILURE() << "the dialog refused " << AName;
        ADialog->reject();
      }
    });
    QTest::mouseClick(window->findChild<QToolButton*>("btnAdd"), Qt::LeftButton);
    // The dialog ran modally inside the click, so filter is already filled here.
    return filter;
  };
  const QStringList filter = addTyped("song.mp3");
  // The default filter lists video and audio alike.
  for (const char* p : {"*.mp3", "*.wav", "*.mp4", "*.AVI"})
    EXPECT_TRUE(filter.contains(p)) << p << " in " << filter.join(' ').toStdString();
  EXPECT_EQ(window->StatusText(), "1 file added.");
  addTyped("tone.wav");
  EXPECT_EQ(Sources(), (std::vector<std::string>{"song.mp3", "tone.wav"}));
}

TEST_F(JobListWindowTest, FormatListShowsADozenRowsEnterChoosesEscapeCloses) {
  TFormatChooser* chooser = window->FormatChooser();
  const std::string before = TIniFile(env.SettingsIni()).ReadString("settings", "FormatName", "");
  QTest::mouseClick(chooser->Arrow(), Qt::LeftButton);
  TFormatList* list = chooser->List();
  ASSERT_TRUE(chooser->ListVisible());
  // At least twelve rows of about 20 px, with 4 px of slack.
  EXPECT_GE(list->viewport()->height(), 12 * 20 - 4);
  EXPECT_TRUE(list->hasFocus());
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(chooser->ListVisible());

  QTest::mouseClick(chooser->Arrow(), Qt::LeftButton);
  ASSERT_TRUE(chooser->ListVisible());
  QTest::keyClick(list, Qt::Key_Home);
  QTest::keyClick(list, Qt::Key_Down);  // "General Video formates", collapsed
  ASSERT_EQ(list->currentRow(), 1);
  // Row 1 is a collapsed group header; Return expands it, giving 13 rows, and the list stays open.
  QTest::keyClick(list, Qt::Key_Return);  // Enter on a header opens it
  ASSERT_EQ(list->count(), 13);
  EXPECT_TRUE(chooser->ListVisible());
  for (int i = 0; i < 5; ++i) QTest::keyClick(list, Qt::Key_Down);
  // Five Downs from row 1 reach row 6.
  ASSERT_EQ(list->currentRow(), 6);
  const QString highlighted = list->item(6)->text().trimmed();
  EXPECT_EQ(highlighted, "AVI Video (*.avi)");
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_FALSE(chooser->ListVisible());
  EXPECT_EQ(chooser->Box()->text().trimmed(), highlighted);
  const TIniFile ini(env.SettingsIni());
  EXPECT_EQ(ini.ReadString("settings", "FormatName", ""), "AVI Video (*.avi)");
  EXPECT_EQ(ini.ReadString("settings", "FormatCode", ""), "104");
  // The stored name differed before, so the values read above come from this choice.
  EXPECT_NE(before, "AVI Video (*.avi)");
}

}  // namespace
}  // namespace tovi

#include "job_list_window_test.moc"
