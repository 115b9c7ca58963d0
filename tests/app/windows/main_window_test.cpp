// The main window on the offscreen platform with real media files.
#include "app/windows/main_window.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "jobs/ini_file.h"
#include "app/windows/application.h"
#include "app/windows/cover_window.h"
#include "app/windows/format_list.h"
#include "app/windows/job_list_view.h"
#include "app/windows/preview_pane.h"
#include "app/windows/qt_message_boxes.h"
#include "editing/windows/crop_window.h"
#include "editing/windows/trim_window.h"
#include "engine/ffmpeg_exception.h"
#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

// Collects the addresses handed to the desktop.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Filled in call order, so the test reads each address by the position of the click that
  // produced it.
  QList<QUrl> Urls;
 public slots:
  // Registered by name through QDesktopServices::setUrlHandler, which calls it through Qt's
  // meta-object system; that is why it is declared as a slot and the class carries Q_OBJECT.
  void Open(const QUrl& AUrl) { Urls << AUrl; }
};

// Unlike a fixture that writes settings before opening, this one writes none, so a test can change
// the data folder first and see what the window does on its own.
struct MainWindowTest : ::testing::Test {
  test::TAppEnv env;
  // Installed as the application's message boxes for the whole test: each box shown is recorded in
  // Asked, and Answer is the reply it gets.
  test::TScriptedBoxes boxes;
  // Owned here rather than by the test so that TearDown decides when it is destroyed; each call to
  // Open replaces, and so destroys, the previous window.
  std::unique_ptr<TfrmMain> window;

  void SetUp() override {
    // Done before any window exists, so that a box shown while the window is being built, as in
    // the unwritable-folder test, is recorded.
    SetAppMessageBoxes(&boxes);
    test::LoadEngineLibraries();
  }
  void TearDown() override {
    // The window is destroyed before the boxes are removed, so any box it shows while going away
    // is still recorded.
    window.reset();
    SetAppMessageBoxes(nullptr);
  }
  // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
  // returning void, and this one returns the window.
  TfrmMain& Open() {
    window = std::make_unique<TfrmMain>();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }
  // The exit sequence answered with Yes; the window object stays for inspection.
  void Exit() {
    // Yes must be set before close, since close asks the exit question at once; close returns true
    // only when the window accepted the close.
    boxes.Answer = TMsgResult::mrYes;
    EXPECT_TRUE(window->close());
  }
  // Converted to std::string so the tests can compare and concatenate it with plain string values.
  std::string Cell(int ARow, int AColumn) {
    auto& jobs = window->Jobs();
    return jobs.data(jobs.index(ARow, AColumn), Qt::DisplayRole).toString().toStdString();
  }
  std::string Setting(const char* ASection, const char* AKey) {
    return TIniFile(env.SettingsIni()).ReadString(ASection, AKey, "<none>");
  }
  // Clicks at x = AX on the row's vertical centre; a small AX lands on the expand glyph, a larger
  // one on the entry's text, e.g. 8 expands and 25 only selects.
  void ClickEntry(TFormatList* AList, int ARow, int AX) {
    QRect r = AList->visualItemRect(AList->item(ARow));
    QTest::mouseClick(AList->viewport(), Qt::LeftButton, {}, QPoint(AX, r.center().y()));
  }
};

TEST_F(MainWindowTest, FirstStartWritesTheDefaultFolders) {
  // With no data folder, the window has to create its settings and install the profiles itself.
  fs::remove_all(env.DataFolder());
  TfrmMain& w = Open();
  EXPECT_EQ(Setting("settings", "OutPutDir"), env.DefaultOutput());
  EXPECT_EQ(Setting("settings", "SnapOutPutDir"), env.DefaultOutput());
  EXPECT_EQ(w.OutputDirBox()->text().toStdString(), env.DefaultOutput());
  EXPECT_TRUE(fs::exists(env.ProfileIni()));  // the shipped profiles were installed
  // The first start stores a profile that exists, so the name shown is the one converted to.
  EXPECT_EQ(w.FormatChooser()->Box()->text(), "MPEG-4 Video (*.mp4)");
  EXPECT_EQ(Setting("settings", "FormatCode"), "102");
  EXPECT_EQ(w.windowTitle(), "Tovi FLV Video Converter");
  EXPECT_TRUE(boxes.Asked.empty());
  // With no jobs the model has no columns; they appear with the first added row.
  EXPECT_EQ(w.Jobs().columnCount(), 0);
}

