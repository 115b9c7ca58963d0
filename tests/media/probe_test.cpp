/*
 * Checks TAVProbe, which opens a media file through the loaded libraries and reports its streams,
 * programs and tags both as records and as a CRLF text report. Expected values come from two
 * sources: the ffprobe tool's flat output, parsed by TFFProbeFacts, and number formats rebuilt
 * here by ExpectedDuration, ExpectedSize and ExpectedRate. Report lines are compared one by one,
 * except stream lines, which are checked only by their head and tail. Further tests cover fixed
 * literals, error texts and what the probe logs, forced formats, non-ASCII names, contexts
 * attached without ownership, and the exceptions raised when libraries are unloaded.
 */
#include "media/probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "media/loader.h"
#include "media/logger.h"
#include "media/text_helpers.h"
#include "media/unicode_protocol.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::Fixture;
using TPairs = std::vector<std::pair<std::string, std::string>>;

// What ffprobe says about a file, read from its "flat" output in its order.
class TFFProbeFacts {
 public:
  // Each output line has the form key=value. Quoted values lose their quotes and have their
  // backslash escapes undone. The pairs keep ffprobe's order, so when a key repeats, Get returns
  // the first value.
  explicit TFFProbeFacts(const std::string& AFile) {
    std::istringstream out(
        test::RunCommand("ffprobe -v error -show_format -show_streams -show_programs -of flat " +
                         test::ShellQuote(AFile)));
    for (std::string line; std::getline(out, line);) {
      const auto eq = line.find('=');
      // Lines without '=' carry no fact and are skipped.
      if (eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = Unescape(value.substr(1, value.size() - 2));
      FItems.emplace_back(line.substr(0, eq), value);
    }
  }
  bool Has(const std::string& AKey) const {
    for (const auto& item : FItems)
      if (item.first == AKey) return true;
    return false;
  }
  // Returns the first value for the key. A missing key fails the test but still returns an empty
  // string, so the caller can go on and report further differences.
  std::string Get(const std::string& AKey) const {
    for (const auto& [key, value] : FItems)
      if (key == AKey) return value;
    ADD_FAILURE() << "ffprobe gave no " << AKey;
    return "";
  }
  // Entries below a prefix, prefix removed.
  TPairs Under(const std::string& APrefix) const {
    TPairs result;
    for (const auto& [key, value] : FItems)
      if (key.rfind(APrefix, 0) == 0) result.emplace_back(key.substr(APrefix.size()), value);
    return result;
  }

 private:
  static std::string Unescape(const std::string& AText) {
    std::string out;
    for (std::size_t i = 0; i < AText.size(); ++i) {
      if (AText[i] == '\\' && i + 1 < AText.size()) {
        const char c = AText[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
      } else {
        out += AText[i];
      }
    }
    return out;
  }
  TPairs FItems;
};

// Reads "num/den" or "num:den"; ffprobe writes aspect ratios with ':'. Text such as "N/A" does not
// parse and leaves 0/1. A number with no denominator keeps den 1.
AVRational ParseRational(const std::string& AText) {
  AVRational q{0, 1};
  std::sscanf(AText.c_str(), "%d%*[/:]%d", &q.num, &q.den);
  return q;
}

// A time in a time base, in microseconds rounded to nearest.
std::int64_t Microseconds(const std::string& ATicks, AVRational ATimeBase) {
  // Computed in long double so that large tick counts keep their precision. For example, 441 ticks
  // at 1/44100 give 441 * 1000000 / 44100 = 10000.
  return std::llround(std::stold(ATicks) * ATimeBase.num * 1000000.0L / ATimeBase.den);
}

// Splits the report at each CRLF. Text after the last break is not returned and fails the check.
std::vector<std::string> SplitLines(const std::string& AText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t p; (p = AText.find("\r\n", start)) != std::string::npos; start = p + 2)
    lines.push_back(AText.substr(start, p - start));
  EXPECT_EQ(start, AText.size()) << "text must end with a line break";
  return lines;
}

// The report's number formats, written out here from their rules so that a fault in the
// probe's own formatting cannot hide in the expected text.
std::string ExpectedDuration(std::int64_t AMicroseconds) {
  // Drops the part below a millisecond, then prints hours:minutes:seconds.milliseconds. 3000999 µs
  // gives 00:00:03.000. Hours are not wrapped past 99.
  const std::int64_t ms = AMicroseconds / 1000;
  char text[40];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", (long long)(ms / 3600000),
                (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), (long long)(ms % 1000));
  return text;
}

std::string ExpectedSize(long long ABytes) {
  // Up to 1024 bytes the size stays in bytes. Larger sizes use KB up to 1 MiB, MB up to 1 GiB and
  // GB above that, always with two decimals: 2048 gives 2.00 KB.
  if (ABytes <= 1024) return std::to_string(ABytes) + " Byte";
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(2);
  const char* unit = ABytes <= (1LL << 20) ? " KB" : ABytes <= (1LL << 30) ? " MB" : " GB";
  const double scale = ABytes <= (1LL << 20)   ? 1024.0
                       : ABytes <= (1LL << 30) ? 1048576.0
                                               : 1073741824.0;
  out << ABytes / scale << unit;
  return out.str();
}

