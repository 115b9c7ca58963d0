// Whole conversions through the encoding paths, checked from outside with ffprobe and ffmpeg:
// codecs and containers, sizes, cropping, filters, frame-rate and audio synchronisation, the
// custom hook, video-hook modules, previews and progress reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/ffmpeg.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/run_test_util.h"

namespace tovi::test {
namespace {

using TOptions = std::vector<std::pair<std::string, std::string>>;

// The packets of one stream: first timestamp, end of the last packet, count.
struct TSpan {
  double Start = 0, End = 0;
  int Packets = 0;
  double Length() const { return End - Start; }
};
TSpan StreamSpan(const std::string& AFile, const std::string& AStream) {
  const std::string out =
      RunCommand("ffprobe -v error -select_streams " + AStream +
                 " -show_entries packet=pts_time,duration_time -of csv=p=0 " + ShellQuote(AFile));
  TSpan s;
  s.Start = 1e9;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto comma = line.find(',');
    if (comma == std::string::npos || line.compare(0, 3, "N/A") == 0) continue;
    const double pts = std::stod(line.substr(0, comma));
    const std::string d = line.substr(comma + 1);
    const double duration = d.empty() || d.compare(0, 3, "N/A") == 0 ? 0 : std::stod(d);
    s.Start = std::min(s.Start, pts);
    s.End = std::max(s.End, pts + duration);
    ++s.Packets;
  }
  if (s.Packets == 0) s.Start = 0;
  return s;
}

// The first value ffprobe prints (MPEG-TS lists its streams once more under the programs).
std::string Probe(const std::string& AFile, const std::string& AEntries,
                  const std::string& AStreams) {
  const std::string v = FFProbeValue(AFile, AEntries, AStreams);
  return v.substr(0, v.find('\n'));
}

int FrameCount(const std::string& AFile) {
  const std::string n = Probe(AFile, "stream=nb_read_packets -count_packets", "v:0");
  return n.empty() ? -1 : std::stoi(n);
}

// Decoded pictures of the first video stream as packed RGB, AWidth x AHeight each.
std::vector<std::string> DecodeFrames(const std::string& AFile, int AWidth, int AHeight) {
  const std::string raw = RunCommand("ffmpeg -v error -i " + ShellQuote(AFile) +
                                     " -map 0:v:0 -f rawvideo -pix_fmt rgb24 -");
  const std::size_t size = std::size_t(AWidth) * AHeight * 3;
  std::vector<std::string> frames;
  for (std::size_t at = 0; at + size <= raw.size(); at += size)
    frames.push_back(raw.substr(at, size));
  return frames;
}

// The peak signal-to-noise ratio of two pictures of equal size, in dB.
double Psnr(const std::string& AA, const std::string& AB) {
  if (AA.size() != AB.size() || AA.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < AA.size(); ++i) {
    const double d = double(static_cast<unsigned char>(AA[i])) - static_cast<unsigned char>(AB[i]);
    sum += d * d;
  }
  const double mse = sum / double(AA.size());
  return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Makes every picture of a run take at least AMs, so that runs last long enough for timed
// events on any machine; the pictures are left as they are.
void SlowDown(TFFmpeg& ATask, int AMs) {
  ATask.OnCustomHook = [AMs](TCustomFFmpeg*, TBitmap&, int, std::int64_t, bool& Update, bool&) {
    Update = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(AMs));
  };
}

class TranscodePaths : public testing::Test {
 protected:
  void SetUp() override { LoadEngineLibraries(); }

  // Converts AInput into AOutput (a name in the temporary folder) with the output options;
  // ASetup can connect events before the run. Returns the task's error text ("" on success).
  std::string Convert(const std::string& AInput, const std::string& AOutput, const TOptions& AOpts,
                      const std::function<void(TFFmpeg&)>& ASetup = {},
                      const TOptions& AInputOpts = {}) {
    TFFmpeg task;
    task.Reset();
    for (const auto& [n, v] : AInputOpts) task.SetOption(n, v);
    if (!task.AddInputFile(Fixture(AInput))) return "input: " + task.LastErrMsg();
    for (const auto& [n, v] : AOpts) task.SetOption(n, v);
    if (task.AddOutputFile(Out(AOutput), false) < 0) return "output: " + task.LastErrMsg();
    if (ASetup) ASetup(task);
    task.StartConvert(false);
    if (task.HasError()) return task.ErrorMessage().empty() ? "error" : task.ErrorMessage();
    if (!task.Finished()) return "not finished";
    return "";
  }
  std::string Out(const std::string& AName) const { return FDir.File(AName); }

  // The video has AFrames frames (within one) and lasts AFrames / ARate; the audio lasts as
  // long as the video, within 50 ms.
  void ExpectFramesAndSync(const std::string& AName, int AFrames, double ARate,
                           bool AAudio = true) {
    const std::string file = Out(AName);
    EXPECT_NEAR(FrameCount(file), AFrames, 1) << AName;
    const TSpan v = StreamSpan(file, "v:0");
    EXPECT_NEAR(v.Length(), AFrames / ARate, 1.01 / ARate) << AName;
    if (!AAudio) return;
    const TSpan a = StreamSpan(file, "a:0");
    EXPECT_NEAR(a.End, v.End, 0.05) << AName << " audio ends " << a.End << ", video " << v.End;
    EXPECT_NEAR(a.Start, v.Start, 0.05) << AName;
  }

