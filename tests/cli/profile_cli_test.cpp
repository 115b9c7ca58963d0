// tovi-convert --profile, and the user's option lines against the output record.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "jobs/ini_file.h"
#include "jobs/profile_catalog.h"
#include "jobs/profile_choices.h"
#include "jobs/shipped_profiles.h"
#include "tests/support/test_support.h"
#include "tools/convert/option_names.h"
#include "tools/convert/record_overrides.h"

namespace tovi {
namespace {

using test::FFProbeValue;
using test::Fixture;
using test::ShellQuote;

const std::string Program = std::string(TOVI_BINARY_DIR) + "/bin/tovi-convert";

using TRun = test::TCommandRun;
using test::Contains;

struct ProfileCliTest : ::testing::Test {
  void SetUp() override { std::filesystem::create_directories(Data); }
  // Runs with a data folder and a home of the test's own.
  TRun Run(const std::string& AArgs) {
    return test::RunCapturing("TOVI_DATA_DIR=" + ShellQuote(Data) + " HOME=" + ShellQuote(Home) +
                              " " + ShellQuote(Program) + " " + AArgs);
  }
  // What ffprobe says of the first stream of a kind ("" when there is none).
  static std::string Stream(const std::string& AFile, const std::string& AKind,
                            const std::string& AEntries) {
    return FFProbeValue(AFile, "stream=" + AEntries, AKind + ":0");
  }
  // Decodes the whole file; the decoder's complaints, "" when there are none.
  static std::string DecodeErrors(const std::string& AFile) {
    return test::RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(AFile) + " -f null - 2>&1");
  }