TEST_F(MainWindowTest, AddRemoveAndClear) {
  TfrmMain& w = Open();
  const std::vector<std::string> files = {Fixture("mp4_h264_aac.mp4"), Fixture("avi_mpeg4_mp3.avi"),
                                          Fixture("audio.mp3")};
  w.AddFiles(files);
  // The repeated path is not added a second time: the count stays 3 and the status line names the
  // file.
  w.AddFiles({files[0]});  // the same path again keeps one row
  ASSERT_EQ(w.Jobs().Count(), 3);
  EXPECT_EQ(w.JobView()->horizontalHeader()->count(), 6);
  const char* stems[] = {"mp4_h264_aac", "avi_mpeg4_mp3", "audio"};
  for (int i = 0; i < 3; ++i) {
    // Expected duration text: ffprobe's seconds rounded down, shown as h:mm:ss with seconds padded
    // to two digits, e.g. 5.8 s gives "0:00:05" and 12.3 s gives "0:00:12"; this only holds for
    // clips shorter than a minute.
    const int secs = int(std::floor(std::stod(test::FFProbeValue(files[i], "format=duration"))));
    EXPECT_EQ(Cell(i, 1), "0:00:" + std::string(secs < 10 ? "0" : "") + std::to_string(secs));
    // Column 3 is the planned output name: the stem plus "_(new)" and the extension of the profile
    // stored by default.
    EXPECT_EQ(Cell(i, 3), std::string(stems[i]) + "_(new).mp4");
    EXPECT_TRUE(w.Jobs().Checked(i));
  }
  EXPECT_NE(w.StatusText().indexOf("mp4_h264_aac.mp4 (already in the list)"), -1);
  EXPECT_TRUE(w.findChild<QToolButton*>("btnStart")->isEnabled());
  EXPECT_EQ(w.JobView()->SelectedRow(), -1);  // nothing selected after an add

  // Unchecking through the list's own check box.
  w.JobView()->setFocus();
  // The check box sits at the left edge of column 0; x = left + 9 aims at it, while a click
  // further right in the cell would only select the row.
  const QRect cell = w.JobView()->visualRect(w.Jobs().index(1, 0));
  QTest::mouseClick(w.JobView()->viewport(), Qt::LeftButton, {},
                    QPoint(cell.left() + 9, cell.center().y()));
  EXPECT_FALSE(w.Jobs().Checked(1));

  // The Edit menu's enabling rule follows the selection.
  w.JobView()->clearSelection();
  w.UpdateEditMenu();
  const auto actions = w.EditMenu()->actions();
  // Matches the action text exactly, mnemonic ampersand included; a text that matches no action
  // records a failure and counts as disabled.
  auto enabled = [&](const char* AText) {
    for (QAction* a : actions)
      if (a->text() == AText) return a->isEnabled();
    ADD_FAILURE() << AText;
    return false;
  };
  // Rows exist but none is selected, so the row-bound actions and Start are off; Add does not
  // depend on the selection.
  EXPECT_FALSE(enabled("&Crop"));
  EXPECT_FALSE(enabled("&Start"));
  EXPECT_TRUE(enabled("&Add"));
  w.JobView()->SelectRow(2);
  w.UpdateEditMenu();
  // "&&" in a menu text shows one literal ampersand.
  for (const char* a : {"&Crop", "&Trim", "&Video Effect && Water Mark", "Video &Information",
                        "&Remove", "&Clear", "&Start"})
    EXPECT_TRUE(enabled(a)) << a;

  // Removing the last of three selects the new last row; Delete removes too.
  w.btnRemoveClick();
  ASSERT_EQ(w.Jobs().Count(), 2);
  // The removed row was the last, so the selection moves up to the new last row, index 1.
  EXPECT_EQ(w.JobView()->SelectedRow(), 1);
  w.JobView()->SelectRow(0);
  // The key goes to the view itself, which removes the selected row just as btnRemoveClick does.
  QTest::keyClick(w.JobView(), Qt::Key_Delete);
  ASSERT_EQ(w.Jobs().Count(), 1);
  // Row 2 and then row 0 have been removed, so only the second file is left.
  EXPECT_EQ(Cell(0, 0), "avi_mpeg4_mp3.avi");
  EXPECT_EQ(w.JobView()->SelectedRow(), 0);

  w.AddFiles({files[2]});
  // Clearing removes the rows, the header columns and the ability to start.
  w.btnClearClick();
  EXPECT_EQ(w.Jobs().Count(), 0);
  EXPECT_EQ(w.JobView()->horizontalHeader()->count(), 0);
  EXPECT_FALSE(w.findChild<QToolButton*>("btnStart")->isEnabled());
}