  TTempDir FDir;
};

TEST_F(TranscodePaths, PaintedPicturesLeaveTheDecodersReferencesAlone) {
  // A decoder predicts later pictures from the ones it has handed out: a hook that paints
  // every even picture white must change those and no other. Decoding in order on the calling
  // thread, each B-picture is decoded after the P-picture before it went through the hook.
  // Stored uncompressed, every odd picture equals the source's as the ffmpeg program decodes it.
  const auto painted = [](int ANumber) { return ANumber % 2 == 0; };
  ASSERT_EQ(Convert("bframes.mp4", "painted.nut",
                    {{"vcodec", "rawvideo"}, {"pix_fmt", "yuv420p"}, {"an", "1"}},
                    [&](TFFmpeg& ATask) {
                      ATask.OnCustomHook = [&](TCustomFFmpeg*, TBitmap& ABitmap, int ANumber,
                                               std::int64_t, bool& AUpdate, bool&) {
                        AUpdate = painted(ANumber);
                        if (AUpdate) ABitmap.Fill(255, 255, 255);
                      };
                    },
                    {{"threads", "1"}}),
            "");
  const auto checksums = [](const std::string& AFile) {
    std::vector<std::string> sums;
    for (const std::string& line : test::DecodedPictures(AFile, "-pix_fmt yuv420p"))
      sums.push_back(line.substr(line.rfind(',') + 1));
    return sums;
  };
  const std::vector<std::string> source = checksums(Fixture("bframes.mp4"));
  const std::vector<std::string> out = checksums(Out("painted.nut"));
  ASSERT_EQ(source.size(), 100u);
  ASSERT_EQ(out.size(), source.size());
  for (std::size_t i = 0; i < source.size(); ++i)
    if (painted(int(i) + 1))
      EXPECT_NE(out[i], source[i]) << "picture " << i + 1 << " was painted";
    else
      EXPECT_EQ(out[i], source[i]) << "picture " << i + 1;
}

TEST_F(TranscodePaths, CodecsAndContainers) {
  struct TCase {
    const char* Input;
    const char* Output;
    TOptions Options;
    const char* VideoCodec;
    const char* AudioCodec;
    int Frames;
  };
  const TCase cases[] = {
      {"mp4_h264_aac.mp4",
       "mpeg4_aac.mp4",
       {{"vcodec", "mpeg4"}, {"acodec", "aac"}},
       "mpeg4",
       "aac",
       125},
      {"mkv_h264_vorbis.mkv",
       "mpeg2_mp2.ts",
       {{"vcodec", "mpeg2video"}, {"acodec", "mp2"}},
       "mpeg2video",
       "mp2",
       125},
      {"avi_mpeg4_mp3.avi", "out.flv", {{"ab", "64000"}}, "flv1", "mp3", 125},
      {"mp4_h264_aac.mp4",
       "wmv.asf",
       {{"vcodec", "wmv2"}, {"acodec", "wmav2"}},
       "wmv2",
       "wmav2",
       125},
      // Raw pictures and samples: encoders that take any block size.
      {"player_short.mp4",
       "raw.nut",
       {{"vcodec", "rawvideo"}, {"acodec", "pcm_s16le"}},
       "rawvideo",
       "pcm_s16le",
       25},
      // The decoder's quality for every picture.
      {"player_short.mp4", "sameq.mp4", {{"vcodec", "mpeg4"}, {"sameq", "1"}}, "mpeg4", "aac", 25},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Output);
    ASSERT_EQ(Convert(c.Input, c.Output, c.Options), "");
    EXPECT_EQ(Probe(Out(c.Output), "stream=codec_name", "v:0"), c.VideoCodec);
    EXPECT_EQ(Probe(Out(c.Output), "stream=codec_name", "a:0"), c.AudioCodec);
    ExpectFramesAndSync(c.Output, c.Frames, 25);
  }
}

TEST_F(TranscodePaths, InterlacedCodingTakesTheFieldOrder) {
  for (const auto& [top, order] : {std::pair{"1", "tt"}, std::pair{"0", "bb"}}) {
    ASSERT_EQ(Convert("player_short.mp4", "fields.ts",
                      {{"vcodec", "mpeg2video"}, {"flags", "+ildct+ilme"}, {"top", top}}),
              "");
    EXPECT_EQ(Probe(Out("fields.ts"), "stream=field_order", "v:0"), order);
  }
}

TEST_F(TranscodePaths, X264PresetsOfTheApplication) {
  for (const char* preset : {"libx264-psp", "libx264-ps3", "libx264-ipod", "libx264-mp4"}) {
    SCOPED_TRACE(preset);
    const std::string name = std::string(preset) + ".mp4";
    ASSERT_EQ(
        Convert("player_short.mp4", name,
                {{"vcodec", "libx264"}, {"vpre", preset}, {"acodec", "aac"}, {"vb", "300000"}}),
        "");
    EXPECT_EQ(Probe(Out(name), "stream=codec_name", "v:0"), "h264");
    ExpectFramesAndSync(name, 25, 25);
  }
}

TEST_F(TranscodePaths, AudioOnlyFromAVideoFile) {
  ASSERT_EQ(Convert("mp4_h264_aac.mp4", "sound.mp3", {{"vn", "1"}}), "");
  EXPECT_EQ(FFProbeValue(Out("sound.mp3"), "stream=codec_type"), "audio");
  EXPECT_NEAR(StreamSpan(Out("sound.mp3"), "a:0").Length(), 5.0, 0.06);
}

TEST_F(TranscodePaths, SizesCropsAndFilters) {
  struct TCase {
    const char* Input;
    const char* Output;
    TOptions Options;
    const char* Size;
    int Frames;
  };
  const TCase cases[] = {
      {"hd_1280x720.mp4", "scaled.mp4", {{"vcodec", "mpeg4"}, {"s", "640x360"}}, "640x360", 50},
      {"mp4_h264_aac.mp4",
       "cropped.mp4",
       {{"vcodec", "mpeg4"},
        {"croptop", "16"},
        {"cropbottom", "32"},
        {"cropleft", "40"},
        {"cropright", "8"}},
       "272x192",
       125},
      {"odd_641x361.mp4", "odd.mp4", {{"vcodec", "mpeg4"}}, "640x360", 50},
      {"mp4_h264_aac.mp4",
       "filtered.mp4",
       {{"vcodec", "mpeg4"}, {"vf", "hflip,scale=160:120,vflip"}},
       "160x120",
       125},
      // The crop bands become the graph's own crop filter before the "vf" chain.
      {"mp4_h264_aac.mp4",
       "cropvf.mp4",
       {{"vcodec", "mpeg4"}, {"croptop", "40"}, {"cropbottom", "40"}, {"vf", "hflip"}},
       "320x160",
       125},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Output);
    ASSERT_EQ(Convert(c.Input, c.Output, c.Options), "");
    const std::string size = Probe(Out(c.Output), "stream=width", "v:0") + "x" +
                             Probe(Out(c.Output), "stream=height", "v:0");
    if (std::string(c.Output) == "odd.mp4")
      EXPECT_TRUE(size == "640x360" || size == "641x361") << size;
    else
      EXPECT_EQ(size, c.Size);
    ExpectFramesAndSync(c.Output, c.Frames, 25);
  }
}

