// The conversion task: one self-contained transcoding job with its inputs, outputs, options,
// worker thread and events.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/generic_options.h"
#include "engine/open_codecs.h"
#include "engine/option_records.h"
#include "engine/option_state.h"
#include "engine/output_record.h"
#include "engine/picture_conversion.h"
#include "engine/pipeline_stage.h"
#include "engine/previewer.h"
#include "engine/stream_tables.h"
#include "engine/task_threads.h"
#include "engine/video_hooks.h"
#include "media/bitmap.h"
#include "media/logger.h"
#include "media/main_thread.h"

namespace tovi {

class TCustomFFmpeg;
class TAVProbe;

using TCustomHookEvent = std::function<void(TCustomFFmpeg* Sender, TBitmap& Bitmap, int FrameNumber,
                                            std::int64_t PTS, bool& Update, bool& StopHook)>;
using TPreviewBitmapEvent =
    std::function<void(TCustomFFmpeg* Sender, TBitmap& Bitmap, int FrameNumber, std::int64_t PTS)>;
using TProgressEvent = std::function<void(
    TCustomFFmpeg* Sender, int FileIndex, int FrameNumber, int FPS, float Quality, float BitRate,
    std::int64_t CurrentSize, std::int64_t CurrentDuration, std::int64_t TotalDuration)>;
using TTerminateEvent = std::function<void(TCustomFFmpeg* Sender)>;

// Held around preview production and preview-flag changes of every task.
extern std::mutex PreviewLock;
// Takes PreviewLock; on the main thread it keeps serving queued calls while it waits, since
// a worker holding the lock may be waiting for the main thread to show a preview.
std::unique_lock<std::mutex> LockPreview();

constexpr std::uint8_t PreviewOn = 1;        // the built-in preview window
constexpr std::uint8_t PreviewBitmapOn = 2;  // OnPreviewBitmap

class TCustomFFmpeg {
 public:
  TCustomFFmpeg();
  TCustomFFmpeg(const TCustomFFmpeg&) = delete;
  TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;
  // Stops a run with waiting (and waits for a pending termination report), then cleans up.
  virtual ~TCustomFFmpeg();

  // --- Life cycle ---------------------------------------------------------------------------
  // Back to a fresh configuration (only when the engine's libraries are loaded). Raises
  // FFmpegException while a run or a termination report is under way.
  void Reset();
  // Frees everything a configuration or a run made: contexts, files, buffers, hooks.
  void Cleanup();
  // Starts the run. Threaded: returns the worker, made suspended, which the caller resumes;
  // otherwise runs in the calling thread and returns nothing. A running or terminated task, or
  // one whose termination is already being reported, is left alone.
  std::shared_ptr<TConvertThread> StartConvert(bool AThreaded,
                                               TThreadPriority APriority = tpNormal);
  // Asks the run to stop; AWait waits for the worker (servicing the main thread's calls and
  // messages every 20 ms when called on the main thread).
  void RequestStop(bool AWait);
  // RequestStop for a running task; a task that never ran reports its termination once, on a
  // thread of its own.
  void StopConvert(bool AWait);
  // Pause and continue the worker.
  void SuspendRun();
  void ResumeRun();
  void SetPreviewFlags(std::uint8_t AFlags);
  std::uint8_t PreviewFlags() const { return FPreviewFlags; }
  void SetVerbose(int ALevel);

  // --- Options (the vocabulary of the command-line tool) ------------------------------------
  // Raises FFmpegException when the option refuses its value, EConvertError for a malformed
  // number. Names outside the vocabulary go to the libraries' tables; unknown ones are dropped.
  void SetOption(const std::string& AName, const std::string& AValue);
  // True when a library table accepted the name.
  bool SetGenericOption(const std::string& AName, const std::string& AValue);
  // "apre", "vpre", "spre", "fpre": a built-in preset or a preset file.
  void ApplyPreset(const std::string& AKind, const std::string& AValue);
  // "vcd", "svcd", "dvd", "dv", "dv50"; norm "pal", "ntsc", "film" or anything else for auto.
  void SetTarget(const std::string& ATargetType, const std::string& ANorm,
                 const std::string& ADefaultNorm);
  const TOptionState& Options() const { return FOpts; }
  const TGenericOptions& GenericOptions() const { return FGeneric; }
  const TVideoHookList& VideoHooks() const { return FVideoHooks; }