  test::TTempDir Dir;
  std::string Data = Dir.File("data");
  std::string Home = Dir.File("home");
  std::string Out = Dir.File("out");
  TIniFile Settings{Data + "/toviflvvideoconverter.ini"};
};

TEST_F(ProfileCliTest, ListPrintsEveryProfileCodeFirst) {
  const TRun run = Run("--profile list");
  EXPECT_EQ(run.Status, 0);
  std::string expected;
  for (const TProfileCategory& c : ProfileCategories())
    for (const TProfileEntry& p : c.Profiles)
      expected += std::to_string(p.Code) + "\t" + p.Name + "\n";
  EXPECT_EQ(run.Out, expected);
  EXPECT_TRUE(Contains(run.Out, "103\tH.264/MPEG-4 AVC Video (*.mp4)\n"));
  EXPECT_EQ(Run("--profile 99 a.mp4").Status, 2);
}

TEST_F(ProfileCliTest, EveryShippedProfileMakesTheFileItPromises) {
  struct TCase {
    int Code;
    const char* Ext;
    const char* Format;  // ffprobe's format name
    const char* Video;   // codec, "" for none
    const char* Size;
    const char* Rate;
    const char* Audio;
    const char* SampleRate;
  };
  const char* const mp4 = "mov,mp4,m4a,3gp,3g2,mj2";
  const TCase cases[] = {
      {0, "flv", "flv", "flv1", "320x240", "25/1", "mp3", "44100"},
      {1, "swf", "swf", "flv1", "320x240", "25/1", "mp3", "44100"},
      {100, "mpg", "mpeg", "mpeg1video", "352x288", "25/1", "mp2", "44100"},
      {101, "mpg", "mpeg", "mpeg2video", "720x576", "25/1", "mp2", "48000"},
      {102, "mp4", mp4, "mpeg4", "640x480", "25/1", "aac", "44100"},
      {103, "mp4", mp4, "h264", "640x480", "25/1", "aac", "44100"},
      {104, "avi", "avi", "mpeg4", "640x480", "25/1", "mp3", "44100"},
      {105, "wmv", "asf", "wmv2", "640x480", "25/1", "wmav2", "44100"},
      {106, "avi", "avi", "mpeg4", "640x480", "25/1", "mp3", "44100"},
      {107, "avi", "avi", "mpeg4", "640x480", "25/1", "mp3", "44100"},
      {108, "dv", "dv", "dvvideo", "720x480", "30000/1001", "pcm_s16le", "48000"},
      {109, "dv", "dv", "dvvideo", "720x576", "25/1", "pcm_s16le", "48000"},
      {200, "mp3", "mp3", "", "", "", "mp3", "44100"},
      {201, "aac", "aac", "", "", "", "aac", "44100"},
      {202, "m4a", mp4, "", "", "", "aac", "44100"},
      {203, "wma", "asf", "", "", "", "wmav2", "44100"},
      {204, "wav", "wav", "", "", "", "pcm_s16le", "44100"},
      {205, "ogg", "ogg", "", "", "", "vorbis", "44100"},
      {206, "ac3", "ac3", "", "", "", "ac3", "48000"},
  };
  // MPEG-2 video and MP2 at 48 kHz, 160x120, two seconds: every profile changes something.
  const std::string source = Fixture("ts_2s.ts");
  for (const TCase& c : cases) {
    SCOPED_TRACE("profile " + std::to_string(c.Code));
    const TRun run = Run("-q --profile " + std::to_string(c.Code) + " -o " + ShellQuote(Out + "/") +
                         " " + ShellQuote(source));
    const std::string file = Out + "/ts_2s_(new)." + c.Ext;
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Out, source + " -> " + file + ": finished\n");
    EXPECT_EQ(FFProbeValue(file, "format=format_name"), c.Format);
    EXPECT_EQ(Stream(file, "v", "codec_name"), c.Video);
    if (*c.Video) {
      EXPECT_EQ(Stream(file, "v", "width") + "x" + Stream(file, "v", "height"), c.Size);
      EXPECT_EQ(Stream(file, "v", "r_frame_rate"), c.Rate);
    }
    // NTSC DV is 4:1:1 and PAL DV 4:2:0, as ffmpeg's -target ntsc-dv and pal-dv make them.
    if (c.Code == 108 || c.Code == 109)
      EXPECT_EQ(Stream(file, "v", "pix_fmt"), c.Code == 108 ? "yuv411p" : "yuv420p");
    EXPECT_EQ(Stream(file, "a", "codec_name"), c.Audio);
    EXPECT_EQ(Stream(file, "a", "sample_rate"), c.SampleRate);
    EXPECT_EQ(Stream(file, "a", "channels"), "2");
    EXPECT_EQ(DecodeErrors(file), "");
    std::filesystem::remove(file);
  }
}

