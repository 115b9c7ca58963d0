// Helpers of the tests that run whole conversions: a task set up from option pairs, run in
// the calling thread, and independent checks of the output with ffprobe and ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/ffmpeg.h"
#include "tests/support/test_support.h"

namespace tovi::test {

using TOptionPairs = std::vector<std::pair<std::string, std::string>>;

// A task with its inputs and one output added, each after its own options.
struct TRunSpec {
  std::vector<std::pair<std::string, TOptionPairs>> Inputs;  // file, options before it
  std::string Output;
  TOptionPairs OutputOptions;
  bool Join = false;
};

// The result of one run in the calling thread.
struct TRunResult {
  bool Finished = false;
  bool HasError = false;
  std::string ErrorMessage;
};

inline void ApplyOptions(TCustomFFmpeg& ATask, const TOptionPairs& AOptions) {
  for (const auto& [name, value] : AOptions) ATask.SetOption(name, value);
}

// Sets the task up from ASpec; a failed set-up fails the calling test (check with
// HasFatalFailure).
inline void Prepare(TCustomFFmpeg& ATask, const TRunSpec& ASpec) {
  ATask.Reset();
  for (const auto& [file, options] : ASpec.Inputs) {
    ApplyOptions(ATask, options);
    ASSERT_TRUE(ATask.AddInputFile(file)) << ATask.LastErrMsg();
  }
  ApplyOptions(ATask, ASpec.OutputOptions);
  ASSERT_GT(ATask.AddOutputFile(ASpec.Output, ASpec.Join), 0) << ATask.LastErrMsg();
}

inline TRunResult Run(TCustomFFmpeg& ATask) {
  ATask.StartConvert(false);
  return {ATask.Finished(), ATask.HasError(), ATask.ErrorMessage()};
}

// Stream copy of both video and audio.
inline const TOptionPairs& CopyAll() {
  static const TOptionPairs pairs{{"vcodec", "copy"}, {"acodec", "copy"}};
  return pairs;
}

inline double ProbeDouble(const std::string& AFile, const std::string& AEntries,
                          const std::string& AStreams = "") {
  const std::string text = FFProbeValue(AFile, AEntries, AStreams);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return text.empty() || *end ? -1 : value;  // "N/A" and the like
}

// Lines of ffprobe's values (one per stream for stream entries).
inline std::vector<std::string> ProbeLines(const std::string& AFile, const std::string& AEntries,
                                           const std::string& AStreams = "") {
  std::vector<std::string> lines;
  std::string text = FFProbeValue(AFile, AEntries, AStreams) + "\n";
  for (std::size_t p = 0, n; (n = text.find('\n', p)) != std::string::npos; p = n + 1)
    if (n > p) lines.push_back(text.substr(p, n - p));
  return lines;
}

// Decodes every packet of AFile with the ffmpeg program; the errors it reports (empty when
// the file decodes cleanly).
inline std::string DecodeErrors(const std::string& AFile) {
  return RunCommand("ffmpeg -v error -nostdin -i " + ShellQuote(AFile) + " -f null - 2>&1");
}

}  // namespace tovi::test
