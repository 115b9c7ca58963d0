// What a user meets when inputs, outputs or options are wrong, and when files fail in the
// middle of a run: clear messages, no crash, codecs and files closed, no empty file left.
#include <signal.h>
#include <sys/resource.h>

#include <functional>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/run_test_util.h"

namespace tovi {
namespace {

// One task per test, reset before it starts; outputs go to a temporary folder.
struct RunErrorsTest : ::testing::Test {
  test::TTempDir Dir;
  TFFmpeg Task;
  void SetUp() override {
    test::LoadEngineLibraries();
    Task.Reset();
  }
};

// Where a message shows: the set-up call's LastErrMsg (or its exception), or the run's
// ErrorMessage.
enum TStage { stInput, stOutput, stRun };

// One parameterized message test; Before may be null when the failing step needs nothing first.
struct TMessageCase {
  const char* Name;
  TStage Stage;
  // Options and files before the failing step; the step itself adds AFile.
  std::function<void(TFFmpeg& ATask, const test::TTempDir& ADir)> Before;
  std::string File;  // a fixture name, or a name in the temporary folder when it has a "/"
  std::string Message;
};

// A name starting with "/" is appended to the temporary folder, e.g. "/missing.mp4" becomes
// Dir.Path() + "/missing.mp4"; any other name is a fixture.
std::string Path(const test::TTempDir& ADir, const std::string& AName) {
  return AName.rfind('/', 0) == 0 ? ADir.Path() + AName : test::Fixture(AName);
}

void AddInput(TFFmpeg& ATask, const char* AName) {
  ASSERT_TRUE(ATask.AddInputFile(test::Fixture(AName))) << ATask.LastErrMsg();
}

// Success returns a positive number; the output cases below expect -1 on failure.
void AddOutput(TFFmpeg& ATask, const test::TTempDir& ADir, const char* AName = "out.mkv") {
  ASSERT_GT(ATask.AddOutputFile(ADir.File(AName), false), 0) << ATask.LastErrMsg();
}

// A stream copy of an H.264 and AAC file into out.mkv.
void CopySetup(TFFmpeg& ATask, const test::TTempDir& ADir) {
  AddInput(ATask, "mp4_h264_aac.mp4");
  ATask.SetOption("vcodec", "copy");
  ATask.SetOption("acodec", "copy");
  AddOutput(ATask, ADir);
}

// Each Name becomes a test name, so names must be unique and hold only letters, digits or
// underscores.
std::vector<TMessageCase> MessageCases() {
  return {
      {"UnknownInputFormat", stInput, [](TFFmpeg& T, auto&) { T.SetOption("f", "nosuchdemuxer"); },
       "audio.wav", "Unknown input format: \"nosuchdemuxer\""},
      {"MissingInput", stInput, nullptr, "/missing.mp4", "/missing.mp4: No such file or directory"},
      {"GarbageInput", stInput, nullptr, "garbage.mp4",
       "garbage.mp4: Invalid data found when processing input"},
      {"UnknownDecoder", stInput, [](TFFmpeg& T, auto&) { T.SetOption("vcodec", "nosuchcodec"); },
       "mp4_h264_aac.mp4", "Unknown decoder 'nosuchcodec'"},
      {"NoSuchProgram", stInput, [](TFFmpeg& T, auto&) { T.SetOption("programid", "99"); },
       "ts_mpeg2_mp2.ts", "Specified program id not found"},
      {"NoOutputFormat", stOutput, nullptr, "/out.nosuchext",
       "Unable to find a suitable output format for '/out.nosuchext'"},
      {"OutputFolderMissing", stOutput, nullptr, "/no/such/folder/out.mkv",
       "/no/such/folder/out.mkv: No such file or directory"},
      {"OutputParentIsAFile", stOutput,
       [](TFFmpeg&, const test::TTempDir& D) { test::RunCommand("touch " + D.File("file")); },
       "/file/out.mkv", "/file/out.mkv: Not a directory"},
      {"UnknownEncoder", stOutput,
       [](TFFmpeg& T, auto&) {
         // An input is added first so the output gets a video stream, where the encoder name is
         // looked up.
         AddInput(T, "mp4_h264_aac.mp4");
         T.SetOption("vcodec", "nosuchcodec");
       },
       "/out.mkv", "new_video_stream fail: Unknown encoder 'nosuchcodec'"},
      {"DecoderAsEncoderType", stOutput,
       [](TFFmpeg& T, auto&) {
         AddInput(T, "mp4_h264_aac.mp4");
         T.SetOption("acodec", "libx264");
       },
       "/out.mkv", "new_audio_stream fail: Invalid encoder type 'libx264'"},
      {"ExperimentalEncoder", stOutput,
       [](TFFmpeg& T, auto&) {
         AddInput(T, "mp4_h264_aac.mp4");
         T.SetOption("acodec", "vorbis");
       },
       "/out.mkv",
       "new_audio_stream fail: encoder 'vorbis' is experimental and might produce bad "
       "results.\r\nAdd '-strict experimental' if you want to use it.\r\nOr use the non "
       "experimental encoder 'libvorbis'."},
      {"SecondOutputAfterJoin", stOutput,
       [](TFFmpeg& T, const test::TTempDir& D) {
         AddInput(T, "join10s.mp4");
         AddInput(T, "join20s.mp4");
         // The joined output is accepted (this call returns 2); a second output after a join is
         // then refused.
         ASSERT_EQ(T.AddOutputFile(D.File("joined.mkv"), true), 2);
       },
       "/second.mkv", "Cannot join more than one output file."},
      {"MapToAMissingStream", stRun,
       [](TFFmpeg& T, const test::TTempDir& D) {
         // The first map names stream 5 of input 0, which the fixture does not have; its streams
         // are 0.0 (video) and 0.1 (audio).
         T.SetOption("map", "0.5");
         T.SetOption("map", "0.1");
         CopySetup(T, D);
       },
       "", "Could not find input stream #0.5"},
      {"MapsForSomeStreamsOnly", stRun,
       [](TFFmpeg& T, const test::TTempDir& D) {
         // One map for an output that gets two streams.
         T.SetOption("map", "0.0");
         CopySetup(T, D);
       },
       "", "Number of stream maps must match number of output streams"},
      {"MapToAMissingSyncStream", stRun,
       [](TFFmpeg& T, const test::TTempDir& D) {
         // The part after the colon names a sync stream, index 7, which does not exist.
         T.SetOption("map", "0.0:0.7");
         T.SetOption("map", "0.1");
         CopySetup(T, D);
       },
       "", "Could not find sync stream #0.7"},
      {"MapAcrossMediaTypes", stRun,
       [](TFFmpeg& T, const test::TTempDir& D) {
         // Swapped maps send the audio stream to the output's video stream.
         T.SetOption("map", "0.1");
         T.SetOption("map", "0.0");
         CopySetup(T, D);
       },
       "", "Codec type mismatch for mapping #0.1 (audio) -> #0.0 (video)"},
      {"MetadataMapOfAMissingInput", stRun,
       [](TFFmpeg& T, const test::TTempDir& D) {
         // Only one input file is added, so input index 3 is out of range.
         T.SetOption("map_meta_data", "0:3");
         CopySetup(T, D);
       },
       "", "Invalid input file index 3 map_meta_data(0,3)"},
      {"CopyWithVolume", stRun,
       [](TFFmpeg& T, const test::TTempDir& D) {
         CopySetup(T, D);
         // The volume change is refused only when the run starts, since copied audio is never
         // decoded.
         T.SetOption("vol", "512");
       },
       "", "-acodec copy and -vol are incompatible (frames are not decoded)"},
      {"CopyWithPreview", stRun,
       [](TFFmpeg& T, const test::TTempDir& D) {
         CopySetup(T, D);
         T.SetPreviewFlags(PreviewBitmapOn);
       },
       "", "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
      {"OutputWithoutStreams", stRun,
       [](TFFmpeg& T, const test::TTempDir& D) {
         AddInput(T, "audio.wav");
         // The WAV fixture holds only audio; with audio disabled the output has no stream at all.
         T.SetOption("an", "1");
         AddOutput(T, D);
       },
       "", "Output file #0 does not contain any stream"},
  };
}

class MessageTest : public RunErrorsTest, public ::testing::WithParamInterface<TMessageCase> {};

TEST_P(MessageTest, NamesTheFault) {
  const TMessageCase& c = GetParam();
  // An ASSERT failing inside Before only returns from Before, so the test is stopped here.
  if (c.Before) c.Before(Task, Dir);
  ASSERT_FALSE(HasFatalFailure());
  // Messages name files as they were given.
  std::string expected = c.Message;
  // Temporary-folder names are replaced by their full path wherever they appear in the message. A
  // fixture name is replaced only at the start of the message, e.g. "garbage.mp4: Invalid data..."
  // becomes the fixture path followed by ": Invalid data..."; elsewhere, as in the unknown-format
  // case, the message stays as written.
  if (!c.File.empty() && c.File[0] == '/') {
    const std::string name = Path(Dir, c.File);
    if (expected.find(c.File) != std::string::npos)
      expected.replace(expected.find(c.File), c.File.size(), name);
  } else if (!c.File.empty() && expected.rfind(c.File, 0) == 0) {
    expected = test::Fixture(c.File) + expected.substr(c.File.size());
  }
  switch (c.Stage) {
    case stInput:
      // An input failure may come back as false with LastErrMsg or as an FFmpegException; both
      // must carry the same text.
      try {
        EXPECT_FALSE(Task.AddInputFile(Path(Dir, c.File)));
        EXPECT_EQ(Task.LastErrMsg(), expected);
      } catch (const FFmpegException& e) {
        EXPECT_EQ(e.what(), expected);
      }
      break;
    case stOutput: {
      // A refused output must not be added to the task.
      const int before = Task.OutputFileCount();
      EXPECT_EQ(Task.AddOutputFile(Path(Dir, c.File), false), -1);
      EXPECT_EQ(Task.LastErrMsg(), expected);
      EXPECT_EQ(Task.OutputFileCount(), before);
      break;
    }
    case stRun: {
      const test::TRunResult r = test::Run(Task);
      EXPECT_TRUE(r.HasError);
      EXPECT_FALSE(r.Finished);
      EXPECT_EQ(r.ErrorMessage, expected);
      // Nothing was written: the output file is not left behind.
      EXPECT_FALSE(test::FileExists(Dir.File("out.mkv")));
      break;
    }
  }
}

// The case's Name becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Messages, MessageTest, ::testing::ValuesIn(MessageCases()),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(RunErrorsTest, StrictExperimentalAllowsAnExperimentalEncoder) {
  ASSERT_TRUE(Task.AddInputFile(test::Fixture("mp4_h264_aac.mp4")));
  // With "strict experimental" the vorbis encoder refused in the message cases is accepted, and
  // the output is the first one (1).
  Task.SetOption("strict", "experimental");
  Task.SetOption("vcodec", "copy");
  Task.SetOption("acodec", "vorbis");
  EXPECT_EQ(Task.AddOutputFile(Dir.File("out.mkv"), false), 1) << Task.LastErrMsg();
}

// The soft limit on the size of files this process writes, for the length of a scope.
class TFileSizeLimit {
 public:
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of the signal ending the
  // process; both settings hold for the whole process.
  explicit TFileSizeLimit(rlim_t ABytes) {
    FSignal = signal(SIGXFSZ, SIG_IGN);  // writes fail with EFBIG instead
    getrlimit(RLIMIT_FSIZE, &FSaved);
    rlimit limit = FSaved;
    limit.rlim_cur = ABytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restored in the reverse order of setting, limit first and then the signal handler.
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FSaved);
    signal(SIGXFSZ, FSignal);
  }

