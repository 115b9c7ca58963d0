// The two option records of a task, its output metadata and its termination report.
#pragma once

#include <cstdint>
#include <string>

#include "media/ff_headers.h"

namespace tovi {

// A date-time value: days since 1899-12-30, the fraction being the time of day (local time).
using TDateTime = double;

// The output's metadata. Not set: -1.0, -1 or empty.
struct TStreamInfo {
  TDateTime Timestamp = -1.0;  // 0 = the current moment, > 0 = that moment, < 0 = none
  int Year = -1;
  int Track = -1;
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Album;
  std::string Genre;
};

// The options of one input; a "not set" value means the option is not applied.
struct TInputOptions {
  std::string FileName;
  std::string FileFormat;                   // "f"
  std::int64_t StartTime = AV_NOPTS_VALUE;  // "ss", microseconds
  int ProgramID = -1;                       // "programid", applied when >= 0
  std::string ExtOptions;                   // option lines
};

// The options of one output. Integers are "not set" at -1 unless noted.
struct TOutputOptions {
  std::string FileName;
  std::string FileFormat;  // "f"
  int PacketSize = -1;
  int MuxRate = -1;
  float MuxDelay = -1.0f;    // seconds
  float MuxPreload = -1.0f;  // seconds
  std::string AudioCodec;
  std::string AudioPreset;
  bool DisableAudio = false;
  int AudioVolume = -1;  // applied when >= 0
  int AudioChannels = -1;
  int AudioSampleRate = -1;
  int AudioBitrate = -1;  // bit/s
  int AudioBitrateTolerance = -1;
  std::string AudioLanguage;  // always applied
  int AudioSync = 0;          // always applied
  std::string AudioTag;
  std::string VideoCodec;
  std::string VideoPreset;
  bool DisableVideo = false;
  std::string FrameRate;
  std::string FrameSize;
  std::string AspectRatio;
  int CropTop = -1;
  int CropBottom = -1;
  int CropLeft = -1;
  int CropRight = -1;
  int GOPSize = -1;
  int VideoBitrate = -1;  // bit/s
  int VideoMaxRate = -1;
  int VideoMinRate = -1;
  int VideoBitrateTolerance = -1;
  int VideoBufSize = -1;
  int VideoSync = -1;  // always applied
  std::string VideoTag;
  std::string VideoFilters;
  std::string VideoLanguage;  // always applied
  std::string SubtitleCodec;
  std::string SubtitlePreset;
  bool DisableSubtitle = false;
  std::string SubtitleLanguage;  // always applied
  bool InputSync = false;        // always applied
  bool CopyTimestamps = false;
  std::int64_t StartTime = AV_NOPTS_VALUE;  // microseconds
  std::int64_t Duration = AV_NOPTS_VALUE;   // microseconds
  TStreamInfo Info;
  int TargetType = 0;         // 0 none, 1 "vcd", 2 "svcd", 3 "dvd"
  int TargetNorm = 0;         // 0 "auto", 1 "pal", 2 "ntsc"; others "auto"
  int TargetDefaultNorm = 1;  // 1 "pal", others "ntsc"
  bool CustomHook = false;    // call OnCustomHook for every decoded video frame
  bool Join = false;          // concatenate all inputs into this output
  std::string ExtOptions;     // option lines
};

// The report that closes a task (TaskIndex -1: the report that closes the whole run).
struct TTerminateInfo {
  int TaskIndex = -1;
  bool Finished = false;
  bool Exception = false;
  std::string ExceptionMsg;
};

// Each sets every field to its "not set" value.
void InitStreamInfo(TStreamInfo& AInfo);
void InitInputOptions(TInputOptions& AOptions);
void InitOutputOptions(TOutputOptions& AOptions);

}  // namespace tovi
