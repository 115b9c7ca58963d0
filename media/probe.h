// The media probe: what a media file holds, from a demuxer context it opens or is given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/component_base.h"
#include "media/ff_headers.h"
#include "media/unicode_protocol.h"

namespace tovi {

struct TFileStreamInfo {
  std::int64_t StartTime = -1;  // microseconds; -1 when unknown
  std::int64_t Duration = -1;   // microseconds; -1 when unknown
  std::int32_t BitRate = -1;
  std::int64_t Timestamp = -1;  // creation time, seconds since 1970-01-01 UTC
  std::int32_t Year = -1;
  std::int32_t Track = -1;
  std::string Title, Author, Copyright, Comment, Album, Genre;
};

// StartTime and Duration are in the stream's time base (AV_NOPTS_VALUE when unknown), the ...US
// fields in microseconds (-1 when unknown).
struct TAudioStreamInfo {
  std::string Language;
  std::string CodecName;
  std::int64_t StartTime = -1;
  std::int64_t StartTimeUS = -1;
  std::int64_t Duration = -1;
  std::int64_t DurationUS = -1;
  std::int32_t BitRate = -1;
  std::int32_t Channels = -1;
  std::int32_t SampleRate = -1;
  std::int32_t SampleFormat = -1;
};

struct TVideoStreamInfo {
  std::string Language;
  std::string CodecName;
  std::int64_t StartTime = -1;
  std::int64_t StartTimeUS = -1;
  std::int64_t Duration = -1;
  std::int64_t DurationUS = -1;
  std::int32_t BitRate = -1;
  std::int32_t Height = -1;
  std::int32_t Width = -1;
  float AspectRatio = -1.0f;  // display aspect; 0 when the sample aspect ratio is unknown
  std::int32_t PixelFormat = -1;
  std::int32_t FrameRateNum = -1;
  std::int32_t FrameRateDen = -1;
};

// The name shown for a metadata key (ID3 frame names become words); other keys unchanged.
std::string DisplayKey(const std::string& AKey);

// One thread at a time. Closed (no context, every number -1), then open on a context of its
// own (LoadFile) or attached to someone else's (AttachContext), then closed again.
class TCustomAVProbe : public TFFBaseComponent {
 public:
  TCustomAVProbe();
  ~TCustomAVProbe() override;

  virtual void ParseStreams();
  // The owner of AContext calls CloseFile (or attaches another) before freeing it.
  virtual void AttachContext(AVFormatContext* AContext);
  virtual void CloseFile();

  // AFormatName '' detects the format. False with LastErrMsg set when the file cannot be
  // opened or read; the probe is then closed.
  bool LoadFile(const std::string& AFileName, const std::string& AFormatName = "");
  // Asked while LoadFile opens and reads: True gives the file up (a stop came meanwhile; a
  // named pipe nobody writes would otherwise hold it for ever).
  std::function<bool()> Interrupt;

  // The Get...Info calls clear the record and return False (text in LastErrMsg) when there is
  // no such stream. AIndex -1 takes the first stream of the type.
  bool GetFileStreamInfo(TFileStreamInfo& AInfo);
  bool GetAudioStreamInfo(int AIndex, TAudioStreamInfo& AInfo);
  bool GetVideoStreamInfo(int AIndex, TVideoStreamInfo& AInfo);
  bool IsAudioStream(int AIndex);
  bool IsVideoStream(int AIndex);
  std::string GetFileName();
  std::string GetFormatName();
  // The report: lines ended by "\r\n".
  std::string GetInfoText();

  // Throws std::runtime_error naming the first needed library that is not loaded.
  void CheckLibraries() const;
  // Logs AMsg at the level of the library level ALibraryLevel and keeps it in LastErrMsg.
  void ReportError(int ALibraryLevel, const std::string& AMsg);

  AVFormatContext* FormatContext() const { return FContext; }
  bool OwnsContext() const { return FOwnsContext; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }
  const std::string& ForcedFormat() const { return FForcedFormat; }
  std::int64_t FileSize() const { return FFileSize; }
  int StreamCount() const { return FStreamCount; }
  int ProgramCount() const { return FProgramCount; }
  int AudioStreamCount() const { return FAudioStreamCount; }
  int VideoStreamCount() const { return FVideoStreamCount; }
  int SubtitleStreamCount() const { return FSubtitleStreamCount; }
  int FirstAudioStreamIndex() const { return FFirstAudioStreamIndex; }
  int FirstVideoStreamIndex() const { return FFirstVideoStreamIndex; }
  int FirstSubtitleStreamIndex() const { return FFirstSubtitleStreamIndex; }

 private:
  // The stream for a Get...Info call, or nullptr after reporting why there is none.
  AVStream* StreamFor(int AIndex, AVMediaType AType, const char* ATypeName);
  // Whether stream AIndex is of AType; a missing file or index is reported and is not.
  bool StreamIs(int AIndex, AVMediaType AType);
  std::string StreamLine(unsigned AIndex);
  void AddStreamLines(std::vector<std::string>& ALines, unsigned AIndex);

  AVFormatContext* FContext = nullptr;  // FOwned.get() when the probe opened it
  TInputContextPtr FOwned;
  bool FOwnsContext = false;
  std::string FLastErrMsg;
  std::string FForcedFormat;
  std::int64_t FFileSize = -1;
  int FStreamCount = -1;
  int FProgramCount = -1;
  int FAudioStreamCount = -1;
  int FVideoStreamCount = -1;
  int FSubtitleStreamCount = -1;
  int FFirstAudioStreamIndex = -1;
  int FFirstVideoStreamIndex = -1;
  int FFirstSubtitleStreamIndex = -1;
};

class TAVProbe : public TCustomAVProbe {};

}  // namespace tovi
