// The job list's Estimated Size column and the batch's size against the output folder's free
// space: estimates come on their own while the window goes on, the converted file's size takes
// their place, a stream that already fits is shown and made as a copy, and Start warns when the
// batch will not fit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/windows/format_list.h"
#include "app/windows/job_list_view.h"
#include "app/windows/main_window.h"
#include "app/windows/qt_message_boxes.h"
#include "editing/windows/crop_window.h"
#include "jobs/ini_file.h"
#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

constexpr int kWaitMs = 240000;  // sample encodes on a machine whose cores are all busy

// A 640x480 H.264/AAC MP4 with grain and noisy sound (encoders then spend the bit rate asked
// for, as on real footage); 600 kbit/s video and 96 kbit/s stereo 44.1 kHz sound fit the H.264 MP4 profile.
void MakeSource(const std::string& AFile, int ASeconds) {
  int status = -1;
  const std::string s = std::to_string(ASeconds);
  test::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=" +
                       s + " -f lavfi -i anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration=" + s +
                       " -vf noise=alls=12:allf=t -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                       "-b:v 600k -maxrate 600k -bufsize 1200k -c:a aac -b:a 96k -ac 2 " +
                       ShellQuote(AFile),
                   &status);
  ASSERT_EQ(status, 0);
}

// The number in a tool tip such as "Estimated: 1234 bytes; ...".
std::int64_t TipBytes(const QString& ATip) {
  const int colon = ATip.indexOf(": ");
  return colon < 0 ? -1 : ATip.mid(colon + 2).section(' ', 0, 0).toLongLong();
}

// "12.3 MB" / "850 KB" worked out here from a byte count.
QString SizeText(std::int64_t ABytes) {
  const double mb = double(ABytes) / 1048576.0;
  return mb >= 1 ? QString::number(mb, 'f', 1) + " MB"
                 : QString::number(double(ABytes) / 1024.0, 'f', 0) + " KB";
}

class TTinyDisk : public TFreeSpace {
 public:
  std::int64_t Bytes = 1000;
  std::int64_t FreeBytes(const std::string&) const override { return Bytes; }
};

struct SizeColumnTest : ::testing::Test {
  test::TAppEnv env;
  test::TScriptedBoxes boxes;
  std::unique_ptr<TfrmMain> window;
  std::string out, pieces, oldTmp;
  bool hadTmp = false;

