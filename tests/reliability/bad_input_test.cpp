// Every bad input of the corpus goes through the probe, AddTask and a whole threaded conversion
// with the preview, progress and hook events on: the outcome must be a clear error or an output
// that ffprobe reads, within a time limit, with no crash, no sanitizer report, no empty file
// left behind and the input untouched.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "engine_component/ffmpeg_component.h"
#include "media/main_thread.h"
#include "tests/reliability/bad_inputs.h"
#include "tests/support/test_support.h"

namespace tovi::test {

void PrintTo(const TBadInput& AInput, std::ostream* AOut) {
  *AOut << AInput.Name;
}

namespace {

// A conversion still going after this long counts as a hang.
constexpr int TimeLimitMs = 60000;
// A stop that does not end the run within this long leaves nothing to clean up safely.
constexpr int StopLimitMs = 20000;

// Non-empty and readable: no control characters other than line breaks and tabs.
void ExpectClearMessage(const std::string& AMessage, const char* AWhere) {
  EXPECT_FALSE(AMessage.empty()) << AWhere << " failed without a message";
  for (unsigned char c : AMessage)
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7f) {
      ADD_FAILURE() << AWhere << ": control character in \"" << AMessage << "\"";
      break;
    }
}

// The files of a folder with a size of 0.
std::vector<std::string> EmptyFiles(const std::string& AFolder) {
  std::vector<std::string> empty;
  if (DIR* dir = opendir(AFolder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string path = AFolder + "/" + entry->d_name;
      struct stat st {};
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        empty.push_back(entry->d_name);
    }
    closedir(dir);
  }
  return empty;
}

// ffprobe reads the output with at least one stream. A stream copy keeps the input's codec
// headers as they are: when ffprobe cannot open the input's own streams, the output need only
// be a file that the demuxer reads.
void ExpectReadable(const std::string& AOutput, const std::string& AInput, TConvertMode AMode) {
  if (FFProbeValue(AOutput, "stream=codec_type") != "") return;
  if (AMode == cmTranscode || FFProbeValue(AInput, "stream=codec_type") != "") {
    ADD_FAILURE() << "ffprobe finds no stream in the output";
    return;
  }
  TAVProbe probe;
  EXPECT_TRUE(probe.LoadFile(AOutput)) << probe.LastErrMsg();
  EXPECT_GT(probe.StreamCount(), 0);
}

TOutputOptions OutputRecord(TConvertMode AMode) {
  TOutputOptions record;
  InitOutputOptions(record);
  if (AMode == cmStreamCopy) {
    record.VideoCodec = "copy";
    record.AudioCodec = "copy";
  } else {
    record.VideoCodec = "mpeg4";
    record.AudioCodec = "aac";
    record.CustomHook = true;
  }
  return record;
}

// The component with every event of a conversion connected, as the application has them.
struct TConversion {
  TFFmpegComponent Component;
  std::atomic<bool> Closed{false};
  std::atomic<int> Progress{0}, Previews{0}, Hooks{0};
  std::mutex Lock;
  TTerminateInfo Report;

  // Previews need decoded pictures: a stream copy runs without them.
  explicit TConversion(TConvertMode AMode) {
    Component.SetProgressInterval(100);
    Component.SetPreviewBitmap(AMode == cmTranscode);
    Component.SetOnProgress([this](TCustomFFmpegComponent*, PProgressInfo) { ++Progress; });
    Component.SetOnPreviewBitmap([this](TCustomFFmpegComponent*, const TPreviewInfo& AInfo) {
      EXPECT_GT(AInfo.Bitmap->Width(), 0);
      EXPECT_GT(AInfo.Bitmap->Height(), 0);
      ++Previews;
    });
    // Paints a pixel, as the picture adjustments do.
    Component.SetOnCustomHook([this](TCustomFFmpegComponent*, PHookInfo AInfo) {
      TBitmap& bitmap = *AInfo->Bitmap;
      if (bitmap.Width() > 0 && bitmap.Height() > 0) {
        bitmap.Pixel(bitmap.Width() - 1, bitmap.Height() - 1)[0] ^= 0xff;
        AInfo->Update = true;
      }
      ++Hooks;
    });
    Component.SetOnTerminate([this](TCustomFFmpegComponent*, const TTerminateInfo& AInfo) {
      std::lock_guard lk(Lock);
      if (AInfo.TaskIndex == -1)
        Closed = true;
      else
        Report = AInfo;
    });
  }

