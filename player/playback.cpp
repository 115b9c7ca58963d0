// Playback state, the reading thread, stream opening and closing, and seeking.
#include "player/playback.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "media/display_rotation.h"
#include "media/loader.h"
#include "media/logger.h"
#include "media/text_helpers.h"
#include "media/unicode_protocol.h"

namespace tovi {

// Frees the context while holding CodecLock, the lock OpenStream takes around avcodec_open2.
void FreeOpenCodec(AVCodecContext* AContext) {
  std::lock_guard lk(CodecLock);
  ff.avcodec_free_context(&AContext);
}

namespace {

void SleepMs(int AMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(AMs));
}

// Longer sleeps end early when the playback is being ended.
void SleepUnlessAborted(const std::atomic<bool>& AAbort, int AMs) {
  // Naps in 10 ms steps, checking the flag between them: 100 ms is at most ten naps, and an abort
  // ends the wait within about 10 ms.
  for (int slept = 0; slept < AMs && !AAbort; slept += 10) SleepMs(10);
}

std::string Format(const char* AFormat, const std::string& AText) {
  char buf[2048];
  // Output longer than the buffer is cut off by snprintf; AFormat is expected to take exactly one
  // %s.
  std::snprintf(buf, sizeof buf, AFormat, AText.c_str());
  return buf;
}

bool StartsWith(const char* AText, const char* APrefix) {
  // A null text never matches.
  return AText && std::strncmp(AText, APrefix, std::strlen(APrefix)) == 0;
}

}  // namespace

TPlayback::TPlayback(TCustomPlayer& APlayer, std::string AFileName)
    : Player(APlayer), FileName(std::move(AFileName)) {
  FWave.assign(WaveSamples, 0);
  FAudioBuf.assign(288000, 0);
}

TPlayback::~TPlayback() {
  Shutdown();
  ReleaseDisplay();
  FreeSubtitlePictures(true, 0);
  if (FSwr) ff.swr_free(&FSwr);
  ff.av_channel_layout_uninit(&FSwrLayout);
}

double TPlayback::Now() {
  return double(ff.av_gettime_relative()) / 1000000.0;
}

bool TPlayback::StartReading() {
  return FReadThread.Start([this] { ReadThread(); });
}

bool TPlayback::StartRefreshing() {
  return FRefreshThread.Start([this] {
    while (!AbortRequest) {
      // exchange(true) allows only one refresh event to be outstanding; the next is pushed only
      // after RefreshPending has been cleared. Requests come every 20 ms while the waveform is
      // drawn and every 5 ms otherwise.
      if (!RefreshPending.exchange(true)) Player.FDisplayEvents.Push({deRefresh});
      SleepMs(HasAudio() && AudioDisplayOn() ? 20 : 5);
    }
  });
}

void TPlayback::Shutdown() {
  // The flag also makes InterruptCallback return 1, which ends blocking demuxer I/O so the reading
  // thread can be joined.
  AbortRequest = true;
  FReadThread.Join();
  FRefreshThread.Join();
}

int TPlayback::InterruptCallback(void* AOpaque) {
  // A nonzero result makes the library abandon the blocking operation it is in.
  return static_cast<TPlayback*>(AOpaque)->AbortRequest.load() ? 1 : 0;
}

void TPlayback::ReadThread() {
  // OpenResult becomes 1 only after every chosen stream has been opened.
  const bool opened = OpenInput();
  if (opened) {
    OpenResult = 1;
    ReadLoop();
    // Reading stopped on an error: stay until the playback is ended.
    while (!AbortRequest) SleepUnlessAborted(AbortRequest, 100);
  }
  // Runs in both cases; after a failed open it also marks OpenResult -1, closes what was opened,
  // pushes deQuit and sets -2.
  FinishReading(!opened);
  ff.SDL_TLSCleanup();  // SDL keeps error texts per thread; this thread is done with SDL
}