TEST_F(TranscodePaths, CropBandsCutThePicture) {
  // The test picture cropped by the engine equals the source cropped by the ffmpeg program.
  ASSERT_EQ(Convert("mp4_h264_aac.mp4", "crop.mkv",
                    {{"vcodec", "ffv1"},
                     {"croptop", "40"},
                     {"cropleft", "60"},
                     {"cropright", "100"},
                     {"cropbottom", "20"},
                     {"vframes", "3"},
                     {"an", "1"}}),
            "");
  RunCommand("ffmpeg -v error -i " + ShellQuote(Fixture("mp4_h264_aac.mp4")) +
             " -vf crop=160:180:60:40 -frames:v 3 -c:v ffv1 -an " + ShellQuote(Out("ref.mkv")));
  const auto ours = DecodeFrames(Out("crop.mkv"), 160, 180);
  const auto ref = DecodeFrames(Out("ref.mkv"), 160, 180);
  ASSERT_EQ(ours.size(), 3u);
  ASSERT_EQ(ref.size(), 3u);
  EXPECT_TRUE(ours[2] == ref[2]);
}

// The counters of the final progress line.
struct TDupDrop {
  int Dup = 0, Drop = 0;
};
TDupDrop FinalDupDrop(const TLogCapture& ALog) {
  TDupDrop r;
  for (const TLogLine& l : ALog.Lines()) {
    const auto at = l.Text.find(" dup=");
    if (at != std::string::npos)
      std::sscanf(l.Text.c_str() + at, " dup=%d drop=%d", &r.Dup, &r.Drop);
  }
  return r;
}

TEST_F(TranscodePaths, FrameRateConversionDropsAndDuplicates) {
  TLogCapture log;
  FFLogger().SetLogLevel(llVerbose);
  // 4 s at 30 frames/s into 25: about one picture in six is dropped.
  ASSERT_EQ(Convert("rate30.mp4", "r25.mp4", {{"vcodec", "mpeg4"}, {"r", "25"}, {"vsync", "1"}}),
            "");
  TDupDrop dd = FinalDupDrop(log);
  EXPECT_NEAR(dd.Drop, 20, 2);
  EXPECT_EQ(dd.Dup, 0);
  ExpectFramesAndSync("r25.mp4", 100, 25);

  log.Clear();
  ASSERT_EQ(Convert("rate20.mp4", "r25b.mp4", {{"vcodec", "mpeg4"}, {"r", "25"}, {"vsync", "1"}}),
            "");
  dd = FinalDupDrop(log);
  EXPECT_NEAR(dd.Dup, 20, 2);
  EXPECT_EQ(dd.Drop, 0);
  ExpectFramesAndSync("r25b.mp4", 100, 25);

  // Passthrough: pictures that would land on a frame already written are dropped rather
  // than given a timestamp twice.
  log.Clear();
  ASSERT_EQ(Convert("rate30.mp4", "r25c.mp4", {{"vcodec", "mpeg4"}, {"r", "25"}, {"vsync", "0"}}),
            "");
  EXPECT_NEAR(FinalDupDrop(log).Drop, 20, 2);
  EXPECT_NEAR(FrameCount(Out("r25c.mp4")), 100, 1);
}

TEST_F(TranscodePaths, HoleInTheVideoIsFilled) {
  TLogCapture log;
  FFLogger().SetLogLevel(llVerbose);
  // Pictures 10, 11 and 12 are missing from the 2-second source.
  ASSERT_EQ(Convert("hole3.mkv", "filled.mp4", {{"vcodec", "mpeg4"}, {"vsync", "1"}}), "");
  const TDupDrop dd = FinalDupDrop(log);
  EXPECT_EQ(dd.Drop, 0);
  // Picture 13 fills the hole (it is written at 10, 11 and 12), the pictures after it come a
  // frame early, and the last one is repeated to the source's end: 3 duplicates in all.
  EXPECT_EQ(dd.Dup, 3);
  ExpectFramesAndSync("filled.mp4", 50, 25, false);
}

TEST_F(TranscodePaths, LateAudioGetsSilenceInFront) {
  // The audio of the source starts 2 s after its video.
  ASSERT_EQ(Convert("late_audio.mkv", "late.mp4",
                    {{"vcodec", "mpeg4"}, {"acodec", "aac"}, {"async", "1"}}),
            "");
  const TSpan a = StreamSpan(Out("late.mp4"), "a:0");
  EXPECT_NEAR(a.Start, 0, 0.05);
  EXPECT_NEAR(a.End, 5.0, 0.06);
  const std::string silent =
      RunCommand("ffmpeg -v info -i " + ShellQuote(Out("late.mp4")) +
                 " -map 0:a -t 1.9 -af volumedetect -f null - 2>&1 | grep max_volume");
  const std::string loud =
      RunCommand("ffmpeg -v info -ss 2.1 -i " + ShellQuote(Out("late.mp4")) +
                 " -map 0:a -af volumedetect -f null - 2>&1 | grep max_volume");
  ASSERT_NE(silent.find("max_volume:"), std::string::npos) << silent;
  EXPECT_LT(std::stod(silent.substr(silent.find("max_volume:") + 11)), -80.0) << silent;
  EXPECT_GT(std::stod(loud.substr(loud.find("max_volume:") + 11)), -20.0) << loud;
}

TEST_F(TranscodePaths, FixedFrameEncoderGetsWholeFrames) {
  // mp2 takes exactly 1152 samples per frame; 3 s at 44100 Hz is 114.8 frames.
  ASSERT_EQ(Convert("audio.wav", "tone.mp2", {{"acodec", "mp2"}, {"ar", "44100"}}), "");
  const std::string durations =
      RunCommand("ffprobe -v error -select_streams a:0 -show_entries packet=duration -of csv=p=0 " +
                 ShellQuote(Out("tone.mp2")));
  std::istringstream in(durations);
  std::string d;
  int packets = 0, whole = 0;
  std::string first;
  while (std::getline(in, d)) {
    if (first.empty()) first = d;
    ++packets;
    whole += d == first;
  }
  EXPECT_EQ(packets, 115);
  EXPECT_EQ(whole, 115);  // the last one padded to a whole frame
  EXPECT_NEAR(StreamSpan(Out("tone.mp2"), "a:0").Length(), 115 * 1152 / 44100.0, 0.001);
}

TEST_F(TranscodePaths, VolumeScalesTheSamples) {
  ASSERT_EQ(Convert("audio.wav", "quiet.wav", {{"vol", "64"}}), "");
  const auto level = [](const std::string& AFile) {
    const std::string s = RunCommand("ffmpeg -v info -i " + ShellQuote(AFile) +
                                     " -af volumedetect -f null - 2>&1 | grep max_volume");
    return std::stod(s.substr(s.find("max_volume:") + 11));
  };
  EXPECT_NEAR(level(Out("quiet.wav")), level(Fixture("audio.wav")) - 12.04, 0.3);  // a quarter
}

// What the frame's round trip through the hook bitmap may change in any pixel.
constexpr int RoundTripLimit = 64;