  void SetUp() override {
    // The measured pieces go into a folder of the test's own, to see that none is left.
    pieces = env.Temp().File("pieces");
    fs::create_directories(pieces);
    hadTmp = std::getenv("TMPDIR") != nullptr;
    if (hadTmp) oldTmp = std::getenv("TMPDIR");
    setenv("TMPDIR", pieces.c_str(), 1);
    SetAppMessageBoxes(&boxes);
    test::LoadEngineLibraries();
    out = env.Temp().File("out");
    fs::create_directories(out);
  }
  void TearDown() override {
    window.reset();
    SetAppMessageBoxes(nullptr);
    if (hadTmp)
      setenv("TMPDIR", oldTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  void Open(int AProfile) {
    window.reset();
    TIniFile ini(env.SettingsIni());
    ini.WriteString("settings", "OutPutDir", out);
    ini.WriteString("settings", "FormatCode", std::to_string(AProfile));
    window = std::make_unique<TfrmMain>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // Picks the profile in the format chooser by clicks, opening every category first.
  void ChooseProfile(int ACode) {
    TFormatChooser* chooser = window->FormatChooser();
    QTest::mouseClick(chooser->Arrow(), Qt::LeftButton);
    ASSERT_TRUE(chooser->ListVisible());
    TFormatList* list = chooser->List();
    for (int i = list->Model().Count() - 1; i >= 0; --i)
      if (list->Model().Entries()[i].IsHeader && list->Model().Entries()[i].Collapsed)
        list->Toggle(i);
    const auto& entries = list->Model().Entries();
    for (int i = 0; i < int(entries.size()); ++i)
      if (!entries[i].IsHeader && entries[i].Code == ACode) {
        list->scrollToItem(list->item(i));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(i)).center() + QPoint(30, 0));
        break;
      }
    ASSERT_FALSE(chooser->ListVisible());
    ASSERT_EQ(chooser->CurrentCode(), ACode);
  }
  QString Cell(int ARow, int ARole = Qt::DisplayRole) {
    TJobList& jobs = window->Jobs();
    return jobs.data(jobs.index(ARow, TJobList::colSize), ARole).toString();
  }
  bool Estimated(int ARow) {
    return QTest::qWaitFor(
        [&] { return !Cell(ARow).isEmpty() && !Cell(ARow).startsWith("estimating"); }, kWaitMs);
  }
  bool Idle() { return window->findChild<QToolButton*>("btnAdd")->isEnabled(); }
  // Start as the toolbar does; returns when the progress window has closed.
  void Start() { window->findChild<QToolButton*>("btnStart")->click(); }
  bool PiecesLeft() { return !fs::is_empty(pieces); }
};

TEST_F(SizeColumnTest, TheEstimateComesBeforeStartAndTheConvertedSizeAfter) {
  const std::string source = env.Temp().File("grain.mp4");
  MakeSource(source, 8);
  struct TCase {
    int Profile;
    const char* Output;  // stem of the output's name
    bool Rough;          // measured on pieces, marked "~"
    double Tolerance;
  };
  Open(102);
  window->AddFiles({source});
  ASSERT_EQ(window->Jobs().Count(), 1);
  // MPEG-4 at a bit rate, then Vorbis sound, which follows what it holds: another profile
  // estimates the row again.
  for (const TCase& c : {TCase{102, "grain_(new).mp4", false, 0.10},
                         TCase{205, "grain_(new).ogg", true, 0.25}}) {
    SCOPED_TRACE(c.Profile);
    if (c.Profile != 102) {
      // A converted row keeps its real size; converted again, it is estimated anew.
      const QString real = Cell(0);
      ChooseProfile(c.Profile);
      EXPECT_EQ(Cell(0), real);
      window->JobView()->SelectRow(0);
      window->convertAgain();
      EXPECT_TRUE(Cell(0).startsWith("estimating")) << Cell(0).toStdString();
    }
    ASSERT_TRUE(Estimated(0)) << Cell(0).toStdString();
    const QString estimate = Cell(0);
    EXPECT_EQ(estimate.startsWith("~"), c.Rough) << estimate.toStdString();
    const std::int64_t estimated = TipBytes(Cell(0, Qt::ToolTipRole));
    ASSERT_GT(estimated, 0) << Cell(0, Qt::ToolTipRole).toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->BatchSizeText().startsWith("Batch: " + estimate.section(',', 0, 0)); },
        kWaitMs))
        << window->BatchSizeText().toStdString();

    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(); }, kWaitMs));
    const std::string output = out + "/" + c.Output;
    ASSERT_TRUE(fs::exists(output));
    const auto real = std::int64_t(fs::file_size(output));
    EXPECT_NEAR(double(estimated), double(real), c.Tolerance * double(real))
        << "estimated " << estimated << ", real " << real;
    // After conversion: the file's own size, marked as real.
    EXPECT_EQ(Cell(0), SizeText(real));
    EXPECT_EQ(TipBytes(Cell(0, Qt::ToolTipRole)), real);
    EXPECT_TRUE(Cell(0, Qt::ToolTipRole).startsWith("Converted"));
    EXPECT_TRUE(window->Jobs().data(window->Jobs().index(0, TJobList::colSize), Qt::FontRole)
                    .value<QFont>()
                    .bold());
    EXPECT_FALSE(PiecesLeft());
  }
}

