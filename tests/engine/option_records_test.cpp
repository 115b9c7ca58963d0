/*
 * Checks how option records and option text reach a task's settings. InitInputOptions and
 * InitOutputOptions put fields back to their not-set values, and ParseOptionLines splits text into
 * name/value lines. The TFFmpeg apply methods merge a record's fields with its lines in a fixed
 * order. Fixture tests start from a reset task and read the result through Options(),
 * GenericOptions() and the returned TOptionList.
 */
#include <cmath>
#include <ctime>

#include "engine/ffmpeg.h"
#include "engine/output_record.h"
#include "tests/engine/engine_test_util.h"

namespace tovi {
namespace {

// Reset runs after the libraries are loaded, so each test starts from the defaults; O() reads the
// current option state.
struct OptionRecordsTest : ::testing::Test {
  TFFmpeg Task;
  void SetUp() override {
    test::LoadEngineLibraries();
    Task.Reset();
  }
  const TOptionState& O() const { return Task.Options(); }
};

// Fields are first given other values so the test proves Init overwrites them; the not-set marker
// varies: -1 for most numbers, AV_NOPTS_VALUE for times, empty for text, 0 for AudioSync and 1 for
// TargetDefaultNorm.
TEST(OptionRecordInitTest, EveryFieldStartsNotSet) {
  TOutputOptions out;
  out.AudioVolume = 7;
  out.Info.Year = 2001;
  out.ExtOptions = "x";
  InitOutputOptions(out);
  EXPECT_EQ(out.AudioVolume, -1);
  EXPECT_EQ(out.Info.Year, -1);
  EXPECT_DOUBLE_EQ(out.Info.Timestamp, -1.0);
  EXPECT_TRUE(out.ExtOptions.empty());
  EXPECT_EQ(out.StartTime, AV_NOPTS_VALUE);
  EXPECT_EQ(out.VideoSync, -1);
  EXPECT_EQ(out.AudioSync, 0);
  EXPECT_EQ(out.TargetDefaultNorm, 1);
  TInputOptions in;
  in.ProgramID = 3;
  InitInputOptions(in);
  EXPECT_EQ(in.ProgramID, -1);
  EXPECT_EQ(in.StartTime, AV_NOPTS_VALUE);
}

// A CRLF, a lone LF, a lone CR and the literal <CRLF> marker all end a line; each line is trimmed
// as a whole and split at its first '=', so "title= a = b " keeps its leading blank and inner '=';
// names are lower-cased, and a line of blanks yields nothing.
TEST(OptionLinesTest, LineBreaksAndTheCRLFMarkerSeparateOptions) {
  const auto lines = ParseOptionLines("  AR=22050<CRLF>ac=1\r\nvn\rtitle= a = b \n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].Name, "ar");
  EXPECT_EQ(lines[0].Value, "22050");
  EXPECT_EQ(lines[1].Name, "ac");
  EXPECT_EQ(lines[2].Name, "vn");
  EXPECT_EQ(lines[2].Value, "");
  EXPECT_EQ(lines[3].Name, "title");
  EXPECT_EQ(lines[3].Value, " a = b");
  EXPECT_TRUE(ParseOptionLines(" \r\n ").empty());
}

// With the flag false only plain settings such as ar take effect, and codec, size and filter lines
// are skipped; with true the same text also sets vcodec and s (cif gives width 352), and a later
// call overwrites earlier values.
TEST_F(OptionRecordsTest, OptionLinesSkipStreamsPresetsAndFiltersAndCodecsUnlessAsked) {
  const std::string text =
      "ar=22050<CRLF>vcodec=mpeg4<CRLF>s=cif<CRLF>vpre=nothing<CRLF>vf=crop<CRLF>newvideo";
  Task.ApplyOptionLines(text, false);
  EXPECT_EQ(O().AudioSampleRate, 22050);
  EXPECT_EQ(O().VideoCodecName, "");
  EXPECT_EQ(O().FrameWidth, 0);
  EXPECT_EQ(O().VFilters, "");
  Task.ApplyOptionLines(text, true);
  EXPECT_EQ(O().VideoCodecName, "mpeg4");
  EXPECT_EQ(O().FrameWidth, 352);
  Task.ApplyOptionLines("ar=8000\nthreads=2", true);
  EXPECT_EQ(O().AudioSampleRate, 8000);
  EXPECT_EQ(O().ThreadCount, 2);
}

// ExtOptions lines are applied with the record's fields (itsoffset=2 becomes 2000000 µs); a
// default-constructed record leaves StartTime and the program id at the task's 0.
TEST_F(OptionRecordsTest, InputRecord) {
  TInputOptions in;
  in.ExtOptions = "acodec=mp3<CRLF>itsoffset=2";
  in.FileFormat = "wav";
  in.StartTime = 1500000;
  in.ProgramID = 7;
  Task.ApplyInputRecord(in);
  EXPECT_EQ(O().AudioCodecName, "mp3");
  EXPECT_EQ(O().InputTsOffset, 2000000);
  EXPECT_EQ(O().FileFormat, "wav");
  EXPECT_EQ(O().StartTime, 1500000);
  EXPECT_EQ(O().OptProgramID, 7);
  TFFmpeg other;
  other.Reset();
  TInputOptions unset;
  other.ApplyInputRecord(unset);
  EXPECT_EQ(other.Options().StartTime, 0);
  EXPECT_EQ(other.Options().OptProgramID, 0);
}

// The record's video codec wins over the vcodec line, while the audio codec, empty in the record,
// comes from the first acodec line; s from the lines lands at the end (qcif, width 176), and the
// record's sample rate comes after the lines' ar. An empty AudioLanguage still clears alang.
// Bitrates go to the generic codec options, Duration sets RecordingTime and TotalDuration, and the
// list keeps defaults under def_ names.
TEST_F(OptionRecordsTest, OutputRecordOrderAndNotSetRules) {
  TOutputOptions out;
  out.VideoCodec = "mpeg4";
  out.FrameSize = "";
  out.AudioSampleRate = 32000;
  out.AudioBitrate = 96000;
  out.VideoBitrate = 700000;
  out.AudioLanguage = "";  // clears the language of the lines
  out.VideoLanguage = "ger";
  out.AudioVolume = 0;
  out.FrameRate = "30000/1001";
  out.Duration = 4000000;
  out.StartTime = 1000000;
  out.Info.Year = 2010;
  out.Info.Title = "A title";
  out.ExtOptions =
      "vcodec=libx264<CRLF>acodec=mp2<CRLF>s=qcif<CRLF>alang=eng<CRLF>ar=11025<CRLF>g=12";
  const TOptionList list = Task.ApplyOutputRecord(out);
  EXPECT_EQ(O().VideoCodecName, "mpeg4");  // the record's codec first
  EXPECT_EQ(O().AudioCodecName, "mp2");    // then the first line of that name
  EXPECT_EQ(O().FrameWidth, 176);          // "s" of the lines, applied at the end
  EXPECT_EQ(O().AudioSampleRate, 32000);   // the record's field comes after the lines
  EXPECT_EQ(O().AudioLanguage, "");
  EXPECT_EQ(O().VideoLanguage, "ger");
  EXPECT_EQ(O().AudioVolume, 0);
  EXPECT_EQ(O().FrameRate.num, 30000);
  EXPECT_EQ(O().RecordingTime, 4000000);
  EXPECT_EQ(Task.TotalDuration(), 4000000);
  EXPECT_EQ(O().StartTime, 1000000);
  EXPECT_EQ(O().VideoSyncMethod, -1);
  EXPECT_EQ(O().RecordingTimestamp, 0);
  EXPECT_EQ(Task.GenericOptions().CodecValue(AVMEDIA_TYPE_AUDIO, "ab"), "96000");
  EXPECT_EQ(Task.GenericOptions().CodecValue(AVMEDIA_TYPE_VIDEO, "b"), "700000");
  EXPECT_EQ(Task.GenericOptions().CodecValue(AVMEDIA_TYPE_VIDEO, "g"), "12");
  const std::vector<std::pair<std::string, std::string>> meta = {{"year", "2010"},
                                                                 {"title", "A title"}};
  EXPECT_EQ(O().Metadata, meta);
  EXPECT_EQ(list.Value("def_vcodec"), "mpeg4");
  EXPECT_EQ(list.Value("def_acodec"), "mp2");
  EXPECT_EQ(list.Value("def_s"), "qcif");
}

// TargetNorm 0 lets TargetDefaultNorm choose the norm even with r=12 set; Timestamp 0 means the
// current time, so the result must fall between the two clock readings.
TEST_F(OptionRecordsTest, OutputRecordTargetAndTimestamp) {
  TOutputOptions out;
  out.TargetType = 3;
  out.TargetNorm = 0;  // auto, decided by the default norm
  out.TargetDefaultNorm = 2;
  out.Info.Timestamp = 0;
  Task.SetOption("r", "12");
  const std::int64_t before = std::time(nullptr);
  Task.ApplyOutputRecord(out);
  EXPECT_EQ(O().FrameHeight, 480);  // NTSC DVD
  EXPECT_EQ(O().AudioCodecName, "ac3");
  EXPECT_GE(O().RecordingTimestamp, before);
  EXPECT_LE(O().RecordingTimestamp, std::time(nullptr));

  // A positive date-time is local time, days since 1899-12-30.
  TFFmpeg other;
  other.Reset();
  TOutputOptions dated;
  std::tm local{};
  local.tm_year = 110;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  const std::time_t expected = std::mktime(&local);
  dated.Info.Timestamp = 40180.5;  // 2010-01-02 12:00
  other.ApplyOutputRecord(dated);
  // The one-hour tolerance lets the engine's local-time conversion and mktime differ by up to 3600
  // seconds.
  EXPECT_NEAR(double(other.Options().RecordingTimestamp), double(expected), 3600);
}

// Codec lines of a kind go to that kind's extra streams in order, wherever they sit: the first
// newvideo gets mpeg4, the second has none left and takes def_vcodec libx264. vpre and s go to
// every video stream, and each stream ends with its own line and value.
TEST_F(OptionRecordsTest, ExtraStreamsTakeTheirSettingsInOrderThenTheDefaults) {
  TOutputOptions out;
  out.VideoCodec = "libx264";
  out.AudioCodec = "aac";
  out.ExtOptions =
      "newvideo<CRLF>vcodec=mpeg4<CRLF>newvideo=x<CRLF>newaudio<CRLF>acodec=mp2<CRLF>"
      "acodec=ac3<CRLF>newaudio<CRLF>vpre=fast<CRLF>s=cif";
  TOptionList list = BuildOutputOptionList(out);
  // The record's video codec is the default; the lines come after it.
  EXPECT_EQ(list.Value("def_vcodec"), "libx264");
  const std::vector<TOptionLine> steps = ExtraStreamOptions(out.ExtOptions, list);
  std::vector<std::string> seen;
  for (const TOptionLine& s : steps) seen.push_back(s.Name + "=" + s.Value);
  const std::vector<std::string> expected = {
      "vcodec=mpeg4",   "vpre=fast", "s=cif", "newvideo=",   // first stream: the lines
      "vcodec=libx264", "vpre=fast", "s=cif", "newvideo=x",  // then the defaults
      "acodec=mp2",     "newaudio=",                         //
      "acodec=ac3",     "newaudio="};
  EXPECT_EQ(seen, expected);
}

// Extra-stream lines need an output file to exist, so ApplyOutputStreams throws on a task with
// none.
TEST_F(OptionRecordsTest, ExtraStreamsNeedAnOutput) {
  TOutputOptions out;
  out.ExtOptions = "newaudio";
  TOptionList list = Task.ApplyOutputRecord(out);
  try {
    Task.ApplyOutputStreams(out, list);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "At least one output file must be specified");
  }
}

// A stored record is a copy, so later edits to the caller's record do not reach it; Clear empties
// the entry without removing it, unset indexes give nullptr, and index 19 is accepted while 20
// throws.
TEST_F(OptionRecordsTest, StoredRecordsAreCopies) {
  TOutputOptions out;
  out.AudioCodec = "mp2";
  EXPECT_EQ(Task.StoredOutputOptions(0), nullptr);
  Task.SetOutputOptions(0, out);
  out.AudioCodec = "aac";
  ASSERT_NE(Task.StoredOutputOptions(0), nullptr);
  EXPECT_EQ(Task.StoredOutputOptions(0)->AudioCodec, "mp2");
  Task.ClearOutputOptions(0);
  EXPECT_EQ(Task.StoredOutputOptions(0)->AudioCodec, "");
  TInputOptions in;
  in.FileName = "a.mp4";
  Task.SetInputOptions(19, in);
  EXPECT_EQ(Task.StoredInputOptions(19)->FileName, "a.mp4");
  EXPECT_THROW(Task.SetInputOptions(20, in), std::exception);
}

}  // namespace
}  // namespace tovi