  // --- Files --------------------------------------------------------------------------------
  // False with LastErrMsg for the expected failures; raises for the others.
  bool AddInputFile(const std::string& AFileName);
  // The number of outputs after adding, or -1 with LastErrMsg.
  int AddOutputFile(const std::string& AFileName, bool AJoin);
  int InputFileCount() const { return int(FInputFiles.size()); }
  int OutputFileCount() const { return int(FOutputFiles.size()); }
  int OutputLimit() const { return FOutputLimit; }
  AVFormatContext* InputContext(int AIndex) const { return FInputFiles[AIndex].Context.get(); }
  AVFormatContext* OutputContext(int AIndex) const { return FOutputFiles[AIndex].Context(); }
  // Microseconds added to every packet of an input.
  std::int64_t InputTsOffset(int AIndex) const { return FInputFiles[AIndex].TsOffset; }
  // The encoder (AEncoder) or decoder of a name for a media type; no name gives True with no
  // codec. False with LastErrMsg for an unknown name, a codec of another type, or an
  // experimental codec while AStrictness is -1 or more.
  bool FindCodec(const std::string& AName, AVMediaType AType, bool AEncoder, int AStrictness,
                 const AVCodec*& ACodec);

  // --- State --------------------------------------------------------------------------------
  bool Running() const { return FRunning; }
  bool StopRequested() const { return FStopRequested; }
  bool Finished() const { return FFinished; }
  bool Terminated() const { return FTerminated; }
  bool HasError() const { return FHasError; }
  bool Join() const { return FJoin; }
  std::string ErrorMessage() const;
  std::string LastErrMsg() const;
  std::int64_t TotalDuration() const { return FTotalDuration; }
  std::int64_t PreviewInterval() const { return FPreviewInterval; }
  int FrameCount() const { return FFrameCount; }
  // The worker of the current run, or nothing.
  std::shared_ptr<TConvertThread> Thread() const;
  const TEvent& RunDone() const { return *FRunDone; }
  const TEvent& TerminateDone() const { return *FTerminateDone; }

  // Microseconds between progress reports.
  std::int64_t ProgressInterval = 500000;
  // Tasks the caller runs at the same time; codecs with an automatic thread count share the
  // processors between them. Set before the run starts.
  int TasksAtOnce = 1;
  // Slight work beside a run's other tasks (sound only): left out when they share the processors.
  bool Light = false;
  // A task that only checks option values (option_check.h): a value that does not parse for
  // its option is refused instead of dropped with a warning, and nothing is logged.
  bool CheckingValues = false;
  // Asked while AddInputFile opens and reads an input, on its thread: True gives the input up
  // (a stop came before the run; a named pipe nobody writes would otherwise hold it for ever).
  std::function<bool()> OpenCancelled;

  // --- Events -------------------------------------------------------------------------------
  TCustomHookEvent OnCustomHook;
  TPreviewBitmapEvent OnPreviewBitmap;
  TProgressEvent OnProgress;
  // Fires exactly once per task life: at the end of a run, when the start checks fail, or
  // when a task that never ran is stopped.
  TTerminateEvent OnTerminate;

 protected:
  // The run: inputs, outputs, the packet loop and its end. Runs on the worker (or the caller
  // of an unthreaded start). A class that overrides it calls StopAndWait in its destructor.
  virtual void Transcode();
  // The worker's safe points: blocks while the run is paused.
  void PassPauseGate();
  // End of a run: Finished := not StopRequested.
  void MarkRunEnd() { FFinished = !FStopRequested; }
  // Stops a run with waiting and waits for a pending termination report. Idempotent.
  void StopAndWait();
  void Log(TLogLevel ALevel, const std::string& AMsg) const;

  TOptionState FOpts;
  TGenericOptions FGeneric;
  std::vector<TInputFile> FInputFiles;
  std::vector<TOutputFile> FOutputFiles;
  std::atomic<std::int64_t> FTotalDuration{-1};
  std::string FLastErrMsg;

 private:
  friend class TConvertThread;
  friend class TDoTerminateThread;
  friend struct TOptionDispatch;

  // The body of a run: Transcode, closing what is still open, Cleanup, DoTerminate; each
  // step guarded so that the next still runs.
  void DoConvert();
  // Ends the life cycle: clears Running, sets Terminated, forgets the worker, fires
  // OnTerminate.
  void DoTerminate();
  // An error that ends a run or prevents its start: logged at llQuiet, kept as ErrorMessage.
  void LogError(const std::string& AMsg);
  template <typename F>
  bool Guarded(F AStep);  // False when the step raised
  // The thread running the task's conversion or termination report; a task cannot wait for
  // it from that thread.
  void EnterWorker();
  bool OnOwnWorker() const;
  void CreateOptionContexts();

