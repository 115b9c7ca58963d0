/*
 * Tests the settings window's free checks (frame size, bit rates, sample rate), its key filters
 * and list splitting, the item-to-parameter tables, and TSettingsModel. The model works over two
 * temporary INI files: the profile file holding ProfileIni, which is read, and the settings file,
 * which Ok writes. SetUp rewrites both before each test, and Model injects a predicate saying
 * which optional encoders the machine has. The tests load with Show or ChangeProfile, edit combos
 * with SetText and Select, and commit with Ok, passing a map of list flags. Stored then reads a
 * written section back as text.
 */
#include "app/core/settings_model.h"

#include <gtest/gtest.h>

#include <fstream>

#include "jobs/settings_tables.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::TTempDir;

// Truncates and rewrites the file; binary mode keeps "\n" exactly.
void WriteAll(const std::string& APath, const std::string& AText) {
  std::ofstream(APath, std::ios::binary) << AText;
}

// Section [formatInfo<code>] of a written INI, one "key=value" line each.
std::string SectionText(const std::string& AText, const std::string& ASection) {
  // The header must be a whole line, including its newline, so a prefix of another section name
  // never matches.
  const std::string header = "[" + ASection + "]\n";
  const size_t b = AText.find(header);
  // The marker text makes a failed comparison show plainly that the section is absent.
  if (b == std::string::npos) return "(missing)";
  const size_t start = b + header.size();
  // The section ends at the next line that opens with "["; with none, it runs to the end of the
  // file.
  const size_t end = AText.find("\n[", start);
  std::string text =
      AText.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
  while (text.size() > 1 && text.ends_with("\n\n")) text.pop_back();
  return text;
}

// Two profiles. Profile 104 has full lists, including "as source" items, gsm and libamr_nb entries
// that Model(false) hides, and a Volume item "abc" that cannot be converted. Its i* keys are the
// default indexes, and its para* keys are extra parameters. Profile 200 has "null" video lists and
// an empty AudioBitRate list.
const char* ProfileIni =
    "[formatInfo104]\n"
    "VideoSize=as source,320x240,640x480\n"
    "VideoBitRate=as source,800,1000\n"
    "FrameRate=as source,25,29.97\n"
    "VideoEncoder=MPEG-4,H264,Xvid,rmvb\n"
    "AudioBitRate=64,96,128\n"
    "SampleRate=as source,22050,44100\n"
    "AudioEncoder=MP3,gsm,libamr_nb,AAC,ogg\n"
    "Channel=as source,mono 1 channel,stereo 2 channels\n"
    "Volume=50%,100%,150%,abc\n"
    "iVideoSize=1\niVideoBitRate=2\niFrameRate=1\niVideoEncoder=0\niAudioBitRate=1\n"
    "iSampleRate=2\niAudioEncoder=3\niChannel=2\niVolume=1\n"
    "paraBitExact=TRUE\nparaMaxBitrate=0\nparaBufferSize=\nparaLevel=30\nparaQscale=x\n"
    "paraGop=250\nparaCoder=0\n"
    "[formatInfo200]\n"
    "VideoSize=null\nVideoBitRate=null\nFrameRate=null\nVideoEncoder=null\n"
    "AudioBitRate=\nSampleRate=44100,48000\nAudioEncoder=mp3\nChannel=stereo 2 channels\n"
    "Volume=100%\n";

class SettingsModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = dir_.File("toviflvvideoconverter.ini");
    profiles_ = dir_.File("toviflvformat.ini");
    WriteAll(profiles_, ProfileIni);
    // Starts every test on profile 104, selected by both name and code.
    WriteAll(settings_, "[settings]\nFormatName=AVI Video (*.avi)\nFormatCode=104\n");
  }
  TSettingsModel Model(bool AHasOptional = true) {
    // With AHasOptional false, only libgsm and libopencore_amrnb are reported missing; every other
    // name is present.
    return TSettingsModel(settings_, profiles_, [AHasOptional](const std::string& AName) {
      return AHasOptional || (AName != "libgsm" && AName != "libopencore_amrnb");
    });
  }
  // Reads the file again on each call, so it shows what the last Ok actually wrote.
  std::string Stored(const std::string& ASection = "formatInfo104") {
    return SectionText(test::ReadFileText(settings_), ASection);
  }
  TTempDir dir_;
  std::string settings_, profiles_;
};