// ", 25 fps", ", 29.97 fps", ", 90k tbn": two decimals unless whole, thousands as "k".
std::string ExpectedRate(double AValue, const std::string& AName) {
  // Works in hundredths. 29.97 gives 2997, which is not whole, so it prints as 29.97. 25 gives
  // 2500, printed as 25. 90000 gives 9000000, which divides by 100000 and prints as 90k.
  const long long hundredths = std::llround(AValue * 100);
  std::ostringstream out;
  out << ", ";
  if (hundredths % 100 != 0) {
    out.setf(std::ios::fixed);
    out.precision(2);
    out << AValue;
  } else if (hundredths % 100000 != 0) {
    out << hundredths / 100;
  } else {
    out << hundredths / 100000 << "k";
  }
  return out.str() + " " + AName;
}

std::string Padded(const std::string& AKey) {
  // Pads tag names to 16 columns so the colons line up. Longer names are left as they are.
  return AKey.size() >= 16 ? AKey : AKey + std::string(16 - AKey.size(), ' ');
}

// The metadata block as the report shows it.
void ExpectMetadata(TPairs ATags, const std::string& APrefix, std::vector<std::string>& AOut) {
  // A block that would hold nothing but the language tag is left out, since the language appears
  // in the stream line. Otherwise every tag except language is listed, in ffprobe's order.
  bool language = false;
  for (const auto& tag : ATags) language = language || tag.first == "language";
  if (ATags.empty() || (ATags.size() == 1 && language)) return;
  AOut.push_back(APrefix + "Metadata:");
  for (const auto& [key, value] : ATags)
    if (key != "language") AOut.push_back(APrefix + "  " + Padded(key) + ": " + value);
}

const char* TypeWord(const std::string& AType) {
  // Any type other than video or audio is reported as Subtitle.
  return AType == "video" ? "Video" : AType == "audio" ? "Audio" : "Subtitle";
}

// The stream line: its fixed head and tail from ffprobe's figures; the library's codec
// description between them is checked by its start only.
void ExpectStreamLine(const TFFProbeFacts& AFacts, int AIndex, const std::string& ALine) {
  // Builds the head, for example "Stream #1[0x101](eng), 1/90000: Audio: mp2". The id is left out
  // when ffprobe says N/A, and the language when there is none.
  const std::string s = "streams.stream." + std::to_string(AIndex) + ".";
  const AVRational tb = ParseRational(AFacts.Get(s + "time_base"));
  std::string head = "Stream #" + std::to_string(AIndex);
  if (AFacts.Get(s + "id") != "N/A") head += "[" + AFacts.Get(s + "id") + "]";
  if (AFacts.Has(s + "tags.language")) head += "(" + AFacts.Get(s + "tags.language") + ")";
  // The time base is reduced by its gcd. max(1, ...) keeps a 0/0 base from dividing by zero.
  const int g = std::max(1, int(std::gcd(tb.num, tb.den)));
  head += ", " + std::to_string(tb.num / g) + "/" + std::to_string(tb.den / g) + ": " +
          TypeWord(AFacts.Get(s + "codec_type")) + ": " + AFacts.Get(s + "codec_name");
  EXPECT_EQ(ALine.rfind(head, 0), 0u) << ALine << "\nexpected head: " << head;

  // Video lines also carry fps (only when the average rate is known), tbr, and tbn, the inverse of
  // the time base: 1/90000 gives 90k tbn. The trailing ", " requires more text to follow, such as
  // tbc.
  if (AFacts.Get(s + "codec_type") == "video") {
    const AVRational avg = ParseRational(AFacts.Get(s + "avg_frame_rate"));
    std::string rates;
    if (avg.num && avg.den) rates += ExpectedRate(double(avg.num) / avg.den, "fps");
    const AVRational r = ParseRational(AFacts.Get(s + "r_frame_rate"));
    rates += ExpectedRate(double(r.num) / r.den, "tbr");
    rates += ExpectedRate(double(tb.den) / tb.num, "tbn");
    EXPECT_NE(ALine.find(rates + ", "), std::string::npos) << ALine << "\nexpected: " << rates;
  }

  // The tail holds StartTime exactly as ffprobe prints it when known, then Duration converted from
  // the stream's tick count in its time base, or N/A.
  std::string tail;
  if (AFacts.Get(s + "start_time") != "N/A") tail += ", StartTime: " + AFacts.Get(s + "start_time");
  const std::string ticks = AFacts.Get(s + "duration_ts");
  tail += ", Duration: " + (ticks == "N/A" ? "N/A" : ExpectedDuration(Microseconds(ticks, tb)));
  EXPECT_TRUE(ALine.size() >= tail.size() &&
              ALine.compare(ALine.size() - tail.size(), tail.size(), tail) == 0)
      << ALine << "\nexpected tail: " << tail;
}

struct ProbeTest : ::testing::Test {
  // The probe calls into the loaded libraries, so every probe test loads them first.
  void SetUp() override { test::LoadEngineLibraries(); }
};