 private:
  rlimit FSaved{};
  // The SIGXFSZ handler in force before the constructor ran.
  sighandler_t FSignal;
};

TEST_F(RunErrorsTest, AWriteFailureInTheMiddleEndsTheRunAndClosesEverything) {
  // Copied packets, and encoded ones (the encoders and decoders are open when it fails).
  const std::pair<const char*, test::TOptionPairs> cases[] = {
      {"copy.mkv", test::CopyAll()}, {"encoded.avi", {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}}};
  for (const auto& [name, options] : cases) {
    SCOPED_TRACE(name);
    const std::string out = Dir.File(name);
    test::Prepare(Task, {{{test::Fixture("join20s.mp4"), {}}}, out, options});
    ASSERT_FALSE(HasFatalFailure());
    test::TRunResult r;
    {
      // The 100000-byte limit holds only while the run lasts, so the checks and ffprobe afterwards
      // write freely; the output outgrows it once writing is under way.
      TFileSizeLimit limit(100000);
      r = test::Run(Task);
    }
    EXPECT_TRUE(r.HasError);
    EXPECT_FALSE(r.Finished);
    // Only the prefix is fixed; the system's text for the write error follows it.
    EXPECT_EQ(r.ErrorMessage.rfind("av_interleaved_write_frame(): ", 0), 0) << r.ErrorMessage;
    // After the failure the task holds no output files any more.
    EXPECT_EQ(Task.OutputFileCount(), 0);
    EXPECT_FALSE(test::FileExists(out)) << "the partial output is deleted";
  }
}

TEST_F(RunErrorsTest, AFailedRunDeletesTheOutputItMadeAndNeverAFileThatHeldSomething) {
  // Both end with "Output file #0 is empty" after the header was written.
  const std::pair<const char*, test::TOptionPairs> cases[] = {{"StartPastTheEnd", {{"ss", "99"}}},
                                                              {"NegativeLength", {{"t", "-3"}}}};
  for (const auto& [name, options] : cases) {
    SCOPED_TRACE(name);
    for (const bool existed : {false, true}) {
      // Each case runs once into a new name and once onto a file that already holds "precious"; a
      // failed run may remove only the file it made.
      const std::string out = Dir.File(std::string(name) + (existed ? "_old.mp4" : ".mp4"));
      if (existed) test::RunCommand("printf precious > " + test::ShellQuote(out));
      test::Prepare(Task, {{{test::Fixture("audio.wav"), {}}}, out, options});
      ASSERT_FALSE(HasFatalFailure());
      const test::TRunResult r = test::Run(Task);
      EXPECT_TRUE(r.HasError);
      EXPECT_EQ(r.ErrorMessage, "Output file #0 is empty, nothing was written");
      EXPECT_EQ(test::FileExists(out), existed);
    }
  }
  // An empty file made beforehand (a reserved name) counts as the run's own.
  const std::string reserved = Dir.File("reserved.mp4");
  // ": >" makes an empty file, which the run then treats as its own and deletes.
  test::RunCommand(": > " + test::ShellQuote(reserved));
  test::Prepare(Task, {{{test::Fixture("audio.wav"), {}}}, reserved, {{"ss", "99"}}});
  EXPECT_TRUE(test::Run(Task).HasError);
  EXPECT_FALSE(test::FileExists(reserved));
}

TEST_F(RunErrorsTest, AFullDeviceEndsTheRun) {
  test::Prepare(Task, {{{test::Fixture("join10s.mp4"), {}}},
                       "/dev/full",
                       {{"vcodec", "copy"}, {"acodec", "copy"}, {"f", "matroska"}}});
  ASSERT_FALSE(HasFatalFailure());
  const test::TRunResult r = test::Run(Task);
  EXPECT_TRUE(r.HasError);
  // Every write to /dev/full fails with ENOSPC; the format is given since the name has no
  // extension.
  EXPECT_NE(r.ErrorMessage.find(": No space left on device"), std::string::npos) << r.ErrorMessage;
}

// The fixture's audio is damaged in the middle; without xerror the error is only logged, and the
// audio after the damage is still decoded.
TEST_F(RunErrorsTest, DecodingErrorsAreSkippedUnlessXerror) {
  for (bool xerror : {false, true}) {
    SCOPED_TRACE(xerror ? "xerror" : "skipped");
    test::TLogCapture log;
    const std::string out = Dir.File(xerror ? "x.wav" : "skipped.wav");
    test::TOptionPairs options{{"acodec", "pcm_s16le"}};
    if (xerror) options.push_back({"xerror", "1"});
    test::Prepare(Task, {{{test::Fixture("corrupt_middle.avi"), {}}}, out, options});
    ASSERT_FALSE(HasFatalFailure());
    const test::TRunResult r = test::Run(Task);
    const std::string msg = "Error while decoding stream #0.1 (audio)";
    if (xerror) {
      EXPECT_TRUE(r.HasError);
      EXPECT_EQ(r.ErrorMessage, msg);
    } else {
      EXPECT_FALSE(r.HasError) << r.ErrorMessage;
      EXPECT_TRUE(r.Finished);
      // The decoding error is logged at verbose level, at least once.
      EXPECT_GE(log.Count(msg, llVerbose), 1);
      // The rest of the audio is there.
      EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), 5.0, 0.3);
    }
  }
}

