// The profile rule: worked examples computed by hand.
#include "jobs/profile_mapping.h"

#include <gtest/gtest.h>

#include <map>

#include "jobs/ini_file.h"
#include "engine/ffmpeg_exception.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

constexpr int kCode = 7;
const std::string kSection = "formatInfo7";

// Answers every question with a set answer and remembers what was asked.
class TScriptedBoxes : public TMessageBoxes {
 public:
  TMsgResult Answer = TMsgResult::mrYes;
  std::vector<std::string> Asked;
  TMsgResult Show(const std::string& AText, const std::string& ACaption, TMsgButtons AButtons,
                  TMsgIcon) override {
    EXPECT_EQ(ACaption, "Warning");
    EXPECT_EQ(AButtons, TMsgButtons::mbYesNo);
    Asked.push_back(AText);
    return Answer;
  }
};

TSourceValues Source(int W, int H) {
  TSourceValues s;
  s.VideoStreamCount = 1;
  s.Width = W;
  s.Height = H;
  s.VideoBitRate = 800000;
  s.AudioSampleRate = 48000;
  s.AudioBitRate = 160000;
  return s;
}

class ProfileMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitOutputOptions(Out);
    InitInputOptions(In);
    Profile.WriteValues(kSection, {{"Format", "mp4"}});
  }
  // The user's choices; a video encoder unless the test says otherwise.
  void Choose(std::map<std::string, std::string> AValues) {
    if (!AValues.count("paraVideoEncoder")) AValues["paraVideoEncoder"] = "mpeg4";
    Settings.WriteValues(kSection, {AValues.begin(), AValues.end()});
  }
  void Map(const TSourceValues& ASource) {
    TMappingEnv env{Settings.FileName(), Profile.FileName(), &Boxes,
                    [this](const std::string& ANote) { Notes.push_back(ANote); }};
    MapProfileToOptions(Job, kCode, Out, ASource, In, env);
  }

  test::TTempDir Dir;
  TIniFile Settings{Dir.File("settings.ini")};
  TIniFile Profile{Dir.File("profile.ini")};
  TScriptedBoxes Boxes;
  std::vector<std::string> Notes;
  TlvFilesRecord Job;
  TOutputOptions Out;
  TInputOptions In;
};