// In a closed probe, the size, the counts and the first indexes all read -1, and there is no
// context or forced format.
void ExpectClosed(const TAVProbe& AProbe) {
  EXPECT_EQ(AProbe.FormatContext(), nullptr);
  EXPECT_EQ(AProbe.ForcedFormat(), "");
  for (std::int64_t n :
       {AProbe.FileSize(), std::int64_t(AProbe.StreamCount()), std::int64_t(AProbe.ProgramCount()),
        std::int64_t(AProbe.AudioStreamCount()), std::int64_t(AProbe.VideoStreamCount()),
        std::int64_t(AProbe.SubtitleStreamCount()), std::int64_t(AProbe.FirstAudioStreamIndex()),
        std::int64_t(AProbe.FirstVideoStreamIndex()),
        std::int64_t(AProbe.FirstSubtitleStreamIndex())})
    EXPECT_EQ(n, -1);
}

// The report of each container, line for line against ffprobe's figures.
struct InfoTextTest : ProbeTest, ::testing::WithParamInterface<const char*> {};

// Expected lines are built in report order: file facts, format metadata, then programs with their
// streams, then any stream no program listed.
TEST_P(InfoTextTest, ReportMatchesTheFile) {
  const std::string file = Fixture(GetParam());
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(file)) << probe.LastErrMsg();
  const std::vector<std::string> lines = SplitLines(probe.GetInfoText());
  const TFFProbeFacts f(file);

  // Everything but the stream lines, which are marked "#<index>".
  std::vector<std::string> expected = {
      "File Name: " + file, "Format Name: " + f.Get("format.format_name"),
      "Format Long Name: " + f.Get("format.format_long_name"),
      "File Size: " + ExpectedSize(std::stoll(f.Get("format.size")))};
  // ffprobe gives the format duration in seconds. It is turned into microseconds so that
  // ExpectedDuration can be reused.
  const std::string duration = f.Get("format.duration");
  expected.push_back("Duration: " +
                     (duration == "N/A"
                          ? std::string("N/A")
                          : ExpectedDuration(std::llround(std::stod(duration) * 1e6))));
  const std::string start = f.Get("format.start_time");
  // A negative or unknown container start time produces no StartTime line at all.
  if (start != "N/A" && start[0] != '-') expected.push_back("StartTime: " + start);
  const std::string bitRate = f.Get("format.bit_rate");
  // The bit rate is shown in kb/s with the remainder dropped, so 1411999 becomes 1411.
  expected.push_back("Bit Rate: " + (bitRate == "N/A"
                                         ? std::string("N/A")
                                         : std::to_string(std::stoll(bitRate) / 1000) + " kb/s"));
  ExpectMetadata(f.Under("format.tags."), "", expected);
  // reported marks streams already listed under a program, so that the loop after the programs
  // adds only the rest, in index order.
  const int streamCount = std::stoi(f.Get("format.nb_streams"));
  std::vector<bool> reported(streamCount);
  auto addStream = [&](int i) {
    expected.push_back("#" + std::to_string(i));
    ExpectMetadata(f.Under("streams.stream." + std::to_string(i) + ".tags."), "  ", expected);
    reported[i] = true;
  };
  // Programs are listed in ffprobe's order, each followed by its own streams. A missing provider
  // or name tag shows as N/A.
  for (int p = 0; f.Has("programs.program." + std::to_string(p) + ".program_id"); ++p) {
    const std::string pp = "programs.program." + std::to_string(p) + ".";
    const std::string provider =
        f.Has(pp + "tags.service_provider") ? f.Get(pp + "tags.service_provider") : "N/A";
    const std::string name =
        f.Has(pp + "tags.service_name") ? f.Get(pp + "tags.service_name") : "N/A";
    expected.push_back("Program " + f.Get(pp + "program_id") + " " + provider + "@" + name);
    ExpectMetadata(f.Under(pp + "tags."), "  ", expected);
    for (int k = 0; f.Has(pp + "streams.stream." + std::to_string(k) + ".index"); ++k)
      addStream(std::stoi(f.Get(pp + "streams.stream." + std::to_string(k) + ".index")));
  }
  for (int i = 0; i < streamCount; ++i)
    if (!reported[i]) addStream(i);

  // Stream lines appear here as "#<index>" placeholders and receive the looser head and tail check
  // instead of exact equality.
  ASSERT_EQ(lines.size(), expected.size()) << probe.GetInfoText();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (expected[i][0] == '#')
      ExpectStreamLine(f, std::stoi(expected[i].substr(1)), lines[i]);
    else
      EXPECT_EQ(lines[i], expected[i]) << "line " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, InfoTextTest,
                         ::testing::Values("mp4_h264_aac.mp4", "mkv_h264_vorbis.mkv",
                                           "avi_mpeg4_mp3.avi", "ts_mpeg2_mp2.ts", "audio.mp3",
                                           "audio.wav", "ntsc_language.ts", "tagged.mp3",
                                           "subtitles.mkv", "wide_aspect.mkv", "two_audio.mkv"));