// Every shipped profile's output of sources of several kinds decodes with no complaint of the
// ffmpeg program and holds the streams the profile makes of that source (a cover picture too).
// Sound alone converts to sound, except for DV, which carries sound only with pictures: refused
// before it runs.
TEST_F(ProfileCliTest, EveryShippedProfileDecodesCleanFromEverySource) {
  const std::string shipped = Dir.File("shipped.ini");
  { std::ofstream(shipped) << ShippedProfileIniText(); }
  const TIniFile profiles(shipped);
  struct TSource {
    std::string File;
    std::string Make;  // ffmpeg arguments before the output name; "" for a fixture
    bool Video;
  };
  const TSource sources[] = {
      {Dir.File("h264_aac.mp4"),
       "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i "
       "sine=sample_rate=44100:duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
       "-c:a aac -ac 2",
       true},
      // 5 s: long enough for an MPEG-2 program stream with AC-3 to split a frame's header
      // between two packets, which the demuxer then reads with the next frame's time.
      {Dir.File("mpeg4_mp3.avi"),
       "-f lavfi -i testsrc=size=320x240:rate=25:duration=5 -f lavfi -i "
       "sine=sample_rate=48000:duration=5 -c:v mpeg4 -q:v 5 -c:a libmp3lame -ac 2",
       true},
      {Fixture("audio.mp3"), "", false},
      // Sound with its cover picture: the picture becomes a picture stream.
      {Fixture("cover.mp3"), "", true},
  };
  for (const TSource& source : sources) {
    if (!source.Make.empty()) {
      int status = -1;
      test::RunCommand("ffmpeg -nostdin -v error -y " + source.Make + " " + ShellQuote(source.File),
                       &status);
      ASSERT_EQ(status, 0) << source.File;
    }
    for (const TProfileCategory& category : ProfileCategories())
      for (const TProfileEntry& profile : category.Profiles) {
        const std::string section = ProfileSection(profile.Code);
        SCOPED_TRACE(std::filesystem::path(source.File).filename().string() + " profile " +
                     std::to_string(profile.Code));
        const std::string file = Out + "/" + std::filesystem::path(source.File).stem().string() +
                                 "_(new)." + profiles.ReadString(section, "FileExt", "mp4");
        const bool videoProfile = profiles.ReadString(section, "VideoEncoder", "null") != "null";
        const TRun run = Run("-q --profile " + std::to_string(profile.Code) + " -o " +
                             ShellQuote(Out + "/") + " " + ShellQuote(source.File));
        if (!source.Video && profiles.ReadString(section, "Format", "") == "dv") {
          EXPECT_EQ(run.Status, 1);
          EXPECT_TRUE(Contains(run.Out, "DV carries sound only along with pictures")) << run.Out;
          EXPECT_TRUE(std::filesystem::is_empty(Out));
          continue;
        }
        ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
        // A stream that already fits is copied; the line then says so.
        EXPECT_EQ(run.Out.substr(0, run.Out.find(" [")),
                  source.File + " -> " + file + ": finished" +
                      (run.Out.find(" [") == std::string::npos ? "\n" : ""));
        EXPECT_EQ(Stream(file, "v", "codec_type"), videoProfile && source.Video ? "video" : "");
        EXPECT_EQ(Stream(file, "a", "codec_type"), "audio");
        EXPECT_EQ(DecodeErrors(file), "");
        std::filesystem::remove(file);
      }
  }
}

TEST_F(ProfileCliTest, StoredChoicesOutputFolderAndTheSizeQuestion) {
  const std::string folder = Dir.File("chosen folder");
  Settings.WriteString("settings", "OutPutDir", folder);
  Settings.WriteValues("formatInfo102", {{"paraVideoEncoder", "libx264"},
                                         {"paraVideoSize", "640x"},  // asks; answered Yes
                                         {"paraZoom", "lbox"},
                                         {"paraAudioEncoder", "libfaac"},
                                         {"paraSampleRate", "22050"},
                                         {"paraChannel", "1"},
                                         {"paraVolume", "256"}});
  const std::string source = Fixture("hd_1280x720.mp4");
  const TRun run = Run("--profile 102 " + ShellQuote(source));
  const std::string file = folder + "/hd_1280x720_(new).mp4";
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_TRUE(Contains(run.Out, " -> " + file + ": finished")) << run.Out;
  EXPECT_TRUE(Contains(run.Err, "Use the default size 320x240? Yes")) << run.Err;
  EXPECT_TRUE(Contains(run.Err, "\"libfaac\"")) << run.Err;  // the old name, told
  EXPECT_EQ(Stream(file, "v", "codec_name"), "h264");
  // 16:9 letterboxed into 320x240: 320x180 with 30 rows above and below.
  EXPECT_EQ(Stream(file, "v", "width") + "x" + Stream(file, "v", "height"), "320x240");
  EXPECT_EQ(Stream(file, "a", "codec_name"), "aac");
  EXPECT_EQ(Stream(file, "a", "sample_rate"), "22050");
  EXPECT_EQ(Stream(file, "a", "channels"), "1");
  // The bands are black, the picture is not: rows 10 and 11 are dark, rows 120 and 121 not.
  const auto luma = [&](int ARow) {
    const std::string out =
        test::RunCommand("ffmpeg -nostdin -i " + ShellQuote(file) +
                         " -frames:v 1 -vf 'crop=320:2:0:" + std::to_string(ARow) +
                         ",signalstats,metadata=print:key=lavfi.signalstats.YAVG' -f null - 2>&1 | "
                         "grep -o 'YAVG=[0-9.]*' | head -1");
    return out.size() > 5 ? std::stod(out.substr(5)) : -1.0;
  };
  EXPECT_NEAR(luma(10), 16.0, 1.0);
  EXPECT_GT(luma(120), 40.0);

  // A second run does not overwrite the first output.
  const TRun again = Run("-q --profile 102 " + ShellQuote(source));
  EXPECT_TRUE(Contains(again.Out, folder + "/hd_1280x720_(new_1).mp4: finished")) << again.Out;
  EXPECT_EQ(again.Err, "");  // -q: neither the answer nor the renamed encoder
}

