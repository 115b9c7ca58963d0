// Setting up tasks: inputs, outputs, records, properties and the checks of a running component.
#include <gtest/gtest.h>

#include "engine/ffmpeg_exception.h"
#include "tests/engine_component/component_test_util.h"

namespace tovi {
namespace {

using test::Fixture;

// Scripted stays false here, so tasks are real ones that open the fixture files.
struct ComponentSetupTest : ::testing::Test {
  void SetUp() override { test::LoadEngineLibraries(); }
  test::TTempDir Dir;
  test::TTestComponent Component;
};

// The size test comes first so the subtraction cannot wrap. An empty AEnd always matches.
bool EndsWith(const std::string& AText, const std::string& AEnd) {
  return AText.size() >= AEnd.size() &&
         AText.compare(AText.size() - AEnd.size(), AEnd.size(), AEnd) == 0;
}

TEST_F(ComponentSetupTest, AddTaskOfABadFileFailsAndLeavesTheListUnchanged) {
  // A good task at position 0 lets each failure below be shown to leave the count at 1.
  ASSERT_EQ(Component.AddTask(Fixture("audio.wav")), 0) << Component.LastErrMsg();
  struct TCase {
    std::string File;
    std::string Message;
  };
  // The last case is a folder. Its empty message matches any text, so only the non-empty check
  // applies to it.
  for (const TCase& c : {TCase{Fixture("missing.mp4"), "No such file or directory"},
                         TCase{Fixture("garbage.mp4"), "Invalid data found when processing input"},
                         TCase{Fixture("empty.mp4"), "Invalid data found when processing input"},
                         TCase{Dir.Path(), ""}}) {
    EXPECT_EQ(Component.AddTask(c.File), -1) << c.File;
    EXPECT_FALSE(Component.LastErrMsg().empty()) << c.File;
    // Only the end of the message is fixed.
    EXPECT_TRUE(EndsWith(Component.LastErrMsg(), c.Message)) << Component.LastErrMsg();
    EXPECT_EQ(Component.TaskCount(), 1);
  }
  // The failed adds took no position, so the next good file lands at 1.
  ASSERT_EQ(Component.AddTask(Fixture("mp4_h264_aac.mp4")), 1) << Component.LastErrMsg();
}

TEST_F(ComponentSetupTest, InputRecordIsStoredAndApplied) {
  TInputOptions record;
  InitInputOptions(record);
  record.ExtOptions = "ss=1";
  ASSERT_EQ(Component.AddTask(Fixture("audio.wav"), &record), 0) << Component.LastErrMsg();
  const TInputOptions* stored = Component.Task(0).StoredInputOptions(0);
  ASSERT_NE(stored, nullptr);
  // An empty name in the record is replaced by the file's name, which is then stored.
  EXPECT_EQ(stored->FileName, Fixture("audio.wav"));  // an empty name takes the file's

  // A record the engine refuses is a set-up failure, not an exception.
  record.FileFormat = "nosuchformat";
  // An unknown format name fails the add and quotes the name in LastErrMsg.
  EXPECT_EQ(Component.AddTask(Fixture("audio.wav"), &record), -1);
  EXPECT_EQ(Component.LastErrMsg(), "Unknown input format: \"nosuchformat\"");
  record.FileFormat.clear();
  record.ExtOptions = "ss=abc";
  // The same applies to an option value that is refused.
  EXPECT_EQ(Component.AddTask(Fixture("audio.wav"), &record), -1);
  EXPECT_FALSE(Component.LastErrMsg().empty());
  // Only the first add counted.
  EXPECT_EQ(Component.TaskCount(), 1);
}

TEST_F(ComponentSetupTest, TheTwentyFirstOutputFails) {
  ASSERT_EQ(Component.AddTask(Fixture("audio.wav")), 0);
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(Component.SetOutputFile(0, Dir.File("o" + std::to_string(i) + ".wav")))
        << i << ": " << Component.LastErrMsg();
  // Each task holds at most 20 outputs; the 21st is refused with this message.
  EXPECT_FALSE(Component.SetOutputFile(0, Dir.File("o20.wav")));
  EXPECT_EQ(Component.LastErrMsg(), "max output files 20 reached");
  EXPECT_EQ(Component.Task(0).OutputFileCount(), 20);
  // The refused output leaves no file behind.
  EXPECT_FALSE(test::FileExists(Dir.File("o20.wav")));
}

TEST_F(ComponentSetupTest, SetOutputFileFailuresReturnFalseWithTheirText) {
  ASSERT_EQ(Component.AddTask(Fixture("audio.wav")), 0);
  // Position 3 does not exist with one task; the message names the index.
  EXPECT_FALSE(Component.SetOutputFile(3, Dir.File("a.wav")));
  EXPECT_EQ(Component.LastErrMsg(), "List index out of bounds (3)");
  EXPECT_FALSE(Component.SetOutputFile(0, Dir.File("a.nosuchextension")));
  EXPECT_EQ(Component.LastErrMsg(),
            "Unable to find a suitable output format for '" + Dir.File("a.nosuchextension") + "'");
  // A missing folder fails with the system's error text at the end of the message.
  EXPECT_FALSE(Component.SetOutputFile(0, Dir.File("no/such/folder/a.wav")));
  EXPECT_TRUE(EndsWith(Component.LastErrMsg(), "No such file or directory"))
      << Component.LastErrMsg();
  // The failed positions keep a fresh record, not the one given.
  TOutputOptions record;
  InitOutputOptions(record);
  record.FileFormat = "nosuchmuxer";
  EXPECT_FALSE(Component.SetOutputFile(0, Dir.File("b.wav"), &record));
  EXPECT_EQ(Component.LastErrMsg(),
            "Requested output format 'nosuchmuxer' is not a suitable output format");
  ASSERT_NE(Component.Task(0).StoredOutputOptions(0), nullptr);
  // The stored record is a fresh one, so its FileFormat is empty rather than the refused
  // "nosuchmuxer".
  EXPECT_EQ(Component.Task(0).StoredOutputOptions(0)->FileFormat, "");
  // None of the four failures added an output.
  EXPECT_EQ(Component.Task(0).OutputFileCount(), 0);
}

TEST_F(ComponentSetupTest, OutputRecordIsStoredAndConnectsTheHookWhenAsked) {
  ASSERT_EQ(Component.AddTask(Fixture("mp4_h264_aac.mp4")), 0);
  ASSERT_EQ(Component.AddTask(Fixture("mp4_h264_aac.mp4")), 1);
  TOutputOptions record;
  InitOutputOptions(record);
  record.CustomHook = true;
  record.AudioCodec = "pcm_s16le";
  ASSERT_TRUE(Component.SetOutputFile(0, Dir.File("hooked.mkv"), &record))
      << Component.LastErrMsg();
  // The same record is reused, so only CustomHook differs between the two outputs.
  record.CustomHook = false;
  ASSERT_TRUE(Component.SetOutputFile(1, Dir.File("plain.mkv"), &record)) << Component.LastErrMsg();
  // The hook is connected only for the task whose output asked for it.
  EXPECT_TRUE(bool(Component.Task(0).OnCustomHook));
  EXPECT_FALSE(bool(Component.Task(1).OnCustomHook));
  const TOutputOptions* stored = Component.Task(0).StoredOutputOptions(0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->FileName, Dir.File("hooked.mkv"));
  EXPECT_EQ(stored->AudioCodec, "pcm_s16le");
  EXPECT_EQ(Component.Task(0).OutputFileCount(), 1);
}

TEST_F(ComponentSetupTest, InputProbeIsAttachedToTheOpenedInput) {
  ASSERT_EQ(Component.AddTask(Fixture("mp4_h264_aac.mp4")), 0);
  TAVProbe& probe = Component.InputProbe(0, 0);
  EXPECT_EQ(probe.FormatContext(), Component.Task(0).InputContext(0));
  // The probe shares the task's opened input context without owning it.
  EXPECT_FALSE(probe.OwnsContext());
  EXPECT_EQ(probe.VideoStreamCount(), 1);
  EXPECT_EQ(probe.AudioStreamCount(), 1);
  TVideoStreamInfo video;
  ASSERT_TRUE(probe.GetVideoStreamInfo(-1, video));
  EXPECT_EQ(video.Width, 320);
  // Task 1 does not exist, so the call throws.
  EXPECT_THROW(Component.InputProbe(1, 0), std::out_of_range);
}

TEST_F(ComponentSetupTest, PropertiesAndTheirDefaults) {
  EXPECT_FALSE(Component.Preview());
  EXPECT_FALSE(Component.PreviewBitmap());
  EXPECT_EQ(Component.ProgressInterval(), 500);
  EXPECT_EQ(Component.ThreadPriority(), tpNormal);
  EXPECT_TRUE(Component.TriggerEventInMainThread());
  EXPECT_EQ(Component.About(), "");
  EXPECT_EQ(Component.Version(), "3.3");
  EXPECT_EQ(Component.NextIndex(), -1);
  EXPECT_FALSE(Component.Working());
  // Each pair is a value set and the value read back. Anything below 100, -7 included, reads as
  // 100, while 101 and 2000 are kept.
  for (auto [set, read] : {std::pair{50, 100}, {100, 100}, {-7, 100}, {101, 101}, {2000, 2000}}) {
    Component.SetProgressInterval(set);
    EXPECT_EQ(Component.ProgressInterval(), read) << set;
  }
}

TEST_F(ComponentSetupTest, PreviewPropertiesSetTheBitsOfNewAndExistingTasks) {
  ASSERT_EQ(Component.AddTask(Fixture("audio.wav")), 0);
  Component.SetPreviewBitmap(true);
  // Setting the flag reaches the existing task, and the next check shows it also reaches a task
  // added afterwards.
  EXPECT_EQ(Component.Task(0).PreviewFlags(), PreviewBitmapOn);
  ASSERT_EQ(Component.AddTask(Fixture("audio.wav")), 1);
  EXPECT_EQ(Component.Task(1).PreviewFlags(), PreviewBitmapOn);
  Component.SetPreview(true);
  Component.SetPreviewBitmap(false);
  // Preview on and PreviewBitmap off leave only the preview bit on both tasks.
  for (int i : {0, 1}) EXPECT_EQ(Component.Task(i).PreviewFlags(), PreviewOn) << i;
}

TEST_F(ComponentSetupTest, RemoveAndClearFreeTasks) {
  for (const char* f : {"audio.wav", "audio.mp3", "mp4_h264_aac.mp4"})
    ASSERT_GE(Component.AddTask(Fixture(f)), 0);
  Component.RemoveTask(1);
  ASSERT_EQ(Component.TaskCount(), 2);
  // Removing position 1 shifts the mp4 task from 2 down to 1.
  EXPECT_EQ(Component.InputProbe(1, 0).GetFileName(), Fixture("mp4_h264_aac.mp4"));
  // Position 2 no longer exists after the removal.
  EXPECT_THROW(Component.RemoveTask(2), std::out_of_range);
  Component.ClearTasks();
  EXPECT_EQ(Component.TaskCount(), 0);
  EXPECT_EQ(Component.LastErrMsg(), "");
}

TEST_F(ComponentSetupTest, NothingChangesTheListWhileWorking) {
  // Without a StepLimit, the scripted task runs until it is stopped.
  Component.Scripted = true;  // runs until stopped
  ASSERT_EQ(Component.AddTask(Fixture("audio.wav")), 0);
  ASSERT_TRUE(Component.SetOutputFile(0, Dir.File("o.wav")));
  test::TReports reports;
  reports.Attach(Component);
  Component.StartTask(1);
  EXPECT_TRUE(Component.Working());
  // Returns the text of a std::runtime_error, or "no exception" when the call returns normally.
  const auto message = [](const std::function<void()>& ACall) {
    try {
      ACall();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { Component.AddTask(Fixture("audio.wav")); }),
            "Cannot AddTask while working.");
  EXPECT_EQ(message([&] { Component.SetOutputFile(0, Dir.File("p.wav")); }),
            "Cannot SetOutputFile while working.");
  EXPECT_EQ(message([&] { Component.RemoveTask(0); }), "Cannot RemoveTask while working.");
  EXPECT_EQ(message([&] { Component.StartTask(1); }), "Cannot StartTask while working.");
  EXPECT_EQ(message([&] { Component.ClearTasks(); }), "Cannot ClearTasks while working.");
  // The refused calls changed nothing.
  EXPECT_EQ(Component.TaskCount(), 1);

  Component.Stop(true);
  ASSERT_TRUE(reports.WaitClosed());
  // After the closing report the component still counts as working until cleared.
  EXPECT_TRUE(Component.Working());
  // Here AllDone and Working both hold until the list is cleared.
  EXPECT_TRUE(Component.AllDone());
  EXPECT_EQ(message([&] { Component.AddTask(Fixture("audio.wav")); }),
            "Cannot AddTask while working.");
  // ClearTasks is accepted once the run has closed, and it resets the counters checked below.
  Component.ClearTasks();
  EXPECT_FALSE(Component.Working());
  EXPECT_FALSE(Component.AllDone());
  EXPECT_EQ(Component.NextIndex(), -1);
  EXPECT_EQ(Component.Remaining(), 0);
  EXPECT_EQ(Component.FinishedCount(), 0);
  // The list is empty again, so the next task gets position 0.
  EXPECT_EQ(Component.AddTask(Fixture("audio.wav")), 0);
}

}  // namespace
}  // namespace tovi