// Figures that ffprobe does not print, and the rules of the report with fixed texts.
TEST_F(ProbeTest, ReportLiterals) {
  // Parts of the report that ffprobe does not print, such as tbc and the SAR, PAR and DAR text,
  // are checked as substrings of the whole report.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"mp4_h264_aac.mp4",
       {"Stream #0[0x1](und), 1/12800: Video: h264", ", 25 fps, 25 tbr, 12800 tbn, 50 tbc, "}},
      {"ntsc_language.ts",
       {"Program 1 FFmpeg@Service01", ", 29.97 fps, 29.97 tbr, 90k tbn, 59.94 tbc, ",
        "Stream #1[0x101](eng), 1/90000: Audio: mp2"}},
      {"ts_mpeg2_mp2.ts", {", 25 fps, 25 tbr, 90k tbn, 50 tbc, StartTime: 1.440000, "}},
      {"avi_mpeg4_mp3.avi", {"Stream #1, 32/1225: Audio: mp3", ", 25 tbn, 25 tbc, "}},
      {"wide_aspect.mkv", {"[SAR 1:1 DAR 4:3], PAR 4:3 DAR 16:9, 25 fps"}},
      // 529278 bytes / 1024 = 516.87 KB; no start time.
      {"audio.wav", {"File Size: 516.87 KB\r\nDuration: 00:00:03.000\r\nBit Rate: 1411 kb/s\r\n"}},
  };
  for (const auto& [name, parts] : cases) {
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Fixture(name))) << probe.LastErrMsg();
    const std::string text = probe.GetInfoText();
    for (const std::string& part : parts)
      EXPECT_NE(text.find(part), std::string::npos) << name << ": " << part << "\n" << text;
  }
  // The audio stream holds only a language tag: no metadata block after it.
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(Fixture("ntsc_language.ts")));
  const std::vector<std::string> lines = SplitLines(probe.GetInfoText());
  EXPECT_EQ(lines.back().rfind("Stream #1", 0), 0u) << lines.back();
}

TEST_F(ProbeTest, TimeStampIsLocalStandardTime) {
  // The report shows the time stamp in the process's local zone, so TZ is saved here and restored
  // at the end to keep it from leaking into later tests.
  const char* saved = std::getenv("TZ");
  const std::string savedTZ = saved ? saved : "";
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(Fixture("stamped.mp4")));
  TFileStreamInfo info;
  ASSERT_TRUE(probe.GetFileStreamInfo(info));
  EXPECT_EQ(info.Timestamp, 1272717296);  // 2010-05-01 12:34:56 UTC
  for (const auto& [tz, shown] :
       {std::pair{"UTC0", "2010-05-01 12:34:56"},
        // five hours west; May is summer time there, ignored
        std::pair{"EST5EDT", "2010-05-01 07:34:56"}, std::pair{"JST-9", "2010-05-01 21:34:56"}}) {
    // The new zone applies to the next GetInfoText on the same probe, without loading the file
    // again.
    setenv("TZ", tz, 1);
    EXPECT_NE(probe.GetInfoText().find(std::string("\r\nTime Stamp: ") + shown + "\r\n"),
              std::string::npos)
        << tz;
  }
  if (saved)
    setenv("TZ", savedTZ.c_str(), 1);
  else
    unsetenv("TZ");
  // tzset makes the C library read the restored zone again.
  tzset();
}

TEST_F(ProbeTest, CountsAndFirstIndexes) {
  struct TCase {
    const char* Name;
    int Streams, Programs, Audio, Video, Subtitle, FirstAudio, FirstVideo, FirstSubtitle;
  };
  // The columns are the stream, program, audio, video and subtitle counts, then the first audio,
  // video and subtitle index, with -1 when there is none.
  const TCase cases[] = {{"mp4_h264_aac.mp4", 2, 0, 1, 1, 0, 1, 0, -1},
                         {"mkv_h264_vorbis.mkv", 2, 0, 1, 1, 0, 1, 0, -1},
                         {"avi_mpeg4_mp3.avi", 2, 0, 1, 1, 0, 1, 0, -1},
                         {"ts_mpeg2_mp2.ts", 2, 1, 1, 1, 0, 1, 0, -1},
                         {"audio.mp3", 1, 0, 1, 0, 0, 0, -1, -1},
                         {"audio.wav", 1, 0, 1, 0, 0, 0, -1, -1},
                         {"subtitles.mkv", 3, 0, 1, 1, 1, 1, 0, 2},
                         {"two_audio.mkv", 3, 0, 2, 1, 0, 1, 0, -1},
                         {"video_only.mp4", 1, 0, 0, 1, 0, -1, 0, -1}};
  TAVProbe probe;  // one probe for all: each load starts from a closed state
  for (const TCase& c : cases) {
    const std::string file = Fixture(c.Name);
    ASSERT_TRUE(probe.LoadFile(file)) << probe.LastErrMsg();
    // LoadFile opens a context of its own, which the probe is then responsible for closing.
    EXPECT_TRUE(probe.OwnsContext());
    EXPECT_EQ(probe.FileSize(), test::FileSize(file)) << c.Name;
    EXPECT_EQ(probe.StreamCount(), c.Streams) << c.Name;
    EXPECT_EQ(probe.ProgramCount(), c.Programs) << c.Name;
    EXPECT_EQ(probe.AudioStreamCount(), c.Audio) << c.Name;
    EXPECT_EQ(probe.VideoStreamCount(), c.Video) << c.Name;
    EXPECT_EQ(probe.SubtitleStreamCount(), c.Subtitle) << c.Name;
    EXPECT_EQ(probe.FirstAudioStreamIndex(), c.FirstAudio) << c.Name;
    EXPECT_EQ(probe.FirstVideoStreamIndex(), c.FirstVideo) << c.Name;
    EXPECT_EQ(probe.FirstSubtitleStreamIndex(), c.FirstSubtitle) << c.Name;
    // The independent count of each type.
    int audio = 0, video = 0, subtitle = 0;
    // Counts types from ffprobe's stream keys that end in ".codec_type", 11 characters long,
    // without going through the probe.
    for (const auto& [key, value] : TFFProbeFacts(file).Under("streams.stream.")) {
      if (key.size() < 11 || key.compare(key.size() - 11, 11, ".codec_type") != 0) continue;
      audio += value == "audio";
      video += value == "video";
      subtitle += value == "subtitle";
    }
    EXPECT_EQ(audio, c.Audio) << c.Name;
    EXPECT_EQ(video, c.Video) << c.Name;
    EXPECT_EQ(subtitle, c.Subtitle) << c.Name;
  }
  probe.CloseFile();
  ExpectClosed(probe);
}

