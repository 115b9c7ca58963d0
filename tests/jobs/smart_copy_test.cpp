// Stream copy: every rule of the table flipped on its own re-encodes that stream, and the
// options made for a real file copy or encode as the file and the job say.
#include "jobs/smart_copy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "jobs/job_options.h"
#include "jobs/profile_catalog.h"
#include "jobs/shipped_profiles.h"
#include "media/probe.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

// A 640x480 25 fps H.264 yuv420p 900 kbit/s video with 44.1 kHz stereo AAC at 120 kbit/s,
// meant for an MP4 that asks for exactly that.
TSourceValues FittingSource() {
  TSourceValues s;
  s.VideoStreamCount = s.AudioStreamCount = 1;
  s.Width = 640;
  s.Height = 480;
  // 900 kbit/s stays under the output's 1000 kbit/s, so the video bit-rate rule lets the stream
  // copy; the "higher video bit rate" case raises it to 1500000 to break that.
  s.VideoBitRate = 900000;
  s.VideoCodec = "h264";
  s.FrameRateNum = 25;
  s.FrameRateDen = 1;
  s.PixelFormat = "yuv420p";
  s.AudioCodec = "aac";
  s.AudioSampleRate = 44100;
  s.AudioChannels = 2;
  // 120 kbit/s is under the 128 kbit/s asked for, so audio copies; a source over the wanted rate
  // is judged against a small tolerance (see the cases near the end of the table).
  s.AudioBitRate = 120000;
  return s;
}

TOutputOptions FittingOutput() {
  TOutputOptions o;
  // The fields set below are chosen so that none of them differs from FittingSource; every field
  // not set here keeps what InitOutputOptions gives it, and the "fits" case shows those defaults
  // let both streams copy.
  InitOutputOptions(o);
  o.FileName = "out.mp4";
  o.VideoCodec = "libx264";
  o.VideoPreset = "libx264-mp4";
  o.FrameSize = "640x480";
  o.AspectRatio = "640:480";
  o.FrameRate = "25";
  o.VideoBitrate = 1000000;
  // A pad to the frame's own 640x480 at offset 0:0 adds no border and so still copies; "a
  // letterbox pad" turns it into 640:520:0:20 to show that a real border re-encodes.
  o.VideoFilters = "pad=640:480:0:0";
  o.CropTop = o.CropBottom = o.CropLeft = o.CropRight = 0;
  o.AudioCodec = "aac";
  o.AudioSampleRate = 44100;
  o.AudioChannels = 2;
  o.AudioBitrate = 128000;
  return o;
}

// The encoder codec names equal the source's "h264" and "aac" and the container takes both
// streams, so no fact forces an encode; TrimStartOnKeyFrame keeps its default, which the "fits"
// case shows lets video copy.
TCopyFacts FittingFacts() {
  TCopyFacts f;
  f.VideoEncoderCodec = "h264";
  f.AudioEncoderCodec = "aac";
  f.ContainerTakesVideo = f.ContainerTakesAudio = true;
  return f;
}

// One row of the table: Flip changes one thing in the fitting setup, the two flags say which
// stream is still expected to copy, and Reason is looked for inside the reason of the stream that
// gets encoded.
struct TCase {
  const char* Name;
  std::function<void(TlvFilesRecord&, TOutputOptions&, TSourceValues&, TCopyFacts&)> Flip;
  bool VideoCopies, AudioCopies;
  const char* Reason;  // part of the reason of the stream that is encoded
};