// Each odd side is rounded down to an even number, with 2 as the minimum: 321 becomes 320, and 0,
// 1 and 3 become 2. Text that is not a single WxH pair of digits fails; an "as source" spelling,
// as in "My AS SOURCE", passes unchanged.
TEST(SettingsChecks, ExitChecksCorrectOrRefuse) {
  struct Case {
    const char* text;
    TExitCheck::TKind kind;
    const char* corrected;
  } cases[] = {
      {"321x240", TExitCheck::ckCorrected, "320x240"}, {"0x0", TExitCheck::ckCorrected, "2x2"},
      {"1x3", TExitCheck::ckCorrected, "2x2"},         {"640x480", TExitCheck::ckPass, ""},
      {"My AS SOURCE", TExitCheck::ckPass, ""},        {"640", TExitCheck::ckFail, ""},
      {"abcx480", TExitCheck::ckFail, ""},             {"640x", TExitCheck::ckFail, ""},
      {"-320x240", TExitCheck::ckFail, ""},            {"6x40x481", TExitCheck::ckFail, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TExitCheck r = CheckFrameSize(c.text);
    EXPECT_EQ(r.Kind, c.kind);
    if (c.kind == TExitCheck::ckCorrected) {
      EXPECT_EQ(r.Text, c.corrected);
      EXPECT_EQ(r.Message, std::string("Frame Size must be a multiple of 2.\nThe correct value:") +
                               c.corrected);
      EXPECT_EQ(r.Caption, "Input Error!");
    }
    if (c.kind == TExitCheck::ckFail) EXPECT_EQ(r.Message, "Frame Size is not a valid value!");
  }
  // Video bit rate accepts only whole numbers or "as source". Audio bit rate accepts decimal and
  // exponent forms but not "nan" or empty text. Sample rate refuses fractions and tolerates a
  // leading space.
  EXPECT_EQ(CheckVideoBitRate("1500").Kind, TExitCheck::ckPass);
  EXPECT_EQ(CheckVideoBitRate("as source").Kind, TExitCheck::ckPass);
  EXPECT_EQ(CheckVideoBitRate("64.5").Message, "Video BitRate is not a valid value!");
  EXPECT_EQ(CheckAudioBitRate("64.5").Kind, TExitCheck::ckPass);
  EXPECT_EQ(CheckAudioBitRate("1e2").Kind, TExitCheck::ckPass);
  EXPECT_EQ(CheckAudioBitRate("nan").Message, "Audio BitRate is not a valid value!");
  EXPECT_EQ(CheckAudioBitRate("").Kind, TExitCheck::ckFail);
  EXPECT_EQ(CheckSampleRate("44.1").Message, "Audio SampleRate is not a valid value!");
  EXPECT_EQ(CheckSampleRate(" 8000").Kind, TExitCheck::ckPass);
}

TEST(SettingsChecks, KeyFiltersAndListSplitting) {
  // On empty text any key is accepted. Afterwards only one lower-case 'x' is allowed: a second 'x'
  // or an upper-case 'X' beeps, while digits and backspace go through.
  EXPECT_EQ(FrameSizeKey("", 'q'), TKeyVerdict::kvAccept);
  EXPECT_EQ(FrameSizeKey("320", 'x'), TKeyVerdict::kvAccept);
  EXPECT_EQ(FrameSizeKey("320x", 'x'), TKeyVerdict::kvBeep);
  EXPECT_EQ(FrameSizeKey("320x", '2'), TKeyVerdict::kvAccept);
  EXPECT_EQ(FrameSizeKey("320x", BackspaceKey), TKeyVerdict::kvAccept);
  EXPECT_EQ(FrameSizeKey("320", 'X'), TKeyVerdict::kvBeep);
  EXPECT_EQ(NumericKey('7'), TKeyVerdict::kvAccept);
  EXPECT_EQ(NumericKey(BackspaceKey), TKeyVerdict::kvAccept);
  // A decimal point is not a digit, so it gets the numeric-only verdict whose message is checked
  // next.
  EXPECT_EQ(NumericKey('.'), TKeyVerdict::kvNumericOnly);
  EXPECT_STREQ(NumericKeyMessage, "Please enter numerical.");

  // With the flag false, "null" yields no list; with it true, empty text yields none. "NULL" is
  // compared case-sensitively and kept, and empty fields between or after commas survive.
  EXPECT_FALSE(SplitListValue("null", false));
  EXPECT_FALSE(SplitListValue("", true));
  EXPECT_EQ(*SplitListValue("", false), std::vector<std::string>{""});
  EXPECT_EQ(*SplitListValue("a,,b,", true), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(*SplitListValue("NULL", true), std::vector<std::string>{"NULL"});
}

TEST(SettingsTables, EncodersChannelsVolumesAndZoom) {
  // Audio items match regardless of case, yet "pcm_mulaw" matches only with its trailing space, as
  // the item is spelled.
  EXPECT_EQ(*AudioEncoderForItem("OGG"), "libvorbis");
  EXPECT_EQ(*AudioEncoderForItem("aac"), "aac");
  EXPECT_EQ(*AudioEncoderForItem("pcm_mulaw "), "pcm_mulaw");
  EXPECT_FALSE(AudioEncoderForItem("pcm_mulaw"));
  EXPECT_EQ(*AudioEncoderForItem("CCITT A-Law(8-bit)"), "pcm_alaw");
  EXPECT_EQ(*VideoEncoderForItem("Xvid"), "libxvid");
  EXPECT_EQ(*VideoEncoderForItem("wmv3"), "wmv3");
  // "rmvb" has no encoder, and channel items are case-sensitive.
  EXPECT_FALSE(VideoEncoderForItem("rmvb"));
  EXPECT_EQ(*ChannelForItem("mono 1 channel"), "1");
  EXPECT_FALSE(ChannelForItem("Mono 1 channel"));
  // Volume scales 100% to 256: 25% gives 64 and 400% gives 1024. A percentage off the table, such
  // as 110%, has no value, and text without a number is invalid.
  EXPECT_EQ(VolumeForItem("25%").Value, "64");
  EXPECT_EQ(VolumeForItem("400%").Value, "1024");
  EXPECT_EQ(VolumeForItem("110%").Kind, TVolumeValue::kvNoValue);
  EXPECT_EQ(VolumeForItem("abc").Kind, TVolumeValue::kvInvalid);
  EXPECT_EQ(VolumeForItem("%").Kind, TVolumeValue::kvInvalid);
  // Unknown stored zoom text gives index -1.
  EXPECT_EQ(ZoomItemForStoredText("pan"), 2);
  EXPECT_EQ(ZoomItemForStoredText("center"), -1);
}

// Traces the gsm override. Sample rate item 2 (44100) and stereo are selected, but gsm forces
// paraSampleRate=8000 and paraChannel=1, while the i* indexes keep the selections. Volume item 2
// (150%) becomes 150*256/100 = 384. The typed bit rate stores index -1 with its text. Profile
// extras with a value are carried over; paraMaxBitrate=0, the empty paraBufferSize and
// paraQscale=x do not appear. The Ok flags become the [lstformat] entries, and [settings] is left
// untouched.
TEST_F(SettingsModelTest, OkWritesEveryKeyInOrderWithTheGsmOverride) {
  TSettingsModel m = Model();
  m.Show();
  EXPECT_EQ(m.CurrentName(), "AVI Video (*.avi)");
  ASSERT_EQ(m.Combo(slAudioEncoder).Items,
            (std::vector<std::string>{"MP3", "gsm", "libamr_nb", "AAC", "ogg"}));
  m.SetText(slVideoSize, "640x480");
  m.SetText(slVideoBitRate, "1500");
  m.Select(slFrameRate, 2);
  m.Select(slVideoEncoder, 1);  // H264
  m.Select(slZoom, 2);
  m.Select(slSampleRate, 2);    // 44100, overridden by gsm
  m.Select(slAudioBitRate, 0);
  m.Select(slAudioEncoder, 1);  // gsm
  m.Select(slChannel, 2);       // stereo, overridden by gsm
  m.Select(slVolume, 2);
  ASSERT_TRUE(m.Ok({{0, true}, {1, false}, {2, true}}).Ok);
  EXPECT_EQ(Stored(),
            "Description=AVI Video (*.avi)\n"
            "iVideoSize=2\niVideoBitRate=-1\niFrameRate=2\niVideoEncoder=1\niSampleRate=2\n"
            "iAudioBitRate=0\niAudioEncoder=1\niChannel=2\niVolume=2\n"
            "paraVideoSize=640x480\nparaVideoBitRate=1500\nparaFrameRate=29.97\nparaZoom=pan\n"
            "paraVideoEncoder=libx264\nparaBitExact=TRUE\nparaLevel=30\nparaGop=250\n"
            "paraCoder=0\nparaSampleRate=8000\nparaAudioBitRate=64\nparaChannel=1\n"
            "paraVolume=384\nparaAudioEncoder=libgsm\n");
  EXPECT_EQ(Stored("lstformat"), "0=1\n1=0\n2=1\n");
  EXPECT_EQ(Stored("settings"), "FormatName=AVI Video (*.avi)\nFormatCode=104\n");

  // The typed bit rate comes back as typed text.
  TSettingsModel again = Model();
  // On reload a typed value is shown as text with no item selected, and the gsm item shows its own
  // name rather than libgsm.
  again.Show();
  EXPECT_EQ(again.Combo(slVideoBitRate).ItemIndex, -1);
  EXPECT_EQ(again.Combo(slVideoBitRate).Text, "1500");
  EXPECT_EQ(again.Combo(slZoom).ItemIndex, 2);
  EXPECT_EQ(again.Combo(slAudioEncoder).Text, "gsm");
}

// A profile converts letterboxed until the user stores another zoom: the window shows that,
// so "&Ok" without a change keeps the conversion as it was.
TEST_F(SettingsModelTest, NeverStoredProfileShowsAndKeepsTheZoomItConvertsWith) {
  // With nothing stored the zoom shows "Letterbox" (item 1), and Ok without a change writes
  // "lbox". Default returns to the same item after another zoom was chosen.
  TSettingsModel m = Model();
  m.Show();
  EXPECT_EQ(m.Combo(slZoom).ItemIndex, 1);  // "Letterbox"
  ASSERT_TRUE(m.Ok({}).Ok);
  EXPECT_NE(Stored().find("paraZoom=lbox\n"), std::string::npos) << Stored();
  m.Select(slZoom, 0);
  m.Default();
  EXPECT_EQ(m.Combo(slZoom).ItemIndex, 1);
}

// Hidden items are removed from the list, but indexes map back to the profile. The profile default
// 3 ("AAC") shows as visible item 1 and is stored as 3 again. Visible item 2 is "ogg", stored as
// libvorbis.
TEST_F(SettingsModelTest, SuccessorEncodersAndItemsThisMachineLacks) {
  TSettingsModel m = Model(false);
  m.Show();
  EXPECT_EQ(m.Combo(slAudioEncoder).Items, (std::vector<std::string>{"MP3", "AAC", "ogg"}));
  m.Default();  // the profile's default index 3 is "AAC", now shown as item 1
  EXPECT_EQ(m.Combo(slAudioEncoder).Text, "AAC");
  ASSERT_TRUE(m.Ok({}).Ok);
  std::string s = Stored();
  EXPECT_NE(s.find("iAudioEncoder=3\n"), std::string::npos) << s;
  EXPECT_NE(s.find("paraAudioEncoder=aac\n"), std::string::npos) << s;
  m.Select(slAudioEncoder, 2);
  ASSERT_TRUE(m.Ok({}).Ok);
  EXPECT_NE(Stored().find("paraAudioEncoder=libvorbis\n"), std::string::npos);
  // The real libraries decide, as ffmpeg's own list says.
  const std::string encoders = test::RunCommand("ffmpeg -hide_banner -encoders 2>/dev/null");
  for (const char* name : {"libgsm", "libopencore_amrnb", "libvorbis"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadedLibrariesHaveEncoder(name),
              encoders.find(std::string(" ") + name + " ") != std::string::npos);
  }
}

// A volume item that cannot be converted makes Ok fail with the item text in its message, and the
// file is left byte for byte as it was.
TEST_F(SettingsModelTest, BadVolumeItemStoresNothingAndNamesTheValue) {
  const std::string before = test::ReadFileText(settings_);
  TSettingsModel m = Model();
  m.Show();
  m.SetText(slVideoBitRate, "1500");
  m.Select(slVolume, 3);  // "abc"
  const auto r = m.Ok({{0, false}});
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Message.find("abc"), std::string::npos) << r.Message;
  EXPECT_EQ(test::ReadFileText(settings_), before);
  // So does a typed value that fails its check.
  m.Select(slVolume, 0);
  m.SetText(slSampleRate, "44.1");
  // A typed value that fails its exit check makes Ok fail with that check's message and write
  // nothing.
  EXPECT_EQ(m.Ok({}).Message, "Audio SampleRate is not a valid value!");
  EXPECT_EQ(test::ReadFileText(settings_), before);
}

TEST_F(SettingsModelTest, ExitChecksApplyTheCorrectionOrTheFallbackItem) {
  TSettingsModel m = Model();
  m.Show();
  m.SetText(slVideoSize, "321x240");
  // The correction replaces the text, and "320x240" equals item 1, so that item becomes selected.
  EXPECT_EQ(m.ExitCheck(slVideoSize).Kind, TExitCheck::ckCorrected);
  EXPECT_EQ(m.Combo(slVideoSize).Text, "320x240");
  EXPECT_EQ(m.Combo(slVideoSize).ItemIndex, 1);
  m.SetText(slVideoSize, "0x0");
  m.ExitCheck(slVideoSize);
  EXPECT_EQ(m.Combo(slVideoSize).Text, "2x2");
  m.SetText(slVideoBitRate, "fast");
  // A failed check replaces the text with item 1, here "800", rather than keeping what was typed.
  EXPECT_EQ(m.ExitCheck(slVideoBitRate).Kind, TExitCheck::ckFail);
  EXPECT_EQ(m.Combo(slVideoBitRate).Text, "800");  // item 1
}

// Profile 200 has "null" video lists, so the whole video group, zoom included, is disabled and
// left empty. The empty audio bit rate list is disabled on its own while the other audio lists
// stay enabled.
TEST_F(SettingsModelTest, NullVideoListGreysTheVideoGroup) {
  WriteAll(settings_, "[settings]\nFormatCode=200\nFormatName=MP3\n");
  TSettingsModel m = Model();
  m.Show();
  for (TSettingsList l : {slVideoSize, slVideoBitRate, slFrameRate, slVideoEncoder, slZoom})
    EXPECT_FALSE(m.Combo(l).Enabled) << l;
  for (TSettingsList l : {slSampleRate, slAudioEncoder, slChannel, slVolume})
    EXPECT_TRUE(m.Combo(l).Enabled) << l;
  EXPECT_FALSE(m.Combo(slAudioBitRate).Enabled);  // empty list, on its own
  EXPECT_TRUE(m.Combo(slVideoSize).Items.empty());
  // Back to a video profile: the group comes back.
  m.ChangeProfile("AVI Video (*.avi)", "104");
  EXPECT_TRUE(m.Combo(slVideoSize).Enabled);
  EXPECT_EQ(m.BoxText(), "AVI Video (*.avi)");
}

// Stored indexes out of range are clamped for display: 99 gives the last item, "640x480", and -7
// or "abc" give item 0. A zoom or frame rate with no matching item shows -1. Show writes nothing.
TEST_F(SettingsModelTest, HandEditedValuesShowClampedAndAreStoredOnlyByOk) {
  WriteAll(settings_,
           "[settings]\nFormatName=AVI Video (*.avi)\nFormatCode=104\n"
           "[formatInfo104]\niVideoSize=99\niChannel=-7\niVolume=abc\niVideoBitRate=-1\n"
           "paraZoom=center\niFrameRate=-1\nparaFrameRate=12\n");
  const std::string before = test::ReadFileText(settings_);
  TSettingsModel m = Model();
  m.Show();
  EXPECT_EQ(m.Combo(slVideoSize).Text, "640x480");
  EXPECT_EQ(m.Combo(slChannel).ItemIndex, 0);
  EXPECT_EQ(m.Combo(slVolume).ItemIndex, 0);
  EXPECT_EQ(m.Combo(slVideoBitRate).Text, "800");  // typed value's default
  EXPECT_EQ(m.Combo(slZoom).ItemIndex, -1);         // "center" has no item
  EXPECT_EQ(m.Combo(slFrameRate).ItemIndex, -1);    // 12 is no item of a fixed list
  EXPECT_EQ(test::ReadFileText(settings_), before);
  // Default sets the indexes from the profile. Zoom index -1 keeps the stored "center" text
  // instead of clearing it.
  m.Default();
  m.Select(slZoom, -1);
  ASSERT_TRUE(m.Ok({}).Ok);
  const std::string s = Stored();
  EXPECT_NE(s.find("iVideoSize=1\n"), std::string::npos) << s;
  EXPECT_NE(s.find("iVolume=1\n"), std::string::npos) << s;
  EXPECT_NE(s.find("paraZoom=center\n"), std::string::npos) << s;  // kept, not cleared
}

// Switching profiles restores stored indexes, such as video size 2 giving "640x480". A typed bit
// rate (index -1) comes back as empty text, not "1500". Section() then names the new profile's
// section.
TEST_F(SettingsModelTest, ProfileChangeRestoresIndexesButNotTypedText) {
  WriteAll(settings_,
           "[settings]\nFormatName=MP3\nFormatCode=200\n"
           "[formatInfo104]\niVideoBitRate=-1\nparaVideoBitRate=1500\niVideoSize=2\n");
  TSettingsModel m = Model();
  m.Show();
  m.ChangeProfile("AVI Video (*.avi)", "104");
  EXPECT_EQ(m.Combo(slVideoBitRate).ItemIndex, -1);
  EXPECT_EQ(m.Combo(slVideoBitRate).Text, "");
  EXPECT_EQ(m.Combo(slVideoSize).Text, "640x480");
  EXPECT_EQ(m.Section(), "formatInfo104");
}

}  // namespace
}  // namespace tovi