TEST_F(SizeColumnTest, AFittingSourceShowsAndMakesACopyACroppedOneEncodesItsVideo) {
  const std::string fits = env.Temp().File("fits.mp4"), cropped = env.Temp().File("cropped.mp4");
  MakeSource(fits, 4);
  fs::copy_file(fits, cropped);
  Open(103);  // H.264 and AAC in MP4
  window->AddFiles({fits, cropped});
  ASSERT_EQ(window->Jobs().Count(), 2);

  // Crop the second row by a gesture in the crop window.
  window->JobView()->SelectRow(1);
  // The window is looked for from a timer: opening it runs the event loop before it shows.
  QTimer poll;
  bool gestured = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* crop = window->findChild<TfrmCrop*>();
    if (gestured || !crop || !crop->isVisible()) return;
    auto* up = crop->findChild<QSpinBox*>("seUp");
    if (up->maximum() == 0) return;  // the picture's size is not known yet
    gestured = true;
    QTest::keyClick(up, Qt::Key_Up);
    QTest::mouseClick(crop->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
  });
  poll.start(50);
  window->openCrop();
  poll.stop();
  ASSERT_TRUE(gestured);
  ASSERT_GT(window->Jobs().Record(1).CropTop, 0);

  ASSERT_TRUE(Estimated(0));
  ASSERT_TRUE(Estimated(1));
  EXPECT_TRUE(Cell(0).endsWith(", copy")) << Cell(0).toStdString();
  EXPECT_TRUE(Cell(0, Qt::ToolTipRole).contains("video copy, audio copy"));
  // The crop changes the pictures only: the sound still fits.
  EXPECT_TRUE(Cell(1).endsWith(", audio copy")) << Cell(1).toStdString();
  EXPECT_TRUE(Cell(1, Qt::ToolTipRole).contains("video encode ("));
  const std::int64_t copyEstimate = TipBytes(Cell(0, Qt::ToolTipRole));

  Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(); }, kWaitMs));
  const std::string copied = out + "/fits_(new).mp4", encoded = out + "/cropped_(new).mp4";
  ASSERT_TRUE(fs::exists(copied));
  ASSERT_TRUE(fs::exists(encoded));
  EXPECT_EQ(test::FFProbeValue(copied, "stream=codec_name", "v:0"), "h264");
  EXPECT_EQ(test::FFProbeValue(copied, "stream=codec_name", "a:0"), "aac");
  const std::vector<std::string> sourceVideo = test::CopiedPackets(fits, "v:0");
  ASSERT_FALSE(sourceVideo.empty());
  EXPECT_EQ(test::CopiedPackets(copied, "v:0"), sourceVideo);
  EXPECT_EQ(test::CopiedPackets(copied, "a:0"), test::CopiedPackets(fits, "a:0"));
  EXPECT_NE(test::CopiedPackets(encoded, "v:0"), sourceVideo);
  EXPECT_EQ(test::CopiedPackets(encoded, "a:0"), test::CopiedPackets(fits, "a:0"));
  const auto real = std::int64_t(fs::file_size(copied));
  EXPECT_NEAR(double(copyEstimate), double(real), 0.10 * double(real));
  EXPECT_EQ(TipBytes(Cell(0, Qt::ToolTipRole)), real);
}

TEST_F(SizeColumnTest, StartWarnsWhenTheBatchWillNotFitAndNoKeepsItFromConverting) {
  const std::string source = env.Temp().File("clip.mp4");
  MakeSource(source, 3);
  SetAppMessageBoxes(nullptr);  // the real boxes, answered by a click
  Open(102);
  TTinyDisk disk;
  window->SetFreeSpace(&disk);
  window->AddFiles({source});
  ASSERT_TRUE(Estimated(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->BatchSizeText().endsWith("1 KB free"); },
                              kWaitMs))
      << window->BatchSizeText().toStdString();

  const auto startAnswering = [&](QMessageBox::StandardButton AButton) {
    QString asked;
    QTimer::singleShot(0, [&, AButton] {
      QMessageBox* box = nullptr;
      ASSERT_TRUE(QTest::qWaitFor([&] {
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box != nullptr;
      }, kWaitMs));
      asked = box->text();
      QTest::mouseClick(box->button(AButton), Qt::LeftButton);
    });
    Start();
    return asked;
  };
  const std::string output = out + "/clip_(new).mp4";
  const QString asked = startAnswering(QMessageBox::No);
  EXPECT_TRUE(asked.contains("only 1 KB free")) << asked.toStdString();
  EXPECT_TRUE(asked.contains(QString::fromStdString(out)));
  EXPECT_EQ(window->ProgressWindow(), nullptr);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(window->Jobs().Record(0).State, TJobState::Waiting);

  startAnswering(QMessageBox::Yes);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(); }, kWaitMs));
  EXPECT_TRUE(fs::exists(output));
  // Converted: the batch has nothing left to write.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->BatchSizeText().startsWith("Batch: 0 KB"); },
                              kWaitMs))
      << window->BatchSizeText().toStdString();
}

TEST_F(SizeColumnTest, ClosingTheWindowWhileAMeasureRunsStopsItAndLeavesNoPiece) {
  const std::string source = env.Temp().File("long.mp4");
  MakeSource(source, 40);
  Open(205);  // Vorbis: measured on pieces
  window->AddFiles({source});
  ASSERT_TRUE(Cell(0).startsWith("estimating"));
  // A piece is being written (on a quick machine the measure may be over first).
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return PiecesLeft() || !Cell(0).startsWith("estimating"); }, kWaitMs));
  window.reset();
  EXPECT_FALSE(PiecesLeft());
}

}  // namespace
}  // namespace tovi