  // Runs the task on a worker; False when it did not end within the limit.
  bool Run() {
    Component.StartTask(1);
    if (WaitWithMessages([this] { return Closed.load(); }, 10, TimeLimitMs)) return true;
    Component.Stop(false);
    if (!WaitWithMessages([this] { return Closed.load(); }, 10, StopLimitMs)) {
      std::fprintf(stderr, "The run did not end after a stop: giving up.\n");
      std::_Exit(1);
    }
    return false;
  }
};

struct BadInputTest : ::testing::TestWithParam<TBadInput> {
  void SetUp() override { LoadEngineLibraries(); }
  TTempDir Dir;
};

TEST_P(BadInputTest, GivesAClearErrorOrAValidOutput) {
  const TBadInput& bad = GetParam();
  const std::string inputs = Dir.File("in"), outputs = Dir.File("out");
  ASSERT_EQ(mkdir(inputs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(outputs.c_str(), 0755), 0);
  const std::string input = bad.Make(inputs);
  // To reproduce a finding by hand, TOVI_BADINPUT_KEEP names a folder that gets each input.
  if (const char* keep = std::getenv("TOVI_BADINPUT_KEEP"))
    RunCommand("cp -r " + ShellQuote(input) + " " + ShellQuote(keep));
  const long long inputSize = FileSize(input);
  const std::string output = outputs + "/out.mkv";
  std::string outcome;

  TConversion run(bad.Mode);
  TFFmpegComponent& component = run.Component;
  TAVProbe& probe = component.Probe();
  const bool probed = probe.LoadFile(input);
  if (probed)
    EXPECT_NE(probe.GetInfoText(), "");
  else
    ExpectClearMessage(probe.LastErrMsg(), "LoadFile");
  probe.CloseFile();

  const int task = component.AddTask(input);
  const TOutputOptions record = OutputRecord(bad.Mode);
  if (task < 0) {
    ExpectClearMessage(component.LastErrMsg(), "AddTask");
    outcome = "AddTask: " + component.LastErrMsg();
  } else {
    EXPECT_NE(component.InputProbe(task, 0).GetInfoText(), "");
    if (!component.SetOutputFile(task, output, &record)) {
      ExpectClearMessage(component.LastErrMsg(), "SetOutputFile");
      outcome = "SetOutputFile: " + component.LastErrMsg();
    } else if (!run.Run()) {
      ADD_FAILURE() << "the conversion did not end within " << TimeLimitMs << " ms";
      outcome = "hang";
    } else if (run.Report.Exception) {
      ExpectClearMessage(run.Report.ExceptionMsg, "the run");
      outcome = "run error: " + run.Report.ExceptionMsg;
    } else {
      EXPECT_TRUE(run.Report.Finished);
      ExpectReadable(output, input, bad.Mode);
      outcome = "output (" + std::to_string(FileSize(output)) + " bytes; " +
                std::to_string(run.Progress) + " progress, " + std::to_string(run.Previews) +
                " previews, " + std::to_string(run.Hooks) + " hooks)";
    }
  }
  EXPECT_EQ(EmptyFiles(outputs), std::vector<std::string>{}) << "empty outputs left behind";
  EXPECT_EQ(FileSize(input), inputSize) << "the input was changed";
  std::printf("[ OUTCOME  ] %s (%s; probe %s): %s\n", bad.Name.c_str(),
              bad.Mode == cmStreamCopy ? "copy" : "transcode", probed ? "read it" : "refused",
              outcome.c_str());
}

INSTANTIATE_TEST_SUITE_P(Corpus, BadInputTest, ::testing::ValuesIn(BadInputs()),
                         [](const auto& AInfo) { return AInfo.param.Name; });

}  // namespace
}  // namespace tovi::test
