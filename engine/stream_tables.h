// The files of a task and the per-stream tables of a run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/av_ptr.h"
#include "media/unicode_protocol.h"

namespace tovi {

// One opened input, from AddInputFile until Cleanup.
struct TInputFile {
  TInputContextPtr Context;
  std::int64_t TsOffset = 0;  // microseconds, added to every packet of the file
  int FirstStream = 0;        // position of its first stream in the input stream table
  int StreamCount = 0;        // streams when the file was opened
  bool EOFReached = false;
  bool NoPacket = false;
  // The engine's own decoder context per stream, in stream order (empty until set up).
  std::vector<TCodecContextPtr> Decoders;
};

// A muxer context with the engine's encoder contexts of its streams. Freeing it closes the
// file, frees the context and deletes the file from disk when nothing was written to it.
class TMuxer {
 public:
  explicit TMuxer(AVFormatContext* AContext) : FContext(AContext) {}
  TMuxer(const TMuxer&) = delete;
  TMuxer& operator=(const TMuxer&) = delete;
  ~TMuxer();

  AVFormatContext* Context() const { return FContext; }
  // Opens the file for writing (an existing file is replaced); the library's error code or 0.
  int OpenFile();
  bool WritesFile() const;
  std::vector<TCodecContextPtr> Encoders;  // one per stream, in stream order

 private:
  AVFormatContext* FContext;
  bool FFileOpened = false;
};

// One registered output. In join mode every input's output entry shares the first muxer.
struct TOutputFile {
  std::shared_ptr<TMuxer> Muxer;
  AVFormatContext* Context() const { return Muxer->Context(); }
};

// One stream of an input file, numbered file by file during a run.
struct TInputStream {
  int FileIndex = 0;
  int StreamIndex = 0;
  AVStream* Stream = nullptr;
  bool Available = true;  // until an output stream takes it as its source
  bool DecodingNeeded = false;
  std::int64_t ReadStart = 0;  // wall clock, microseconds, with "re"
  std::int64_t PTS = 0;        // microseconds
  std::int64_t NextPTS = AV_NOPTS_VALUE;
  bool IsStart = true;
  bool Flushed = false;
  bool PastRecordingTime = false;
};

// One stream of an output file, numbered output by output during a run.
struct TOutputStream {
  int FileIndex = 0;
  int StreamIndex = 0;
  AVStream* Stream = nullptr;
  AVCodecContext* Codec = nullptr;  // owned by the output's muxer
  int SourceIndex = -1;             // in the input stream table
  int SyncSource = -1;
  bool StreamCopy = false;
  bool EncodingNeeded = false;
  bool Active = false;
  std::int64_t SyncOPTS = 0;
  int FrameNumber = 0;
};

// The tables of one run; they exist only while Transcode runs.
struct TRunTables {
  std::vector<TInputStream> InputStreams;
  std::vector<TOutputStream> OutputStreams;
  std::int64_t StartTime = 0;       // wall clock, microseconds
  std::int64_t LastReportTime = 0;  // wall clock, microseconds
};

}  // namespace tovi
