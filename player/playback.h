// The state of one playing file and the threads that work on it: reading, video and subtitle
// decoding, refresh requests, the audio callback, and the display steps the display loop
// runs for it.
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/av_ptr.h"
#include "media/bitmap.h"
#include "media/ff_headers.h"
#include "player/layout.h"
#include "player/overlay.h"
#include "player/packet_queue.h"
#include "player/player.h"
#include "player/worker_thread.h"

namespace tovi {

// A decoder, closed under CodecLock.
void FreeOpenCodec(AVCodecContext* AContext);
using TOpenCodecPtr = TFFPtr<AVCodecContext, &FreeOpenCodec>;
using TFilterGraphPtr = TFFPtr<AVFilterGraph, &TFFEntries::avfilter_graph_free>;

// One place of the picture queue.
struct TPicturePlace {
  double Pts = 0;     // seconds
  double Target = 0;  // wall-clock seconds at which it is due
  std::int64_t Pos = -1;
  int Serial = 0;  // the seek it was decoded after
  std::shared_ptr<TOverlay> Overlay;
  bool Allocated = false;
};

struct TSubtitlePicture {
  double Pts = 0;
  AVSubtitle Sub{};
  std::uint64_t Serial = 0;
};

class TPlayback {
 public:
  static constexpr int PictureQueueSize = 2;
  static constexpr int SubtitleQueueSize = 4;
  static constexpr int WaveSamples = 131072;
  static constexpr std::int64_t MaxQueueBytes = 15728640;
  static constexpr std::int64_t MinAudioQueueBytes = 327680;
  static constexpr int MinFramesQueued = 5;

  TPlayback(TCustomPlayer& APlayer, std::string AFileName);
  ~TPlayback();
  TPlayback(const TPlayback&) = delete;
  TPlayback& operator=(const TPlayback&) = delete;

  // Starts the reading thread; False when it cannot be created.
  bool StartReading();
  bool StartRefreshing();
  // Sets the abort request and waits for the reading and refresh threads; afterwards no
  // thread of the playback runs.
  void Shutdown();

  bool HasVideo() const { return VideoStream.load() != nullptr; }
  bool HasAudio() const { return AudioStream.load() != nullptr; }
  bool AudioDisplayOn() const { return AudioDisplay.load(); }

  // Clocks in seconds.
  static double Now();
  double AudioClock() const;
  // The block the sound device took last held decoded sound (it is still being played).
  bool AudioBlockHadSound() const;
  double VideoClock() const;  // of the picture on screen
  double MasterClock() const;

  // Player operations that act on the playback.
  // AExact: what decodes before APos is not played (sfExact).
  bool RequestSeek(std::int64_t APos, std::int64_t ARel, int AFlags, bool AExact = false);
  // Moves the frame timer past the time spent paused (called as the pause ends).
  void ResumeTiming();
  void UpdatePosition();
  bool Snapshot(TPictureConverter& AConverter, std::int64_t& APTS);

  // Display loop steps (the play thread, under the player lock).
  void OpenSurface(bool AForce);
  void AllocatePicture();
  void RefreshStep(bool AAdvance);
  void DrawCurrentPicture();
  void Resize(int AWidth, int AHeight);
  // Releases the pictures; the surface is handed back empty.
  void ReleaseDisplay();

  TCustomPlayer& Player;
  const std::string FileName;

  std::atomic<bool> AbortRequest{false};
  std::atomic<int> OpenResult{0};  // 0 pending, 1 opened, -1 failed, -2 failed and cleaned up
  std::atomic<bool> Paused{false};
  std::atomic<int> StartPausedCounter{0};  // 0 when not running
  std::atomic<int> ReadPauseReturn{0};
  std::atomic<bool> AudioDisplay{false};
  std::atomic<bool> RefreshPending{false};

  // Seeking.
  std::atomic<bool> SeekWhilePaused{false};
  std::atomic<bool> DropUntilNewPicture{false};
  std::atomic<bool> DecoderFlushed{false};
  std::atomic<int> SeekSerial{0};  // counts the seeks performed

  // End of file.
  std::atomic<bool> EndReported{false};
  std::atomic<bool> QueuesDrained{false};
  std::atomic<bool> EndOfFile{false};
  std::atomic<bool> ReadingInProgress{false};