TEST_F(ProfileCliTest, UserLinesComeAfterTheProfileAndWin) {
  const std::string source = Fixture("mp4_h264_aac.mp4");
  const TRun run =
      Run("-q --profile 102 -x vcodec=libx264 -x s=160x120 -x ar=22050 -x ab=64000 "
          "-o " +
          ShellQuote(Out + "/") + " " + ShellQuote(source));
  const std::string file = Out + "/mp4_h264_aac_(new).mp4";
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(Stream(file, "v", "codec_name"), "h264");
  EXPECT_EQ(Stream(file, "v", "width") + "x" + Stream(file, "v", "height"), "160x120");
  EXPECT_EQ(Stream(file, "a", "sample_rate"), "22050");
  EXPECT_EQ(Stream(file, "v", "r_frame_rate"), "25/1");  // the profile's, not overridden
}

// DV carries sound in every picture, taken by amount: the muxer ends the run with "Insufficient
// audio data" at a picture whose share of sound has not come before the next picture. The sound
// is exactly as long as the pictures whatever the stream order, the resampling (44.1 kHz AAC to
// 48 kHz) and timestamps that run ahead of the samples.
TEST_F(ProfileCliTest, DvSoundIsExactlyAsLongAsThePictures) {
  const std::string testsrc = "-f lavfi -i testsrc=rate=25:duration=";
  const std::string sine = "-f lavfi -i sine=sample_rate=44100:duration=";
  const std::string h264aac = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 ";
  struct TSource {
    const char* Name;
    std::string Make;  // ffmpeg arguments before the output name
    int Seconds;       // of the pictures
  };
  const std::string drifting = Dir.File("drifting_src.mkv");
  const TSource sources[] = {
      // An ordinary phone-like clip, both streams 5.000 s (failed at NTSC picture 134).
      {"clip.mp4", testsrc + "5:size=640x360 " + sine + "5" + h264aac, 5},
      // Sound first in the file and 1 s shorter than the pictures.
      {"sound_first.mp4", sine + "2 " + testsrc + "3:size=320x240 -map 0:a -map 1:v" + h264aac, 3},
      // Sound whose timestamps run 1 % faster than its samples.
      {"drifting.mkv",
       "-i " + ShellQuote(drifting) + " -itsscale 1.01 -i " + ShellQuote(drifting) +
           " -map 0:v -map 1:a -c copy",
       3},
  };
  int status = -1;
  test::RunCommand("ffmpeg -nostdin -v error -y " + testsrc + "3:size=320x240 " + sine +
                       "3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le " +
                       ShellQuote(drifting),
                   &status);
  ASSERT_EQ(status, 0);
  for (const TSource& source : sources) {
    const std::string input = Dir.File(source.Name);
    test::RunCommand("ffmpeg -nostdin -v error -y " + source.Make + " " + ShellQuote(input),
                     &status);
    ASSERT_EQ(status, 0) << source.Name;
    for (const int code : {108, 109}) {
      SCOPED_TRACE(std::string(source.Name) + " profile " + std::to_string(code));
      const TRun run = Run("-q --profile " + std::to_string(code) + " -o " + ShellQuote(Out + "/") +
                           " " + ShellQuote(input));
      const std::string file =
          Out + "/" + std::filesystem::path(source.Name).stem().string() + "_(new).dv";
      ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
      EXPECT_EQ(run.Out, input + " -> " + file + ": finished\n");
      // NTSC: 30000/1001 pictures a second, 8008 samples every 5 pictures; PAL: 25 and 1920.
      const int pictures = code == 108 ? source.Seconds * 30 : source.Seconds * 25;
      const int samples = code == 108 ? pictures / 5 * 8008 : pictures * 1920;
      EXPECT_EQ(test::RunCommand("ffprobe -v error -count_frames -select_streams v:0 "
                                 "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                 ShellQuote(file)),
                std::to_string(pictures) + "\n");
      EXPECT_EQ(test::RunCommand("ffprobe -v error -select_streams a:0 -show_entries packet=size "
                                 "-of csv=p=0 " +
                                 ShellQuote(file) + " | awk '{s+=$1} END {print s/4}'"),
                std::to_string(samples) + "\n");
      EXPECT_EQ(DecodeErrors(file), "");
      std::filesystem::remove(file);
    }
  }
}

// Pan and Scan crops the middle of the picture to the output's shape: a white square on a 16:9
// or a portrait source comes out square (within a pixel) in the 4:3 output.
TEST_F(ProfileCliTest, PanAndScanKeepsASquareSquare) {
  struct TCase {
    const char* Size;
    double Scale;  // output pixels per source pixel, worked out by hand
  };
  // 640x360: 480x360 in the middle, to 320x240 (2/3). 360x640: 360x268 in the middle (186 rows
  // off each end), to 320x240 (8/9 across, 240/268 down).
  const TCase cases[] = {{"640x360", 2.0 / 3.0}, {"360x640", 8.0 / 9.0}};
  // The profile's choices as the settings window stores them, with Pan and Scan at 320x240.
  const auto shipped = Dir.File("shipped.ini");
  { std::ofstream(shipped) << ShippedProfileIniText(); }
  Settings.WriteValues("formatInfo103", ProfileDefaultChoices(shipped, 103));
  Settings.WriteValues("formatInfo103", {{"paraVideoSize", "320x240"}, {"parazoom", "pan"}});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    const std::string source = Dir.File(std::string("square_") + c.Size + ".mp4");
    int status = -1;
    test::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=black:s=" + std::string(c.Size) +
            ":r=25:d=1 -vf "
            "'drawbox=x=(iw-100)/2:y=(ih-100)/2:w=100:h=100:c=white:t=fill' "
            "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p " +
            ShellQuote(source),
        &status);
    ASSERT_EQ(status, 0);
    const TRun run = Run("-q --profile 103 -o " + ShellQuote(Out + "/") + " " + ShellQuote(source));
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    const std::string file =
        Out + "/" + std::filesystem::path(source).stem().string() + "_(new).mp4";
    ASSERT_EQ(Stream(file, "v", "width") + "x" + Stream(file, "v", "height"), "320x240");
    // The first picture as the ffmpeg program decodes it. The square's width is measured along
    // the middle row and its height down the middle column, to a fraction of a pixel: each
    // pixel counts by how far it is from the black corner to the white centre.
    const std::string luma = test::RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(file) +
                                              " -frames:v 1 -f rawvideo -pix_fmt gray -");
    ASSERT_EQ(luma.size(), 320u * 240u);
    const auto at = [&](int x, int y) {
      return double(static_cast<unsigned char>(luma[std::size_t(y) * 320 + std::size_t(x)]));
    };
    const double black = at(0, 0), white = at(160, 120);
    ASSERT_GT(white - black, 100);
    double width = 0, height = 0, left = 320, top = 240;
    for (int x = 0; x < 320; ++x) {
      const double share = std::clamp((at(x, 120) - black) / (white - black), 0.0, 1.0);
      width += share;
      if (share > 0.5) left = std::min(left, double(x));
    }
    for (int y = 0; y < 240; ++y) {
      const double share = std::clamp((at(160, y) - black) / (white - black), 0.0, 1.0);
      height += share;
      if (share > 0.5) top = std::min(top, double(y));
    }
    EXPECT_NEAR(width, height, 1.0) << width << " x " << height;
    EXPECT_NEAR(width, 100 * c.Scale, 1.0);
    // Still in the middle.
    EXPECT_NEAR(left + width / 2, 160, 1.5);
    EXPECT_NEAR(top + height / 2, 120, 1.5);
  }
}

