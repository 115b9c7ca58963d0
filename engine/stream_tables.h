// The files of a task and the per-stream tables of a run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/generic_options.h"
#include "engine/option_state.h"
#include "engine/picture_scaler.h"
#include "media/display_rotation.h"
#include "media/av_ptr.h"
#include "media/partial_output.h"
#include "media/unicode_protocol.h"

namespace tovi {

class TFilterGraph;
class TDeinterlacer;
class TPictureRotator;

using TAudioFifoPtr = TFFPtr<AVAudioFifo, &TFFEntries::av_audio_fifo_free>;
using TResamplerPtr = TFFPtr<SwrContext, &TFFEntries::swr_free>;
using TStdioFilePtr = TFFPtr<FILE, &TFFEntries::fclose>;
using TBsfContextPtr = TFFPtr<AVBSFContext, &TFFEntries::av_bsf_free>;

// What the encoder said about the last frame it coded (the packet's quality side data).
struct TCodedFrameInfo {
  int Quality = 0;  // lambda units (118 per quantiser step)
  int PictType = AV_PICTURE_TYPE_NONE;
  std::int64_t Error[4] = {0, 0, 0, 0};  // squared error per plane, when PSNR is computed
  bool Valid = false;
};

// One opened input, from AddInputFile until Cleanup.
struct TInputFile {
  TInputContextPtr Context;
  std::int64_t TsOffset = 0;  // microseconds, added to every packet of the file
  int FirstStream = 0;        // position of its first stream in the input stream table
  int StreamCount = 0;        // streams when the file was opened
  bool EOFReached = false;
  bool NoPacket = false;
  // An input start time was given: frames decoded before it (from the key frame the seek
  // lands on) are dropped.
  bool CutBeforeStart = false;
  // The engine's own decoder context per stream, in stream order, made when the file is
  // opened and opened when a run needs it.
  std::vector<TCodecContextPtr> Decoders;
  // The decoder named by the codec-name settings when the file was opened, per stream.
  std::vector<const AVCodec*> NamedDecoders;
};

// One stream of an output file as it was added: its codec context (kept for stream copy too,
// carrying the settings given for the stream) and the bitstream filters its packets pass.
struct TMuxerStream {
  TCodecContextPtr Codec;
  const AVCodec* Encoder = nullptr;  // chosen by name; nullptr when chosen by codec id
  bool StreamCopy = false;
  TBitstreamFilterChain FilterSpecs;
  std::vector<TBsfContextPtr> Filters;  // made from FilterSpecs at the start of a run
};

// The container AContext's packets end up in: a segment muxer writes each of its files with
// another muxer, whose rules (codecs, frame clock, headers) the streams must follow.
const AVOutputFormat* PayloadFormat(const AVFormatContext* AContext);

// A muxer context with the engine's encoder contexts of its streams. A regular file is written
// under its hidden partial name (media/partial_output.h) and gets its name only by Complete.
// Freeing it closes the file, frees the context, removes an uncompleted partial file, and
// deletes the file from its name when nothing was written to it, or when the run failed and
// the file is one the run made (it did not exist, or was an empty reservation).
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
  // Writes the trailer when the header was written; the library's error code or 0.
  int WriteTrailer();
  // After the trailer: closes the file and gives it its name (a run that never wrote its
  // trailer leaves no file there). The library's error code or 0.
  int Complete();
  // The run failed for this output: what it wrote is not kept.
  void Discard() { FDiscard = true; }
  std::vector<TMuxerStream> Streams;  // one per stream, in stream order
  bool FiltersInUse = false;          // "vf" was set when the output was added
  bool HeaderWritten = false;
  std::int64_t PacketsWritten = 0;  // handed to the muxer in this run

 private:
  AVFormatContext* FContext;
  bool FFileOpened = false;
  bool FMadeByRun = false;
  bool FDiscard = false;
  bool FTrailerWritten = false;
  bool FOwnsName = false;  // the file is at its name: written there, or completed
  TPartialOutput FPartial;
};

// One registered output. In join mode every input's output entry shares the first muxer.
struct TOutputFile {
  std::shared_ptr<TMuxer> Muxer;
  AVFormatContext* Context() const { return Muxer->Context(); }
};