bool TPlayback::OpenInput() {
  FContext = ff.avformat_alloc_context();
  if (!FContext) {
    Player.SetLastErrMsg(ErrorText(FileName, AVERROR(ENOMEM)));
    return false;
  }
  FContext->interrupt_callback.callback = InterruptCallback;
  FContext->interrupt_callback.opaque = this;

  // Picture size and rate for raw inputs that cannot tell them.
  AVDictionary* options = nullptr;
  // Example: FrameWidth 320 and FrameHeight 240 give video_size "320x240" and framerate 25.
  if (Player.FrameWidth() > 0 && Player.FrameHeight() > 0) {
    const std::string size =
        std::to_string(Player.FrameWidth()) + "x" + std::to_string(Player.FrameHeight());
    ff.av_dict_set(&options, "video_size", size.c_str(), 0);
    ff.av_dict_set(&options, "framerate", "25", 0);
  }
  int r = OpenInputFile(&FContext, FileNameToURL(FileName), nullptr, &options);
  ff.av_dict_free(&options);
  if (r < 0) {
    Player.SetLastErrMsg(ErrorText(FileName, r));
    return false;  // the library freed the context
  }
  r = ff.avformat_find_stream_info(FContext, nullptr);
  if (r < 0) {
    Player.SetLastErrMsg(Format("%s: could not find codec parameters", FileName));
    return false;
  }
  // Clears any end-of-file flag the stream-information search left, so reading is not taken as
  // already finished.
  if (FContext->pb) FContext->pb->eof_reached = 0;

  const char* format = FContext->iformat ? FContext->iformat->name : "";
  IsImageSequence = std::strcmp(format, "image2") == 0;
  IsCaptureDevice = StartsWith(format, "vfwcap") || StartsWith(format, "video4linux2");
  // An unknown start time counts as 0 and an unknown duration as -1.
  StartTime = FContext->start_time != AV_NOPTS_VALUE ? FContext->start_time : 0;
  Duration = FContext->duration != AV_NOPTS_VALUE ? FContext->duration : -1;

  // One stream per kind: the library's pick, which favours the stream whose stream-
  // information search saw the most frames.
  for (unsigned i = 0; i < FContext->nb_streams; ++i) FContext->streams[i]->discard = AVDISCARD_ALL;
  auto best = [&](AVMediaType AType) {
    return ff.av_find_best_stream(FContext, AType, -1, -1, nullptr, 0);
  };
  const int video = Player.DisableVideo() ? -1 : best(AVMEDIA_TYPE_VIDEO);
  const int audio = Player.DisableAudio() ? -1 : best(AVMEDIA_TYPE_AUDIO);
  const int subtitle = Player.DisableVideo() ? -1 : best(AVMEDIA_TYPE_SUBTITLE);

  FVideoExpected = video >= 0;
  // Audio opens first; a failed OpenStream is not an error by itself, as only the index check
  // below decides.
  if (audio >= 0) OpenStream(audio);
  if (video >= 0) OpenStream(video);
  if (subtitle >= 0) OpenStream(subtitle);
  // Subtitles alone are not enough: failure unless video or audio opened.
  if (FVideoIndex < 0 && FAudioIndex < 0) {
    Player.SetLastErrMsg(Format("%s: could not open codecs, no stream to play.", FileName));
    return false;
  }
  return true;
}