TEST(SmartCopyTest, EachRuleFlippedOnItsOwnReEncodesItsStream) {
  const TCase cases[] = {
      {"fits", [](auto&, auto&, auto&, auto&) {}, true, true, ""},
      {"other video codec",
       [](auto&, auto&, auto&, TCopyFacts& f) { f.VideoEncoderCodec = "mpeg4"; }, false, true,
       "codec mpeg4, source h264"},
      {"container refuses video",
       [](auto&, auto&, auto&, TCopyFacts& f) { f.ContainerTakesVideo = false; }, false, true,
       "container"},
      {"larger size", [](auto&, TOutputOptions& o, auto&, auto&) { o.FrameSize = "1280x720"; },
       false, true, "frame size 1280x720"},
      {"other frame rate", [](auto&, TOutputOptions& o, auto&, auto&) { o.FrameRate = "30"; },
       false, true, "frame rate 30"},
      {"29.97 against 30000/1001 fits",
       [](auto&, TOutputOptions& o, TSourceValues& s, auto&) {
         // 30000/1001 is 29.97002997..., not exactly 29.97, yet the case expects a copy: the
         // frame-rate rule has to treat the two as the same rate.
         o.FrameRate = "29.97";
         s.FrameRateNum = 30000;
         s.FrameRateDen = 1001;
       },
       true, true, ""},
      {"other pixel format",
       [](auto&, TOutputOptions& o, auto&, auto&) { o.ExtOptions = "pix_fmt=yuv411p"; }, false,
       true, "pixel format yuv411p"},
      {"higher video bit rate",
       [](auto&, auto&, TSourceValues& s, auto&) { s.VideoBitRate = 1500000; }, false, true,
       "bit rate 1000 kbit/s, source 1500"},
      {"unknown video bit rate", [](auto&, auto&, TSourceValues& s, auto&) { s.VideoBitRate = -1; },
       false, true, "unknown"},
      {"a crop", [](TlvFilesRecord& j, auto&, auto&, auto&) { j.CropTop = 8; }, false, true,
       "crop"},
      {"a crop on the output", [](auto&, TOutputOptions& o, auto&, auto&) { o.CropLeft = 16; },
       false, true, "crop"},
      {"a watermark", [](auto&, TOutputOptions& o, auto&, auto&) { o.CustomHook = true; }, false,
       true, "watermark"},
      {"an adjustment", [](TlvFilesRecord& j, auto&, auto&, auto&) { j.Brightness = 200; }, false,
       true, "adjustments"},
      {"a letterbox pad",
       [](auto&, TOutputOptions& o, auto&, auto&) { o.VideoFilters = "pad=640:520:0:20"; }, false,
       true, "pad"},
      {"an aspect change", [](auto&, TOutputOptions& o, auto&, auto&) { o.AspectRatio = "16:9"; },
       false, true, "aspect ratio 16:9"},
      {"deinterlace",
       [](auto&, TOutputOptions& o, auto&, auto&) { o.ExtOptions = "deinterlace=1"; }, false, true,
       "deinterlace"},
      {"trim off key frames",
       [](auto&, auto&, auto&, TCopyFacts& f) { f.TrimStartOnKeyFrame = false; }, false, true,
       "key frame"},
      {"other audio codec", [](auto&, auto&, auto&, TCopyFacts& f) { f.AudioEncoderCodec = "mp3"; },
       true, false, "codec mp3, source aac"},
      {"container refuses audio",
       [](auto&, auto&, auto&, TCopyFacts& f) { f.ContainerTakesAudio = false; }, true, false,
       "container"},
      {"other sample rate",
       [](auto&, TOutputOptions& o, auto&, auto&) { o.AudioSampleRate = 48000; }, true, false,
       "sample rate 48000"},
      {"other channels", [](auto&, TOutputOptions& o, auto&, auto&) { o.AudioChannels = 1; }, true,
       false, "1 channels"},
      {"higher audio bit rate",
       [](auto&, TOutputOptions& o, auto&, auto&) { o.AudioBitrate = 96000; }, true, false,
       "bit rate 96 kbit/s, source 120"},
      {"audio a little over its nominal rate",
       [](auto&, TOutputOptions& o, TSourceValues& s, auto&) {
         // 128210 is 210 bit/s over 128000 (about 0.16 %), inside the tolerance, so audio still
         // copies.
         o.AudioBitrate = 128000;
         s.AudioBitRate = 128210;
       },
       true, true, ""},
      {"video a little over its nominal rate",
       [](auto&, auto&, TSourceValues& s, auto&) { s.VideoBitRate = 1040000; }, true, true, ""},
      {"audio past the tolerance",
       [](auto&, TOutputOptions& o, TSourceValues& s, auto&) {
         // 136000 is 6.25 % over 128000, past the tolerance: audio re-encodes, and the reason
         // shows both rates in kbit/s.
         o.AudioBitrate = 128000;
         s.AudioBitRate = 136000;
       },
       true, false, "bit rate 128 kbit/s, source 136 kbit/s"},
      {"a volume change", [](auto&, TOutputOptions& o, auto&, auto&) { o.AudioVolume = 512; }, true,
       false, "volume"},
      {"a disc target", [](auto&, TOutputOptions& o, auto&, auto&) { o.TargetType = 3; }, false,
       false, "disc"},
      {"always re-encode",
       [](auto&, auto&, auto&, TCopyFacts& f) { f.NoCopyReason = "Always re-encode"; }, false,
       false, "Always re-encode"},
      {"no video in the output",
       [](auto&, TOutputOptions& o, auto&, auto&) { o.DisableVideo = true; }, false, true, "none"},
  };
  // Every case builds fresh fitting values before its Flip, so no change carries over into the
  // next case.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TlvFilesRecord job;
    TOutputOptions out = FittingOutput();
    TSourceValues src = FittingSource();
    TCopyFacts facts = FittingFacts();
    c.Flip(job, out, src, facts);
    const TCopyDecision d = DecideCopy(job, out, src, facts);
    EXPECT_EQ(d.Video.Copy, c.VideoCopies) << d.Video.Reason;
    EXPECT_EQ(d.Audio.Copy, c.AudioCopies) << d.Audio.Reason;
    // The video's reason is checked if video encodes, else the audio's; when both copy, the
    // expected "" is found at position 0, so that check passes whatever the text is.
    const std::string reason = !d.Video.Copy ? d.Video.Reason : d.Audio.Reason;
    EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
  }
}

