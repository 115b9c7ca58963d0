// Choices made in the settings window are the ones tovi-convert --profile converts with.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <string>

#include "jobs/data_folder.h"
#include "jobs/shipped_profiles.h"
#include "app/windows/qt_message_boxes.h"
#include "app/windows/settings_window.h"
#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

using test::ShellQuote;

const std::string Program = std::string(TOVI_BINARY_DIR) + "/bin/tovi-convert";

// Picks the item with that text as a user does: the list drops down and the item is clicked.
void Pick(QComboBox* ABox, const char* AItem) {
  const int index = ABox->findText(AItem);
  ASSERT_GE(index, 0) << AItem;
  ABox->setCurrentIndex(index);
  emit ABox->activated(index);
}

// Types into an editable list and leaves it, which runs its check.
void Type(QComboBox* ABox, const char* AText) {
  ABox->setFocus();
  ABox->lineEdit()->selectAll();
  QTest::keyClicks(ABox->lineEdit(), AText);
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(ABox, &out);
}

// The mean level of the first audio stream in dB, by ffmpeg's volumedetect.
double MeanVolume(const std::string& AFile) {
  const std::string out = test::RunCommand(
      "ffmpeg -nostdin -i " + ShellQuote(AFile) +
      " -map 0:a:0 -af volumedetect -f null - 2>&1 | grep -o 'mean_volume: [-0-9.]*'");
  return out.size() > 13 ? std::stod(out.substr(13)) : NAN;
}

// Bits per second of the first video stream: its packets over its length, by ffprobe.
double VideoBitRate(const std::string& AFile) {
  const std::string bytes = test::RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
      ShellQuote(AFile) + " | awk '{ s += $1 } END { print s }'");
  const std::string seconds = test::FFProbeValue(AFile, "stream=duration", "v:0");
  return std::stod(bytes) * 8 / std::stod(seconds);
}

TEST(SettingsRoundTripTest, WindowChoicesAreWhatTheProfileConversionMakes) {
  test::TAppEnv env;
  test::TScriptedBoxes boxes;
  boxes.Answer = TMsgResult::mrOk;
  SetAppMessageBoxes(&boxes);
  ASSERT_TRUE(InstallShippedProfileIni(env.DataFolder() + "/"));

  // Detailed pictures, so that the encoder has to spend the bit rate it is given.
  const std::string source = env.Temp().File("noisy.mp4");
  int status = -1;
  test::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i "
      "'testsrc2=size=320x240:rate=25:duration=6,noise=alls=12:allf=t' "
      "-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=6' -ac 2 "
      "-c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -c:a aac " +
          ShellQuote(source),
      &status);
  ASSERT_EQ(status, 0);

  {
    TfrmSettings w(env.SettingsIni(), env.ProfileIni());
    w.Prepare();
    w.FormatChosen(104, "AVI Video (*.avi)");
    w.show();
    Pick(w.Combo(slVideoSize), "480x360");
    Type(w.Combo(slVideoBitRate), "600");  // not an item: stored as typed
    Pick(w.Combo(slFrameRate), "15");
    Pick(w.Combo(slVideoEncoder), "msmpeg4v2");
    Pick(w.Combo(slZoom), "Full screen");
    Pick(w.Combo(slSampleRate), "22050");
    Pick(w.Combo(slAudioBitRate), "96");
    Pick(w.Combo(slAudioEncoder), "MP2");
    Pick(w.Combo(slChannel), "mono 1 channel");
    Pick(w.Combo(slVolume), "200%");
    QTest::mouseClick(w.OkButton(), Qt::LeftButton);
    EXPECT_EQ(w.result(), QDialog::Accepted);
  }
  SetAppMessageBoxes(nullptr);
  ASSERT_TRUE(boxes.Asked.empty()) << boxes.Asked[0].Text;

  const std::string out = env.Temp().File("out") + "/";
  test::RunCommand("TOVI_DATA_DIR=" + ShellQuote(env.DataFolder()) +
                       " HOME=" + ShellQuote(env.HomeFolder()) + " " + ShellQuote(Program) +
                       " -q --profile 104 -o " + ShellQuote(out) + " " + ShellQuote(source),
                   &status);
  ASSERT_EQ(status, 0);
  const std::string file = out + "noisy_(new).avi";
  const auto video = [&](const char* AEntry) {
    return test::FFProbeValue(file, std::string("stream=") + AEntry, "v:0");
  };
  const auto audio = [&](const char* AEntry) {
    return test::FFProbeValue(file, std::string("stream=") + AEntry, "a:0");
  };
  EXPECT_EQ(test::FFProbeValue(file, "format=format_name"), "avi");
  EXPECT_EQ(video("codec_name"), "msmpeg4v2");
  EXPECT_EQ(video("width") + "x" + video("height"), "480x360");
  EXPECT_EQ(video("r_frame_rate"), "15/1");
  EXPECT_EQ(audio("codec_name"), "mp2");
  EXPECT_EQ(audio("sample_rate"), "22050");
  EXPECT_EQ(audio("channels"), "1");
  EXPECT_EQ(audio("bit_rate"), "96000");  // MP2 is constant bit rate

  // The ffmpeg program with the same encoder and bit rate shows how near this encoder comes
  // to its target on this picture; ours must come as near.
  const std::string oracle = env.Temp().File("oracle.avi");
  test::RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(source) +
                       " -c:v msmpeg4v2 -b:v 600k -s 480x360 -r 15 -an " + ShellQuote(oracle),
                   &status);
  ASSERT_EQ(status, 0);
  const double ours = VideoBitRate(file), theirs = VideoBitRate(oracle);
  EXPECT_NEAR(ours, theirs, 0.15 * theirs) << "ffmpeg: " << theirs;
  EXPECT_NEAR(ours, 600000, 0.5 * 600000);

  // 200 % is twice the amplitude: 6 dB louder.
  EXPECT_NEAR(MeanVolume(file) - MeanVolume(source), 6.0, 0.5);
}

}  // namespace
}  // namespace tovi