void TPlayback::ReadLoop() {
  TPacketPtr packet = AllocPacket();
  if (!packet) return;
  bool lastPaused = false;
  while (!AbortRequest) {
    // Paused is read once per pass, so the pause and play calls alternate exactly with the changes
    // seen.
    const bool paused = Paused;
    if (paused != lastPaused) {
      lastPaused = paused;
      if (paused)
        ReadPauseReturn = ff.av_read_pause(FContext);
      else
        ff.av_read_play(FContext);
    }
    // A pending seek is served before the fill check, so full queues never hold it back.
    PerformSeek();

    const std::int64_t total = FAudioQueue.Size() + FVideoQueue.Size() + FSubtitleQueue.Size();
    // With audio and video, reading waits once audio holds over 327680 bytes and video over 5
    // entries, or once all queues together pass 15728640 bytes. A stream that is not open counts
    // as satisfied.
    const bool enough = (FAudioIndex < 0 || FAudioQueue.Size() > MinAudioQueueBytes) &&
                        (FVideoIndex < 0 || FVideoQueue.Count() > MinFramesQueued) &&
                        (FSubtitleIndex < 0 || FSubtitleQueue.Count() > MinFramesQueued);
    if (total > MaxQueueBytes || enough) {
      SleepMs(10);
      continue;
    }

    if (EndOfFile) {
      if (FVideoIndex >= 0) {
        // An empty packet makes the decoder give out the pictures it holds back; one
        // waiting is enough.
        if (FVideoQueue.Count() == 0) FVideoQueue.PutEndOfFile(FVideoIndex);
        Player.FFrameQueuedEvent.Set();
      }
      SleepMs(10);
      // QueuesDrained is set only when all three queues are empty after the end of the file.
      if (FAudioQueue.Size() + FVideoQueue.Size() + FSubtitleQueue.Size() == 0)
        QueuesDrained = true;
      continue;
    }

    ReadingInProgress = true;
    const int r = ff.av_read_frame(FContext, packet.get());
    ReadingInProgress = false;
    // An abort during av_read_frame ends the loop before its result is looked at; the packet is
    // freed with its owner.
    if (AbortRequest) break;
    if (r < 0) {
      // EAGAIN means no data yet; the read is retried after 10 ms.
      if (r == AVERROR(EAGAIN)) {
        SleepMs(10);
        continue;
      }
      if (FVideoIndex >= 0) Player.FFrameQueuedEvent.Set();
      if (!FEofLogged && !IsImageSequence) {
        FEofLogged = true;
        if (r == AVERROR_EOF)
          FFLogger().Log(&Player, llInfo, Format("reach end of file: %s", FileName));
        else
          FFLogger().LogFmt(&Player, llError, "error #%d while reading file: %s", r,
                            FileName.c_str());
      }
      const bool ioError = FContext->pb && FContext->pb->error;
      // Apart from AVERROR_EOF, an ended byte stream without an I/O error also counts as the end.
      // An I/O error stops reading, and ReadThread then waits for the abort.
      if (r == AVERROR_EOF || (FContext->pb && ff.avio_feof(FContext->pb) && !ioError))
        EndOfFile = true;
      if (ioError) break;
      SleepUnlessAborted(AbortRequest, 100);
      continue;
    }
    // Put takes the packet's data; packets of other streams are only unreferenced below.
    if (packet->stream_index == FAudioIndex)
      FAudioQueue.Put(packet.get());
    else if (packet->stream_index == FVideoIndex)
      FVideoQueue.Put(packet.get());
    else if (packet->stream_index == FSubtitleIndex)
      FSubtitleQueue.Put(packet.get());
    ff.av_packet_unref(packet.get());
  }
}

bool TPlayback::RequestSeek(std::int64_t APos, std::int64_t ARel, int AFlags, bool AExact) {
  std::lock_guard lk(FSeekLock);
  // Only one request waits at a time; a second one while the first is pending returns False.
  if (FSeekRequest) return false;
  FSeekPaused = Paused.load();
  FSeekPos = APos;
  FSeekRel = ARel;
  FSeekFlags = AFlags;
  // Byte seeks are never exact, since a byte position is no time to skip to.
  FSeekExact = AExact && !(AFlags & AVSEEK_FLAG_BYTE);
  // Reset here and set again at the end of PerformSeek, so waiting on it waits for this seek.
  Player.FSeekDoneEvent.Reset();
  FSeekRequest = true;
  return true;
}