// Whatever the two rates, a bit-rate reason names two different figures.
TEST(SmartCopyTest, ABitRateReasonNeverNamesTheSameRateTwice) {
  // The wanted rates run from 8 kbit/s to 1 Mbit/s, so both the bit/s and the kbit/s ranges of the
  // reason text are covered.
  for (const int wanted : {8000, 12000, 32000, 96000, 128000, 1000000}) {
    for (int step = 1; step <= 400; ++step) {
      // Integer division truncates: wanted 8000 at step 1 gives 8000 + 8 = 8008 (+0.1 %), and
      // wanted 128000 at step 30 gives 128000 + 3840 = 131840 (+3 %).
      const int source = wanted + int(std::int64_t(wanted) * step / 1000);  // up to +40 %
      TOutputOptions out = FittingOutput();
      TSourceValues src = FittingSource();
      out.AudioBitrate = wanted;
      src.AudioBitRate = source;
      const TCopyDecision d = DecideCopy({}, out, src, FittingFacts());
      // The tolerance lets a source up to a few per cent over the wanted rate through.
      if (source <= wanted * 1.03) {
        EXPECT_TRUE(d.Audio.Copy) << wanted << " " << source;
      }
      if (source >= wanted * 1.10) {
        EXPECT_FALSE(d.Audio.Copy) << wanted << " " << source;
      }
      // Only a re-encoded stream has a bit-rate reason to parse.
      if (d.Audio.Copy) continue;
      long long a = -1, b = -1;
      char unitA[16] = "", unitB[16] = "";
      // %15[^,] reads the unit up to the comma, such as "kbit/s" in "bit rate 128 kbit/s, source
      // 136 kbit/s"; the width 15 leaves room for the terminator in the 16-byte buffers.
      ASSERT_EQ(std::sscanf(d.Audio.Reason.c_str(), "bit rate %lld %15[^,], source %lld %15s", &a,
                            unitA, &b, unitB),
                4)
          << d.Audio.Reason;
      EXPECT_STREQ(unitA, unitB) << d.Audio.Reason;
      // Both figures are in the same unit and the source is above the wanted rate, so the two
      // printed figures must differ: 128000 and 128500 may not both come out as 128.
      EXPECT_LT(a, b) << d.Audio.Reason;
    }
  }
}

