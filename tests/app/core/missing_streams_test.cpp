// A job that lost its pictures or its sound is a failed job: the kinds of stream a job asks
// for, looked for in files the ffmpeg program made, and through the batch driver.
#include "jobs/missing_streams.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/app/core/batch_rig.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::ShellQuote;

TEST(MissingStreamsTest, WantedKindsAreThoseTheProfileMakesThatTheSourceHas) {
  test::TTempDir dir;
  TIniFile profiles(dir.File("profiles.ini"));
  profiles.WriteValues("formatInfo1", {{"VideoEncoder", "MPEG-4"}, {"AudioEncoder", "MP3"}});
  profiles.WriteValues("formatInfo2", {{"VideoEncoder", " NULL "}, {"AudioEncoder", "MP3"}});
  profiles.WriteValues("formatInfo3", {{"VideoEncoder", "H264"}});  // no audio list
  TSourceValues both;
  both.VideoStreamCount = 1;
  both.AudioStreamCount = 2;
  TSourceValues soundOnly = both;
  soundOnly.VideoStreamCount = 0;
  struct TCase {
    const char* Name;
    int Code;
    const TSourceValues& Source;
    std::vector<std::string> UserLines;
    bool Video, Audio;
  };
  const TCase cases[] = {
      {"a video profile", 1, both, {}, true, true},
      {"no pictures in the source", 1, soundOnly, {}, false, true},
      {"a sound profile", 2, both, {}, false, true},
      {"a profile without sound", 3, both, {}, true, false},
      {"a profile the file lacks", 4, both, {}, false, false},
      {"the user's vn line", 1, both, {"vn=1"}, false, true},
      {"the user's AN line", 1, both, {"ab=64000", "AN"}, true, false},
      {"the user maps the streams", 1, both, {"map=0:1"}, false, false},
      {"names that only start alike", 1, both, {"vname=x", "an_x=1"}, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TWantedStreams wanted = WantedStreams(profiles.FileName(), c.Code, c.Source, c.UserLines);
    EXPECT_EQ(wanted.Video, c.Video);
    EXPECT_EQ(wanted.Audio, c.Audio);
  }
}

TEST(MissingStreamsTest, FilesLackingAWantedKindAreNamedWithWhatIsMissing) {
  test::LoadEngineLibraries();
  const std::string both = Fixture("mp4_h264_aac.mp4");
  const std::string pictures = Fixture("video_only.mp4");
  const std::string sound = Fixture("audio.mp3");
  const TWantedStreams all{true, true}, video{true, false}, audio{false, true}, none{};
  EXPECT_EQ(MissingStreamsReason(both, all), "");
  EXPECT_EQ(MissingStreamsReason(pictures, video), "");
  EXPECT_EQ(MissingStreamsReason(sound, audio), "");
  EXPECT_EQ(MissingStreamsReason(sound, none), "");
  EXPECT_EQ(MissingStreamsReason(sound, all),
            "The output file " + sound +
                " has no pictures, though the source has them and the output profile makes "
                "them.");
  EXPECT_NE(MissingStreamsReason(pictures, all).find(" has no sound, "), std::string::npos);
  test::TTempDir dir;
  const std::string gone = dir.File("gone.avi");
  EXPECT_NE(MissingStreamsReason(gone, audio).find("cannot be read"), std::string::npos);
}

struct ProfileStreamsTest : ::testing::Test, test::TBatchRig {
  ProfileStreamsTest() : TBatchRig(104) {}  // MPEG-4 and MP3 in AVI
  static std::string Value(const std::string& AFile, const std::string& AEntries,
                           const std::string& AStreams) {
    return test::FFProbeValue(AFile, AEntries, AStreams);
  }
  // The mean loudness in dB, as the ffmpeg program measures it.
  static double MeanVolume(const std::string& AFile) {
    const std::string text = test::RunCommand(
        "ffmpeg -nostdin -i " + ShellQuote(AFile) +
        " -af volumedetect -vn -f null - 2>&1 | grep -o 'mean_volume: [-0-9.]*' | cut -d' ' -f2");
    return text.empty() ? 0.0 : std::stod(text);
  }
};

// A section that a hand edit or an older version left with only the size, sample rate, channels
// and zoom: the profile's default items fill the rest, so the AVI has its pictures, and its sound
// at the source's loudness (not 3/256 of it).
TEST_F(ProfileStreamsTest, AStoredSectionLackingKeysConvertsWithTheProfilesDefaults) {
  TIniFile(env.SettingsIni())
      .WriteValues(ProfileSection(code), {{"paraVideoSize", "320x240"},
                                          {"paraSampleRate", "22050"},
                                          {"paraChannel", "1"},
                                          {"parazoom", "lbox"}});
  const std::string source = Fixture("avi_mpeg4_mp3.avi");
  AddRow(source, true, 5);
  ASSERT_TRUE(driver->Start());
  EXPECT_EQ(jobs.Row(0).ProgressText, "100%");
  const std::string file = out + "/avi_mpeg4_mp3_(new).avi";
  EXPECT_EQ(Value(file, "stream=codec_name,width,height", "v:0"), "mpeg4\n320\n240");
  EXPECT_EQ(Value(file, "stream=codec_name,sample_rate,channels", "a:0"), "mp3\n22050\n1");
  EXPECT_NEAR(MeanVolume(file), MeanVolume(source), 3.0);
}

// A profile whose container cannot hold pictures (a hand-edited profile that makes MP3 files
// with a video encoder): the engine writes the sound alone and ends normally, and the job is
// reported failed with the reason, its output removed.
TEST_F(ProfileStreamsTest, AnOutputThatLostThePicturesIsAFailedJob) {
  StoreChoices({});
  TIniFile(env.ProfileIni())
      .WriteValues(ProfileSection(code), {{"Format", "mp3"}, {"FileExt", "mp3"}});
  AddRow(Fixture("avi_mpeg4_mp3.avi"), true, 5);
  AddRow(Fixture("audio.mp3"), true, 3);  // nothing to lose: converts
  ASSERT_TRUE(driver->Start());
  EXPECT_EQ(jobs.Row(0).ProgressText, "error");
  const std::string tip =
      jobs.data(jobs.index(0, TJobList::colProgress), Qt::ToolTipRole).toString().toStdString();
  EXPECT_NE(tip.find("has no pictures"), std::string::npos) << tip;
  EXPECT_FALSE(fs::exists(out + "/avi_mpeg4_mp3_(new).mp3"));
  EXPECT_EQ(jobs.Row(1).ProgressText, "100%");
  EXPECT_EQ(Value(out + "/audio_(new).mp3", "stream=codec_type", "a:0"), "audio");
  EXPECT_EQ(driver->LastResult().Failed, 1);
  EXPECT_EQ(driver->LastResult().Finished, 1);
}

}  // namespace
}  // namespace tovi