TEST(ProfileTextTest, IntegerAndFloatTextsAreWholeNumbers) {
  struct TCase {
    const char* Text;
    std::optional<int> Integer;
    std::optional<double> Float;
  };
  const TCase cases[] = {
      {"42", 42, 42.0},
      {"  -7", -7, -7.0},
      {"+8", 8, 8.0},
      {"$1F", 31, {}},
      {"0x10", 16, {}},
      {"-$10", -16, {}},
      {"64.5", {}, 64.5},
      {"1e3", {}, 1000.0},
      {"-.5", {}, -0.5},
      {"29.97", {}, 29.97},
      {"", {}, {}},
      {"   ", {}, {}},
      {"12 ", {}, {}},
      {"12a", {}, {}},
      {"as source", {}, {}},
      {"2147483648", {}, 2147483648.0},
      {"-2147483648", INT32_MIN, -2147483648.0},
      {"1e", {}, {}},
      {"0x", {}, {}},
      {"1.2.3", {}, {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ReadIntegerText(c.Text), c.Integer) << c.Text;
    EXPECT_EQ(ReadFloatText(c.Text), c.Float) << c.Text;
    EXPECT_EQ(IsIntegerText(c.Text), c.Integer.has_value()) << c.Text;
  }
}

TEST_F(ProfileMappingTest, RangeListsGiveTheirBounds) {
  struct TCase {
    const char* List;
    const char* Kind;
    double Value;
    bool InRange;
  };
  const TCase cases[] = {
      {"as source,8000,22050,44100,48000", "audiosamplerate", 8000, true},
      {"as source,8000,22050,44100,48000", "audiosamplerate", 48000, true},
      {"as source,8000,22050,44100,48000", "audiosamplerate", 7999, false},
      {"as source,8000,22050,44100,48000", "audiosamplerate", 48001, false},
      {"as source,44100", "audiosamplerate", 44100, true},
      {"as source,44100", "audiosamplerate", 48000, false},
      {"8000,48000", "audiosamplerate", 8000, true},  // two items: only the first
      {"8000,48000", "audiosamplerate", 22050, false},
      {"null", "audiosamplerate", 44100, false},
      {",8000,48000", "audiosamplerate", 8000, false},     // comma first
      {"as source,64,192", "audiobitrate", 128000, true},  // bit/s against kbit/s
      {"as source,64,192", "audiobitrate", 192500, false},
      {"as source,64,192", "audiobitrate", -1, false},  // no audio
      {"as source,500,2000", "videobitrate", 800000, true},
  };
  for (const TCase& c : cases) {
    const char* key = std::string(c.Kind) == "audiosamplerate" ? "SampleRate"
                      : std::string(c.Kind) == "audiobitrate"  ? "AudioBitRate"
                                                               : "VideoBitRate";
    Profile.WriteString(kSection, key, c.List);
    EXPECT_EQ(SourceValueInRange(Profile.FileName(), kSection, c.Kind, c.Value), c.InRange)
        << c.List << " " << c.Value;
  }
  Profile.WriteString(kSection, "SampleRate", "as source,abc,48000");
  EXPECT_THROW(SourceValueInRange(Profile.FileName(), kSection, "audiosamplerate", 44100),
               EConvertError);
}

TEST_F(ProfileMappingTest, ZoomModesGiveSizeAspectCropAndPad) {
  struct TCase {
    const char* Mode;
    int SrcW, SrcH;
    const char* Size;
    std::array<int, 4> JobCrop;  // top, left, bottom, right
    const char* FrameSize;
    const char* Aspect;
    const char* Filter;
    std::array<int, 4> Crop;  // output top, bottom, left, right
  };
  const TCase cases[] = {
      // test 4, R1 = 2 > R2 = 1.5: 360 / 2 = 180, pv = 2 * ((240 - 180) div 4) = 30
      {"lbox", 640, 360, "320x240", {}, "320x180", "320:180", "pad=320:240:0:30", {}},
      // test 5: no pads
      {"lbox", 352, 288, "as source", {}, "352x288", "352:288", "pad=352:288:0:0", {}},
      // test 3, R1 = 0.444 > R2 = 0.417: 240 / 0.444 = 540, pv = 2 * (36 div 4) = 18
      {"lbox", 320, 240, "720x576", {}, "720x540", "720:540", "pad=720:576:0:18", {}},
      // test 4, R1 = 1.5 < R2 = 2.667: 480 / 2.667 = 180, ph = 2 * (140 div 4) = 70
      {"lbox", 480, 640, "320x240", {}, "180x240", "180:240", "pad=320:240:70:0", {}},
      // with a crop the engine cuts it (output crop fields) and scales the rest into a box of
      // the cropped picture's shape: 640 x 320 at 2:1 in 320 x 240 is 320 x 160,
      // pv = 2 * ((240 - 160) div 4) = 40
      {"lbox", 640, 360, "320x240", {20, 0, 20, 0}, "320x160", "320:160", "pad=320:240:0:40",
       {20, 20, 0, 0}},
      // a portrait cut from a wide picture: 200 x 360 in 320 x 240, 200 / 1.5 = 133,
      // ph = 2 * ((320 - 2 * (133 div 2)) div 4) = 2 * (188 div 4) = 94, so 132 x 240
      {"lbox", 640, 360, "320x240", {0, 240, 0, 200}, "132x240", "132:240", "pad=320:240:94:0",
       {0, 0, 240, 200}},
      {"center", 640, 360, "320x240", {}, "320x240", "320:240", "pad=320:240:0:30:black", {}},
      // tests 1 and 3 with R1 = 1 > R2 = 0.75: pv = 2 * ((480 - 360) div 4) = 60
      {"center", 640, 360, "640x480", {}, "640x480", "640:480", "pad=640:480:0:60:black", {}},
      {"center", 480, 640, "320x240", {}, "180x240", "320:240", "pad=620:640:70:0:black", {}},
      {"center", 352, 288, "as source", {}, "352x288", "352:288", "pad=352:288:0:0:black", {}},
      {"full", 640, 360, "320x240", {10, 4, 6, 2}, "320x240", "320:240", "", {10, 6, 4, 2}},
      {"full", 640, 360, "320x240", {}, "320x240", "320:240", "", {0, 0, 0, 0}},
      // Pan and scan: a centre crop to the output's shape. 1080 rows at 4:3 are 1440 columns
      // wide: 240 go on each side.
      {"pan", 1920, 1080, "640x480", {}, "640x480", "640:480", "", {0, 0, 240, 240}},
      {"pan", 640, 480, "640x480", {}, "640x480", "640:480", "", {0, 0, 0, 0}},
      // 360 rows at 4:3 are 480 columns: 80 a side
      {"pan", 640, 360, "320x240", {}, "320x240", "320:240", "", {0, 0, 80, 80}},
      // portrait: 480 columns at 4:3 are 360 rows: 460 above and below
      {"pan", 480, 1280, "320x240", {}, "320x240", "320:240", "", {460, 460, 0, 0}},
      // to a 16:9 output a 4:3 source loses rows: 640 columns at 16:9 are 360 rows
      {"pan", 640, 480, "1280x720", {}, "1280x720", "1280:720", "", {60, 60, 0, 0}},
      // after the job's crop (left 20, right 40: 580x360) 480 columns stay; 50 more a side
      {"pan", 640, 360, "320x240", {0, 20, 0, 40}, "320x240", "320:240", "", {0, 0, 70, 90}},
      // 404 rows at 4:3 are 538.7 columns: 90.7 a side, the nearest even amount 90
      {"pan", 720, 404, "320x240", {}, "320x240", "320:240", "", {0, 0, 90, 90}},
      // an unknown mode sets nothing
      {"orig", 640, 360, "320x240", {}, "", "", "", {0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + " " + std::to_string(c.SrcW) + "x" + std::to_string(c.SrcH) +
                 " to " + c.Size);
    InitOutputOptions(Out);
    Job.ZoomMode = c.Mode;
    Job.CropTop = c.JobCrop[0];
    Job.CropLeft = c.JobCrop[1];
    Job.CropBottom = c.JobCrop[2];
    Job.CropRight = c.JobCrop[3];
    // As the batch driver hands them over: a job's crop is already in the output's fields.
    if (Job.CropTop > 0 || Job.CropLeft > 0 || Job.CropBottom > 0 || Job.CropRight > 0) {
      Out.CropTop = Job.CropTop;
      Out.CropLeft = Job.CropLeft;
      Out.CropBottom = Job.CropBottom;
      Out.CropRight = Job.CropRight;
    }
    Choose({{"paraVideoSize", c.Size}});
    Map(Source(c.SrcW, c.SrcH));
    EXPECT_EQ(Out.FrameSize, c.FrameSize);
    EXPECT_EQ(Out.AspectRatio, c.Aspect);
    EXPECT_EQ(Out.VideoFilters, c.Filter);
    EXPECT_EQ((std::array<int, 4>{Out.CropTop, Out.CropBottom, Out.CropLeft, Out.CropRight}),
              c.Crop);
  }
  EXPECT_TRUE(Boxes.Asked.empty());
}

TEST_F(ProfileMappingTest, TargetSizeTextsAndTheH263Snap) {
  struct TCase {
    const char* Encoder;
    const char* Size;  // nullptr: no key
    TMsgResult Answer;
    const char* FrameSize;
    bool Asks;
  };
  const TCase cases[] = {
      {"mpeg4", "abcx480", TMsgResult::mrYes, "640x480", false},  // width of the source
      {"mpeg4", "400xabc", TMsgResult::mrYes, "400x360", false},
      {"mpeg4", "640x", TMsgResult::mrYes, "320x240", true},
      {"mpeg4", "x480", TMsgResult::mrYes, "320x240", true},
      {"mpeg4", "640x", TMsgResult::mrNo, "640x360", true},  // No: as source
      {"mpeg4", nullptr, TMsgResult::mrYes, "320x240", true},
      {"h263", "400x300", TMsgResult::mrYes, "704x576", false},
      {"h263", "300x200", TMsgResult::mrYes, "352x288", false},
      {"h263", "176x120", TMsgResult::mrYes, "176x120", false},
      {"h263", "176x144", TMsgResult::mrYes, "176x144", false},
      {"h263p", "400x300", TMsgResult::mrYes, "400x300", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Encoder) + " " + (c.Size ? c.Size : "(no key)"));
    InitOutputOptions(Out);
    Settings.EraseSection(kSection);
    Boxes.Asked.clear();
    Boxes.Answer = c.Answer;
    Job.ZoomMode = "full";
    std::map<std::string, std::string> values{{"paraVideoEncoder", c.Encoder}};
    if (c.Size) values["paraVideoSize"] = c.Size;
    Choose(values);
    Map(Source(640, 360));
    EXPECT_EQ(Out.FrameSize, c.FrameSize);
    EXPECT_EQ(Out.VideoCodec, c.Encoder);
    ASSERT_EQ(Boxes.Asked.size(), c.Asks ? 1u : 0u);
    if (c.Asks) {
      EXPECT_EQ(Boxes.Asked[0], "Error output Video Size.Use the default size 320x240?");
      ASSERT_EQ(Notes.size(), 1u);
      EXPECT_NE(Notes[0].find(c.Answer == TMsgResult::mrYes ? "Yes" : "No"), std::string::npos);
      Notes.clear();
    }
  }
}

TEST_F(ProfileMappingTest, VideoProfileValues) {
  Choose({{"paraVideoSize", "320x240"},
          {"paraVideoBitRate", "1500"},
          {"paraFrameRate", "29.97"},
          {"paraAudioEncoder", "libamr_nb"},
          {"paraChannel", "0"},
          {"paraSampleRate", "22050"},
          {"paraAudioBitRate", "64.5"},
          {"paraVolume", "512"}});
  Map(Source(640, 360));
  EXPECT_EQ(Out.VideoCodec, "mpeg4");
  EXPECT_EQ(Out.VideoBitrate, 1500000);
  EXPECT_EQ(Out.FrameRate, "29.97");
  EXPECT_EQ(Out.FileFormat, "");  // "mp4" is left to the file name
  EXPECT_EQ(Out.AudioCodec, "libopencore_amrnb");
  EXPECT_EQ(Out.AudioChannels, 0);  // no lower limit for video profiles
  EXPECT_EQ(Out.AudioSampleRate, 22050);
  EXPECT_EQ(Out.AudioBitrate, 64500);
  EXPECT_EQ(Out.AudioVolume, 512);
  EXPECT_FALSE(Out.DisableAudio);
  EXPECT_EQ(In.ExtOptions, "");
}

TEST_F(ProfileMappingTest, MissingKeysTakeTheirDefaults) {
  Choose({{"paraVideoSize", "320x240"}});  // the section exists, the other keys do not
  Map(Source(640, 360));
  EXPECT_EQ(Out.VideoBitrate, 512000);
  EXPECT_EQ(Out.FrameRate, "29.97");
  // No volume anywhere leaves the sound as it is (3 of 256 would be near silence).
  EXPECT_EQ(Out.AudioVolume, -1);
  EXPECT_EQ(Out.AudioSampleRate, 44100);
  EXPECT_EQ(Out.AudioBitrate, 128000);
  EXPECT_EQ(Out.AudioChannels, 2);
  EXPECT_EQ(Out.AudioCodec, "");
  EXPECT_TRUE(Out.DisableAudio);

  InitOutputOptions(Out);
  Choose({{"paraVideoSize", "320x240"}, {"paraVolume", "256"}});
  Map(Source(640, 360));
  EXPECT_EQ(Out.AudioVolume, -1);
}

// A section a hand edit or an older version left without some keys: each missing key takes
// the profile's default item, as a never-stored profile does; the stored keys win.
TEST_F(ProfileMappingTest, AStoredSectionLackingKeysTakesTheProfilesDefaultItems) {
  Profile.WriteValues(kSection, {{"Format", "avi"},
                                 {"VideoEncoder", "H264,MPEG-4"},
                                 {"iVideoEncoder", "1"},
                                 {"VideoBitRate", "as source,768,1500"},
                                 {"iVideoBitRate", "1"},
                                 {"AudioEncoder", "MP3,AAC"},
                                 {"iAudioEncoder", "0"},
                                 {"Volume", "50%,100%,200%"},
                                 {"iVolume", "2"}});
  Job.ZoomMode = "full";
  Settings.WriteValues(kSection, {{"paraVideoSize", "320x240"},
                                  {"paraSampleRate", "22050"},
                                  {"paraChannel", "1"},
                                  {"parazoom", "full"}});
  Map(Source(640, 360));
  EXPECT_EQ(Out.VideoCodec, "mpeg4");  // a video profile still, not sound only
  EXPECT_FALSE(Out.DisableVideo);
  EXPECT_EQ(In.ExtOptions, "");
  EXPECT_EQ(Out.FrameSize, "320x240");
  EXPECT_EQ(Out.VideoBitrate, 768000);
  EXPECT_EQ(Out.AudioCodec, "libmp3lame");
  EXPECT_EQ(Out.AudioVolume, 512);  // 200 %, not 3
  EXPECT_EQ(Out.AudioSampleRate, 22050);
  EXPECT_EQ(Out.AudioChannels, 1);

  // Keys are matched without regard to case; a stored empty encoder is the user's choice.
  InitOutputOptions(Out);
  InitInputOptions(In);
  Settings.EraseSection(kSection);
  Settings.WriteValues(kSection, {{"PARAVOLUME", "256"}, {"paraVideoEncoder", ""}});
  Map(Source(640, 360));
  EXPECT_EQ(Out.AudioVolume, -1);
  EXPECT_TRUE(Out.DisableVideo);
  EXPECT_EQ(In.ExtOptions, "vn=1");
}

TEST_F(ProfileMappingTest, AsSourceKeepsASourceInRangeElseTheProfileFallback) {
  Profile.WriteValues(kSection, {{"SampleRate", "as source,22050,44100"},
                                 {"AudioBitRate", "as source,64,128"},
                                 {"VideoBitRate", "as source,500,1000"},
                                 {"paraSampleRate", "32000"},
                                 {"paraAudioBitRate", "96.5"},
                                 {"paraVideoBitRate", "700"}});
  Choose({{"paraVideoSize", "320x240"},
          {"paraVideoBitRate", "as source"},
          {"paraSampleRate", "as source"},
          {"paraAudioBitRate", "as source"}});
  TSourceValues in = Source(640, 360);
  in.AudioSampleRate = 22050;
  in.AudioBitRate = 100000;
  in.VideoBitRate = 900000;
  Map(in);
  EXPECT_EQ(Out.AudioSampleRate, 22050);
  EXPECT_EQ(Out.AudioBitrate, 100000);
  EXPECT_EQ(Out.VideoBitrate, 900000);

  InitOutputOptions(Out);
  TSourceValues out = Source(640, 360);  // 48000 Hz, 160 kbit/s, 800 kbit/s video
  out.VideoBitRate = 2000000;
  Map(out);
  EXPECT_EQ(Out.AudioSampleRate, 32000);
  EXPECT_EQ(Out.AudioBitrate, 96500);
  EXPECT_EQ(Out.VideoBitrate, 700000);

  InitOutputOptions(Out);
  Profile.WriteString(kSection, "paraSampleRate", "fast");
  EXPECT_THROW(Map(out), EConvertError);
}

TEST_F(ProfileMappingTest, FlvEncoderKeepsTheMuxerDefaultButRunsTheVideoSteps) {
  Profile.WriteString(kSection, "Format", "FLV");
  Choose({{"paraVideoEncoder", "flv"}, {"paraVideoSize", "320x240"}, {"paraVideoBitRate", "300"}});
  Job.ZoomMode = "full";
  Map(Source(640, 360));
  EXPECT_EQ(Out.VideoCodec, "");
  EXPECT_EQ(Out.FrameSize, "320x240");
  EXPECT_EQ(Out.VideoBitrate, 300000);
  EXPECT_EQ(Out.FileFormat, "FLV");  // as written in the profile
}

TEST_F(ProfileMappingTest, EncodersSetPresetsAndDiscTargets) {
  struct TCase {
    const char* Format;
    const char* Encoder;
    const char* Size;
    int Type, Norm;
    const char* Preset;
    const char* Aspect;
  };
  const TCase cases[] = {
      {"psp", "libx264", "320x240", 0, 0, "libx264-psp", ""},
      {"mp4", "libx264", "320x240", 0, 0, "libx264-mp4", ""},
      {"mpeg", "mpeg2video", "720x576", 3, 0, "", ""},
      {"pal-dvd", "mpeg2video", "720x576", 3, 1, "", "16:9"},
      {"NTSC-DVD", "mpeg2video", "720x576", 3, 2, "", "4:3"},
      {"ntsc-dvd", "mpeg2video", "720x480", 3, 2, "", "16:9"},
      {"pal-vcd", "mpeg1video", "352x288", 1, 1, "", "4:3"},
      {"ntsc-svcd", "mpeg2video", "480x480", 3, 2, "", "4:3"},  // the encoder makes it a DVD
  };
  Job.ZoomMode = "orig";  // sets no aspect, so the disc target's stays
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Format) + " " + c.Encoder);
    InitOutputOptions(Out);
    Profile.WriteString(kSection, "Format", c.Format);
    Choose({{"paraVideoEncoder", c.Encoder}, {"paraVideoSize", c.Size}});
    Map(Source(640, 360));
    EXPECT_EQ(Out.VideoCodec, c.Encoder);
    EXPECT_EQ(Out.TargetType, c.Type);
    EXPECT_EQ(Out.TargetNorm, c.Norm);
    EXPECT_EQ(Out.VideoPreset, c.Preset);
    EXPECT_EQ(Out.AspectRatio, c.Aspect);
  }
}