// Runs AAct on the modal window of type T as soon as it shows (the opening itself may run the
// event loop before the window is modal).
template <class T>
void OnModal(std::function<void(T*)> AAct) {
  // Polls every 20 ms and re-arms itself until the active modal widget is a T; AAct is captured by
  // value because the caller's frame is gone when the timer fires.
  QTimer::singleShot(20, [AAct] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()))
      AAct(w);
    else
      OnModal<T>(AAct);
  });
}

TEST_F(MainWindowTest, TrimAndCropOpenForTheSelectedRow) {
  TfrmMain& w = Open();
  w.AddFiles({Fixture("mp4_h264_aac.mp4"), Fixture("play10s.mp4")});
  ASSERT_EQ(w.Jobs().Count(), 2);
  w.JobView()->SelectRow(1);
  // The times are in microseconds, as the "0:00:02" expected below shows: start at 3 s, keep 2 s.
  w.Jobs().Record(1).TrimStart = 3000000;
  w.Jobs().Record(1).TrimDuration = 2000000;
  // Captured so the test can show later that only the selected row changed.
  const std::string firstTrimmed = Cell(0, TJobList::colTrimmed);

  // The trim window is made once: "Ok" writes the kept seconds into the selected row.
  std::vector<TfrmTrim*> trims;
  // The click has to be armed before openTrim, because openTrim runs the modal window's event loop
  // and returns only once the window has closed.
  const auto answer = [&](const char* AButton) {
    OnModal<TfrmTrim>([&trims, AButton](TfrmTrim* ATrim) {
      trims.push_back(ATrim);
      QTest::mouseClick(ATrim->findChild<QPushButton*>(AButton), Qt::LeftButton);
    });
  };
  answer("btnOk");
  w.openTrim();
  answer("btnCancel");
  w.openTrim();
  ASSERT_EQ(trims.size(), 2u);
  // Both openings got the same object, so the trim window is kept between openings.
  EXPECT_EQ(trims[0], trims[1]);
  EXPECT_EQ(Cell(1, TJobList::colTrimmed), "0:00:02");
  EXPECT_EQ(Cell(0, TJobList::colTrimmed), firstTrimmed);

  // The crop window is new for each opening; its mute button writes "mute" and, once it has
  // closed, the main window asks its player controls to reload.
  QSignalSpy reload(&w, &TfrmMain::playerSettingsChanged);
  OnModal<TfrmCrop>([&](TfrmCrop* crop) {
    // Nothing has been emitted while the crop window is still open; the single emission comes
    // after it closes.
    EXPECT_EQ(reload.count(), 0);
    QTest::mouseClick(crop->findChild<QPushButton*>("btnMute"), Qt::LeftButton);
    QTest::mouseClick(crop->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  });
  w.openCrop();
  EXPECT_EQ(reload.count(), 1);
  // The mute choice is written even though the crop window was left with Cancel.
  EXPECT_EQ(Setting("settings", "mute"), "1");
  EXPECT_EQ(w.Preview()->findChild<QPushButton*>("btnMute")->text(), "Muted");
  // No crop window remains a child of the main window: the closed one has been deleted.
  EXPECT_TRUE(w.findChildren<TfrmCrop*>().isEmpty());
  Exit();
}

TEST_F(MainWindowTest, SameStemInTwoFoldersGetsTwoNames) {
  TfrmMain& w = Open();
  fs::create_directories(env.Temp().File("a"));
  fs::create_directories(env.Temp().File("b"));
  fs::copy_file(Fixture("audio.wav"), env.Temp().File("a/talk.wav"));
  fs::copy_file(Fixture("audio.wav"), env.Temp().File("b/talk.wav"));
  w.AddFiles({env.Temp().File("a/talk.wav")});
  w.AddFiles({env.Temp().File("b/talk.wav")});
  ASSERT_EQ(w.Jobs().Count(), 2);
  EXPECT_EQ(Cell(0, 3), "talk_(new).mp4");
  // The second file with the same stem gets a numbered suffix, so the two outputs do not collide.
  EXPECT_EQ(Cell(1, 3), "talk_(new_1).mp4");
}

TEST_F(MainWindowTest, DroppedFilesAndFoldersAreAdded) {
  TfrmMain& w = Open();
  fs::create_directories(env.Temp().File("drop"));
  fs::copy_file(Fixture("audio.wav"), env.Temp().File("drop/one.wav"));
  std::ofstream(env.Temp().File("drop/notes.txt")) << "not a media file\n";
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(Fixture("audio.mp3"))),
                QUrl::fromLocalFile(QString::fromStdString(env.Temp().File("drop")))});
  QWidget* target = w.JobView()->viewport();
  // In a real drag the drop only follows if the enter event is accepted; the test checks that and
  // then sends the drop itself.
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(target, &drop);
  // The mp3 and the wav inside the dropped folder are added; the text file inside it is not.
  ASSERT_EQ(w.Jobs().Count(), 2);
  EXPECT_EQ(w.Jobs().Record(0).SourceFile, Fixture("audio.mp3"));
  EXPECT_EQ(w.Jobs().Record(1).SourceFile, env.Temp().File("drop/one.wav"));
  // A skipped file appears in the status line with its reason in parentheses.
  EXPECT_NE(w.StatusText().indexOf("notes.txt ("), -1) << w.StatusText().toStdString();
}