void TPlayback::PerformSeek() {
  std::int64_t target, rel;
  int flags;
  bool whilePaused, exact;
  {
    std::lock_guard lk(FSeekLock);
    if (!FSeekRequest) return;
    target = FSeekPos;
    rel = FSeekRel;
    flags = FSeekFlags;
    whilePaused = FSeekPaused;
    exact = FSeekExact;
  }
  // A relative seek bounds the search on the side it came from: target 10000000 with ARel 2000000
  // allows nothing before 8000002, so a forward seek cannot land back at its start. ARel 0 leaves
  // both sides open.
  const std::int64_t minimum = rel > 0 ? target - rel + 2 : INT64_MIN;
  const std::int64_t maximum = rel < 0 ? target - rel - 2 : INT64_MAX;
  int r = ff.avformat_seek_file(FContext, -1, minimum, target, maximum, flags);
  // Falls back to av_seek_frame, then to the same seek in the other direction.
  if (r < 0) r = ff.av_seek_frame(FContext, -1, target, flags);
  if (r < 0) r = ff.av_seek_frame(FContext, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
  if (r < 0) {
    FFLogger().Log(&Player, llError, Format("%s: error while seeking", FileName));
    if (FVideoIndex >= 0) Player.FFrameQueuedEvent.Set();
  } else {
    // Pictures decoded from packets of before the seek are never shown: the serial tells
    // the video thread which flush marker is the current one.
    const int serial = SeekSerial + 1;
    DropUntilNewPicture = true;
    // Set before the flush markers go in: the decoders read it once they pass them.
    const double skipUntil = exact ? double(target) / AV_TIME_BASE : NAN;
    FVideoSkipUntil = skipUntil;
    FAudioSkipUntil = skipUntil;
    FAudioResumeAt = double(target) / AV_TIME_BASE;
    if (FVideoIndex >= 0) {
      DecoderFlushed = false;
      Player.FFrameQueuedEvent.Reset();
    }
    {
      // Under the lock the display counts under, so a picture of before is never counted
      // after the reset.
      std::lock_guard slk(FStatsLock);
      FStats.PicturesShownSinceSeek = 0;
      SeekSerial = serial;
    }
    if (FAudioIndex >= 0) {
      // Each queue is emptied and then given a marker with the new serial, so its decoder resets
      // before any packet read after the seek.
      FAudioQueue.Flush();
      FAudioQueue.PutFlushMarker(serial);
    }
    if (FSubtitleIndex >= 0) {
      FSubtitleQueue.Flush();
      FSubtitleQueue.PutFlushMarker(serial);
    }
    if (FVideoIndex >= 0) {
      FVideoQueue.Flush();
      FVideoQueue.PutFlushMarker(serial);
    }
    // Only now, with nothing of before the seek left in the queues, may a paused playback's
    // decoders wake up for the new picture.
    if (whilePaused) SeekWhilePaused = true;
  }
  // Reset whether the seek worked or not, so reading goes on and the end of the file can be found
  // again.
  FEofLogged = false;
  QueuesDrained = false;
  EndOfFile = false;
  {
    std::lock_guard lk(FSeekLock);
    FSeekRequest = false;
  }
  DropUntilNewPicture = true;
  Player.FSeekDoneEvent.Set();
}

// Finds and opens the stream's decoder, lets the demuxer deliver the stream's packets and hands
// the context to the member of its kind, then starts its consumer: a thread for video and
// subtitles, the sound device for audio. Returns 0, or -1 when the decoder, the device or the
// thread cannot be had.
int TPlayback::OpenStream(int AIndex) {
  AVStream* st = FContext->streams[AIndex];
  const AVCodec* codec = ff.avcodec_find_decoder(st->codecpar->codec_id);
  TOpenCodecPtr ctx(codec ? ff.avcodec_alloc_context3(codec) : nullptr);
  if (!ctx || ff.avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) {
    FFLogger().Log(&Player, llError, "avcodec_open() failed.");
    return -1;
  }
  // Packet timestamps are in the stream's time base.
  ctx->pkt_timebase = st->time_base;
  ctx->workaround_bugs = FF_BUG_AUTODETECT;
  ctx->err_recognition = AV_EF_CAREFUL;
  ctx->error_concealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;
  // Pictures decode on every processor (large, fast video needs it); the pictures come out
  // later, and the end of the file drains them.
  ctx->thread_count = ctx->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
  int r;
  {
    std::lock_guard lk(CodecLock);
    r = ff.avcodec_open2(ctx.get(), codec, nullptr);
  }
  if (r < 0) {
    FFLogger().Log(&Player, llError, "avcodec_open() failed.");
    return -1;
  }
  const AVMediaType type = ctx->codec_type;
  // An audio stream whose device cannot open is given up; ctx frees the decoder on return.
  if (type == AVMEDIA_TYPE_AUDIO && !OpenAudioDevice(*ctx)) return -1;
  // Only now are the stream's packets delivered; OpenInput discarded them all.
  st->discard = AVDISCARD_DEFAULT;

  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      FVideoIndex = AIndex;
      {
        // Pictures are shown upright: the display matrix may swap the sides.
        const TUprightSize upright =
            UprightSize(ctx->width, ctx->height, ctx->sample_aspect_ratio, StreamTurn(st).Rotation);
        VideoWidth = upright.Width;
        VideoHeight = upright.Height;
      }
      FVideoDecoder = std::move(ctx);
      VideoStream = st;
      FVideoQueue.Init();
      // The queue starts with a marker of the current serial, so the decoder starts on the same
      // seek as the reader.
      FVideoQueue.PutFlushMarker(SeekSerial);
      if (!FVideoThread.Start([this] { VideoThread(); })) {
        Player.ReportPlayerError("SDL_CreateThread() failed.", true);
        // The index and queue are already set, so CloseStream undoes the half-opened stream.
        CloseStream(AIndex);
        return -1;
      }
      break;
    case AVMEDIA_TYPE_AUDIO:
      FAudioIndex = AIndex;
      AudioStreamDuration = st->duration != AV_NOPTS_VALUE
                                ? ff.av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q)
                                : -1;
      FAudioBufSize = FAudioBufIndex = 0;
      FAudioDecoder = std::move(ctx);
      AudioStream = st;
      FAudioQueue.Init();
      FAudioQueue.PutFlushMarker(SeekSerial);
      // 0 unpauses the device so the audio callback starts pulling sound.
      ff.SDL_PauseAudioDevice(FAudioDevice, 0);
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      FSubtitleIndex = AIndex;
      FSubtitleDecoder = std::move(ctx);
      SubtitleStream = st;
      FSubtitleQueue.Init();
      FSubtitleQueue.PutFlushMarker(SeekSerial);
      if (!FSubtitleThread.Start([this] { SubtitleThread(); })) {
        Player.ReportPlayerError("SDL_CreateThread() failed.", true);
        CloseStream(AIndex);
        return -1;
      }
      break;
    default:
      break;
  }
  return 0;
}