TEST_F(ProfileMappingTest, NtscDvAsksForFourOneOnePictures) {
  Profile.WriteString(kSection, "Format", "dv");
  Job.ZoomMode = "full";
  const std::pair<const char*, const char*> cases[] = {
      {"720x480", "pix_fmt=yuv411p"}, {"720x576", ""}, {"as source", ""}};
  for (const auto& [size, ext] : cases) {
    SCOPED_TRACE(size);
    InitOutputOptions(Out);
    Choose({{"paraVideoEncoder", "dvvideo"}, {"paraVideoSize", size}});
    Map(Source(720, 576));
    EXPECT_EQ(Out.ExtOptions, ext);
  }
}

TEST_F(ProfileMappingTest, AudioOnlyProfiles) {
  Profile.WriteString(kSection, "Format", "FLAC");
  Choose({{"paraVideoEncoder", "  "}, {"paraChannel", "0"}, {"paraVideoSize", "bad"}});
  Map(Source(640, 360));
  EXPECT_EQ(Out.AudioCodec, "libfaac");
  EXPECT_EQ(Out.FileFormat, "flac");
  EXPECT_EQ(Out.AudioChannels, -1);  // 0 channels are not set here
  EXPECT_EQ(Out.AudioVolume, -1);
  EXPECT_EQ(In.ExtOptions, "vn=1");
  EXPECT_TRUE(Out.DisableVideo);
  EXPECT_TRUE(Out.DisableSubtitle);
  EXPECT_EQ(Out.FrameSize, "");
  EXPECT_TRUE(Boxes.Asked.empty());

  InitOutputOptions(Out);
  Profile.WriteString(kSection, "Format", "mp3");
  Choose({{"paraVideoEncoder", ""}, {"paraAudioEncoder", "libmp3lame"}, {"paraChannel", "1"}});
  Map(Source(640, 360));
  EXPECT_EQ(Out.AudioCodec, "libmp3lame");
  EXPECT_EQ(Out.FileFormat, "");
  EXPECT_EQ(Out.AudioChannels, 1);
}