// ApplyCopy sets a copied stream's codec to "copy" and clears the fields only an encoder reads
// (size, filters, bit rate -1, crop -1), while the encoded audio keeps its codec and sample rate.
TEST(SmartCopyTest, ACopiedStreamKeepsNothingOnlyAnEncoderUses) {
  TOutputOptions out = FittingOutput();
  TCopyDecision d;
  d.Video.Copy = true;
  d.Audio = {false, "sample rate"};
  ApplyCopy(d, out);
  EXPECT_EQ(out.VideoCodec, "copy");
  EXPECT_EQ(out.FrameSize, "");
  EXPECT_EQ(out.VideoFilters, "");
  EXPECT_EQ(out.VideoBitrate, -1);
  EXPECT_EQ(out.CropTop, -1);
  EXPECT_EQ(out.AudioCodec, "aac");
  EXPECT_EQ(out.AudioSampleRate, 44100);
  EXPECT_EQ(CopyDecisionText(d), "video copy, audio encode (sample rate)");
}

// The options made for a real file with the shipped H.264 MP4 profile, its choices set to what
// the file already is: what the job does to the file decides.
class JobCopyTest : public ::testing::Test {
 protected:
  // The source file is made once for the whole suite and shared by every test through the static
  // Source.
  static void SetUpTestSuite() {
    test::LoadEngineLibraries();
    // 640x480 at 25 frames/s, a key frame every 25 frames, 3 s, AAC 44.1 kHz stereo.
    Source = new std::string(Folder().File("fits.mp4"));
    int status = -1;
    // -g 25 -keyint_min 25 -sc_threshold 0 puts a key frame every 25 frames, that is at 0, 1 and 2
    // s, which is why the trim cases at 1 s and 1.4 s fall on and off a key frame; 600k video and
    // 96k audio stay under the profile's 1000 and 128.
    test::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=3 -f lavfi "
        "-i sine=frequency=440:sample_rate=44100:duration=3 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0 -b:v 600k -c:a aac -b:a 96k -ac 2 " +
            test::ShellQuote(*Source),
        &status);
    ASSERT_EQ(status, 0);
  }
  static void TearDownTestSuite() { delete Source; }
  // A function-local static, so the folder holding fits.mp4 outlives every test of the suite
  // instead of each test's own Dir.
  static test::TTempDir& Folder() {
    static test::TTempDir dir;
    return dir;
  }

  // Each test gets a fresh Dir holding the shipped profile file; profile 103's choices are then
  // set to the file's own size, frame rate, codecs, sample rate and channels, with bit rates at or
  // above the file's.
  void SetUp() override {
    ASSERT_TRUE(InstallShippedProfileIni(Dir.Path() + "/"));
    Settings.WriteValues(ProfileSection(103), {{"paraVideoEncoder", "libx264"},
                                               {"paraVideoSize", "640x480"},
                                               {"paraVideoBitRate", "1000"},
                                               {"paraFrameRate", "25"},
                                               {"paraAudioEncoder", "aac"},
                                               {"paraSampleRate", "44100"},
                                               {"paraAudioBitRate", "128"},
                                               {"paraChannel", "2"}});
    Job.SourceFile = *Source;
  }

  // Probes the chosen file, reads its values and closes the probe before the options are made;
  // MakeJobOptions writes the options into Out and returns the decision it made for each stream.
  TCopyDecision Make(const std::string& ANoCopy = "", const std::string& AFile = "") {
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadFile(AFile.empty() ? *Source : AFile));
    const TSourceValues source = SourceValuesOf(probe);
    probe.CloseFile();
    TMappingEnv env{Settings.FileName(), Dir.Path() + "/" + kProfileIniName, nullptr, nullptr};
    // A non-empty ANoCopy forces both streams to encode, as AnotherChoiceOrThePolicyReEncodes
    // shows with "Always re-encode".
    env.NoCopyReason = ANoCopy;
    TInputOptions in;
    return MakeJobOptions(Job, 103, Dir.File("out.mp4"), source, "", env, in, Out);
  }

  static std::string* Source;
  test::TTempDir Dir;
  TIniFile Settings{Dir.File(kSettingsIniName)};
  TlvFilesRecord Job;
  TOutputOptions Out;
};
std::string* JobCopyTest::Source = nullptr;