TEST_F(MainWindowTest, GarbageFileIsSkippedWithItsReason) {
  TfrmMain& w = Open();
  const std::string garbage = env.Temp().File("broken.avi");
  // 2000 bytes of one repeated value, which is not a media file the engine can open.
  std::ofstream(garbage) << std::string(2000, '\x01');
  w.AddFiles({garbage, Fixture("audio.wav")});
  ASSERT_EQ(w.Jobs().Count(), 1);
  const std::string status = w.StatusText().toStdString();
  EXPECT_NE(status.find("1 file added; skipped: broken.avi ("), std::string::npos) << status;
  // The status line must be longer than the bare pattern, so the reason in the parentheses is not
  // empty.
  EXPECT_GT(status.size(), std::string("1 file added; skipped: broken.avi ()").size());
  // A skipped file is only reported in the status line; no box is shown.
  EXPECT_TRUE(boxes.Asked.empty());
}

TEST_F(MainWindowTest, ChoosingAviStoresItsCode) {
  TfrmMain& w = Open();
  TFormatChooser* chooser = w.FormatChooser();
  QTest::mouseClick(chooser->Arrow(), Qt::LeftButton);
  ASSERT_TRUE(chooser->ListVisible());
  TFormatList* list = chooser->List();
  // Three top-level entries, all collapsed.
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->height(), 12 * 20);  // a dozen rows, though only three are filled
  // The list opens upward: its bottom edge lies just above the box in window coordinates; the +1
  // is there because QRect's bottom() is inclusive.
  EXPECT_EQ(list->geometry().bottom() + 1, chooser->Box()->mapTo(&w, QPoint(0, 0)).y());
  ClickEntry(list, 1, 25);  // away from the glyph: only selects
  EXPECT_EQ(list->count(), 3);
  ClickEntry(list, 1, 8);  // on the glyph: expands
  // Expanding entry 1 adds its ten children: 3 becomes 13.
  ASSERT_EQ(list->count(), 13);
  // Row 6 is a child inside the expanded category; picking it closes the list and stores its code
  // and name.
  ClickEntry(list, 6, 60);
  EXPECT_FALSE(chooser->ListVisible());
  EXPECT_EQ(Setting("settings", "FormatCode"), "104");
  EXPECT_EQ(Setting("settings", "FormatName"), "AVI Video (*.avi)");
  EXPECT_EQ(chooser->Box()->text(), "AVI Video (*.avi)");

  // A click elsewhere closes an open list; added files now plan ".avi" only when the profile
  // INI says so, and the shipped one is in place.
  QTest::mouseClick(chooser->Arrow(), Qt::LeftButton);
  ASSERT_TRUE(chooser->ListVisible());
  // Reopening the list keeps the chosen entry as the current row.
  EXPECT_EQ(list->currentRow(), 6);
  // A click on any other widget closes the open list.
  QTest::mouseClick(w.OutputDirBox(), Qt::LeftButton);
  EXPECT_FALSE(chooser->ListVisible());
}