TEST_F(RunErrorsTest, ABitstreamFilterFailureIsLoggedAndThePacketWrittenUnlessXerror) {
  // mp3decomp refuses the damaged MP3 packets and passes the others.
  const std::string in = test::Fixture("corrupt_middle.avi");
  const std::string msg =
      "mp3decomp failed for stream 1, codec copy: Invalid data found when processing input";
  for (bool xerror : {false, true}) {
    SCOPED_TRACE(xerror ? "xerror" : "logged");
    test::TLogCapture log;
    const std::string out = Dir.File(xerror ? "x.mkv" : "logged.mkv");
    // Copying the audio lets mp3decomp see the damaged packets unchanged.
    test::TOptionPairs options{{"absf", "mp3decomp"}, {"vcodec", "copy"}, {"acodec", "copy"}};
    if (xerror) options.push_back({"xerror", "1"});
    test::Prepare(Task, {{{in, {}}}, out, options});
    ASSERT_FALSE(HasFatalFailure());
    const test::TRunResult r = test::Run(Task);
    if (xerror) {
      EXPECT_EQ(r.ErrorMessage, msg);
    } else {
      EXPECT_FALSE(r.HasError) << r.ErrorMessage;
      EXPECT_GE(log.Count(msg, llError), 1);
      // Equal packet counts show each audio packet was written, the refused ones included.
      EXPECT_EQ(test::FFProbeValue(out, "stream=nb_read_packets", "a:0 -count_packets"),
                test::FFProbeValue(in, "stream=nb_read_packets", "a:0 -count_packets"));
    }
  }
}

// A stream copy does not decode, so the damaged part does not end the run.
TEST_F(RunErrorsTest, ACorruptInputIsStillCopied) {
  const std::string out = Dir.File("copy.mkv");
  test::Prepare(Task, {{{test::Fixture("corrupt_middle.avi"), {}}}, out, test::CopyAll()});
  ASSERT_FALSE(HasFatalFailure());
  const test::TRunResult r = test::Run(Task);
  EXPECT_FALSE(r.HasError) << r.ErrorMessage;
  EXPECT_NEAR(test::ProbeDouble(out, "format=duration"), 5.0, 0.3);
}

}  // namespace
}  // namespace tovi