TEST_F(ProfileMappingTest, SourceWithoutVideoDisablesVideo) {
  Choose({{"paraVideoSize", "320x240"}});
  TSourceValues audio;
  audio.AudioSampleRate = 44100;
  Map(audio);
  EXPECT_TRUE(Out.DisableVideo);
  EXPECT_EQ(Out.FrameSize, "");
  EXPECT_EQ(Out.VideoFilters, "");
  EXPECT_EQ(Out.CropTop, -1);
  EXPECT_EQ(Out.VideoBitrate, -1);
  EXPECT_TRUE(Boxes.Asked.empty());

  // A disc target without pictures has no frame rate to take its norm from: PAL, which changes
  // nothing for the sound. DV cannot carry sound alone: refused before anything runs.
  InitOutputOptions(Out);
  Choose({{"paraVideoEncoder", "mpeg2video"}, {"paraVideoSize", "720x576"}});
  Map(audio);
  EXPECT_EQ(Out.TargetType, 3);
  EXPECT_EQ(Out.TargetNorm, 1);
  InitOutputOptions(Out);
  Profile.WriteString(kSection, "Format", "dv");
  Choose({{"paraVideoEncoder", "dvvideo"}, {"paraVideoSize", "720x576"}});
  EXPECT_THROW(Map(audio), EConvertError);
}

