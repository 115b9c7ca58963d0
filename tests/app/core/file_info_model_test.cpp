/*
 * Checks the text that the file information panel shows for a media file: first the pure
 * formatting helpers on fixed numbers, then TFileInfoModel on real files, comparing each field
 * with what ffprobe reports for the same file. The two local helpers rebuild the expected bit rate
 * and duration texts from ffprobe's raw values with the same rounding the helpers are shown to
 * use. Each model test calls Show and then reads Texts(), and one model is reused across several
 * files to prove that no field of an earlier file survives. The engine libraries are loaded once
 * for the whole suite before any model exists.
 */
#include "app/core/file_info_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine_component/ffmpeg_component.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::FFProbeValue;
using test::Fixture;

TEST(FileInfoTexts, DurationNameAndAudioFormat) {
  // Durations come in microseconds: 125500000 gives 125 whole seconds and 500 milliseconds, and
  // 999 microseconds is below one millisecond, so it reads 0.000.
  EXPECT_EQ(FileInfoDurationText(125500000), "125.500 Second");
  EXPECT_EQ(FileInfoDurationText(5007000), "5.007 Second");
  EXPECT_EQ(FileInfoDurationText(999), "0.000 Second");
  // 8 characters of folder, 33 letters and 4 of extension make 45, the longest name kept whole.
  const std::string short45 = "/videos/" + std::string(33, 'a') + ".mp4";  // 45 characters
  EXPECT_EQ(FileInfoNameText(short45), short45);
  const std::string long46 = "/videos/" + std::string(34, 'a') + ".mp4";
  // One character more and the name is cut to its first 40 characters, then three dots, the
  // extension and two spaces.
  EXPECT_EQ(FileInfoNameText(long46), long46.substr(0, 40) + "...mp4  ");
  // Characters, not bytes: a name of Cyrillic letters is cut between letters.
  std::string cyr = "/";
  for (int i = 0; i < 50; ++i) cyr += "\xD0\xB2";  // "в"
  // Each letter is two bytes, so 40 characters are 1 + 39 * 2 bytes; a name without an extension
  // ends in two dots and two spaces.
  EXPECT_EQ(FileInfoNameText(cyr), cyr.substr(0, 1 + 39 * 2) + "..  ");
  // The audio format is the text after "Audio: " on the audio stream line, up to the next comma.
  EXPECT_EQ(AudioFormatFromInfoText("Stream #0.1: Video: h264\r\nStream #0.2: Audio: aac (LC), "
                                    "44100 Hz\r\n"),
            "aac (LC)");
}

TEST(FileInfoTexts, FrameRateAndBitRateReadAsNumbersWithUnits) {
  struct {
    int Num, Den;
    const char* Text;
  } rates[] = {{1000000, 66667, "15"},  // 14.99993 rounds to 15.000
               {30000, 1001, "29.97"},   {24000, 1001, "23.976"}, {25, 1, "25"},
               {50, 2, "25"},            {0, 1, ""},              {25, 0, ""}};
  for (const auto& r : rates)
    EXPECT_EQ(FileInfoFrameRateText(r.Num, r.Den), r.Text) << r.Num << "/" << r.Den;
  EXPECT_EQ(FileInfoBitRateText(128000), "128 kb/s");
  // Bit/s are rounded to the nearest kilobit, half up, so 1499 reads 1 and 1500 reads 2; a
  // negative rate gives an empty text.
  EXPECT_EQ(FileInfoBitRateText(1499), "1 kb/s");
  EXPECT_EQ(FileInfoBitRateText(1500), "2 kb/s");
  EXPECT_EQ(FileInfoBitRateText(-1), "");
}

// ffprobe's bit/s as whole kilobits with the unit.
std::string ProbedKbps(const std::string& AFile, const char* AStream) {
  // Adding 500 before the integer division gives the same half-up rounding as FileInfoBitRateText,
  // so 1500 bit/s becomes 2000 / 1000 = 2.
  return std::to_string((std::stoll(FFProbeValue(AFile, "stream=bit_rate", AStream)) + 500) /
                        1000) +
         " kb/s";
}

// "S.mmm Second" from ffprobe's duration, cut (not rounded) to milliseconds.
std::string ProbedDurationText(const std::string& AFile) {
  // Rounding to whole microseconds first keeps a value such as 125.5 from landing just below its
  // decimal; the millisecond split after it cuts, so 5.0074 s gives 5007400 and reads 5.007.
  const long long us = std::llround(std::stod(FFProbeValue(AFile, "format=duration")) * 1e6);
  char text[64];
  std::snprintf(text, sizeof text, "%lld.%03lld Second", us / 1000000, us / 1000 % 1000);
  return text;
}

class FileInfoModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::LoadEngineLibraries(); }
};

