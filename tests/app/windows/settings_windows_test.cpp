// Offscreen tests of the settings, preferences and file information windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <fstream>

#include "app/windows/file_info_window.h"
#include "engine_component/ffmpeg_component.h"
#include "app/windows/preference_window.h"
#include "app/windows/qt_message_boxes.h"
#include "app/windows/settings_window.h"
#include "tests/app/core/app_env.h"

// Fontconfig keeps a cache for the life of the process; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace tovi {
namespace {

// What the windows showed, as "caption|text".
std::vector<std::string> Shown(const test::TScriptedBoxes& ABoxes) {
  // Joins each caption and text with "|", so a box without a caption shows up with a leading "|".
  std::vector<std::string> shown;
  for (const test::TAskedBox& box : ABoxes.Asked) shown.push_back(box.Caption + "|" + box.Text);
  return shown;
}

// Each test gets its own data folder with a small profile INI, for codes 104 and 200, and a
// settings INI that chooses 104; every box is answered with OK.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static so that argc and argv outlive the QApplication; the application is made only if none
    // exists yet and is never deleted here.
    static int argc = 1;
    static char name[] = "tovi_window_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    // Overwritten (1) for every test, so each one reads and writes only its own folder.
    setenv("TOVI_DATA_DIR", dir_.Path().c_str(), 1);
    settings_ = dir_.File("toviflvvideoconverter.ini");
    profiles_ = dir_.File("toviflvformat.ini");
    // In profile 104 iVideoSize=1 selects the second item, 320x240, and the volume list ends in
    // "loud", which is not a percentage; profile 200 has no video encoder.
    std::ofstream(profiles_) << "[formatInfo104]\nVideoSize=as source,320x240,640x480\n"
                                "VideoBitRate=as source,800,1000\nFrameRate=25,30\n"
                                "VideoEncoder=MPEG-4,h264\nAudioBitRate=64,128\n"
                                "SampleRate=22050,44100\nAudioEncoder=mp3,gsm,aac\n"
                                "Channel=as source,mono 1 channel,stereo 2 channels\n"
                                "Volume=100%,150%,loud\niVideoSize=1\n"
                                "[formatInfo200]\nVideoEncoder=null\nVideoSize=null\n"
                                "AudioEncoder=mp3\nSampleRate=44100\nAudioBitRate=128\n";
    std::ofstream(settings_) << "[settings]\nFormatName=AVI Video (*.avi)\nFormatCode=104\n";
    boxes_.Answer = TMsgResult::mrOk;
    SetAppMessageBoxes(&boxes_);
  }
  void TearDown() override { SetAppMessageBoxes(nullptr); }
  test::TTempDir dir_;
  std::string settings_, profiles_;
  test::TScriptedBoxes boxes_;
};