// Region painted by the hook handlers below.
constexpr int PaintLeft = 64, PaintTop = 48, PaintSize = 64;

void PaintSquare(TBitmap& ABitmap) {
  for (int y = PaintTop; y < PaintTop + PaintSize; ++y)
    for (int x = PaintLeft; x < PaintLeft + PaintSize; ++x) {
      std::uint8_t* p = ABitmap.Pixel(x, y);
      p[0] = 255, p[1] = 0, p[2] = 0;  // blue
    }
}

// Pixels where two RGB pictures of 320x240 differ by more than ALimit in some channel,
// split into those inside and outside the painted square (with a 2-pixel margin for chroma).
struct TDiff {
  int Inside = 0, Outside = 0;
};
TDiff Compare(const std::string& A, const std::string& B, int ALimit) {
  TDiff d;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const std::size_t at = (std::size_t(y) * 320 + x) * 3;
      bool differs = false;
      for (int c = 0; c < 3; ++c)
        differs |= std::abs(int(std::uint8_t(A[at + c])) - int(std::uint8_t(B[at + c]))) > ALimit;
      if (!differs) continue;
      const bool inside = x >= PaintLeft - 2 && x < PaintLeft + PaintSize + 2 &&
                          y >= PaintTop - 2 && y < PaintTop + PaintSize + 2;
      ++(inside ? d.Inside : d.Outside);
    }
  return d;
}

class CustomHook : public TranscodePaths {
 protected:
  void SetUp() override {
    TranscodePaths::SetUp();
    ASSERT_EQ(Convert("mp4_h264_aac.mp4", "plain.mkv", Options()), "");
    Plain = DecodeFrames(Out("plain.mkv"), 320, 240);
    ASSERT_EQ(Plain.size(), 10u);
  }
  static TOptions Options() { return {{"vcodec", "ffv1"}, {"an", "1"}, {"vframes", "10"}}; }
  std::vector<std::string> Plain;
};

TEST_F(CustomHook, PaintedPixelsAndOnlyThoseChange) {
  int calls = 0;
  std::vector<int> frameNumbers;
  ASSERT_EQ(Convert("mp4_h264_aac.mp4", "painted.mkv", Options(),
                    [&](TFFmpeg& T) {
                      T.OnCustomHook = [&](TCustomFFmpeg*, TBitmap& B, int N, std::int64_t,
                                           bool& Update, bool& Stop) {
                        ++calls;
                        frameNumbers.push_back(N);
                        EXPECT_EQ(B.Width(), 320);
                        EXPECT_EQ(B.Height(), 240);
                        EXPECT_TRUE(Update);
                        EXPECT_FALSE(Stop);
                        PaintSquare(B);
                      };
                    }),
            "");
  EXPECT_GE(calls, 10);
  EXPECT_EQ(frameNumbers.front(), 1);
  const auto painted = DecodeFrames(Out("painted.mkv"), 320, 240);
  ASSERT_EQ(painted.size(), 10u);
  for (std::size_t i = 0; i < painted.size(); ++i) {
    // Outside the square only the round trip through 24-bit BGR shows: 4:2:0 chroma is
    // resampled twice, which moves sharp colour edges of the test picture by up to about 50.
    const TDiff d = Compare(painted[i], Plain[i], RoundTripLimit);
    EXPECT_EQ(d.Outside, 0) << "frame " << i;
    EXPECT_GT(d.Inside, PaintSize * PaintSize * 3 / 4) << "frame " << i;
    // The square is blue in the output.
    const std::size_t at = (std::size_t(PaintTop + 32) * 320 + PaintLeft + 32) * 3;
    EXPECT_LT(std::uint8_t(painted[i][at]), 30);
    EXPECT_GT(std::uint8_t(painted[i][at + 2]), 220);
  }
}

TEST_F(CustomHook, StopHookOnTheFirstCall) {
  int calls = 0;
  ASSERT_EQ(Convert("mp4_h264_aac.mp4", "once.mkv", Options(),
                    [&](TFFmpeg& T) {
                      T.OnCustomHook = [&](TCustomFFmpeg*, TBitmap& B, int, std::int64_t, bool&,
                                           bool& Stop) {
                        ++calls;
                        PaintSquare(B);
                        Stop = true;
                      };
                    }),
            "");
  EXPECT_EQ(calls, 1);
  const auto out = DecodeFrames(Out("once.mkv"), 320, 240);
  ASSERT_EQ(out.size(), 10u);
  // The first picture is still written back.
  EXPECT_GT(Compare(out[0], Plain[0], RoundTripLimit).Inside, PaintSize * PaintSize * 3 / 4);
  EXPECT_EQ(Compare(out[0], Plain[0], RoundTripLimit).Outside, 0);
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_TRUE(out[i] == Plain[i]) << i;
}

TEST_F(CustomHook, ThrowingHandlerLeavesTheFrameAndIsLogged) {
  TLogCapture log;
  ASSERT_EQ(Convert("mp4_h264_aac.mp4", "thrown.mkv", Options(),
                    [&](TFFmpeg& T) {
                      T.OnCustomHook = [&](TCustomFFmpeg*, TBitmap& B, int, std::int64_t, bool&,
                                           bool&) {
                        PaintSquare(B);
                        throw std::runtime_error("brush broke");
                      };
                    }),
            "");
  EXPECT_GE(log.Count("Error occurs OnCustomHook: brush broke", llError), 10);
  const auto out = DecodeFrames(Out("thrown.mkv"), 320, 240);
  ASSERT_EQ(out.size(), 10u);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(out[i] == Plain[i]) << i;
}

TEST_F(CustomHook, VideoHookModulePaints) {
  TOptions opts = Options();
  opts.push_back({"vhook", std::string(VHOOK_PAINT) + " 64 48 64"});
  ASSERT_EQ(Convert("mp4_h264_aac.mp4", "vhook.mkv", opts), "");
  const auto out = DecodeFrames(Out("vhook.mkv"), 320, 240);
  ASSERT_EQ(out.size(), 10u);
  // The module paints the luma plane in place: nothing else changes at all.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const TDiff d = Compare(out[i], Plain[i], 12);
    EXPECT_EQ(d.Outside, 0);
    EXPECT_GT(d.Inside, PaintSize * PaintSize * 3 / 4);
    const std::size_t at = (std::size_t(PaintTop + 32) * 320 + PaintLeft + 32) * 3;
    const double luma = 0.299 * std::uint8_t(out[i][at]) + 0.587 * std::uint8_t(out[i][at + 1]) +
                        0.114 * std::uint8_t(out[i][at + 2]);
    EXPECT_GT(luma, 180);  // white luma under the test picture's saturated chroma
  }
}

