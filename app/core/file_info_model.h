// What the file information window shows about a job's source, probed by an engine component
// of its own so that the main window's tasks are left alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tovi {

class TFFmpegComponent;

struct TFileInfoTexts {
  std::string FileName, Duration;
  std::string VideoFormat, Resolution, VideoBitRate, FrameRate, TotalFrame;
  std::string AudioFormat, AudioBitRate, SampleRate, Channel;
};

// The path, or its first 40 characters, "..", its extension and two spaces when it has 46
// characters or more (characters, not bytes).
std::string FileInfoNameText(const std::string& APath);
// Microseconds as seconds with three decimals: 125500000 gives "125.500 Second".
std::string FileInfoDurationText(std::int64_t ADuration);
// A frame rate as a number: whole rates as they are, others rounded to three decimals without
// trailing zeros (30000/1001 gives "29.97", 1000000/66667 gives "15"); "" when unknown.
std::string FileInfoFrameRateText(int ANum, int ADen);
// Bits per second as "128 kb/s" (rounded to whole kilobits); "" when unknown.
std::string FileInfoBitRateText(std::int64_t ABitsPerSecond);
// The codec name in a probe report: what follows the first "Audio: " up to the next ",".
std::string AudioFormatFromInfoText(const std::string& AInfoText);

class TFileInfoModel {
 public:
  TFileInfoModel();
  ~TFileInfoModel();
  TFileInfoModel(const TFileInfoModel&) = delete;
  TFileInfoModel& operator=(const TFileInfoModel&) = delete;

  // Probes ASourceFile (nothing when AJobListEmpty). False with the reason in LastErrMsg when
  // the file cannot be opened; the texts are then empty.
  bool Show(bool AJobListEmpty, const std::string& ASourceFile);
  // Frees the probing task.
  void Close();

  const TFileInfoTexts& Texts() const { return FTexts; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }
  TFFmpegComponent& Component() { return *FComponent; }

 private:
  std::unique_ptr<TFFmpegComponent> FComponent;
  TFileInfoTexts FTexts;
  std::string FLastErrMsg;
};

}  // namespace tovi
