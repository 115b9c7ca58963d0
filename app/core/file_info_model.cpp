/*
 * Builds the texts of the file information window. Show clears them, adds the source as the only
 * task of the model's own engine component, and loads it into the component's probe. It then fills
 * the file, video and audio fields from that probe and the task's input probe, using the free
 * functions below to turn raw values into text. A field whose value is unknown stays empty, and
 * Close frees the task again.
 */
#include "app/core/file_info_model.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine_component/ffmpeg_component.h"

namespace tovi {

namespace {

// Byte offsets of the UTF-8 characters of a text.
std::vector<size_t> CharacterStarts(const std::string& AText) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < AText.size(); ++i)
    if ((static_cast<unsigned char>(AText[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

std::string Extension(const std::string& APath) {
  const size_t slash = APath.find_last_of('/');
  const size_t dot = APath.find_last_of('.');
  // A dot before the last slash belongs to a folder name, so "/a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return APath.substr(dot);
}

// Unknown values (-1) show nothing rather than a number that means nothing.
std::string Known(std::int64_t AValue) {
  return AValue > 0 ? std::to_string(AValue) : "";
}

// The stream's length times its frame rate; '' when either is unknown.
std::string FrameCount(const TVideoStreamInfo& AVideo) {
  if (AVideo.DurationUS <= 0 || AVideo.FrameRateNum <= 0 || AVideo.FrameRateDen <= 0) return "";
  // For example, 10 seconds at 30000/1001 gives 10,000,000 × 30000 / (1001 × 1,000,000) ≈ 299.7,
  // which rounds to 300.
  return Known(std::llround(double(AVideo.DurationUS) * AVideo.FrameRateNum /
                            (double(AVideo.FrameRateDen) * 1e6)));
}

// "h264(H.264 / AVC / ...)" gives "h264": the short name is enough beside the container.
std::string ShortCodecName(const std::string& ACodec) {
  // With no "(", find gives npos, so the whole name is kept before trailing spaces are trimmed.
  std::string name = ACodec.substr(0, ACodec.find('('));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

std::string FileInfoNameText(const std::string& APath) {
  const auto starts = CharacterStarts(APath);
  // The cut lands at the first byte of the 41st character, so 40 whole characters are kept and no
  // multi-byte character is split.
  if (starts.size() < 46) return APath;
  return APath.substr(0, starts[40]) + ".." + Extension(APath) + "  ";
}

std::string FileInfoDurationText(std::int64_t ADuration) {
  char text[64];
  // "%.3lld" pads the milliseconds to three digits, so 5,000 µs gives "0.005".
  std::snprintf(text, sizeof text, "%lld.%.3lld", static_cast<long long>(ADuration / 1000000),
                static_cast<long long>(ADuration / 1000 % 1000));
  return std::string(text) + " Second";
}

std::string FileInfoFrameRateText(int ANum, int ADen) {
  if (ANum <= 0 || ADen <= 0) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", double(ANum) / ADen);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

std::string FileInfoBitRateText(std::int64_t ABitsPerSecond) {
  if (ABitsPerSecond <= 0) return "";
  // Adding 500 rounds halves up: 128,499 gives 128 and 128,500 gives 129.
  return std::to_string((ABitsPerSecond + 500) / 1000) + " kb/s";
}

std::string AudioFormatFromInfoText(const std::string& AInfoText) {
  const size_t at = AInfoText.find("Audio: ");
  if (at == std::string::npos) return {};
  // Adding 7 skips "Audio: ". With no following comma or line end, the rest of the text is taken.
  const size_t begin = at + 7;
  const size_t end = AInfoText.find_first_of(",\r\n", begin);
  return AInfoText.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

TFileInfoModel::TFileInfoModel() : FComponent(std::make_unique<TFFmpegComponent>()) {}

TFileInfoModel::~TFileInfoModel() = default;

bool TFileInfoModel::Show(bool AJobListEmpty, const std::string& ASourceFile) {
  // Every field starts empty: what a previous file showed must not pass for this one's.
  FTexts = {};
  FLastErrMsg.clear();
  if (AJobListEmpty) return true;
  FComponent->ClearTasks();
  TInputOptions options;
  InitInputOptions(options);
  options.FileName = ASourceFile;
  // On failure the texts stay empty and the reason comes from the component.
  const int task = FComponent->AddTask(ASourceFile, &options);
  if (task < 0) {
    FLastErrMsg = FComponent->LastErrMsg();
    return false;
  }
  TAVProbe& probe = FComponent->Probe();
  if (!probe.LoadFile(ASourceFile)) {
    FLastErrMsg = probe.LastErrMsg();
    return false;
  }
  FTexts.FileName = FileInfoNameText(ASourceFile);
  TFileStreamInfo file;
  probe.GetFileStreamInfo(file);
  if (file.Duration >= 0) FTexts.Duration = FileInfoDurationText(file.Duration);

  // Stream details come from the task's input probe, while the format name and the video stream
  // count come from the file probe.
  TAVProbe& input = FComponent->InputProbe(task, 0);
  if (probe.VideoStreamCount() > 0) {
    FTexts.VideoFormat = probe.GetFormatName();
    TVideoStreamInfo video;
    if (input.IsVideoStream(input.FirstVideoStreamIndex()) &&
        input.GetVideoStreamInfo(input.FirstVideoStreamIndex(), video)) {
      FTexts.Resolution = std::to_string(video.Width) + "x" + std::to_string(video.Height);
      if (const std::string codec = ShortCodecName(video.CodecName); !codec.empty())
        FTexts.VideoFormat += " (" + codec + ")";
      FTexts.VideoBitRate = FileInfoBitRateText(video.BitRate);
      FTexts.FrameRate = FileInfoFrameRateText(video.FrameRateNum, video.FrameRateDen);
      // Not the rate's denominator, which says nothing of the frame count.
      FTexts.TotalFrame = FrameCount(video);
    }
  }
  TAudioStreamInfo audio;
  if (input.IsAudioStream(input.FirstAudioStreamIndex()) &&
      input.GetAudioStreamInfo(input.FirstAudioStreamIndex(), audio)) {
    FTexts.AudioBitRate = FileInfoBitRateText(audio.BitRate);
    FTexts.SampleRate = Known(audio.SampleRate);
    FTexts.Channel = Known(audio.Channels);
    FTexts.AudioFormat = AudioFormatFromInfoText(input.GetInfoText());
  }
  return true;
}

void TFileInfoModel::Close() {
  FComponent->ClearTasks();
}

}  // namespace tovi