TEST_F(TranscodePaths, PreviewBitmapsAreRateLimitedAndShowTheFrame) {
  struct TPreview {
    std::chrono::steady_clock::time_point At;
    std::int64_t PTS;
    std::string Pixels;  // RGB, like the decoded output
  };
  std::vector<TPreview> previews;
  ASSERT_EQ(Convert("play10s.mp4", "preview.mkv", {{"vcodec", "ffv1"}, {"an", "1"}},
                    [&](TFFmpeg& T) {
                      SlowDown(T, 3);
                      T.SetPreviewFlags(PreviewBitmapOn);
                      T.OnPreviewBitmap = [&](TCustomFFmpeg*, TBitmap& B, int, std::int64_t P) {
                        std::string rgb;
                        for (int y = 0; y < B.Height(); ++y)
                          for (int x = 0; x < B.Width(); ++x) {
                            const std::uint8_t* p = B.Pixel(x, y);
                            rgb += char(p[2]), rgb += char(p[1]), rgb += char(p[0]);
                          }
                        previews.push_back({std::chrono::steady_clock::now(), P, rgb});
                      };
                    }),
            "");
  ASSERT_GE(previews.size(), 3u);
  // The interval is measured before each conversion; the handler sees it after, so a busy
  // machine may bring two calls a little closer.
  for (std::size_t i = 1; i < previews.size(); ++i)
    EXPECT_GT(previews[i].At - previews[i - 1].At, std::chrono::milliseconds(60));
  const auto span = previews.back().At - previews.front().At;
  EXPECT_LE(previews.size() - 1, std::size_t(span / std::chrono::milliseconds(100)) + 1);
  const auto frames = DecodeFrames(Out("preview.mkv"), 320, 240);
  ASSERT_EQ(frames.size(), 250u);
  for (const TPreview& p : previews) {
    const std::size_t index = std::size_t(std::llround(p.PTS * 25 / 1e6));
    ASSERT_LT(index, frames.size());
    // The picture of its own time, not a neighbour, a stale one or a black one.
    EXPECT_EQ(
        Compare(p.Pixels, frames[index], 12).Inside + Compare(p.Pixels, frames[index], 12).Outside,
        0)
        << "preview at " << p.PTS;
    if (index + 5 < frames.size()) EXPECT_GT(Compare(p.Pixels, frames[index + 5], 12).Outside, 0);
  }
}

TEST_F(TranscodePaths, ProgressReports) {
  struct TReport {
    std::chrono::steady_clock::time_point At;
    int FileIndex, FrameNumber, FPS;
    float Quality;
    std::int64_t Size, Current, Total;
  };
  std::vector<TReport> reports;
  const auto collect = [&](TFFmpeg& T) {
    SlowDown(T, 3);
    T.ProgressInterval = 100000;
    T.OnProgress = [&](TCustomFFmpeg*, int F, int N, int FPS, float Q, float, std::int64_t S,
                       std::int64_t C, std::int64_t Tot) {
      reports.push_back({std::chrono::steady_clock::now(), F, N, FPS, Q, S, C, Tot});
    };
  };
  // Audio only: no frame numbers.
  ASSERT_EQ(Convert("audio.wav", "audio.mp3", {}, collect), "");
  ASSERT_FALSE(reports.empty());
  for (const TReport& r : reports) {
    EXPECT_EQ(r.FrameNumber, -1);
    EXPECT_EQ(r.FPS, -1);
    EXPECT_FLOAT_EQ(r.Quality, -1.0f);
  }
  EXPECT_EQ(reports.back().FileIndex, -1);
  EXPECT_EQ(reports.back().Size, FileSize(Out("audio.mp3")));
  EXPECT_NEAR(double(reports.back().Current), 3e6, 0.1e6);

  // Video: reports are more than the interval apart, the last one closes the run.
  reports.clear();
  ASSERT_EQ(Convert("play10s.mp4", "progress.mp4", {{"vcodec", "mpeg4"}}, collect), "");
  ASSERT_GE(reports.size(), 3u);
  for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
    EXPECT_GT(reports[i].At - reports[i - 1].At, std::chrono::milliseconds(100));
    EXPECT_EQ(reports[i].FileIndex, 0);
    EXPECT_GE(reports[i].FrameNumber, reports[i - 1].FrameNumber);
    EXPECT_GT(reports[i].FrameNumber, 0);
  }
  EXPECT_EQ(reports.back().FileIndex, -1);
  EXPECT_EQ(reports.back().FrameNumber, 250);
  EXPECT_NEAR(double(reports.back().Total), 10e6, 0.1e6);

  // Without a handler the lines go to the log; the last carries "L" and the summary follows.
  TLogCapture log;
  FFLogger().SetLogLevel(llVerbose);
  ASSERT_EQ(Convert("player_short.mp4", "logged.mp4", {{"vcodec", "mpeg4"}}), "");
  std::string last;
  for (const TLogLine& l : log.Lines())
    if (l.Text.rfind("frame=", 0) == 0) last = l.Text;
  EXPECT_NE(last.find("frame=   25 "), std::string::npos) << last;
  EXPECT_NE(last.find(" L"), std::string::npos) << last;
  EXPECT_EQ(log.Count("muxing overhead"), 1);

  // With "psnr" and "qphist" the quality of the pictures is told as well.
  log.Clear();
  ASSERT_EQ(Convert("player_short.mp4", "psnr.mp4",
                    {{"vcodec", "mpeg4"}, {"psnr", "1"}, {"qphist", "1"}}),
            "");
  last.clear();
  for (const TLogLine& l : log.Lines())
    if (l.Text.rfind("frame=", 0) == 0) last = l.Text;
  double y = 0, all = 0;
  const auto psnr = last.find("PSNR=Y:");
  ASSERT_NE(psnr, std::string::npos) << last;
  ASSERT_EQ(std::sscanf(last.c_str() + psnr, "PSNR=Y:%lf U:%*f V:%*f *:%lf", &y, &all), 2) << last;
  EXPECT_GT(y, 25);
  EXPECT_LT(y, 80);
  EXPECT_GT(all, 25);
  // 32 hexadecimal digits of the quantiser histogram follow the "L".
  const auto hist = last.find(" L") + 2;
  EXPECT_EQ(last.find_first_not_of("0123456789ABCDEF", hist), hist + 32) << last;
}