  void InitOptions();
  void AddBitstreamFilter(TStreamKind AKind, const std::string& AValue);
  void SetCrop(const std::string& AName, const std::string& AValue);
  void SetCodecName(std::string& AName, bool& AStreamCopy, const std::string& AValue);
  void NewStreamOption(AVMediaType AType);
  // One more stream of an output, from the current settings (output_streams.cpp).
  void NewVideoStream(TMuxer& AMuxer);
  void NewAudioStream(TMuxer& AMuxer);
  void NewSubtitleStream(TMuxer& AMuxer);
  TMuxerStream& NewStream(TMuxer& AMuxer, AVMediaType AType, const std::string& ACodecName,
                          bool AStreamCopy, TStreamKind AKind);
  // The decoder context of each stream of a newly opened input, and what the task learns
  // from it (input_files.cpp).
  void SetUpInputStreams(TInputFile& AInput);
  void LogFormatList(bool APixelFormats);

  // Run steps, in the order Transcode takes them (stream_mapping.cpp, output_setup.cpp,
  // output_headers.cpp).
  void BuildInputStreams(TRunTables& ARun);
  void MapStreams(TRunTables& ARun);
  void SetupOutputStreams(TRunTables& ARun);
  void SetupStreamCopy(TOutputStream& AOst, TInputStream& AIst);
  void SetupEncoding(TOutputStream& AOst, TInputStream& AIst, int AIndex);
  void OpenDecoders(TRunTables& ARun);
  void OpenEncoders(TRunTables& ARun);
  void InitInputTimestamps(TRunTables& ARun);
  void CopyMetadataMaps(TRunTables& ARun);
  void CopyChapters();
  void OpenBitstreamFilters();
  void WriteHeaders(TRunTables& ARun);
  // "Stream mapping:" and the outputs' descriptions, when verbosity >= 0.
  void LogStreamMapping(const TRunTables& ARun);
  // The packet loop (packet_loop.cpp).
  void PacketLoop(TRunTables& ARun);
  // The input file whose next packet is due, or -1 when the loop should end or wait.
  int ChooseInputFile(TRunTables& ARun);
  // Timestamp corrections and limits of one read packet; False when it is dropped.
  bool PreparePacket(TInputFile& AFile, TInputStream& AIst, AVPacket* APacket);
  // Join mode: the end of the current input. False when it was the last.
  bool SwitchJoinSegment(TRunTables& ARun);
  // Decodes or copies one packet of an input stream; without a packet, drains the decoder
  // and the encoders it feeds. False on a decoding failure (output_packet.cpp).
  bool OutputPacket(TRunTables& ARun, TInputStream& AIst, const AVPacket* APacket);
  bool DecodePacket(TRunTables& ARun, TInputStream& AIst, const AVPacket* APacket);
  void HandleFrame(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame);
  // "deinterlace": the picture into the filter, what it gives out onwards; without a picture,
  // the filter is drained.
  void DeinterlaceFrame(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame);
  // One decoded (deinterlaced) frame to the outputs its stream feeds; a picture goes to the
  // picture stage when the run has one.
  void DeliverFrame(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame);
  // "re": waits until the wall clock reaches the frame's time.
  void KeepReadRate(const TInputStream& AIst);
  // One decoded picture: upright, hooks, then the video outputs its stream feeds.
  void DeliverPicture(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame);
  // Picture number ANumber, upright and hooked, to the video outputs its stream feeds.
  void EncodePicture(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame, int ANumber);
  // The picture stages (picture_stage.cpp). They are used when nothing the worker decides
  // depends on how far the outputs have got. The picture stage owns the pictures' path from
  // the output frame clock to the muxer; a run with hooks or turned pictures has a hook stage
  // before it, for turning and the hooks. Each has its own copy of the stream records
  // (TRunTables::PictureStreams, HookStreams).
  bool PictureStageFits(const TRunTables& ARun) const;
  bool HookStageFits(const TRunTables& ARun) const;
  std::unique_ptr<TPipelineStage> StartStage(TFirstError& AErrors,
                                             std::atomic<std::thread::id>& AThreadId,
                                             std::mutex* ABusy, std::size_t ADepth,
                                             const char* AName);
  // The decoding stages (decode_stage.cpp), in runs with a picture stage: the worker reads and
  // keeps each stream's decoding timeline and the copied packets; a video decode stage decodes
  // the pictures and hands them on; a sound stage decodes, converts and encodes the sound. Each
  // has the records of its streams in TRunTables::DecodeStreams.
  bool SoundStageFits(const TRunTables& ARun) const;
  // The decoding stage of a stream, or nullptr when the worker decodes it.
  TPipelineStage* DecodeStageOf(const TInputStream& AIst) const;
  // OutputPacket's part on the worker for a stream decoded on AStage; the packet (or the end)
  // goes to the stage.
  bool QueueDecode(TRunTables& ARun, TInputStream& AIst, const AVPacket* APacket,
                   TPipelineStage& AStage);
  // The stage's part: one packet decoded and handed on; without a packet, the decoder and the
  // encoders it feeds are drained.
  void DecodeOnStage(TRunTables& ARun, std::size_t AIndex, const AVPacket* APacket);
  // The encoders fed by a stream give what they still hold.
  void FlushOutputsOf(TRunTables& ARun, const TInputStream& AIst);
  // A packet the decoder refused: the run ends with "xerror", else it is logged and skipped.
  void DecodeFailed(const TInputStream& AIst);
  // The position of a stream (or a stage's record of it) in the input stream table.
  std::size_t StreamNumber(const TInputStream& AIst) const;
  // Whether an output stream's source is the stream of AIst (of any stage's record).
  static bool Feeds(const TRunTables& ARun, const TOutputStream& AOst, const TInputStream& AIst);
  // A reference of the picture, with the stream's clock now, to the first stage.
  void QueuePicture(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame);
  // The hook stage's part of a picture, which hands it on to the picture stage.
  void HookPicture(TRunTables& ARun, std::size_t AIndex, std::int64_t APTS, std::int64_t ANextPTS,
                   std::shared_ptr<AVFrame> APicture);
  void QueueEncode(TRunTables& ARun, std::size_t AIndex, std::int64_t APTS, std::int64_t ANextPTS,
                   int ANumber, std::shared_ptr<AVFrame> APicture);
  // FlushEncoder, on the picture stage (after what waits in the hook stage) for a video encoder
  // when there is one.
  void QueueFlush(TRunTables& ARun, TOutputStream& AOst);
  // The record of an output's source stream that the pictures' path uses.
  TInputStream& PictureSource(TRunTables& ARun, const TOutputStream& AOst);
  bool OnStageThread() const;
  // Whether what decodes before the start time is dropped: always with an output start time,
  // and with an input start time, which the key-frame seek only approaches.
  bool KeepFromStart(const TInputStream& AIst) const;
  // Drops a frame outside the start time and recording time, and cuts the samples of an audio
  // frame that lie outside them. False when nothing of it is left.
  bool TrimToRecording(TInputStream& AIst, AVFrame* AFrame);
  void CopyPacket(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst,
                  const AVPacket* APacket);
  // The end of a run: decoders drained, trailers, final report, codecs closed.
  void FinishRun(TRunTables& ARun);