TEST_F(MainWindowTest, ExpandedCategorySurvivesTheNextStart) {
  TfrmMain& w = Open();
  TFormatChooser* chooser = w.FormatChooser();
  QTest::mouseClick(chooser->Arrow(), Qt::LeftButton);
  // A double-click on entry 2 expands it as well: 3 entries become 10.
  QTest::mouseDClick(chooser->List()->viewport(), Qt::LeftButton, {},
                     chooser->List()->visualItemRect(chooser->List()->item(2)).center());
  ASSERT_EQ(chooser->List()->count(), 10);

  boxes.Answer = TMsgResult::mrNo;  // not now
  // With No the close is refused, and nothing about the list has been saved yet.
  EXPECT_FALSE(w.close());
  EXPECT_EQ(Setting("lstformat", "2"), "<none>");
  Exit();
  ASSERT_FALSE(boxes.Asked.empty());
  EXPECT_EQ(boxes.Asked.back().Text, "Do you really want to exit?");
  EXPECT_EQ(boxes.Asked.back().Caption, "Warning");
  // After exit the entry for row 2 holds 0 now that it is expanded, while row 0, still collapsed,
  // holds 1.
  EXPECT_EQ(Setting("lstformat", "2"), "0");
  EXPECT_EQ(Setting("lstformat", "0"), "1");

  // A second window reads the saved state back: row 2 is expanded, so there are 10 entries, and
  // row 3 is its first child, code 200.
  TfrmMain& next = Open();
  const auto& entries = next.FormatChooser()->List()->Model().Entries();
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_FALSE(entries[2].Collapsed);
  EXPECT_EQ(entries[3].Code, 200);
}

TEST_F(MainWindowTest, GeometryIsRemembered) {
  TfrmMain& w = Open();
  // The new size is saved only by the exit sequence and read back by the next window.
  w.resize(1000, 700);
  Exit();
  TfrmMain& next = Open();
  EXPECT_EQ(next.size(), QSize(1000, 700));
}