TEST_F(WindowTest, SettingsCorrectsTheFrameSizeAndStoresTypedBitRate) {
  // The last argument answers for each encoder name whether it is offered; true here offers all,
  // while false in the next test leaves gsm out.
  TfrmSettings w(settings_, profiles_, nullptr, [](const std::string&) { return true; });
  w.Prepare();
  w.show();
  QComboBox* size = w.Combo(slVideoSize);
  // Nothing stored for the profile yet: its default item, the one it converts with.
  EXPECT_EQ(size->currentText(), "320x240");
  size->setFocus();
  size->lineEdit()->clear();
  // The box refuses a second x in a row, so only one reaches the text.
  QTest::keyClicks(size->lineEdit(), "321xx240");  // the second x is refused
  EXPECT_EQ(size->currentText(), "321x240");
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);  // leaving the box runs its check
  // The check runs only on focus out: 321 is odd, so it becomes 320 and one message explains why.
  QApplication::sendEvent(size, &out);
  ASSERT_EQ(boxes_.Asked.size(), 1u);
  EXPECT_EQ(Shown(boxes_)[0], "Input Error!|Frame Size must be a multiple of 2.\nThe correct value:320x240");
  EXPECT_EQ(size->currentText(), "320x240");

  QComboBox* rate = w.Combo(slVideoBitRate);
  rate->lineEdit()->selectAll();
  // The letter is refused with a message that has no caption, and the digits still go in, giving
  // 1500.
  QTest::keyClicks(rate->lineEdit(), "15k00");
  EXPECT_EQ(Shown(boxes_).back(), "|Please enter numerical.");
  EXPECT_EQ(rate->currentText(), "1500");
  w.Combo(slAudioEncoder)->setCurrentIndex(1);
  // Choosing gsm makes the window store 8000 Hz and one channel, though profile 104 itself lists
  // neither value.
  emit w.Combo(slAudioEncoder)->activated(1);  // gsm
  QTest::mouseClick(w.OkButton(), Qt::LeftButton);
  EXPECT_EQ(w.result(), QDialog::Accepted);
  const std::string ini = test::ReadFileText(settings_);
  // A typed value that is no item is stored as index -1, with the text kept in the para key.
  EXPECT_NE(ini.find("iVideoBitRate=-1\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("paraVideoBitRate=1500\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("paraVideoSize=320x240\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("paraSampleRate=8000\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("paraChannel=1\n"), std::string::npos) << ini;

  w.Prepare();  // the next opening shows the typed text again
  EXPECT_EQ(w.Combo(slVideoBitRate)->currentText(), "1500");
  // Prepare reads the file again, so the typed text comes back with no item selected.
  EXPECT_EQ(w.Combo(slVideoBitRate)->currentIndex(), -1);
}

TEST_F(WindowTest, SettingsBadVolumeLeavesTheFileAndNullVideoGreysTheGroup) {
  TfrmSettings w(settings_, profiles_, nullptr, [](const std::string&) { return false; });
  w.Prepare();
  EXPECT_EQ(w.Combo(slAudioEncoder)->count(), 2);  // gsm not offered
  const std::string before = test::ReadFileText(settings_);
  // Index 2 is "loud"; Ok then refuses to save, leaves the file as it was and names the value in
  // its message.
  w.Combo(slVolume)->setCurrentIndex(2);
  emit w.Combo(slVolume)->activated(2);
  w.btnOkClick();
  EXPECT_EQ(test::ReadFileText(settings_), before);
  ASSERT_FALSE(boxes_.Asked.empty());
  EXPECT_NE(Shown(boxes_).back().find("loud"), std::string::npos);

  // Profile 200's VideoEncoder=null greys out every video list, while the audio ones stay usable.
  w.FormatChosen(200, "MP3 MPEG Layer-3 Audio (*.mp3)");
  for (TSettingsList l : {slVideoSize, slVideoBitRate, slFrameRate, slVideoEncoder, slZoom})
    EXPECT_FALSE(w.Combo(l)->isEnabled()) << l;
  EXPECT_TRUE(w.Combo(slAudioEncoder)->isEnabled());
  QTest::mouseClick(w.CancelButton(), Qt::LeftButton);
  // Cancel writes nothing.
  EXPECT_EQ(test::ReadFileText(settings_), before);
}

TEST_F(WindowTest, PreferenceBoxesStayCoupledAndDefaultThenCancelStoresNothing) {
  // JPG off, quality 55 and a snapshot folder, so the window starts from stored values that differ
  // from its defaults.
  std::ofstream(settings_, std::ios::app) << "snapJpg=0\njpgCmp=55\nSnapOutPutDir=" << dir_.Path()
                                          << "\n";
  const std::string before = test::ReadFileText(settings_);
  TfrmPreference w(settings_, {[](const std::string&) { return true; }, [] { return "bob"; }});
  w.Prepare();
  w.show();
  EXPECT_EQ(w.FolderBox()->text().toStdString(), dir_.Path());
  // The quality box is off as long as JPG is not ticked.
  EXPECT_FALSE(w.QualitySpin()->isEnabled());
  QTest::mouseClick(w.BmpBox(), Qt::LeftButton);
  EXPECT_TRUE(w.BmpBox()->isChecked());  // JPG is not ticked
  QTest::mouseClick(w.JpgBox(), Qt::LeftButton);
  EXPECT_TRUE(w.QualitySpin()->isEnabled());
  w.QualitySlider()->setValue(80);
  // Moving the slider sets the spin box to the same value.
  EXPECT_EQ(w.QualitySpin()->value(), 80);
  // Default changes only the window, to quality 20 and the second priority; reject then leaves the
  // file untouched.
  w.btnDefaultClick();
  EXPECT_EQ(w.QualitySpin()->value(), 20);
  EXPECT_TRUE(w.PriorityButton(1)->isChecked());
  w.reject();
  EXPECT_EQ(test::ReadFileText(settings_), before);

  w.Prepare();
  w.show();
  // The next opening shows the stored 55 again, not the defaults.
  EXPECT_EQ(w.QualitySpin()->value(), 55);
  w.SetFolderChooser([] { return std::string("/"); });
  w.btnBrowsClick();
  ASSERT_FALSE(boxes_.Asked.empty());
  // The chosen folder "/" is refused with this warning.
  EXPECT_EQ(Shown(boxes_).back(), "Warning|The path / is not a valid directory.");
  w.PriorityButton(0)->click();
  w.btnOkClick();
  // Ok writes the priority chosen in the window.
  EXPECT_NE(test::ReadFileText(settings_).find("priority=0\n"), std::string::npos) << test::ReadFileText(settings_);
}

TEST_F(WindowTest, FileInformationShowsTheProbedValues) {
  // Probing a file needs the engine libraries.
  test::LoadEngineLibraries();
  TfrmFileInfo w;
  w.Prepare(false, test::Fixture("mp4_h264_aac.mp4"));
  EXPECT_EQ(w.FieldText("lblResolution"), "320x240");
  EXPECT_EQ(w.FieldText("lblFrameRate"), "25");
  EXPECT_EQ(w.FieldText("lblVideoFormat"), "mov,mp4,m4a,3gp,3g2,mj2 (h264)");
  EXPECT_TRUE(w.FieldText("lblVideoBitRate").endsWith(" kb/s")) << w.FieldText("lblVideoBitRate").toStdString();
  EXPECT_EQ(w.FieldText("lblSampleRate"), "44100");
  // Compared with ffprobe's own channel count rather than a fixed number.
  EXPECT_EQ(w.FieldText("lblChannel"),
            QString::fromStdString(test::FFProbeValue(test::Fixture("mp4_h264_aac.mp4"),
                                                      "stream=channels", "a:0")));
  w.Prepare(false, test::Fixture("audio.mp3"));
  // An audio-only file clears the video fields instead of keeping those of the previous file.
  EXPECT_EQ(w.FieldText("lblResolution"), "");
  EXPECT_EQ(w.FieldText("lblVideoFormat"), "");
  EXPECT_EQ(w.FieldText("lblAudioFormat"), "mp3");
  w.accept();
  // After accept the component has no probe tasks left running.
  EXPECT_EQ(w.Model().Component().TaskCount(), 0);
}

}  // namespace
}  // namespace tovi