  // Encoding paths, called by the packet loop for every decoded frame of a stream that is
  // encoded, and at the end of the input.
  // Deinterlacing, the custom hook, video-hook modules and the preview (picture_pipeline.cpp).
  void PreProcessPicture(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame);
  // A decoded picture turned upright as the stream's display matrix says (picture_pipeline.cpp).
  TFramePtr TurnUpright(TInputStream& AIst, const AVFrame* AFrame);
  // "vol" applied to decoded samples of any sample format (audio_out.cpp).
  void AdjustVolume(AVFrame* AFrame);
  // Frame-rate conversion, cropping, scaling and encoding of one picture (video_out.cpp). With
  // a filter graph on the source ("vf"), the picture is fed to it and what it yields is encoded.
  void VideoOut(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst, AVFrame* AFrame);
  // Resampling, synchronisation and re-blocking of decoded samples (audio_out.cpp).
  void AudioOut(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst, AVFrame* AFrame);
  // One decoded subtitle, APTS in microseconds (subtitle_out.cpp).
  void SubtitleOut(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst, AVSubtitle* ASub,
                   std::int64_t APTS);
  // Drains an encoder at the end of its input (encoder_flush.cpp).
  void FlushEncoder(TRunTables& ARun, TOutputStream& AOst);
  // Progress report and, at the end, the summary (progress_report.cpp). False when the picture
  // stage was busy: the report is tried again later.
  bool Report(TRunTables& ARun, int AFileIndex, bool AIsLast);
  // Writes a packet of an output stream through its bitstream filters into the muxer. The
  // packet's timestamps are in the stream's time base (AOst.Stream->time_base) and its stream
  // index is the stream's; its data are taken over (the packet is left blank).
  void WriteFrame(TRunTables& ARun, TOutputStream& AOst, AVPacket* APacket);
  // Passes a packet through one bitstream filter; the filtered packets, or the packet itself
  // when the filter fails (and "xerror" is off).
  void FilterPacket(TOutputStream& AOst, AVBSFContext* AFilter, TPacketPtr APacket,
                    std::vector<TPacketPtr>& AOut);
  // A packet whose DTS does not follow the stream's last one is moved just after it (with a
  // warning), since the muxer refuses it and one odd packet should not end the run.
  void KeepDtsRising(TOutputStream& AOst, const AVFormatContext* AContext, AVPacket* APacket);