TEST_F(MainWindowTest, OutputFolderOpensInTheDesktop) {
  TUrlCatcher catcher;
  // Both schemes are caught, so nothing is handed to a real desktop program during the test.
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  QDesktopServices::setUrlHandler("https", &catcher, "Open");
  TfrmMain& w = Open();
  QTest::mouseClick(w.findChild<QPushButton*>("btnOpen"), Qt::LeftButton);
  QTest::mouseClick(w.findChild<QToolButton*>("btnShareReddit"), Qt::LeftButton);
  w.btnWebsiteClick();
  // Removed before any ASSERT can end the test, so no handler is left pointing at the catcher once
  // it is gone from the stack.
  QDesktopServices::unsetUrlHandler("file");
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.Urls.size(), 3);
  // No output folder was set, so btnOpen opens the default one.
  EXPECT_EQ(catcher.Urls[0].toLocalFile().toStdString(), env.DefaultOutput());
  EXPECT_TRUE(catcher.Urls[1].toString().startsWith("https://www.reddit.com/submit?url="));
  EXPECT_EQ(catcher.Urls[2].toString().toStdString(), w.Global().WebsiteAddress());
}

TEST_F(MainWindowTest, StartupFilesAreAddedOnFirstShow) {
  window = std::make_unique<TfrmMain>();
  window->SetStartupFiles({Fixture("audio.wav"), Fixture("audio.mp3")});
  window->show();
  // The startup files are added only after the first show, so the test waits for them, for up to
  // 60000 ms.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Jobs().Count() == 2; }, 60000));
  EXPECT_EQ(window->Jobs().Record(0).SourceFile, Fixture("audio.wav"));
}

TEST_F(MainWindowTest, UnwritableDataFolderIsReportedOnceAndTheWindowRuns) {
  fs::remove_all(env.DataFolder());
  // A plain file at the data folder's path means the folder can be neither created nor written.
  std::ofstream(env.DataFolder()) << "a file where the folder should be";
  TfrmMain& w = Open();
  // The failure is reported exactly once, while the window opens.
  ASSERT_EQ(boxes.Asked.size(), 1u);
  EXPECT_NE(boxes.Asked[0].Text.find("Cannot write to the settings folder"), std::string::npos);
  w.AddFiles({Fixture("audio.wav")});
  EXPECT_EQ(w.Jobs().Count(), 1);
  // Adding files and planning names still work without a writable settings folder.
  EXPECT_EQ(Cell(0, 3), "audio_(new).mp4");
  Exit();
  EXPECT_EQ(boxes.Asked.size(), 2u);  // only the exit question besides
}

TEST_F(MainWindowTest, SplashClosesOnlyOnceTheMainWindowShows) {
  window = std::make_unique<TfrmMain>();
  // QPointer becomes null when the cover is deleted, which is how the end of the test sees its
  // deletion; the cover's parent is the window.
  QPointer<TfrmCover> cover = new TfrmCover(window.get());
  cover->show();
  EXPECT_EQ(cover->Timer().interval(), 2000);
  EXPECT_EQ(cover->size(), cover->Picture().size());
  // A tick before the main window is shown leaves the cover open.
  cover->tmrCloseTimer();
  EXPECT_TRUE(cover->isVisible());
  window->show();
  // Once the window is shown the tick closes the cover; it is deleted later, from the event loop,
  // which is why the test waits.
  cover->tmrCloseTimer();
  EXPECT_TRUE(QTest::qWaitFor([&] { return cover.isNull(); }, 60000));  // closed and deleted
}

TEST_F(MainWindowTest, ExceptionsAreShownWithTheirKind) {
  TApplication::ShowException(FFmpegException("Codec not found"));
  TApplication::ShowException(std::runtime_error("Disk full!"));
  ASSERT_EQ(boxes.Asked.size(), 2u);
  // An FFmpegException gets a full stop added and a warning icon; the runtime_error below is shown
  // unchanged with an error icon; the caption is the application's display name.
  EXPECT_EQ(boxes.Asked[0].Text, "Codec not found.");
  EXPECT_EQ(boxes.Asked[0].Icon, TMsgIcon::miWarning);
  EXPECT_EQ(boxes.Asked[0].Caption, QApplication::applicationDisplayName().toStdString());
  EXPECT_EQ(boxes.Asked[1].Text, "Disk full!");
  EXPECT_EQ(boxes.Asked[1].Icon, TMsgIcon::miError);
}

}  // namespace
}  // namespace tovi

#include "main_window_test.moc"