TEST_F(ProbeTest, RecordsMatchTheFile) {
  for (const char* name :
       {"mp4_h264_aac.mp4", "mkv_h264_vorbis.mkv", "avi_mpeg4_mp3.avi", "ts_mpeg2_mp2.ts",
        "audio.mp3", "audio.wav", "two_audio.mkv", "ntsc_language.ts"}) {
    SCOPED_TRACE(name);
    const std::string file = Fixture(name);
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(file)) << probe.LastErrMsg();
    const TFFProbeFacts f(file);

    TFileStreamInfo info;
    ASSERT_TRUE(probe.GetFileStreamInfo(info));
    // Container duration, start time and bit rate in the record are compared with ffprobe's
    // figures after rounding to microseconds.
    EXPECT_EQ(info.Duration, std::llround(std::stod(f.Get("format.duration")) * 1e6));
    const std::string start = f.Get("format.start_time");
    // An unknown container start time appears in the record as -1.
    EXPECT_EQ(info.StartTime, start == "N/A" ? -1 : std::llround(std::stod(start) * 1e6));
    EXPECT_EQ(info.BitRate, std::stoll(f.Get("format.bit_rate")));

    for (int i = 0; i < probe.StreamCount(); ++i) {
      const std::string s = "streams.stream." + std::to_string(i) + ".";
      const AVRational tb = ParseRational(f.Get(s + "time_base"));
      const std::string startTicks = f.Get(s + "start_pts"), ticks = f.Get(s + "duration_ts");
      const std::string language = f.Has(s + "tags.language") ? f.Get(s + "tags.language") : "";
      const std::string bitRate = f.Get(s + "bit_rate");
      // Fields shared by audio and video records. Unknown raw ticks are AV_NOPTS_VALUE, their
      // microsecond forms are -1, and an unknown bit rate is 0.
      auto expectCommon = [&](const auto& r) {
        EXPECT_EQ(r.Language, language);
        // The decoder's names: "mp3float(MP3 (MPEG audio layer 3))" for an "mp3" stream.
        const std::string longName = "(" + f.Get(s + "codec_long_name") + ")";
        // The name must end with ffprobe's long name in parentheses and have the decoder's name
        // before it.
        EXPECT_TRUE(r.CodecName.size() > longName.size() &&
                    r.CodecName.compare(r.CodecName.size() - longName.size(), longName.size(),
                                        longName) == 0)
            << r.CodecName;
        EXPECT_EQ(r.StartTime, startTicks == "N/A" ? AV_NOPTS_VALUE : std::stoll(startTicks));
        EXPECT_EQ(r.StartTimeUS, startTicks == "N/A" ? -1 : Microseconds(startTicks, tb));
        EXPECT_EQ(r.Duration, ticks == "N/A" ? AV_NOPTS_VALUE : std::stoll(ticks));
        EXPECT_EQ(r.DurationUS, ticks == "N/A" ? -1 : Microseconds(ticks, tb));
        EXPECT_EQ(r.BitRate, bitRate == "N/A" ? 0 : std::stoll(bitRate));
      };
      // Any stream that is not audio is checked as video. None of the files listed here has a
      // subtitle stream.
      if (f.Get(s + "codec_type") == "audio") {
        EXPECT_TRUE(probe.IsAudioStream(i));
        EXPECT_FALSE(probe.IsVideoStream(i));
        TAudioStreamInfo a;
        ASSERT_TRUE(probe.GetAudioStreamInfo(i, a)) << probe.LastErrMsg();
        expectCommon(a);
        EXPECT_EQ(a.Channels, std::stoi(f.Get(s + "channels")));
        EXPECT_EQ(a.SampleRate, std::stoi(f.Get(s + "sample_rate")));
        EXPECT_EQ(a.SampleFormat, ff.av_get_sample_fmt(f.Get(s + "sample_fmt").c_str()));
      } else {
        EXPECT_TRUE(probe.IsVideoStream(i));
        TVideoStreamInfo v;
        ASSERT_TRUE(probe.GetVideoStreamInfo(i, v)) << probe.LastErrMsg();
        expectCommon(v);
        const int w = std::stoi(f.Get(s + "width")), h = std::stoi(f.Get(s + "height"));
        EXPECT_EQ(v.Width, w);
        EXPECT_EQ(v.Height, h);
        // The display aspect ratio is the sample aspect ratio times width over height, compared as
        // a float.
        EXPECT_FLOAT_EQ(v.AspectRatio,
                        float(av_q2d(ParseRational(f.Get(s + "sample_aspect_ratio"))) * w / h));
        EXPECT_EQ(v.PixelFormat, ff.av_get_pix_fmt(f.Get(s + "pix_fmt").c_str()));
        const AVRational rate = ParseRational(f.Get(s + "r_frame_rate"));
        EXPECT_EQ(v.FrameRateNum, rate.num);
        EXPECT_EQ(v.FrameRateDen, rate.den);
      }
    }
    // -1 takes the first stream of the type.
    TAudioStreamInfo first, byIndex;
    // Files without audio skip this check.
    if (probe.FirstAudioStreamIndex() >= 0) {
      ASSERT_TRUE(probe.GetAudioStreamInfo(-1, first));
      ASSERT_TRUE(probe.GetAudioStreamInfo(probe.FirstAudioStreamIndex(), byIndex));
      EXPECT_EQ(first.SampleRate, byIndex.SampleRate);
      EXPECT_EQ(first.CodecName, byIndex.CodecName);
    }
  }
}