// A run that ends normally yet whose output lacks the pictures the profile makes of the source
// has failed: an MP3 container keeps only the sound. Pictures the user switches off are not
// missed.
TEST_F(ProfileCliTest, AnOutputThatLostThePicturesFails) {
  const std::string source = Fixture("mp4_h264_aac.mp4");
  const std::string file = Dir.File("lost.mp3");
  const TRun lost =
      Run("-q --profile 104 -x f=mp3 -o " + ShellQuote(file) + " " + ShellQuote(source));
  EXPECT_EQ(lost.Status, 1);
  EXPECT_EQ(lost.Out, source + " -> " + file + ": error: The output file " + file +
                          " has no pictures, though the source has them and the output profile "
                          "makes them.\n");
  EXPECT_FALSE(std::filesystem::exists(file));

  const TRun chosen =
      Run("-q --profile 104 -x f=mp3 -x vn=1 -o " + ShellQuote(file) + " " + ShellQuote(source));
  EXPECT_EQ(chosen.Status, 0) << chosen.Out << chosen.Err;
  EXPECT_EQ(Stream(file, "a", "codec_type"), "audio");
}

TEST_F(ProfileCliTest, AlwaysAppliedOptionsGivenWithXTakeEffect) {
  // Audio that starts 2 s after the video: async=1 puts silence in front of it.
  const std::string late = Fixture("late_audio.mkv");
  ASSERT_EQ(Run("-q -o " + ShellQuote(Dir.File("plain.mkv")) + " " + ShellQuote(late)).Status, 0);
  EXPECT_NEAR(std::stod(Stream(Dir.File("plain.mkv"), "a", "start_time")), 2.0, 0.05);
  ASSERT_EQ(
      Run("-q -x async=1 -o " + ShellQuote(Dir.File("async.mkv")) + " " + ShellQuote(late)).Status,
      0);
  EXPECT_NEAR(std::stod(Stream(Dir.File("async.mkv"), "a", "start_time")), 0.0, 0.05);
  const std::string front = test::RunCommand(
      "ffmpeg -nostdin -i " + ShellQuote(Dir.File("async.mkv")) +
      " -map 0:a -t 1.5 -af volumedetect -f null - 2>&1 | grep -o 'max_volume: [-0-9.]*'");
  EXPECT_EQ(front, "max_volume: -91.0\n") << front;

  // One picture a second at 25 frames/s: passed through with vsync=0, repeated without.
  const std::string slow = Fixture("rate1.mkv");
  const auto frames = [&](const std::string& AFile) {
    return FFProbeValue(AFile, "stream=nb_read_frames", "v:0 -count_frames");
  };
  ASSERT_EQ(
      Run("-q -x r=25 -x vsync=0 -o " + ShellQuote(Dir.File("pass.mp4")) + " " + ShellQuote(slow))
          .Status,
      0);
  ASSERT_EQ(Run("-q -x r=25 -o " + ShellQuote(Dir.File("cfr.mp4")) + " " + ShellQuote(slow)).Status,
            0);
  EXPECT_EQ(frames(Dir.File("pass.mp4")), "3");
  EXPECT_EQ(frames(Dir.File("cfr.mp4")), "75");

  // Languages of each kind of stream.
  const std::string file = Dir.File("lang.mkv");
  ASSERT_EQ(Run("-q -x alang=fra -x vlang=deu -x slang=ita -o " + ShellQuote(file) + " " +
                ShellQuote(Fixture("subtitles.mkv")))
                .Status,
            0);
  EXPECT_EQ(Stream(file, "a", "codec_name:stream_tags=language"), "vorbis\nfra");
  EXPECT_EQ(Stream(file, "v", "codec_name:stream_tags=language"), "h264\ndeu");
  EXPECT_EQ(Stream(file, "s", "codec_name:stream_tags=language"), "ass\nita");
}