// Stops a consumer before freeing what it uses: the queue is aborted so a blocked Get returns -1,
// a thread waiting on its picture or subtitle queue is woken and joined, and only then the queue
// is flushed and the decoder freed. A negative index does nothing.
void TPlayback::CloseStream(int AIndex) {
  if (AIndex < 0) return;
  AVStream* st = FContext->streams[AIndex];
  if (AIndex == FAudioIndex) {
    FAudioQueue.Abort();
    CloseAudioDevice();
    FAudioQueue.Flush();
    AudioStream = nullptr;
    FAudioDecoder.reset();
    FAudioIndex = -1;
    AudioStreamDuration = -1;
  } else if (AIndex == FVideoIndex) {
    FVideoQueue.Abort();
    {
      std::lock_guard lk(FPictLock);
      // Notifying under the lock means a thread about to wait on the picture queue cannot miss the
      // wake-up.
      FPictCond.notify_all();
    }
    FVideoThread.Join();
    FVideoQueue.Flush();
    VideoStream = nullptr;
    FGraph.reset();
    FVideoDecoder.reset();
    FVideoIndex = -1;
  } else if (AIndex == FSubtitleIndex) {
    FSubtitleQueue.Abort();
    FSubtitleStreamChanged = true;
    {
      std::lock_guard lk(FSubLock);
      FSubCond.notify_all();
    }
    FSubtitleThread.Join();
    FSubtitleQueue.Flush();
    SubtitleStream = nullptr;
    FSubtitleDecoder.reset();
    FSubtitleIndex = -1;
  }
  // The demuxer stops delivering this stream's packets.
  st->discard = AVDISCARD_ALL;
}

void TPlayback::FinishReading(bool AFailed) {
  if (AFailed) OpenResult = -1;
  if (FContext) {
    // Streams close before the input, since CloseStream reads FContext->streams.
    CloseStream(FAudioIndex);
    CloseStream(FVideoIndex);
    CloseStream(FSubtitleIndex);
    Player.Probe.CloseFile();
    CloseInputFile(&FContext);
  }
  if (AFailed) {
    Player.FDisplayEvents.Push({deQuit});
    // Set last, so a caller seeing -2 knows the cleanup has been done.
    OpenResult = -2;
  }
}

}  // namespace tovi