TEST_F(ProfileMappingTest, AProfileWithoutStoredChoicesUsesItsDefaultItems) {
  Profile.WriteValues(kSection, {{"VideoSize", "320x240,640x480"},
                                 {"iVideoSize", "1"},
                                 {"VideoEncoder", "MPEG-4,H264"},
                                 {"iVideoEncoder", "1"},
                                 {"VideoBitRate", "as source,768,1500"},
                                 {"iVideoBitRate", "2"},
                                 {"AudioEncoder", "MP3,AAC"},
                                 {"iAudioEncoder", "1"},
                                 {"Channel", "as source,mono 1 channel,stereo 2 channels"},
                                 {"iChannel", "1"},
                                 {"Volume", "50%,100%"},
                                 {"iVolume", "1"}});
  Job.ZoomMode = "full";
  Map(Source(640, 360));
  EXPECT_EQ(Out.VideoCodec, "libx264");
  EXPECT_EQ(Out.FrameSize, "640x480");
  EXPECT_EQ(Out.VideoBitrate, 1500000);
  // The item stores what the settings window stores for it: today's encoder, nothing to rename.
  EXPECT_EQ(Out.AudioCodec, "aac");
  EXPECT_EQ(Out.AudioChannels, 1);
  EXPECT_EQ(Out.AudioVolume, -1);  // 100 % leaves the volume
  EXPECT_TRUE(Boxes.Asked.empty());
  std::vector<std::string> notes;
  const auto note = [&](const std::string& ANote) { notes.push_back(ANote); };
  UseCurrentEncoderNames(Out, note);
  EXPECT_EQ(Out.AudioCodec, "aac");
  EXPECT_TRUE(notes.empty());

  // An older settings file still names the encoder these libraries lack.
  Choose({{"paraAudioEncoder", "libfaac"}});
  InitOutputOptions(Out);
  Map(Source(640, 360));
  EXPECT_EQ(Out.AudioCodec, "libfaac");
  UseCurrentEncoderNames(Out, note);
  EXPECT_EQ(Out.AudioCodec, "aac");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("libfaac"), std::string::npos);
}

}  // namespace
}  // namespace tovi