  // The custom hook on one picture: the frame as a bitmap, painted by OnCustomHook and written
  // back (picture_pipeline.cpp).
  void CustomHook(AVFrame* AFrame, std::int64_t APTS);
  // A preview of a picture the encoder received, at most every PreviewInterval; APTS in
  // microseconds (picture_pipeline.cpp).
  void PreviewPicture(const AVFrame* APicture, const AVCodecContext* AEncoder, std::int64_t APTS);
  // Stores the flags with PreviewLock held; the previewer goes when bit 0 is cleared.
  void StorePreviewFlags(std::uint8_t AFlags);
  // "vf": the filter graph between an output stream's source and its encoder, in place of the
  // engine's own crop and scale; sets the encoder's size to the graph's output. -1 on failure
  // with LastErrMsg (filter_graph.cpp).
  int ConfigureFilters(TInputStream& AIst, TOutputStream& AOst);
  // One picture (of time APTS, microseconds) to the output frame clock and the encoder.
  void VideoOutPicture(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst, AVFrame* AFrame,
                       std::int64_t APTS);
  // Keeps the picture last given to the output clock, ending at AEnd (in frames).
  void RememberPicture(TOutputStream& AOst, const AVFrame* AFrame, double AEnd);
  // At the end of the input: repeats the last picture until the clock reaches its end.
  void FillToSourceEnd(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst);
  // Encodes every picture the source's filter graph has ready.
  void DrainFilters(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst);
  // Crops and scales a picture for the encoder when no filter graph does it; nullptr skips the
  // picture (video_out.cpp).
  AVFrame* PrepareVideoPicture(TOutputStream& AOst, TInputStream& AIst, AVFrame* AFrame,
                               AVFrame* AWork);
  // Sends one picture (or, with nullptr, the end) to a video encoder and writes what comes out.
  void EncodeVideo(TRunTables& ARun, TOutputStream& AOst, AVFrame* APicture);
  // Sends one block of samples (or, with nullptr, the end) to an audio encoder and writes what
  // comes out (audio_out.cpp).
  void EncodeAudio(TRunTables& ARun, TOutputStream& AOst, AVFrame* ASamples);
  // ACount samples of AFrame from AFirst on, converted for the encoder and queued in its FIFO
  // (or encoded at once by encoders that take any block size).
  void QueueAudioSamples(TRunTables& ARun, TOutputStream& AOst, AVFrame* AFrame, int AFirst,
                         int ACount);
  // Encodes every full encoder frame waiting in the FIFO; with AFlush also the rest.
  void EncodeAudioFifo(TRunTables& ARun, TOutputStream& AOst, bool AFlush);
  // Muxers that carry sound in every picture (DV): its samples must follow the pictures' clock
  // exactly, and the sound ends only after the last picture.
  bool SoundPacedByPictures(const TOutputStream& AOst) const;
  // At the end, after every encoder of the output has been drained: silence up to the end of
  // the pictures where the sound ended earlier, then the end of the sound.
  void PadSoundToPictures(TRunTables& ARun, TOutputStream& AOst);
  void EndHeldSound(TRunTables& ARun);
  // A line of the video statistics file for a frame of AFrameBytes (video_stats.cpp).
  void WriteVideoStats(TRunTables& ARun, TOutputStream& AOst, int AFrameBytes);

