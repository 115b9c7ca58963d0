// Every setting that an option of the vocabulary sets, with its default.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/ff_headers.h"

namespace tovi {

constexpr int MaxFiles = 20;         // inputs and outputs per task
constexpr int MaxCodecThreads = 1024;  // "threads"; the libraries use no more
constexpr int MaxStreams = 20;       // streams per file in the per-stream tables
constexpr int MaxStreamMaps = 400;   // "map" entries
constexpr int MaxMetaDataMaps = 20;  // "map_meta_data" entries

// Index of the per-type tables (frame limits, bitstream filter chains).
enum TStreamKind : int { skVideo, skAudio, skData, skSubtitle };

struct TStreamMap {
  int FileIndex = 0;
  int StreamIndex = 0;
  int SyncFileIndex = 0;
  int SyncStreamIndex = 0;
};

struct TMetaDataMap {
  int OutputFile = 0;
  int InputFile = 0;
};

// One bitstream filter of a chain: the library's filter and the text after "=".
struct TBitstreamFilterSpec {
  std::string Name;
  std::string Args;
};
using TBitstreamFilterChain = std::vector<TBitstreamFilterSpec>;

using TQuantMatrix = std::array<std::uint16_t, 64>;

struct TOptionState {
  // Frame limits: vframes, aframes, dframes and the subtitle limit (no option).
  std::array<int, 4> FrameLimits{INT_MAX, INT_MAX, INT_MAX, INT_MAX};

  // Video
  AVRational FrameRate{0, 0};  // "r"; 0/0 = not set
  float QScale = 0;            // "qscale"
  std::optional<TQuantMatrix> IntraMatrix, InterMatrix;
  std::string RcOverride;               // "rc_override"
  int FrameWidth = 0, FrameHeight = 0;  // "s"
  float FrameAspectRatio = 0;           // "aspect"; 0 = not set
  bool AspectGiven = false;             // set by "aspect", not taken from the input
  int FramePixFmt = -1;                 // "pix_fmt"
  int FrameTopBand = 0, FrameBottomBand = 0, FrameLeftBand = 0, FrameRightBand = 0;
  bool VideoDisable = false;   // "vn"
  int VideoDiscard = 0;        // "vdt"
  std::string VideoCodecName;  // "vcodec"
  bool VideoStreamCopy = false;
  std::uint32_t VideoCodecTag = 0;  // "vtag"
  std::string VideoLanguage;        // "vlang"
  bool SameQuality = false;         // "sameq"
  bool DoDeinterlace = false;       // "deinterlace"
  bool IntraOnly = false;           // "intra"
  bool QpHist = false;              // "qphist"
  bool ForceFps = false;            // "force_fps"
  bool DoPSNR = false;              // "psnr"
  int TopFieldFirst = -1;           // "top"
  int MeThreshold = 0;              // "me_threshold"
  int IntraDcPrecision = 8;         // "dc"
  int DoPass = 0;                   // "pass"
  std::string PassLogFileName;      // "passlogfile"
  std::string VStatsFileName;       // "vstats", "vstats_file"
  std::string VFilters;             // "vf", "vfilters"
  int VideoChannel = 0;             // "vc"
  std::string VideoStandard;        // "tvstd"
  int VideoGlobalHeader = 0;        // "vglobal"
  int VideoSyncMethod = -1;         // "vsync"

  // Audio
  int AudioSampleRate = 44100;  // "ar"
  bool AudioRateGiven = false;  // "ar" was given after the last input told its rate
  int AudioChannels = 2;        // "ac"
  std::uint64_t AudioChannelLayout = 0;
  int AudioSampleFmt = -1;        // "sample_fmt"
  float AudioQScale = -99999.0f;  // "aq"
  int AudioVolume = 256;          // "vol"
  bool AudioDisable = false;      // "an"
  std::string AudioCodecName;     // "acodec"
  bool AudioStreamCopy = false;
  std::uint32_t AudioCodecTag = 0;   // "atag"
  std::string AudioLanguage;         // "alang"
  int AudioSyncMethod = 0;           // "async"
  float AudioDriftThreshold = 0.1f;  // "adrift_threshold", seconds

  // Subtitles
  bool SubtitleDisable = false;   // "sn"
  std::string SubtitleCodecName;  // "scodec"
  bool SubtitleStreamCopy = false;
  std::uint32_t SubtitleCodecTag = 0;  // "stag"
  std::string SubtitleLanguage;        // "slang"

  // Files and the run
  std::string FileFormat;                  // "f", for the next opened file
  bool PgmyuvCompat = false;               // "f pgmyuv": force the pgmyuv decoder on later inputs
  std::int64_t RecordingTime = INT64_MAX;  // "t", microseconds
  std::int64_t StartTime = 0;              // "ss", microseconds
  // "force_key_frames": output times (microseconds, ascending) whose pictures are key frames.
  std::vector<std::int64_t> ForcedKeyFrames;
  std::int64_t RecordingTimestamp = 0;     // "timestamp", seconds since 1970
  std::int64_t InputTsOffset = 0;          // "itsoffset", microseconds
  std::vector<std::pair<std::string, std::string>> Metadata;  // "metadata"
  std::int64_t LimitFileSize = 0;                             // "fs", bytes
  float MuxPreload = 0.5f;                                    // "muxpreload", seconds
  float MuxMaxDelay = 0.7f;                                   // "muxdelay", seconds
  bool LoopInput = false;                                     // "loop_input"
  int LoopOutput = -1;                                        // "loop_output"
  int OptProgramID = 0;                                       // "programid"
  bool DoPktDump = false, DoHexDump = false;                  // "dump", "hex"
  bool RateEmu = false;                                       // "re"
  bool CopyTs = false;                                        // "copyts"
  bool OptShortest = false;                                   // "shortest"
  bool InputSync = false;                                     // "isync"
  bool ExitOnError = false;                                   // "xerror"
  int CopyInitialNonKeyframes = 0;                            // "copyinkf"
  float DtsDeltaThreshold = 10.0f;                            // "dts_delta_threshold", seconds
  int Verbose = 1;                                            // "v"
  int ThreadCount = 0;                                        // "threads", 0 = automatic
  int ScalerFlags = SWS_BICUBIC;            // the scaler option context's flags at creation
  std::vector<TStreamMap> StreamMaps;       // "map"
  std::vector<TMetaDataMap> MetaDataMaps;   // "map_meta_data"
  std::array<int, MaxStreams> StreamIds{};  // "streamid", for the next output
  // "itsscale": per input file, per stream; 0 = not set.
  std::array<std::array<double, MaxStreams>, MaxFiles> InputTsScale{};
  // "vbsf", "absf", "sbsf": indexed by TStreamKind (the data slot stays empty).
  std::array<TBitstreamFilterChain, 4> BitstreamFilters;
};

}  // namespace tovi