  // Set while the file is opened (before OpenResult becomes 1), constant afterwards.
  bool IsImageSequence = false;
  bool IsCaptureDevice = false;
  std::int64_t StartTime = 0;  // microseconds
  std::int64_t Duration = -1;  // microseconds, -1 unknown
  int VideoWidth = 0, VideoHeight = 0;
  std::atomic<AVStream*> VideoStream{nullptr};
  std::atomic<AVStream*> AudioStream{nullptr};
  std::atomic<AVStream*> SubtitleStream{nullptr};
  std::atomic<std::int64_t> AudioStreamDuration{-1};  // microseconds

  TPlaybackStats Stats() const;
  // The demuxer context while the file is open (for the player's probe).
  AVFormatContext* FormatContext() const { return FContext; }

 private:
  // Reading (read_thread.cpp).
  void ReadThread();
  bool OpenInput();
  void ReadLoop();
  void PerformSeek();
  int OpenStream(int AIndex);
  void CloseStream(int AIndex);
  void FinishReading(bool AFailed);
  static int InterruptCallback(void* AOpaque);

  // Video (video_decoder.cpp).
  void VideoThread();
  int GetVideoFrame(AVFrame* AFrame);
  int DecodeVideoPicture(AVFrame* AFrame);
  bool ConfigureFilters(const AVFrame& AFrame);
  int QueuePicture(AVFrame& AFrame, double APts, std::int64_t APos);
  double ComputeTargetTime(double APts);
  void HandleVideoFlush(int ASerial);
  void RunFrameHook(TOverlay& AOverlay, double APts);

  // Audio (audio_output.cpp).
  bool OpenAudioDevice(AVCodecContext& ADecoder);
  void CloseAudioDevice();
  static void AudioCallback(void* AOpaque, std::uint8_t* AStream, int ALen);
  void FillAudio(std::uint8_t* AStream, int ALen);
  int DecodeAudio();
  int ConvertAudioFrame(const AVFrame& AFrame);
  void AppendWave(const std::uint8_t* AData, int ABytes);

  // Subtitles (subtitle_decoder.cpp).
  void SubtitleThread();
  void FreeSubtitlePictures(bool AAll, double AShownPts);

  // Display (display.cpp).
  void DrawPicture(TOverlay& AOverlay);
  void BlendDueSubtitle(TOverlay& AOverlay);
  void DrawWaveform();
  void SurfaceChanged();
  void ConsumePicture(bool AShown);
  void DropPicture();
  void PublishShown(double APts, std::int64_t APos);

  // Demuxer and decoders.
  AVFormatContext* FContext = nullptr;
  int FVideoIndex = -1, FAudioIndex = -1, FSubtitleIndex = -1;
  TOpenCodecPtr FVideoDecoder, FAudioDecoder, FSubtitleDecoder;
  TPacketQueue FAudioQueue, FVideoQueue, FSubtitleQueue;

  TWorkerThread FReadThread, FVideoThread, FSubtitleThread, FRefreshThread;

  // Seek request (FSeekLock).
  std::mutex FSeekLock;
  bool FSeekRequest = false;
  std::int64_t FSeekPos = 0, FSeekRel = 0;
  int FSeekFlags = 0;
  bool FSeekPaused = false;  // the request came while paused
  bool FSeekExact = false;
  // After a precise seek: stream seconds before which the video thread and the audio
  // decoder drop what they decode (NAN: nothing is dropped).
  std::atomic<double> FVideoSkipUntil{NAN}, FAudioSkipUntil{NAN};
  TFramePtr FSkippedPicture;  // the last picture dropped so, shown when nothing follows it
  bool FEofLogged = false;   // reading thread only

  // Picture queue (FPictLock).
  std::mutex FPictLock;
  std::condition_variable FPictCond;
  TPicturePlace FPictures[PictureQueueSize];
  int FPictRead = 0, FPictWrite = 0, FPictSize = 0;
  // The picture on screen once one was consumed; it leaves the queue so that the video
  // thread never writes into it, and its store goes back into the queue with the next one.
  std::shared_ptr<TOverlay> FShown;
  int FOutWidth = 0, FOutHeight = 0;  // the filter output the next allocation is for
  AVRational FOutAspect{0, 1};