TEST_F(JobCopyTest, AFittingFileCopiesBothStreams) {
  const TCopyDecision d = Make();
  EXPECT_TRUE(d.Video.Copy) << d.Video.Reason;
  EXPECT_TRUE(d.Audio.Copy) << d.Audio.Reason;
  EXPECT_EQ(Out.VideoCodec, "copy");
  EXPECT_EQ(Out.AudioCodec, "copy");
}

TEST_F(JobCopyTest, WhatTheJobDoesToThePicturesReEncodesTheVideoOnly) {
  struct TJobCase {
    const char* Name;
    std::function<void(TlvFilesRecord&)> Change;
    bool VideoCopies;
  };
  const TJobCase cases[] = {
      {"a crop", [](TlvFilesRecord& j) { j.CropTop = j.CropBottom = 8; }, false},
      {"a watermark",
       [](TlvFilesRecord& j) {
         TWmRec item;
         item.Text = "Tovi";
         j.WaterMarks.push_back(item);
       },
       false},
      {"a trim from a key frame", [](TlvFilesRecord& j) { j.TrimStart = 1000000; }, true},
      {"a trim off the key frames", [](TlvFilesRecord& j) { j.TrimStart = 1400000; }, false},
  };
  for (const TJobCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Job is reset and its source set again so that the changes of earlier cases don't stack up.
    Job = TlvFilesRecord{};
    Job.SourceFile = *Source;
    c.Change(Job);
    const TCopyDecision d = Make();
    EXPECT_EQ(d.Video.Copy, c.VideoCopies) << d.Video.Reason;
    // Out must show "copy" exactly when the decision copies the video.
    EXPECT_EQ(Out.VideoCodec == "copy", c.VideoCopies);
    // Every case changes only the pictures, so audio is expected to copy in each of them.
    EXPECT_TRUE(d.Audio.Copy) << d.Audio.Reason;
  }
}

// AAC made at the profile's 128 kbit/s reads a little more than 128,000 bit/s: it fits.
TEST_F(JobCopyTest, SoundAtTheProfilesNominalRateIsCopied) {
  const std::string file = Dir.File("noise128.mp4");
  int status = -1;
  test::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=d=8:c=white:r=44100:seed=1 -ac 2 -c:a "
      "aac -b:a 128k " +
          test::ShellQuote(file),
      &status);
  ASSERT_EQ(status, 0);
  // The bit rate is read back because the encoder's real output decides the case, not the 128k
  // that was asked for.
  const int read = std::stoi(test::FFProbeValue(file, "stream=bit_rate", "a:0"));
  ASSERT_GT(read, 128000);  // what makes the case
  // Above 128000 but under 130000 is at most about 1.6 % over, inside the tolerance.
  ASSERT_LT(read, 130000);
  Job.SourceFile = file;
  const TCopyDecision d = Make("", file);
  EXPECT_TRUE(d.Audio.Copy) << d.Audio.Reason;
  EXPECT_EQ(Out.AudioCodec, "copy");
}

TEST_F(JobCopyTest, AnotherChoiceOrThePolicyReEncodes) {
  Settings.WriteString(ProfileSection(103), "paraVideoSize", "1280x720");
  Settings.WriteString(ProfileSection(103), "paraSampleRate", "48000");
  TCopyDecision d = Make();
  EXPECT_FALSE(d.Video.Copy);
  EXPECT_FALSE(d.Audio.Copy);
  EXPECT_EQ(Out.VideoCodec, "libx264");
  // The re-encoded video gets a pad to the new 1280x720 frame.
  EXPECT_NE(Out.VideoFilters.find("pad=1280:720"), std::string::npos) << Out.VideoFilters;

  Settings.WriteString(ProfileSection(103), "paraVideoSize", "640x480");
  Settings.WriteString(ProfileSection(103), "paraSampleRate", "44100");
  // The choices are back to what the file is, so only the policy reason forces the encodes, and
  // each stream's reason carries its text.
  d = Make("Always re-encode");
  EXPECT_EQ(CopyDecisionText(d),
            "video encode (Always re-encode), audio encode (Always re-encode)");
  // The encoded audio keeps the profile's aac rather than "copy".
  EXPECT_EQ(Out.AudioCodec, "aac");
}

}  // namespace
}  // namespace tovi
