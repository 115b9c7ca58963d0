// Helpers of the engine tests: a log capture and a task whose run is a counted loop.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ffmpeg.h"
#include "media/logger.h"
#include "tests/support/test_support.h"

namespace tovi::test {

struct TLogLine {
  const void* Sender;
  TLogLevel Level;
  std::string Text;
};

// Collects every log line on the thread that logs it, at level info, until destroyed.
class TLogCapture {
 public:
  TLogCapture() : FSavedLevel(FFLogger().LogLevel()) {
    FFLogger().TriggerEventInMainThread = false;
    FFLogger().SetLogLevel(llInfo);
    FFLogger().SetOnLog([this](const void* s, std::uint32_t, TLogLevel l, const std::string& m) {
      std::lock_guard lk(FLock);
      FLines.push_back({s, l, m});
    });
  }
  ~TLogCapture() {
    FFLogger().SetOnLog(nullptr);
    FFLogger().TriggerEventInMainThread = true;
    FFLogger().SetLogLevel(FSavedLevel);
  }
  std::vector<TLogLine> Lines() const {
    std::lock_guard lk(FLock);
    return FLines;
  }
  // Lines whose text contains AText (at ALevel when given).
  int Count(const std::string& AText, int ALevel = -1) const {
    int n = 0;
    for (const TLogLine& l : Lines())
      if (l.Text.find(AText) != std::string::npos && (ALevel < 0 || l.Level == ALevel)) ++n;
    return n;
  }
  int CountFrom(const void* ASender, TLogLevel ALevel) const {
    int n = 0;
    for (const TLogLine& l : Lines())
      if (l.Sender == ASender && l.Level == ALevel) ++n;
    return n;
  }
  void Clear() {
    std::lock_guard lk(FLock);
    FLines.clear();
  }

 private:
  mutable std::mutex FLock;
  std::vector<TLogLine> FLines;
  TLogLevel FSavedLevel;
};

// A task whose run is a loop that passes the pause gate and counts its steps until a stop is
// requested (or StepLimit steps were made).
class TLoopTask : public TFFmpeg {
 public:
  ~TLoopTask() override { StopAndWait(); }

  std::atomic<int> Runs{0};
  std::atomic<int> Steps{0};
  std::atomic<bool> RunEnded{false};
  int StepLimit = -1;
  std::function<void(TLoopTask&)> OnStep;  // runs on the worker after each step

 protected:
  void Transcode() override {
    ++Runs;
    while (!StopRequested()) {
      PassPauseGate();
      if (StepLimit >= 0 && Steps >= StepLimit) break;
      ++Steps;
      if (OnStep) OnStep(*this);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    MarkRunEnd();
    RunEnded = true;
  }
};

// Reset, then an input fixture and an output in AFolder, so that the start checks pass.
inline void PrepareFiles(TCustomFFmpeg& ATask, const TTempDir& AFolder,
                         const std::string& AOutput = "out.mp4") {
  ATask.Reset();
  ASSERT_TRUE(ATask.AddInputFile(Fixture("audio.wav"))) << ATask.LastErrMsg();
  ASSERT_EQ(ATask.AddOutputFile(AFolder.File(AOutput), false), 1) << ATask.LastErrMsg();
}

// Polls until ADone or the time-out; True when done.
inline bool WaitUntil(const std::function<bool()>& ADone, int ATimeoutMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  while (!ADone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tovi::test
