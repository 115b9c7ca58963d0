// Audio output: the SDL device, its callback that decodes on demand, conversion to 16-bit
// samples, volume and mute, the audio clock and the waveform ring.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/loader.h"
#include "media/logger.h"
#include "player/audio_clock.h"
#include "player/playback.h"

namespace tovi {

// Asks SDL for signed 16-bit samples in native byte order at the decoder's rate. Because no
// changes are allowed, SDL converts internally, so the wanted rate and channel count stay valid
// and are the values kept. Returns false when the device cannot be opened or the frame cannot be
// allocated.
bool TPlayback::OpenAudioDevice(AVCodecContext& ADecoder) {
  const int channels = ADecoder.ch_layout.nb_channels;
  SDL_AudioSpec wanted{}, obtained{};
  wanted.freq = ADecoder.sample_rate;
  wanted.format = AUDIO_S16SYS;
  // Mono and stereo are asked for as they are. Any other count, for example 6, asks for 2, and
  // ConvertAudioFrame mixes down to that layout.
  wanted.channels = Uint8(channels == 1 || channels == 2 ? channels : 2);
  wanted.silence = 0;
  wanted.samples = 1024;
  wanted.callback = AudioCallback;
  wanted.userdata = this;
  // Without a rate or a channel count, SDL is not called, and the message below names that cause
  // instead of SDL's error text.
  if (wanted.freq > 0 && channels > 0)
    FAudioDevice = ff.SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (FAudioDevice == 0) {
    FFLogger().Log(
        &Player, llError,
        std::string("SDL_OpenAudio() failed: ") +
            (wanted.freq > 0 && channels > 0 ? ff.SDL_GetError() : "no sample rate or channels"));
    return false;
  }
  // The device's block in bytes, which AudioClockAt spreads over the time between two callbacks.
  FAudioHwBufSize = int(obtained.size);
  FAudioRate = wanted.freq;
  FAudioChannels = wanted.channels;
  FAudioOpenedAt = Now();
  {
    // The sound is due from the start of the file, even when its own stream starts later.
    std::lock_guard lk(FAudioClockLock);
    // StartTime is in AV_TIME_BASE microseconds, so 1500000 gives 1.5 s. Flush entries in
    // DecodeAudio set the clock back to FAudioResumeAt.
    FAudioClockValue = FAudioResumeAt = double(StartTime) / AV_TIME_BASE;
  }
  FAudioFrame.reset(ff.av_frame_alloc());
  return FAudioFrame != nullptr;
}

void TPlayback::CloseAudioDevice() {
  if (FAudioDevice) ff.SDL_CloseAudioDevice(FAudioDevice);  // waits for the callback
  FAudioDevice = 0;
  // Freed only after the device is closed, so the callback, which converts through FSwr, cannot be
  // using it.
  if (FSwr) ff.swr_free(&FSwr);
  FAudioDecoderHasInput = false;
}

// SDL passes back the userdata that OpenAudioDevice set to this object.
void TPlayback::AudioCallback(void* AOpaque, std::uint8_t* AStream, int ALen) {
  static_cast<TPlayback*>(AOpaque)->FillAudio(AStream, ALen);
}

// Runs on SDL's audio thread. The block is zeroed first because SDL_MixAudioFormat adds into the
// destination; a muted or empty block therefore stays silent.
void TPlayback::FillAudio(std::uint8_t* AStream, int ALen) {
  std::memset(AStream, 0, std::size_t(ALen));
  if (!FAudioStarted) {
    // Until the first picture is queued, for at most AudioStartWait after opening, the block stays
    // silent and FAudioCallbackTime is not stamped. This keeps the sound from running ahead of a
    // video that has not started.
    if (FVideoExpected && !FFirstPictureQueued && Now() - FAudioOpenedAt < AudioStartWait)
      return;
    FAudioStarted = true;
  }
  {
    std::lock_guard lk(FAudioClockLock);
    // Stamped before filling; AudioClock and DrawWaveform measure the time since this call from
    // it.
    FAudioCallbackTime = ff.av_gettime_relative();
  }
  bool hadSound = false;
  while (ALen > 0) {
    if (FAudioBufIndex >= FAudioBufSize) {
      const int size = DecodeAudio();
      // An aborted queue ends the fill, and the rest of the block stays zero.
      if (FAudioQueue.Aborted()) break;
      if (size < 0) {
        // Nothing to play: a short stretch of silence.
        FAudioBufSize = 1024;
        std::memset(FAudioBuf.data(), 0, 1024);
        FAudioBufSilent = true;
      } else {
        FAudioBufSize = size;
        FAudioBufSilent = false;
        if (AudioDisplayOn()) AppendWave(FAudioBuf.data(), size);
      }
      FAudioBufIndex = 0;
    }
    const int n = std::min(ALen, FAudioBufSize - FAudioBufIndex);
    // When muted, the buffer is still consumed, so the clock and the end detection keep moving.
    if (!Player.Mute())
      ff.SDL_MixAudioFormat(AStream, FAudioBuf.data() + FAudioBufIndex, AUDIO_S16SYS, Uint32(n),
                            std::clamp(Player.AudioVolume(), 0, MaxAudioVolume));
    ALen -= n;
    AStream += n;
    FAudioBufIndex += n;
    hadSound = hadSound || (n > 0 && !FAudioBufSilent);
    std::lock_guard lk(FAudioClockLock);
    // DecodeAudio sets FAudioBufLeft only for decoded data. Taking the minimum keeps silence
    // buffers from adding to the buffered count: after a buffer is used up, FAudioBufLeft is 0 and
    // stays 0.
    FAudioBufLeft = std::min(FAudioBufLeft, FAudioBufSize - FAudioBufIndex);
  }
  std::lock_guard lk(FAudioClockLock);
  // Published once per block for AudioClockAt and for the end check in UpdatePosition.
  FAudioBlockHadSound = hadSound;
}

// Returns the byte count of 16-bit samples in FAudioBuf, or -1 when paused, aborted or out of
// packets. The decoder is drained with receive before another packet is sent. With FAudioSkipUntil
// at 10.0, a 1024-sample frame at 44100 Hz that starts at 9.9 s ends at 9.923 and is dropped. One
// that starts at 9.98 ends at 10.003, so it is kept and skipping stops.
int TPlayback::DecodeAudio() {
  AVCodecContext* dec = FAudioDecoder.get();
  AVFrame* frame = FAudioFrame.get();
  for (;;) {
    // Returning -1 while paused makes FillAudio play silence without using up queued packets.
    if (Paused || FAudioQueue.Aborted()) return -1;
    if (FAudioDecoderHasInput) {
      const int r = ff.avcodec_receive_frame(dec, frame);
      if (r == 0) {
        const std::int64_t pts = frame->pts;
        if (const double skipUntil = FAudioSkipUntil; !std::isnan(skipUntil)) {
          // A frame with no pts is taken to start at the skip time itself, so it is kept whenever
          // it has samples.
          const double start = pts == AV_NOPTS_VALUE ? skipUntil : pts * av_q2d(dec->pkt_timebase);
          if (frame->sample_rate > 0 && start + double(frame->nb_samples) / frame->sample_rate <=
                                            skipUntil) {
            ff.av_frame_unref(frame);
            continue;
          }
          FAudioSkipUntil = NAN;
        }
        int size = ConvertAudioFrame(*frame);
        ff.av_frame_unref(frame);
        if (size <= 0) continue;
        const double bytesPerSecond = 2.0 * FAudioChannels * FAudioRate;
        std::lock_guard lk(FAudioClockLock);
        if (pts != AV_NOPTS_VALUE) {
          // Sound that starts later than the data before it (a stream that begins after the
          // video, a hole) is preceded by silence, so that the clock keeps real time.
          const double start = double(pts) * av_q2d(dec->pkt_timebase);
          const double gap = start - FAudioClockValue;
          // With the clock at 2.0 and a frame starting at 2.5, a gap of 0.5 that lies inside the
          // bounds, at 48000 Hz stereo, inserts llrint(24000) times 4, which is 96000 zero bytes,
          // ahead of the sound. Outside the bounds (jitter, overlap or a large jump), the clock
          // simply moves to the frame's start.
          if (gap > MinAudioGap && gap < MaxAudioGap) {
            const int frameBytes = 2 * FAudioChannels;
            const std::size_t silence = std::size_t(std::llrint(gap * FAudioRate)) * frameBytes;
            FAudioBuf.insert(FAudioBuf.begin(), silence, 0);
            size += int(silence);
          } else {
            FAudioClockValue = start;
          }
        }
        // FAudioClockValue marks the end of the decoded data; for example, 4096 bytes at 192000
        // bytes per second adds 0.0213 s.
        FAudioClockValue += size / bytesPerSecond;
        FAudioBufLeft = size;
        return size;
      }
      // Any other result, whether EAGAIN, EOF or an error, sends the loop back to the queue for
      // another packet.
      FAudioDecoderHasInput = false;
      if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
        FFLogger().Log(&Player, llInfo, "avcodec_decode_audio2() failed");
    }
    TQueuedPacket entry;
    // A non-blocking get: an empty or aborted queue gives silence for now instead of stalling the
    // audio thread.
    if (FAudioQueue.Get(entry, false) <= 0) return -1;
    if (entry.Flush) {
      ff.avcodec_flush_buffers(dec);
      std::lock_guard lk(FAudioClockLock);
      // After a flush, the clock restarts from the resume position instead of the data decoded
      // before it.
      FAudioClockValue = FAudioResumeAt;
      continue;
    }
    // A packet without data is not sent, because the decoder would take it as the start of
    // draining.
    if (!entry.Packet->data) continue;
    if (ff.avcodec_send_packet(dec, entry.Packet.get()) < 0)
      FFLogger().Log(&Player, llInfo, "avcodec_decode_audio2() failed");
    else
      FAudioDecoderHasInput = true;
  }
}

// Packed 16-bit frames that already have the device's channels and rate are copied as they are.
// Otherwise the resampler is rebuilt only when the source format, rate or layout differs from the
// last attempt. After a failure it is retried for each frame but logged only once per source.
// Returns bytes, or -1.
int TPlayback::ConvertAudioFrame(const AVFrame& AFrame) {
  const int channels = FAudioChannels;
  const bool direct = AFrame.format == AV_SAMPLE_FMT_S16 &&
                      AFrame.ch_layout.nb_channels == channels && AFrame.sample_rate == FAudioRate;
  if (direct) {
    const int bytes = AFrame.nb_samples * channels * 2;
    if (std::size_t(bytes) > FAudioBuf.size()) FAudioBuf.resize(std::size_t(bytes));
    std::memcpy(FAudioBuf.data(), AFrame.data[0], std::size_t(bytes));
    return bytes;
  }
  if (!FSwr || AFrame.format != FSwrFormat || AFrame.sample_rate != FSwrRate ||
      ff.av_channel_layout_compare(&AFrame.ch_layout, &FSwrLayout) != 0) {
    if (FSwr) ff.swr_free(&FSwr);
    AVChannelLayout in{}, out{};
    // A layout of unspecified order is given the default layout for its channel count, so that the
    // resampler knows the channel positions.
    if (AFrame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      ff.av_channel_layout_default(&in, AFrame.ch_layout.nb_channels);
    else
      ff.av_channel_layout_copy(&in, &AFrame.ch_layout);
    ff.av_channel_layout_default(&out, channels);
    const int r =
        ff.swr_alloc_set_opts2(&FSwr, &out, AV_SAMPLE_FMT_S16, FAudioRate, &in,
                               AVSampleFormat(AFrame.format), AFrame.sample_rate, 0, nullptr);
    ff.av_channel_layout_uninit(&in);
    ff.av_channel_layout_uninit(&out);
    const bool sameFailure = FSwrFormat == AFrame.format && FSwrRate == AFrame.sample_rate &&
                             ff.av_channel_layout_compare(&AFrame.ch_layout, &FSwrLayout) == 0;
    FSwrFormat = AFrame.format;
    FSwrRate = AFrame.sample_rate;
    ff.av_channel_layout_uninit(&FSwrLayout);
    ff.av_channel_layout_copy(&FSwrLayout, &AFrame.ch_layout);
    if (r < 0 || !FSwr || ff.swr_init(FSwr) < 0) {
      if (FSwr) ff.swr_free(&FSwr);
      if (!sameFailure) {  // said once per source format, not for every buffer
        const char* name = ff.av_get_sample_fmt_name(AVSampleFormat(AFrame.format));
        FFLogger().LogFmt(&Player, llError, "Cannot convert %s sample format to %s sample format",
                          name ? name : "?", ff.av_get_sample_fmt_name(AV_SAMPLE_FMT_S16));
      }
      return -1;
    }
  }
  // An upper bound that includes samples the resampler still holds; the buffer grows to fit it.
  const int maxSamples = ff.swr_get_out_samples(FSwr, AFrame.nb_samples);
  if (maxSamples < 0) return -1;
  const std::size_t need = std::size_t(maxSamples) * std::size_t(channels) * 2;
  if (need > FAudioBuf.size()) FAudioBuf.resize(need);
  std::uint8_t* out[] = {FAudioBuf.data()};
  const int n =
      ff.swr_convert(FSwr, out, maxSamples, const_cast<const std::uint8_t**>(AFrame.extended_data),
                     AFrame.nb_samples);
  if (n < 0) {
    FFLogger().Log(&Player, llError, "av_audio_convert() failed");
    return -1;
  }
  // Samples per channel times channels times 2 bytes: for example, 1024 stereo samples give 4096
  // bytes.
  return n * channels * 2;
}

// A ring of WaveSamples interleaved values. FWaveIndex is the next write position, and the oldest
// values are overwritten. DrawWaveform reads it under the same lock.
void TPlayback::AppendWave(const std::uint8_t* AData, int ABytes) {
  const auto* samples = reinterpret_cast<const std::int16_t*>(AData);
  const int count = ABytes / 2;
  std::lock_guard lk(FWaveLock);
  for (int i = 0; i < count; ++i) {
    FWave[std::size_t(FWaveIndex)] = samples[i];
    FWaveIndex = (FWaveIndex + 1) % WaveSamples;
  }
}

// All fields are read under one lock so they belong to the same callback. For example, an end of
// 10.0, 19200 buffered bytes at 192000 bytes per second, a 4096-byte block and 0.01 s since the
// call give 9.9 + 0.01 - 0.0213 = 9.8887.
double TPlayback::AudioClock() const {
  std::lock_guard lk(FAudioClockLock);
  TAudioClockState state;
  state.DecodedEnd = FAudioClockValue;
  state.BufferedBytes = FAudioBufLeft;
  state.BytesPerSecond = double(FAudioRate) * 2 * FAudioChannels;
  state.DeviceBlockBytes = FAudioHwBufSize;
  state.BlockHadSound = FAudioBlockHadSound;
  state.Paused = Paused;
  state.SinceCallback = double(ff.av_gettime_relative() - FAudioCallbackTime) / 1000000.0;
  return AudioClockAt(state);
}

bool TPlayback::AudioBlockHadSound() const {
  std::lock_guard lk(FAudioClockLock);
  return FAudioBlockHadSound;
}

// While playing, the clock is the pts of the last shown picture moved on by real time. A drift of
// 0 means nothing has been shown yet, so the result is the file's start in seconds.
double TPlayback::VideoClock() const {
  std::lock_guard lk(FTimingLock);
  if (Paused) return FShownPtsClock;
  if (FShownDrift != 0) return Now() + FShownDrift;
  return double(StartTime) / 1000000.0;
}

// Audio, when present, is the clock that video is timed against.
double TPlayback::MasterClock() const {
  return HasAudio() ? AudioClock() : VideoClock();
}

}  // namespace tovi