TEST_F(TranscodePaths, StopBeforeTheNextDuplicate) {
  // Every picture of the source becomes 25 output frames; a stop asked while the second
  // picture is prepared ends the run before any of its copies is written.
  int pictures = 0;
  TFFmpeg* running = nullptr;
  EXPECT_EQ(Convert("rate1.mkv", "stopped.mp4", {{"vcodec", "mpeg4"}, {"r", "25"}, {"vsync", "1"}},
                    [&](TFFmpeg& T) {
                      running = &T;
                      T.OnCustomHook = [&](TCustomFFmpeg*, TBitmap&, int, std::int64_t, bool&,
                                           bool&) {
                        if (++pictures == 2) running->RequestStop(false);
                      };
                    }),
            "not finished");
  EXPECT_EQ(pictures, 2);
  EXPECT_EQ(FrameCount(Out("stopped.mp4")), 1);
}

TEST_F(TranscodePaths, StatisticsFiles) {
  const std::string stats = Out("vstats.log"), passlog = Out("pass");
  ASSERT_EQ(Convert("player_short.mp4", "pass1.mp4",
                    {{"vcodec", "mpeg4"},
                     {"vb", "200000"},
                     {"pass", "1"},
                     {"passlogfile", passlog},
                     {"psnr", "1"},
                     {"vstats_file", stats}}),
            "");
  std::istringstream lines(RunCommand("cat " + ShellQuote(stats)));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(line.rfind("frame=", 0), 0u) << line;
    EXPECT_NE(line.find(" PSNR= "), std::string::npos) << line;
    EXPECT_NE(line.find(" f_size= "), std::string::npos) << line;
    EXPECT_NE(line.find(" type= "), std::string::npos) << line;
  }
  EXPECT_EQ(count, 25);
  EXPECT_GT(FileSize(passlog + "-0.log"), 0);
  // The second pass reads what the first wrote.
  ASSERT_EQ(
      Convert("player_short.mp4", "pass2.mp4",
              {{"vcodec", "mpeg4"}, {"vb", "200000"}, {"pass", "2"}, {"passlogfile", passlog}}),
      "");
  ExpectFramesAndSync("pass2.mp4", 25, 25);
}

TEST_F(TranscodePaths, SubtitlesAreEncodedWithTheirTimes) {
  ASSERT_EQ(Convert("subtitles.mkv", "subs.mkv", {{"vcodec", "mpeg4"}, {"scodec", "ass"}}), "");
  const auto packets = [](const std::string& AFile) {
    return RunCommand(
        "ffprobe -v error -select_streams s:0 -show_entries "
        "packet=pts_time,duration_time -of csv=p=0 " +
        ShellQuote(AFile));
  };
  // The times of the source (0.5 s and 2 s after its start, 1 s each).
  const std::string ours = packets(Out("subs.mkv"));
  EXPECT_EQ(ours, packets(Fixture("subtitles.mkv")));
  EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), 2);
}

// Writes a Matroska file with one DVD (bitmap) subtitle stream: two subtitles of one second,
// at 1 s and at 3 s. False when the libraries cannot make it.
bool MakeBitmapSubtitles(const std::string& AFile) {
  AVFormatContext* oc = nullptr;
  if (ff.avformat_alloc_output_context2(&oc, nullptr, "matroska", AFile.c_str()) < 0) return false;
  TFormatContextPtr owner(oc);
  const AVCodec* codec = ff.avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  if (!codec) return false;
  TCodecContextPtr enc(ff.avcodec_alloc_context3(codec));
  enc->width = 720;
  enc->height = 576;
  enc->time_base = AV_TIME_BASE_Q;
  if (ff.avcodec_open2(enc.get(), codec, nullptr) < 0) return false;
  AVStream* st = ff.avformat_new_stream(oc, nullptr);
  if (!st || ff.avcodec_parameters_from_context(st->codecpar, enc.get()) < 0) return false;
  st->time_base = AVRational{1, 1000};
  if (ff.avio_open(&oc->pb, AFile.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  bool ok = ff.avformat_write_header(oc, nullptr) >= 0;
  std::uint8_t pixels[16 * 8];
  for (int i = 0; i < 16 * 8; ++i) pixels[i] = std::uint8_t(i % 4);
  std::uint32_t palette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFFFF0000};
  for (int n = 0; ok && n < 2; ++n) {
    AVSubtitleRect rect{};
    rect.x = 100;
    rect.y = 400;
    rect.w = 16;
    rect.h = 8;
    rect.nb_colors = 4;
    rect.type = SUBTITLE_BITMAP;
    rect.data[0] = pixels;
    rect.linesize[0] = 16;
    rect.data[1] = reinterpret_cast<std::uint8_t*>(palette);
    AVSubtitleRect* rects[] = {&rect};
    AVSubtitle sub{};
    sub.num_rects = 1;
    sub.rects = rects;
    sub.end_display_time = 1000;
    sub.pts = (1 + 2 * n) * std::int64_t(AV_TIME_BASE);
    std::uint8_t buffer[65536];
    const int size = ff.avcodec_encode_subtitle(enc.get(), buffer, sizeof buffer, &sub);
    TPacketPtr packet(ff.av_packet_alloc());
    ok = size > 0 && ff.av_new_packet(packet.get(), size) >= 0;
    if (!ok) break;
    std::memcpy(packet->data, buffer, std::size_t(size));
    packet->pts = packet->dts = (1 + 2 * n) * 1000;
    packet->duration = 1000;
    ok = ff.av_interleaved_write_frame(oc, packet.get()) >= 0;
  }
  ok = ok && ff.av_write_trailer(oc) >= 0;
  ff.avio_closep(&oc->pb);
  return ok;
}

TEST_F(TranscodePaths, DVBSubtitlesDrawAndClear) {
  const std::string source = Out("dvd_subs.mkv");
  ASSERT_TRUE(MakeBitmapSubtitles(source));
  TFFmpeg task;
  task.Reset();
  ASSERT_TRUE(task.AddInputFile(source)) << task.LastErrMsg();
  task.SetOption("scodec", "dvbsub");
  ASSERT_GT(task.AddOutputFile(Out("dvb.ts"), false), 0) << task.LastErrMsg();
  task.StartConvert(false);
  ASSERT_FALSE(task.HasError()) << task.ErrorMessage();
  // Each subtitle becomes a packet that draws it and one that clears it when it ends.
  const std::string packets = RunCommand(
      "ffprobe -v error -select_streams s:0 -show_entries packet=pts_time,size -of csv=p=0 " +
      ShellQuote(Out("dvb.ts")));
  std::vector<double> times;
  std::vector<int> sizes;
  std::istringstream in(packets);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto comma = line.find(',');
    times.push_back(std::stod(line.substr(0, comma)));
    sizes.push_back(std::stoi(line.substr(comma + 1)));
  }
  ASSERT_EQ(times.size(), 4u) << packets;
  EXPECT_LT(sizes[1], sizes[0]);  // the clearing packet carries no picture
  EXPECT_LT(sizes[3], sizes[2]);
  // DVD subtitles count their display time in steps of 1024/90000 s.
  EXPECT_NEAR(times[1] - times[0], 1.0, 0.012);
  EXPECT_NEAR(times[2] - times[0], 2.0, 0.001);
  EXPECT_NEAR(times[3] - times[2], 1.0, 0.012);
}