// The steps a source's pictures go through, each used by one thread: in a run with stages the
// deinterlacer on the video decode stage, the rotator on the hook stage and the filter graph on
// the picture stage. The graph is made before the stages start, so the stages' copies of the
// stream record share it; the others are made on the first picture by the stage that uses them.
struct TPictureSteps {
  // "deinterlace": the deinterlacing graph, made on the first picture.
  std::shared_ptr<TDeinterlacer> Deinterlacer;
  // Turns pictures upright (TInputStream::Turn); made on the first picture.
  std::shared_ptr<TPictureRotator> Rotator;
  // "vf": the filter graph that replaces the engine's crop and scale for this source.
  std::shared_ptr<TFilterGraph> Filters;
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
  AVCodecContext* Decoder = nullptr;  // owned by the input file
  // The decoding timeline (microseconds), kept apart from the presentation times of the
  // decoded frames: timestamp discontinuities and copied packets follow it.
  std::int64_t DTS = 0;
  std::int64_t NextDTS = AV_NOPTS_VALUE;
  bool MultipleFramesWarned = false;
  // Video: how the display matrix turns (and mirrors) the pictures; they are turned so before
  // the hook, and everything after it sees the upright size.
  TDisplayTurn Turn;
  TPictureSteps Steps;
};

// What the pictures' path keeps for one video output, from the frame clock to the encoder.
struct TPictureOutput {
  // Cropping and scaling, prepared with the encoder and used for every picture.
  bool Crop = false;
  bool Resample = false;
  int TopBand = 0, BottomBand = 0, LeftBand = 0, RightBand = 0;
  int ResampleWidth = 0, ResampleHeight = 0;  // the cropped size the scaler expects
  int ResamplePixFmt = -1;                    // and its input format
  TPictureScaler Scaler;
  int ScalerThreads = 1;  // 0 = automatic
  TFramePtr TempPicture;  // the scaler's output: the encoder's size and format
  // The last picture given to the encoder's clock and where it ends (in frames), so that the
  // end of the input can fill the clock up to the source's end.
  TFramePtr LastPicture;
  double LastPictureEnd = 0;
};

// What the sound's path keeps for one audio output: conversion to the encoder's format, rate
// and channels, and re-blocking to its frame size. The FIFO holds samples in the encoder's
// format.
struct TSoundOutput {
  bool Resample = false;
  TResamplerPtr Resampler;
  int SampleFmt = -1, SampleRate = 0;  // the input the resampler was made for
  std::uint64_t LayoutMask = 0;
  int Channels = 0;
  TAudioFifoPtr Fifo;
  TFramePtr Work;  // converted samples, grown on demand
  // The sound of a muxer that carries sound in every picture (DV) ends only after every
  // picture is encoded, whatever order the inputs end in.
  bool Held = false;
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
  // The end of the last packet written (its DTS plus duration), in the stream's time base.
  std::int64_t CurrentTimestamp = 0;
  std::int64_t LastDTS = AV_NOPTS_VALUE;  // of the last packet written

  TCodedFrameInfo CodedFrame;
  TStdioFilePtr PassLogFile;  // pass-1 statistics
  // Each path's own state, made with the encoder; during the packet loop the pictures' part is
  // touched only where pictures are encoded (the picture stage in a run with stages), the
  // sound's only where sound is encoded (the sound stage).
  TPictureOutput Picture;
  TSoundOutput Sound;
};

// The tables of one run; they exist only while Transcode runs.
struct TRunTables {
  std::vector<TInputStream> InputStreams;
  std::vector<TOutputStream> OutputStreams;
  // The picture and hook stages' own copies of InputStreams, when the run has the stage.
  std::vector<TInputStream> PictureStreams, HookStreams;
  // The decoding stages' copy: each stage touches only the records of the streams it decodes.
  std::vector<TInputStream> DecodeStreams;
  std::int64_t StartTime = 0;       // wall clock, microseconds
  std::int64_t LastReportTime = 0;  // wall clock, microseconds
  // Join mode: output streams per input (those of the first output) and the input being
  // written.
  int JoinGroupSize = 0;
  int CurrentFile = 0;

  // Bytes written per kind, and the frame-rate conversion counters.
  // Stages of a run add to them at once.
  std::atomic<std::int64_t> VideoSize{0}, AudioSize{0}, ExtraSize{0};
  int DupCount = 0, DropCount = 0;
  bool DupDropChanged = false;               // cleared when the progress line is logged
  std::array<int, 52> QpHistogram{};         // "qphist"
  TStdioFilePtr VStatsFile;                  // "vstats"
  std::vector<std::uint8_t> SubtitleBuffer;  // 1 MiB, made on first use
};

}  // namespace tovi