  TVideoHookList FVideoHooks;
  TPictureConversion FHookConversion;
  TPictureConversion FPreviewConversion;
  TOpenCodecList FOpenEncoders{true};
  TOpenCodecList FOpenDecoders{false};
  const int FOutputLimit = MaxFiles;
  const std::int64_t FPreviewInterval = 100000;
  int FFrameCount = 0;
  // The number (FFrameCount) of the picture the encoders are given, which previews show.
  int FPreviewNumber = 0;
  // The built-in preview window, and when the last preview was made (wall clock, microseconds).
  std::unique_ptr<TPreviewer> FPreviewer;
  std::int64_t FLastPreviewTime = 0;
  // Set when a hook handler asked to stop: the video-hook modules are skipped too.
  bool FVideoHooksStopped = false;

  // The picture stage of the current run (worker only), its thread, the lock it holds while
  // it handles a picture (so that progress reads its counters between pictures), and the lock
  // of every write into a muxer and read of its file position.
  // Jobs waiting for each stage: enough to even out pictures or packets of unequal cost, few
  // enough that memory stays flat. Sound packets are small and come two or three a picture.
  static constexpr std::size_t PictureQueueDepth = 3;
  static constexpr std::size_t PacketQueueDepth = 4;
  static constexpr std::size_t SoundQueueDepth = 16;
  TPipelineStage* FPictureStage = nullptr;
  TPipelineStage* FHookStage = nullptr;
  // The decoding stages of the current run (worker only): video decoding, and the sound's
  // decoding, conversion and encoding with the lock it holds while it handles a packet.
  TPipelineStage* FDecodeStage = nullptr;
  TPipelineStage* FSoundStage = nullptr;
  std::atomic<std::thread::id> FStageId{}, FHookStageId{}, FDecodeStageId{}, FSoundStageId{};
  std::mutex FStageBusyLock;
  std::mutex FSoundBusyLock;
  std::mutex FMuxLock;

  std::atomic<std::uint8_t> FPreviewFlags{0};
  std::atomic<bool> FJoin{false};
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FStopRequested{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FHasError{false};
  // AddInputFile is opening an input: OpenCancelled is asked.
  std::atomic<bool> FOpening{false};

  // Guards the worker, the termination claim and the error text.
  mutable std::mutex FStateLock;
  std::shared_ptr<TConvertThread> FThread;
  std::thread::id FWorkerId;
  // Set once someone has taken on delivering OnTerminate (a run, a failed start or a
  // termination thread), so that it cannot be delivered twice.
  bool FTerminationClaimed = false;
  std::string FErrorMessage;
  std::shared_ptr<TEvent> FRunDone = std::make_shared<TEvent>(true);
  std::shared_ptr<TEvent> FTerminateDone = std::make_shared<TEvent>(true);
};

class TFFmpeg : public TCustomFFmpeg {
 public:
  TFFmpeg() = default;
  ~TFFmpeg() override;

  // The probe of an input, made on first use; the engine component attaches it to the
  // opened input.
  TAVProbe& InputProbe(int AIndex);
  // Copies of the records given for each input and output; kept until the task goes.
  void SetInputOptions(int AIndex, const TInputOptions& AOptions);
  void SetOutputOptions(int AIndex, const TOutputOptions& AOptions);
  void ClearOutputOptions(int AIndex);
  const TInputOptions* StoredInputOptions(int AIndex) const;
  const TOutputOptions* StoredOutputOptions(int AIndex) const;

  // The option lines of an ExtOptions field. Codec names and "s" are applied only with
  // AWithCodecs; stream additions, presets and filters are left to the records.
  void ApplyOptionLines(const std::string& AText, bool AWithCodecs);
  // The options of an input record, before AddInputFile.
  void ApplyInputRecord(const TInputOptions& AOptions);
  // The options of an output record before AddOutputFile; the list returned is handed to
  // ApplyOutputStreams after AddOutputFile has succeeded.
  TOptionList ApplyOutputRecord(const TOutputOptions& AOptions);
  // The extra streams of the record's "newaudio", "newvideo" and "newsubtitle" lines.
  void ApplyOutputStreams(const TOutputOptions& AOptions, TOptionList& AList);

 private:
  std::array<std::shared_ptr<TAVProbe>, MaxFiles> FProbes;
  std::array<std::optional<TInputOptions>, MaxFiles> FInputRecords;
  std::array<std::optional<TOutputOptions>, MaxFiles> FOutputRecords;
};

}  // namespace tovi