TEST_F(ProbeTest, ContainerTags) {
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(Fixture("tagged.mp3")));
  TFileStreamInfo info;
  ASSERT_TRUE(probe.GetFileStreamInfo(info));
  EXPECT_EQ(info.Title, "Tagged Title");
  EXPECT_EQ(info.Author, "Tag Author");
  EXPECT_EQ(info.Copyright, "(c) Tovi");
  EXPECT_EQ(info.Comment, "A comment");
  EXPECT_EQ(info.Album, "Tag Album");
  EXPECT_EQ(info.Genre, "Ambient");
  EXPECT_EQ(info.Year, 2009);
  EXPECT_EQ(info.Track, 3);
  // A file without a creation time reports Timestamp 0.
  EXPECT_EQ(info.Timestamp, 0);

  // Loading a second file into the same record replaces every field. Tags that are missing read as
  // empty, and Year and Track read as 0.
  ASSERT_TRUE(probe.LoadFile(Fixture("mkv_h264_vorbis.mkv")));
  ASSERT_TRUE(probe.GetFileStreamInfo(info));
  EXPECT_EQ(info.Title, "Fixture Title");
  EXPECT_EQ(info.Author, "");
  EXPECT_EQ(info.Year, 0);
  EXPECT_EQ(info.Track, 0);
}

TEST_F(ProbeTest, StreamErrors) {
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(Fixture("audio.mp3")));
  TVideoStreamInfo v;
  // The preset value shows that a failed call resets the record: Width becomes -1, CodecName empty
  // and AspectRatio -1.
  v.Width = 123;
  EXPECT_FALSE(probe.GetVideoStreamInfo(-1, v));
  EXPECT_EQ(probe.LastErrMsg(), "no video stream.");
  EXPECT_EQ(v.Width, -1);
  EXPECT_EQ(v.CodecName, "");
  EXPECT_EQ(v.AspectRatio, -1.0f);

  ASSERT_TRUE(probe.LoadFile(Fixture("video_only.mp4")));
  TAudioStreamInfo a;
  EXPECT_FALSE(probe.GetAudioStreamInfo(-1, a));
  EXPECT_EQ(probe.LastErrMsg(), "no audio stream.");

  ASSERT_TRUE(probe.LoadFile(Fixture("mp4_h264_aac.mp4")));
  a.SampleRate = 5;
  // Index 5 is out of range for two streams. The failed call also resets SampleRate to -1.
  EXPECT_FALSE(probe.GetAudioStreamInfo(5, a));
  EXPECT_EQ(probe.LastErrMsg(), "stream index #5 is invalid.");
  EXPECT_EQ(a.SampleRate, -1);
  EXPECT_FALSE(probe.GetVideoStreamInfo(1, v));
  EXPECT_EQ(probe.LastErrMsg(), "stream #1 is not video stream.");
  EXPECT_FALSE(probe.GetAudioStreamInfo(0, a));
  EXPECT_EQ(probe.LastErrMsg(), "stream #0 is not audio stream.");
  // For IsAudioStream, -1 and 2 are both invalid indexes. Unlike in the Get functions, -1 does not
  // stand for the first stream here.
  for (int index : {-1, 2}) {
    EXPECT_FALSE(probe.IsAudioStream(index));
    EXPECT_EQ(probe.LastErrMsg(), "stream index #" + std::to_string(index) + " is invalid.");
    EXPECT_FALSE(probe.IsVideoStream(index));
  }
}