  // Video decoding state (video thread only).
  TFilterGraphPtr FGraph;
  AVFilterContext* FFilterSrc = nullptr;
  AVFilterContext* FFilterOut = nullptr;
  int FGraphWidth = 0, FGraphHeight = 0, FGraphFormat = -1;
  AVRational FGraphAspect{0, 1};
  bool FDecoderHasInput = false, FDecoderDraining = false, FLastPacketEmpty = false;
  bool FDecoderDrained = false;  // every picture of the input is out
  int FDecoderSerial = 0;
  std::int64_t FFaultyPts = 0, FFaultyDts = 0;
  std::int64_t FLastPtsForFaults = INT64_MIN, FLastDtsForFaults = INT64_MIN;
  double FSkipCounter = 0;
  std::int64_t FPacketPos = -1;

  // Timing (FTimingLock, never held while taking another lock).
  mutable std::mutex FTimingLock;
  double FFrameTimer = 0;
  double FFrameLastPts = NAN;
  double FFrameLastDelay = 0.04;
  double FVideoClock = 0;  // decoder side: the time after the last queued picture
  double FSkipFactor = 1;
  double FShownPtsClock = 0;  // pts of the picture on screen
  double FShownDrift = 0;     // its pts minus the wall clock when it was shown
  std::int64_t FShownPos = -1;

  // Subtitle picture queue (FSubLock).
  std::mutex FSubLock;
  std::condition_variable FSubCond;
  TSubtitlePicture FSubPictures[SubtitleQueueSize];
  int FSubRead = 0, FSubWrite = 0, FSubSize = 0;
  std::uint64_t FSubSerial = 0;
  std::atomic<bool> FSubtitleStreamChanged{false};

  // Audio output (the callback owns the buffers).
  SDL_AudioDeviceID FAudioDevice = 0;
  int FAudioRate = 0, FAudioChannels = 0;
  int FAudioHwBufSize = 0;
  std::vector<std::uint8_t> FAudioBuf;
  int FAudioBufSize = 0, FAudioBufIndex = 0;
  bool FAudioBufSilent = false;  // the buffer holds stand-in silence, not decoded sound
  SwrContext* FSwr = nullptr;
  int FSwrFormat = AV_SAMPLE_FMT_S16, FSwrRate = 0;
  AVChannelLayout FSwrLayout{};
  TFramePtr FAudioFrame;
  bool FAudioDecoderHasInput = false;
  // Published by the callback for the clocks (FAudioClockLock).
  mutable std::mutex FAudioClockLock;
  double FAudioClockValue = 0;  // time after the decoded data
  // Where the sound goes on after a seek (seconds), set before the flush marker goes in.
  std::atomic<double> FAudioResumeAt{0};
  // Gaps in the sound shorter than this are rounding; longer than the other, broken times.
  static constexpr double MinAudioGap = 0.03, MaxAudioGap = 30;
  int FAudioBufLeft = 0;        // bytes of it not yet handed to the device
  std::int64_t FAudioCallbackTime = 0;
  bool FAudioBlockHadSound = false;  // the device's last block held decoded sound
  // With a video stream the sound waits (at most AudioStartWait) for the first picture, so
  // that both start together.
  static constexpr double AudioStartWait = 0.5;
  bool FVideoExpected = false;  // set before the audio stream opens
  double FAudioOpenedAt = 0;
  bool FAudioStarted = false;  // the callback's own
  std::atomic<bool> FFirstPictureQueued{false};

  // Waveform ring (FWaveLock).
  std::mutex FWaveLock;
  std::vector<std::int16_t> FWave;
  int FWaveIndex = 0;
  int FWaveStart = 0;

  // Display (the play thread).
  std::shared_ptr<TBitmap> FSurface;
  int FDisplayWidth = 0, FDisplayHeight = 0, FDisplayLeft = 0, FDisplayTop = 0;
  SwsContext* FDisplayScaler = nullptr;

  // Measurements (FStatsLock).
  mutable std::mutex FStatsLock;
  TPlaybackStats FStats;
};

}  // namespace tovi