TEST_F(FileInfoModelTest, VideoWithAudioAgreesWithFFProbe) {
  const std::string file = Fixture("rate30.mp4");
  TFileInfoModel m;
  ASSERT_TRUE(m.Show(false, file)) << m.LastErrMsg();
  const auto& t = m.Texts();
  EXPECT_EQ(t.FileName, FileInfoNameText(file));
  EXPECT_EQ(t.Duration, ProbedDurationText(file));
  EXPECT_EQ(t.VideoFormat, FFProbeValue(file, "format=format_name") + " (" +
                               FFProbeValue(file, "stream=codec_name", "v:0") + ")");
  EXPECT_EQ(t.Resolution, "320x240");
  EXPECT_EQ(t.FrameRate, "30");
  EXPECT_EQ(t.TotalFrame, FFProbeValue(file, "stream=nb_frames", "v:0"));  // 120
  EXPECT_EQ(t.VideoBitRate, ProbedKbps(file, "v:0"));
  EXPECT_EQ(t.AudioBitRate, ProbedKbps(file, "a:0"));
  EXPECT_EQ(t.SampleRate, "44100");
  EXPECT_EQ(t.Channel, FFProbeValue(file, "stream=channels", "a:0"));
  EXPECT_EQ(t.AudioFormat.substr(0, 3), "aac");
  m.Close();
  // Closing the model leaves no task behind in its engine component.
  EXPECT_EQ(m.Component().TaskCount(), 0);
}

TEST_F(FileInfoModelTest, AFifteenFrameAviReadsFifteen) {
  test::TTempDir dir;
  const std::string file = dir.File("fifteen.avi");
  int status = -1;
  test::RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                   "testsrc=size=64x48:rate=1000000/66667:duration=1 -c:v mjpeg -pix_fmt yuvj420p "
                   "-enc_time_base 66667/1000000 " +
                       test::ShellQuote(file),
                   &status);
  ASSERT_EQ(status, 0);
  // ffprobe must see the exact rate 1000000/66667, so that the check below tests the rounding of
  // 14.99993 and not a rate the encoder picked; one second at that rate holds 15 frames.
  ASSERT_EQ(FFProbeValue(file, "stream=r_frame_rate", "v:0"), "1000000/66667");
  TFileInfoModel m;
  ASSERT_TRUE(m.Show(false, file)) << m.LastErrMsg();
  EXPECT_EQ(m.Texts().FrameRate, "15");
  EXPECT_EQ(m.Texts().VideoFormat, "avi (mjpeg)");
  EXPECT_EQ(m.Texts().TotalFrame, "15");
}

TEST_F(FileInfoModelTest, MissingStreamsLeaveTheirFieldsEmpty) {
  TFileInfoModel m;
  ASSERT_TRUE(m.Show(false, Fixture("mp4_h264_aac.mp4")));
  ASSERT_FALSE(m.Texts().AudioFormat.empty());
  // Audio only: nothing of the previous file stays in the video fields.
  ASSERT_TRUE(m.Show(false, Fixture("audio.mp3"))) << m.LastErrMsg();
  const auto& a = m.Texts();
  EXPECT_EQ(a.Duration, ProbedDurationText(Fixture("audio.mp3")));
  for (const std::string* f : {&a.VideoFormat, &a.Resolution, &a.VideoBitRate, &a.FrameRate,
                               &a.TotalFrame})
    EXPECT_EQ(*f, "");
  EXPECT_EQ(a.SampleRate, "44100");
  EXPECT_EQ(a.AudioFormat, "mp3");
  // Video without audio: empty audio fields.
  ASSERT_TRUE(m.Show(false, Fixture("video_only.mp4")));
  const auto& v = m.Texts();
  EXPECT_EQ(v.Resolution, "320x240");
  for (const std::string* f : {&v.AudioFormat, &v.AudioBitRate, &v.SampleRate, &v.Channel})
    EXPECT_EQ(*f, "");
  // An empty job list shows nothing; a broken file says why.
  ASSERT_TRUE(m.Show(true, ""));
  EXPECT_EQ(m.Texts().FileName, "");
  EXPECT_FALSE(m.Show(false, Fixture("garbage.mp4")));
  EXPECT_FALSE(m.LastErrMsg().empty());
  // A failed Show still clears the fields of the previous file.
  EXPECT_EQ(m.Texts().Resolution, "");
}

TEST_F(FileInfoModelTest, AFileOf125AndAHalfSecondsShowsThreeDecimals) {
  test::TTempDir dir;
  // 8000 samples a second for 125.5 seconds is a whole number of samples, so the length is exactly
  // 125.500; the sine source is mono, hence one channel.
  const std::string file = dir.File("long.wav");
  int status = -1;
  test::RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                   "sine=sample_rate=8000:duration=125.5 -c:a pcm_u8 " +
                       test::ShellQuote(file),
                   &status);
  ASSERT_EQ(status, 0);
  TFileInfoModel m;
  ASSERT_TRUE(m.Show(false, file)) << m.LastErrMsg();
  EXPECT_EQ(m.Texts().Duration, "125.500 Second");
  EXPECT_EQ(m.Texts().Channel, "1");
}

}  // namespace
}  // namespace tovi
