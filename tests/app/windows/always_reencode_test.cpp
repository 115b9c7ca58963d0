// The preference "Always re-encode", ticked by a click, makes tovi-convert --profile encode a
// file it would otherwise copy; unticked again, the file is copied.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "app/windows/preference_window.h"
#include "jobs/data_folder.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::ShellQuote;

// The converter built into the build tree, not one found on the PATH.
const std::string Program = std::string(TOVI_BINARY_DIR) + "/bin/tovi-convert";

TEST(AlwaysReencodeTest, TheTickedPreferenceEncodesAFileThatFits) {
  test::TTempDir dir;
  const std::string data = dir.File("data");
  std::filesystem::create_directories(data);
  const std::string source = dir.File("fits.mp4");
  // Starts at -1 so that a command whose status is never set fails the assertion below.
  int status = -1;
  // H.264 video with AAC audio: a file that profile 103 copies unchanged unless re-encoding is
  // forced.
  test::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=2 -f lavfi "
      "-i sine=sample_rate=44100:duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
      "-b:v 600k -c:a aac -b:a 96k -ac 2 " +
          ShellQuote(source),
      &status);
  ASSERT_EQ(status, 0);
  // Each run uses the test's own data folder and home, so tovi-convert reads the settings the
  // window has just saved; stderr is merged, so any error text breaks the one-line match.
  const auto convert = [&](const std::string& AOut) {
    return test::RunCommand("TOVI_DATA_DIR=" + ShellQuote(data) +
                            " HOME=" + ShellQuote(dir.File("home")) + " " + ShellQuote(Program) +
                            " -q --profile 103 -o " + ShellQuote(AOut) + " " + ShellQuote(source) +
                            " 2>&1");
  };
  // Each call opens a new window on the same settings file, so one click flips the saved value:
  // ticked on the first call, unticked on the second.
  const auto clickAndOk = [&] {
    TfrmPreference w(data + "/" + kSettingsIniName,
                     {[](const std::string&) { return true; }, [] { return "bob"; }});
    w.Prepare();
    w.show();
    QCheckBox* box = w.AlwaysReencodeBox();
    // On the tick mark: the box is as wide as the window, its text short.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    const bool ticked = box->isChecked();
    QTest::mouseClick(w.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    return ticked;
  };

  ASSERT_TRUE(clickAndOk());
  const std::string encoded = dir.File("encoded.mp4");
  EXPECT_EQ(convert(encoded), source + " -> " + encoded + ": finished\n");
  // Encoding gives the video packets that differ from the source's, while the copy further down
  // keeps them the same.
  EXPECT_NE(test::CopiedPackets(encoded, "v"), test::CopiedPackets(source, "v"));
  EXPECT_EQ(test::FFProbeValue(encoded, "stream=codec_name", "v:0"), "h264");

  ASSERT_FALSE(clickAndOk());
  const std::string copied = dir.File("copied.mp4");
  EXPECT_EQ(convert(copied), source + " -> " + copied + ": finished [video copy, audio copy]\n");
  EXPECT_EQ(test::CopiedPackets(copied, "v"), test::CopiedPackets(source, "v"));
}

}  // namespace
}  // namespace tovi