TEST_F(TranscodePaths, AudioConversionAndDriftCompensation) {
  // Rate, channels and sample format change through the resampler; "async" above 1 keeps it
  // stretching the samples against the clock.
  for (const char* async : {"0", "200"}) {
    SCOPED_TRACE(async);
    ASSERT_EQ(Convert("mkv_h264_vorbis.mkv", "mono.mp4",
                      {{"vcodec", "mpeg4"},
                       {"acodec", "aac"},
                       {"ar", "22050"},
                       {"ac", "1"},
                       {"async", async}}),
              "");
    EXPECT_EQ(Probe(Out("mono.mp4"), "stream=sample_rate", "a:0"), "22050");
    EXPECT_EQ(Probe(Out("mono.mp4"), "stream=channels", "a:0"), "1");
    ExpectFramesAndSync("mono.mp4", 125, 25);
  }
}

TEST_F(TranscodePaths, AudioClockDriftIsCompensated) {
  // The source's timestamps span 4.04 s over 4 s of samples: with "async" above 1 the
  // resampler stretches the sound to its clock, without it the samples stay as many.
  const auto seconds = [&](const std::string& AFile) {
    const std::string pcm = RunCommand("ffmpeg -v error -i " + ShellQuote(AFile) +
                                       " -map 0:a -ac 1 -ar 44100 -f s16le -");
    return double(pcm.size()) / 2 / 44100;
  };
  ASSERT_EQ(Convert("drift_audio.mkv", "drift.mkv", {{"acodec", "pcm_s16le"}, {"async", "1000"}}),
            "");
  EXPECT_NEAR(seconds(Out("drift.mkv")), 4.04, 0.015);
  ASSERT_EQ(Convert("drift_audio.mkv", "plain.mkv", {{"acodec", "pcm_s16le"}}), "");
  EXPECT_NEAR(seconds(Out("plain.mkv")), 4.0, 0.015);
}

TEST_F(TranscodePaths, DeinterlacedPicturesMatchYadif) {
  // Every output picture n is source picture n through yadif, as the ffmpeg program makes it;
  // none is lost at the end.
  ASSERT_EQ(Convert("interlaced.mkv", "deint.mkv", {{"vcodec", "ffv1"}, {"deinterlace", "1"}}),
            "");
  RunCommand("ffmpeg -v error -i " + ShellQuote(Fixture("interlaced.mkv")) +
             " -vf yadif=mode=send_frame:parity=auto:deint=all -c:v ffv1 " +
             ShellQuote(Out("ref.mkv")));
  const auto ours = DecodeFrames(Out("deint.mkv"), 160, 240);
  const auto ref = DecodeFrames(Out("ref.mkv"), 160, 240);
  ASSERT_EQ(ref.size(), 100u);
  ASSERT_EQ(ours.size(), ref.size());
  int differing = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) differing += ours[i] != ref[i];
  EXPECT_EQ(differing, 0);
  ExpectFramesAndSync("deint.mkv", 100, 25, false);
}

// ffprobe's values of one kind per stream, in stream order, joined by "|".
std::string StreamValues(const std::string& AFile, const std::string& AEntries) {
  std::string all;
  for (const std::string& line : ProbeLines(AFile, AEntries)) all += line + "|";
  return all;
}

TEST_F(TranscodePaths, InputStartTimeCutsEveryStream) {
  // After the key-frame seek, pictures and samples before 1.5 s are dropped: the output
  // starts where the ffmpeg program's does, in every container, audio with video.
  const std::string clip = Fixture("play10s.mp4");
  for (const char* ext : {"mkv", "mp4", "ts"}) {
    SCOPED_TRACE(ext);
    const std::string ours = Out(std::string("cut.") + ext), ref = Out(std::string("ref.") + ext);
    ASSERT_EQ(Convert("play10s.mp4", std::string("cut.") + ext,
                      {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"t", "3"}}, {},
                      {{"ss", "1.5"}}),
              "");
    RunCommand("ffmpeg -v error -ss 1.5 -i " + ShellQuote(clip) +
               " -t 3 -c:v mpeg4 -c:a mp2 " + ShellQuote(ref));
    EXPECT_NEAR(ProbeDouble(ours, "format=duration"), ProbeDouble(ref, "format=duration"), 0.05);
    EXPECT_NEAR(FrameCount(ours), 75, 1);
    for (const char* stream : {"v:0", "a:0"}) {
      SCOPED_TRACE(stream);
      const TSpan a = StreamSpan(ours, stream), b = StreamSpan(ref, stream);
      EXPECT_NEAR(a.Start, b.Start, 0.05);
      EXPECT_NEAR(a.End, b.End, 0.05);
    }
  }
  // The first picture is the source's at 1.52 s, as in the ffmpeg program's cut.
  const auto ours = DecodeFrames(Out("cut.mkv"), 320, 240);
  const auto ref = DecodeFrames(Out("ref.mkv"), 320, 240);
  ASSERT_FALSE(ours.empty());
  ASSERT_GT(ref.size(), 2u);
  EXPECT_GT(Psnr(ours[0], ref[0]), 35);
  EXPECT_LT(Psnr(ours[0], ref[2]), Psnr(ours[0], ref[0]) - 3);
}

TEST_F(TranscodePaths, ForcedKeyFramesFallOnTheFirstPictureAtEachTime) {
  // Without scene cuts and with a long group, x264 makes one key frame only; each forced time
  // adds one at the first picture at or after it (25 pictures a second: 2.0 s and 4.52 s).
  const auto keys = [&](const std::string& AName) {
    std::vector<double> times;
    std::istringstream lines(RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                        "packet=pts_time,flags -of csv=p=0 " +
                                        ShellQuote(Out(AName))));
    for (std::string line; std::getline(lines, line);)
      if (line.find(",K") != std::string::npos) times.push_back(std::stod(line));
    std::sort(times.begin(), times.end());
    return times;
  };
  const TOptions plain{{"vcodec", "libx264"}, {"g", "1000"}, {"sc_threshold", "0"}, {"an", "1"}};
  TOptions forced = plain;
  forced.push_back({"force_key_frames", "4.5, 2"});
  ASSERT_EQ(Convert("play10s.mp4", "plain.mp4", plain), "");
  ASSERT_EQ(Convert("play10s.mp4", "forced.mp4", forced), "");
  const std::vector<double> none = keys("plain.mp4"), some = keys("forced.mp4");
  ASSERT_EQ(none.size(), 1u);
  ASSERT_EQ(some.size(), 3u);
  EXPECT_NEAR(some[1] - some[0], 2.0, 0.001);
  EXPECT_NEAR(some[2] - some[0], 4.52, 0.001);
}