TEST_F(ProbeTest, ClosedProbeReportsFileNotLoadedAndLogsIt) {
  std::mutex lock;
  std::vector<std::pair<TLogLevel, std::string>> logged;
  TAVProbe probe;
  // Handlers run at once on this thread. Only messages sent by this probe are kept.
  FFLogger().TriggerEventInMainThread = false;
  FFLogger().SetOnLog([&](const void* Sender, std::uint32_t, TLogLevel l, const std::string& m) {
    std::lock_guard lk(lock);
    if (Sender == &probe) logged.emplace_back(l, m);
  });
  ExpectClosed(probe);
  TFileStreamInfo info;
  EXPECT_FALSE(probe.GetFileStreamInfo(info));
  EXPECT_EQ(info.Duration, -1);
  EXPECT_EQ(info.Title, "");
  TVideoStreamInfo v;
  EXPECT_FALSE(probe.GetVideoStreamInfo(0, v));
  EXPECT_EQ(v.AspectRatio, -1.0f);
  EXPECT_FALSE(probe.IsAudioStream(0));
  EXPECT_EQ(probe.GetFileName(), "");
  EXPECT_EQ(probe.GetFormatName(), "");
  EXPECT_EQ(probe.GetInfoText(), "");
  EXPECT_EQ(probe.LastErrMsg(), "file not loaded.");

  probe.LoadFile(Fixture("audio.mp3"));
  probe.GetVideoStreamInfo(-1, v);
  EXPECT_FALSE(probe.LoadFile(Fixture("missing.mp4")));
  EXPECT_FALSE(probe.LoadFile(Fixture("audio.mp3"), "no_such_format"));
  FFLogger().SetOnLog(nullptr);
  FFLogger().TriggerEventInMainThread = true;

  // Six warnings come from the closed probe, then one error each for the failed video lookup and
  // the missing file. The unknown forced format adds nothing to the log.
  ASSERT_EQ(logged.size(), 8u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(logged[i].first, llWarning);
    EXPECT_EQ(logged[i].second, "file not loaded.");
  }
  EXPECT_EQ(logged[6].first, llError);
  EXPECT_EQ(logged[6].second, "no video stream.");
  EXPECT_EQ(logged[7].first, llError);
  EXPECT_EQ(logged[7].second, Fixture("missing.mp4") + ": No such file or directory");
  EXPECT_EQ(probe.LastErrMsg(), "Unknown input format: no_such_format");  // kept, not logged
}

TEST_F(ProbeTest, BadFilesFailCleanly) {
  test::TTempDir dir;
  // Program tables but no stream data.
  {
    // 376 bytes are two 188-byte transport stream packets.
    std::ifstream in(Fixture("ts_mpeg2_mp2.ts"), std::ios::binary);
    std::string head(376, '\0');
    in.read(head.data(), 376);
    std::ofstream(dir.File("tables_only.ts"), std::ios::binary) << head;
  }
  const std::pair<std::string, std::string> cases[] = {
      {Fixture("missing.mp4"), "No such file or directory"},
      {Fixture("empty.mp4"), "Invalid data found when processing input"},
      {Fixture("truncated.mp4"), "Invalid data found when processing input"},
      {Fixture("garbage.mp4"), "Invalid data found when processing input"},
      {dir.File("tables_only.ts"), "could not find codec parameters"},
      {dir.Path(), "Is a directory"},
  };
  TAVProbe probe;
  for (const auto& [file, text] : cases) {
    // Each failure starts from an open probe, to show that a failed load leaves it closed and its
    // report empty.
    ASSERT_TRUE(probe.LoadFile(Fixture("audio.wav")));  // open before each failure
    EXPECT_FALSE(probe.LoadFile(file)) << file;
    // The error text is the file name, a colon, and the library's description of the error.
    EXPECT_EQ(probe.LastErrMsg(), file + ": " + text);
    ExpectClosed(probe);
    EXPECT_EQ(probe.GetInfoText(), "");
  }
}

TEST_F(ProbeTest, ForcedFormatAndSizeFromTheFileSystem) {
  TAVProbe probe;
  const std::string file = Fixture("picture.png");
  ASSERT_TRUE(probe.LoadFile(file, "image2")) << probe.LastErrMsg();
  EXPECT_EQ(probe.ForcedFormat(), "image2");
  EXPECT_EQ(probe.GetFormatName(), "image2");
  EXPECT_EQ(probe.FormatContext()->pb, nullptr);  // the demuxer opens the picture itself
  // With no I/O context, the size comes from the file system.
  EXPECT_EQ(probe.FileSize(), test::FileSize(file));
  EXPECT_NE(
      probe.GetInfoText().find("\r\nFile Size: " + ExpectedSize(test::FileSize(file)) + "\r\n"),
      std::string::npos);

  // An unknown format name fails the load and leaves the probe closed, like any other failure.
  EXPECT_FALSE(probe.LoadFile(file, "nonesuch"));
  EXPECT_EQ(probe.LastErrMsg(), "Unknown input format: nonesuch");
  ExpectClosed(probe);
}