TEST_F(ProfileCliTest, UnknownOptionNamesAreWarnedAboutAndTheRunGoesOn) {
  const std::string file = Dir.File("out.mp4");
  const TRun run = Run("-q -x vcodc=mpeg4 -i sss=1 -x vb=300000 -o " + ShellQuote(file) + " " +
                       ShellQuote(Fixture("mp4_h264_aac.mp4")));
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(Contains(run.Err, "\"vcodc\" (vcodc=mpeg4); did you mean \"vcodec\"?")) << run.Err;
  EXPECT_TRUE(Contains(run.Err, "\"sss\" (sss=1); did you mean \"ss\"?")) << run.Err;
  EXPECT_FALSE(Contains(run.Err, "\"vb\"")) << run.Err;
  EXPECT_EQ(Stream(file, "v", "codec_name"), "h264");  // the unknown line did nothing
}

TEST(RecordOverridesTest, UserLinesDecideTheFieldsTheRecordWouldApplyAfterThem) {
  TOutputOptions r;
  InitOutputOptions(r);
  r.VideoCodec = "libx264";
  r.VideoPreset = "libx264-mp4";
  r.FrameSize = "320x180";
  r.AspectRatio = "320:180";
  r.VideoFilters = "pad=320:240:0:30";
  r.AudioSampleRate = 44100;
  r.DisableVideo = true;
  convert::LetLinesDecide(
      r, {"async=1", "vsync=0", "isync=1", "alang=fra", "vlang=deu", "slang=ita", "vcodec=mpeg4",
          "s=160x120", "ar=22050", "vn=0", "vb=300000"});
  EXPECT_EQ(r.AudioSync, 1);
  EXPECT_EQ(r.VideoSync, 0);
  EXPECT_TRUE(r.InputSync);
  EXPECT_EQ(r.AudioLanguage, "fra");
  EXPECT_EQ(r.VideoLanguage, "deu");
  EXPECT_EQ(r.SubtitleLanguage, "ita");
  EXPECT_EQ(r.VideoCodec, "");
  EXPECT_EQ(r.VideoPreset, "");
  EXPECT_EQ(r.FrameSize, "");
  EXPECT_EQ(r.AspectRatio, "");
  EXPECT_EQ(r.VideoFilters, "");
  EXPECT_EQ(r.AudioSampleRate, -1);
  EXPECT_FALSE(r.DisableVideo);
  EXPECT_EQ(r.VideoBitrate, -1);

  convert::LetLinesDecide(r, {"isync=0", "async=x"});
  EXPECT_FALSE(r.InputSync);
  EXPECT_EQ(r.AudioSync, 1);  // malformed: the line itself fails in the engine
}

TEST(OptionNamesTest, EditDistance) {
  EXPECT_EQ(convert::EditDistance("vcodc", "vcodec"), 1u);
  EXPECT_EQ(convert::EditDistance("", "abc"), 3u);
  EXPECT_EQ(convert::EditDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(convert::EditDistance("same", "same"), 0u);
}

}  // namespace
}  // namespace tovi