TEST_F(TranscodePaths, CropWithoutAspectKeepsThePixelShape) {
  // As the ffmpeg program's crop: square pixels stay square; a given aspect still rules.
  struct TCase {
    const char* Name;
    TOptions Aspect;
    const char* RefOptions;
  };
  const TCase cases[] = {
      {"square.mp4", {}, "-vf crop=1260:680:20:40"},
      {"given.mp4", {{"aspect", "16:9"}}, "-vf crop=1260:680:20:40 -aspect 16:9"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOptions options{{"vcodec", "mpeg4"}, {"croptop", "40"}, {"cropleft", "20"}, {"an", "1"},
                     {"vframes", "2"}};
    options.insert(options.end(), c.Aspect.begin(), c.Aspect.end());
    ASSERT_EQ(Convert("hd_1280x720.mp4", c.Name, options), "");
    const std::string ref = Out(std::string("ref_") + c.Name);
    RunCommand("ffmpeg -v error -i " + ShellQuote(Fixture("hd_1280x720.mp4")) + " " +
               c.RefOptions + " -frames:v 2 -an -c:v mpeg4 " + ShellQuote(ref));
    EXPECT_EQ(Probe(Out(c.Name), "stream=width,height", "v:0"),
              Probe(ref, "stream=width,height", "v:0"));
    const auto ratio = [](const std::string& AText) {
      int n = 0, d = 0;
      return std::sscanf(AText.c_str(), "%d:%d", &n, &d) == 2 && d > 0 ? double(n) / d : -1.0;
    };
    EXPECT_NEAR(ratio(Probe(Out(c.Name), "stream=display_aspect_ratio", "v:0")),
                ratio(Probe(ref, "stream=display_aspect_ratio", "v:0")), 0.005);
  }
}

TEST_F(TranscodePaths, CoverArtMuxerGetsOnlyAttachedPictures) {
  // The MP3 muxer takes video only as a cover picture: a film gives only its sound, a file
  // with a cover keeps it, as with the ffmpeg program.
  for (const char* input : {"play10s.mp4", "cover.mp3"}) {
    SCOPED_TRACE(input);
    ASSERT_EQ(Convert(input, "out.mp3", {}), "");
    RunCommand("ffmpeg -v error -i " + ShellQuote(Fixture(input)) + " " +
               ShellQuote(Out("ref.mp3")));
    const std::string entries = "stream=codec_type:stream_disposition=attached_pic";
    EXPECT_EQ(StreamValues(Out("out.mp3"), entries), StreamValues(Out("ref.mp3"), entries));
    std::remove(Out("out.mp3").c_str());
    std::remove(Out("ref.mp3").c_str());
  }
}

TEST_F(TranscodePaths, BuiltInPreviewWindowUntilClosed) {
  struct TFakeWindow : TPreviewWindow {
    int* Shows;
    explicit TFakeWindow(int* AShows) : Shows(AShows) {}
    bool Show(const TBitmap& B, std::int64_t) override {
      EXPECT_EQ(B.Width(), 320);
      return ++*Shows < 2;  // the user closes it after the second picture
    }
  };
  int shows = 0;
  RegisterPreviewWindowFactory([&] { return std::make_unique<TFakeWindow>(&shows); });
  std::uint8_t flagsAfter = 0xFF;
  ASSERT_EQ(Convert("play10s.mp4", "window.mp4", {{"vcodec", "mpeg4"}, {"an", "1"}},
                    [&](TFFmpeg& T) {
                      // Bit 1 without a handler: the built-in window is used.
                      SlowDown(T, 3);
                      T.SetPreviewFlags(PreviewOn | PreviewBitmapOn);
                      T.OnProgress = [&](TCustomFFmpeg* S, int F, int, int, float, float,
                                         std::int64_t, std::int64_t, std::int64_t) {
                        if (F == -1) flagsAfter = S->PreviewFlags();
                      };
                    }),
            "");
  RegisterPreviewWindowFactory(nullptr);
  EXPECT_EQ(shows, 2);
  EXPECT_EQ(flagsAfter, PreviewBitmapOn);
}

TEST_F(TranscodePaths, PreviewFlagsChangeWhileAWorkerShowsPreviews) {
  // The worker holds the preview lock while the main thread shows its picture; the main
  // thread switching the preview on and off meanwhile must serve it rather than wait for it.
  struct TSlowWindow : TPreviewWindow {
    std::atomic<int>* Shows;
    explicit TSlowWindow(std::atomic<int>* AShows) : Shows(AShows) {}
    bool Show(const TBitmap&, std::int64_t) override {
      EXPECT_TRUE(IsMainThread());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++*Shows;
      return true;
    }
  };
  std::atomic<int> shows{0};
  RegisterPreviewWindowFactory([&] { return std::make_unique<TSlowWindow>(&shows); });
  TFFmpeg task;
  task.Reset();
  ASSERT_TRUE(task.AddInputFile(Fixture("play10s.mp4")));
  task.SetOption("vcodec", "mpeg4");
  task.SetOption("an", "1");
  ASSERT_GT(task.AddOutputFile(Out("threaded.mp4"), false), 0);
  SlowDown(task, 2);
  task.SetPreviewFlags(PreviewOn);
  const auto thread = task.StartConvert(true);
  ASSERT_TRUE(thread);
  thread->Resume();
  int toggles = 0;
  EXPECT_TRUE(WaitWithMessages(
      [&] {
        task.SetPreviewFlags(++toggles % 4 == 0 ? 0 : PreviewOn);
        return task.Terminated();
      },
      3, 60000));
  RegisterPreviewWindowFactory(nullptr);
  EXPECT_TRUE(task.Finished());
  EXPECT_FALSE(task.HasError()) << task.ErrorMessage();
  EXPECT_GT(shows, 1);
  EXPECT_GT(toggles, 10);
}

}  // namespace
}  // namespace tovi::test