TEST_F(ProbeTest, NonAsciiNames) {
  const std::string file = Fixture("видео_テスト.mp4");
  // The plain UTF-8 name and the "unicode:utf8:" form open the same file, and GetFileName returns
  // the plain name for both.
  for (const std::string& name : {file, "unicode:utf8:" + file}) {
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(name)) << probe.LastErrMsg();
    EXPECT_EQ(probe.GetFileName(), file);
    EXPECT_EQ(probe.StreamCount(), 2);
    EXPECT_EQ(probe.FileSize(), test::FileSize(file));
    EXPECT_EQ(probe.GetInfoText().rfind("File Name: " + file + "\r\n", 0), 0u);
    TVideoStreamInfo v;
    ASSERT_TRUE(probe.GetVideoStreamInfo(-1, v));
    EXPECT_EQ(v.Width, 320);
  }
  TAVProbe probe;
  const std::string missing = "unicode:utf8:" + test::Fixture("нет_ファイル.mp4");
  EXPECT_FALSE(probe.LoadFile(missing));
  // The failure message keeps the name exactly as given, prefix included.
  EXPECT_EQ(probe.LastErrMsg(), missing + ": No such file or directory");
}

TEST_F(ProbeTest, AttachedContextIsReportedButNotClosed) {
  AVFormatContext* raw = nullptr;
  // The context is opened and filled outside the probe. TInputContextPtr owns it and frees it at
  // the end of the scope.
  ASSERT_EQ(OpenInputFile(&raw, Fixture("subtitles.mkv"), nullptr), 0);
  TInputContextPtr ctx(raw);
  ASSERT_GE(ff.avformat_find_stream_info(ctx.get(), nullptr), 0);

  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(Fixture("audio.wav")));
  // Attaching replaces the probe's own file. From then on the probe reports the attached context
  // without owning it.
  probe.AttachContext(ctx.get());
  EXPECT_FALSE(probe.OwnsContext());
  EXPECT_EQ(probe.FormatContext(), ctx.get());
  EXPECT_EQ(probe.StreamCount(), 3);
  EXPECT_EQ(probe.FirstSubtitleStreamIndex(), 2);
  EXPECT_EQ(probe.GetFormatName(), "matroska,webm");
  EXPECT_EQ(probe.GetFileName(), Fixture("subtitles.mkv"));
  EXPECT_NE(probe.GetInfoText().find("Stream #2, 1/1000: Subtitle: subrip"), std::string::npos);
  probe.CloseFile();
  ExpectClosed(probe);
  EXPECT_EQ(ctx->nb_streams, 3u);  // still the owner's

  probe.AttachContext(ctx.get());
  ASSERT_TRUE(probe.LoadFile(Fixture("audio.wav")));  // closes the attachment only
  EXPECT_EQ(ctx->nb_streams, 3u);
  EXPECT_EQ(probe.StreamCount(), 1);
}

TEST_F(ProbeTest, NegativeStreamStartIsShownWithItsSign) {
  // Audio that starts before zero, as encoders with priming samples write it.
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(OpenInputFile(&raw, Fixture("audio.wav"), nullptr), 0);
  TInputContextPtr ctx(raw);
  ASSERT_GE(ff.avformat_find_stream_info(ctx.get(), nullptr), 0);
  ctx->streams[0]->start_time = -441;  // 1/44100
  TAVProbe probe;
  probe.AttachContext(ctx.get());
  // -441 ticks of 1/44100 s are -0.01 s, printed with six decimals and the minus sign kept.
  EXPECT_NE(probe.GetInfoText().find(", StartTime: -0.010000, "), std::string::npos)
      << probe.GetInfoText();
  TAudioStreamInfo a;
  ASSERT_TRUE(probe.GetAudioStreamInfo(0, a));
  EXPECT_EQ(a.StartTimeUS, -10000);
  // Detaches before ctx frees the context at the end of the scope.
  probe.CloseFile();
}

TEST_F(ProbeTest, ZeroTimeBaseDenominatorIsRepaired) {
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(OpenInputFile(&raw, Fixture("audio.wav"), nullptr), 0);
  TInputContextPtr ctx(raw);
  ASSERT_GE(ff.avformat_find_stream_info(ctx.get(), nullptr), 0);
  // The probe rewrites this 0/0 base to a denominator of 1 in the caller's own stream, which the
  // check below reads back.
  ctx->streams[0]->time_base = AVRational{0, 0};
  ctx->streams[0]->duration = 7;
  TAVProbe probe;
  probe.AttachContext(ctx.get());
  TAudioStreamInfo a;
  ASSERT_TRUE(probe.GetAudioStreamInfo(0, a));
  EXPECT_EQ(ctx->streams[0]->time_base.den, 1);
  EXPECT_EQ(a.DurationUS, 0);  // 7 ticks of 0/1 s
  probe.CloseFile();
}

TEST_F(ProbeTest, MissingLibrariesRaiseInOrder) {
  TAVProbe probe;
  // With swscale unloaded, LoadFile throws an error that names it.
  FFLoader().UnloadLib(lkSwScale);
  try {
    probe.LoadFile(Fixture("audio.wav"));
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "LibSwScale not loaded.");
  }
  // LibSwScale is still unloaded, yet AttachContext names LibAVCodec. The message therefore
  // follows the order in which the libraries are checked.
  FFLoader().UnloadLib(lkAVCodec);
  EXPECT_THROW(
      {
        try {
          probe.AttachContext(nullptr);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "LibAVCodec not loaded.");
          throw;
        }
      },
      std::runtime_error);
  // Reloading the libraries restores them for later tests, after which CheckLibraries passes.
  test::LoadEngineLibraries();
  EXPECT_NO_THROW(probe.CheckLibraries());
}

}  // namespace
}  // namespace tovi
