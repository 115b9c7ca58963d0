// Decoded samples to the audio encoder: conversion to its format, rate and channels, keeping
// in step with the source clock ("async"), and re-blocking to its frame size.
#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/coded_frame.h"
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/frame_sync.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// The encoder takes blocks of any size (raw formats).
bool TakesAnyBlockSize(const AVCodecContext* AEnc) {
  // A frame_size of 0 or 1, or the variable-frame-size capability, means any block size is
  // accepted. QueueAudioSamples then bypasses the FIFO, and EncodeAudioFifo drains everything in
  // one frame.
  return AEnc->frame_size <= 1 ||
         (AEnc->codec && (AEnc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
}

// Returns a layout the caller owns and must uninit. An unspecified order, or a failed copy, falls
// back to the default layout for the same channel count.
AVChannelLayout LayoutOf(const AVChannelLayout& ALayout) {
  AVChannelLayout l{};
  if (ALayout.order == AV_CHANNEL_ORDER_UNSPEC || ff.av_channel_layout_copy(&l, &ALayout) < 0)
    ff.av_channel_layout_default(&l, ALayout.nb_channels);
  return l;
}

// A frame of ASamples samples in the encoder's format; nullptr when memory fails.
TFramePtr NewEncoderFrame(const AVCodecContext* AEnc, int ASamples) {
  TFramePtr f(ff.av_frame_alloc());
  if (!f) return f;
  f->format = AEnc->sample_fmt;
  f->sample_rate = AEnc->sample_rate;
  f->nb_samples = ASamples;
  // If either the layout copy or the buffer allocation fails, the frame is dropped and the caller
  // gets nullptr.
  if (ff.av_channel_layout_copy(&f->ch_layout, &AEnc->ch_layout) < 0 ||
      ff.av_frame_get_buffer(f.get(), 0) < 0)
    f.reset();
  return f;
}

}  // namespace

// Runs per decoded frame in this order: checks the input, sizes the work buffer, makes or keeps
// the resampler, makes the FIFO, decides the sync correction, queues any silence, and then queues
// the frame's own samples.
void TCustomFFmpeg::AudioOut(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst,
                             AVFrame* AFrame) {
  AVCodecContext* enc = AOst.Codec;
  const auto inFormat = AVSampleFormat(AFrame->format);
  const int inRate = AFrame->sample_rate > 0 ? AFrame->sample_rate : enc->sample_rate;
  const int inChannels = AFrame->ch_layout.nb_channels;
  const int outChannels = enc->ch_layout.nb_channels;
  const int inSampleSize = ff.av_get_bytes_per_sample(inFormat);
  const int outSampleSize = ff.av_get_bytes_per_sample(enc->sample_fmt);
  // A frame with no channels, an unknown sample size or no rate is dropped without error.
  if (inChannels <= 0 || inSampleSize <= 0 || inRate <= 0) return;

  // The work buffer holds the converted block with room for the resampler and for silence.
  std::int64_t n = AFrame->nb_samples;
  // Scales the input sample count to the output rate, rounded up by up to one sample. For example,
  // 1024 samples from 44100 Hz to 48000 Hz gives (49152000 + 44100) / 44100 = 1115.
  n = (n * enc->sample_rate + inRate) / inRate;
  // With the headroom, 1115 becomes 2 * 1115 + 10000 = 12230 samples, which then cannot fall below
  // one encoder frame. The byte size checked below is this count times the output sample size and
  // channel count.
  n = n * 2 + 10000;
  n = std::max<std::int64_t>(n, enc->frame_size);
  if (n * outSampleSize * outChannels > INT_MAX)
    throw FFmpegException("Buffer sizes too large in do_audio_out");

  // One resampler does rate, channel and sample-format conversion; it is made again when the
  // decoded format changes.
  const bool convert = AOst.Sound.Resample || inChannels != outChannels ||
                       inFormat != enc->sample_fmt || inRate != enc->sample_rate;
  // Only native-order layouts carry a mask. Any other layout compares as 0, so a change between
  // two non-native layouts with the same channel count does not rebuild the resampler.
  const std::uint64_t inMask =
      AFrame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? AFrame->ch_layout.u.mask : 0;
  // The resampler is rebuilt when none exists or when this frame's format, rate, channel count or
  // mask differs from the ones it was built for.
  if (convert &&
      (!AOst.Sound.Resampler || AOst.Sound.SampleFmt != inFormat || AOst.Sound.SampleRate != inRate ||
       AOst.Sound.Channels != inChannels || AOst.Sound.LayoutMask != inMask)) {
    // The old resampler is dropped first, so a failed build leaves none behind.
    AOst.Sound.Resampler.reset();
    AVChannelLayout inLayout = LayoutOf(AFrame->ch_layout);
    AVChannelLayout outLayout = LayoutOf(enc->ch_layout);
    SwrContext* swr = nullptr;
    int r = ff.swr_alloc_set_opts2(&swr, &outLayout, enc->sample_fmt, enc->sample_rate, &inLayout,
                                   inFormat, inRate, 0, nullptr);
    // Ownership is taken even when allocation failed, so a partly made context is still freed.
    AOst.Sound.Resampler.reset(swr);
    if (r >= 0) {
      ff.av_opt_set_int(swr, "filter_size", 16, 0);
      ff.av_opt_set_int(swr, "phase_shift", 10, 0);
      ff.av_opt_set_int(swr, "linear_interp", 0, 0);
      ff.av_opt_set_double(swr, "cutoff", 0.8, 0);
      r = ff.swr_init(swr);
    }
    ff.av_channel_layout_uninit(&inLayout);
    ff.av_channel_layout_uninit(&outLayout);
    // On failure the stored input parameters are left untouched, so the next frame tries the build
    // again.
    if (r < 0) {
      AOst.Sound.Resampler.reset();
      throw FFmpegException(
          FormatText("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", inChannels,
                     inRate, outChannels, enc->sample_rate));
    }
    // These record what the resampler was built from and drive the rebuild test above.
    AOst.Sound.SampleFmt = inFormat;
    AOst.Sound.SampleRate = inRate;
    AOst.Sound.Channels = inChannels;
    AOst.Sound.LayoutMask = inMask;
  } else if (!convert) {
    AOst.Sound.Resampler.reset();
  }
  // The FIFO is made once per stream in the encoder's format, starting with room for 1024 samples.
  if (!AOst.Sound.Fifo) {
    AOst.Sound.Fifo.reset(ff.av_audio_fifo_alloc(enc->sample_fmt, outChannels, 1024));
    if (!AOst.Sound.Fifo) throw FFmpegException("av_fifo_realloc2() failed");
  }

  // Keeping in step with the source clock.
  const double syncPosition = double(AIst.PTS - FOpts.StartTime) / AV_TIME_BASE;
  // Samples already in the FIFO are stamped but not yet encoded, so the sync decision counts them
  // as output.
  const std::int64_t fifoSamples = ff.av_audio_fifo_size(AOst.Sound.Fifo.get());
  int skip = 0;              // input samples dropped from the front
  std::int64_t silence = 0;  // input samples of silence put before the block
  // DV takes the sound by amount, not by time: the samples are stamped as they are counted,
  // so that the muxer has each picture's share before the next picture, and gaps are filled.
  const int syncMethod =
      FOpts.AudioSyncMethod == 0 && SoundPacedByPictures(AOst) ? 1 : FOpts.AudioSyncMethod;
  if (syncMethod != 0) {
    TAudioSyncInput in;
    in.SyncPosition = syncPosition;
    in.InputRate = inRate;
    in.OutputRate = enc->sample_rate;
    in.SyncOPTS = AOst.SyncOPTS;
    in.FifoSamples = fifoSamples;
    in.IsStart = AIst.IsStart;
    in.DriftThreshold = FOpts.AudioDriftThreshold;
    in.Method = syncMethod;
    const TAudioSyncDecision d = DecideAudioSync(in);
    if (d.Kind == asDrop) {
      // The drop is capped at the frame's length. When the whole frame is dropped, nothing is
      // queued and IsStart stays as it was.
      skip = int(std::min<std::int64_t>(d.InputSamples, AFrame->nb_samples));
      if (FOpts.Verbose > 2)
        Log(llVerbose, FormatText("discarding %d audio samples", int(std::trunc(-d.Delta))));
      if (skip == AFrame->nb_samples) return;
      // IsStart is cleared once a drop or insert has been applied.
      AIst.IsStart = false;
    } else if (d.Kind == asInsert) {
      silence = d.InputSamples;
      if (FOpts.Verbose > 2)
        Log(llVerbose, FormatText("adding %d audio samples of silence", int(std::trunc(d.Delta))));
      AIst.IsStart = false;
    } else if (d.Kind == asCompensate) {
      // Compensation stretches the stream inside the resampler, so it throws when there is none.
      if (!AOst.Sound.Resampler) throw FFmpegException("Assertion ost->audio_resample failed");
      ff.swr_set_compensation(AOst.Sound.Resampler.get(), d.Compensation, enc->sample_rate);
      if (FOpts.Verbose > 2)
        Log(llVerbose, FormatText("compensating audio timestamp drift:%f compensation:%d in:%d",
                                  d.Delta, d.Compensation, enc->sample_rate));
    }
  } else {
    // Without sync, the next stamp is recomputed from the clock minus what is still in the FIFO.
    // For example, 2.0 s at 48000 Hz with 1024 samples queued gives 96000 - 1024 = 94976.
    AOst.SyncOPTS = std::llrint(syncPosition * enc->sample_rate) - fifoSamples;
  }

  // Silence goes in blocks of at most a second, each re-blocked before the next.
  if (silence > 0) {
    // Silence is built in the input format, so it passes through the same conversion as the real
    // samples.
    TFramePtr quiet(ff.av_frame_alloc());
    if (!quiet) throw FFmpegException("Out of memory in do_audio_out");
    quiet->format = inFormat;
    quiet->sample_rate = inRate;
    // With 2.5 s of silence at 44100 Hz (110250 samples), the blocks are 44100, 44100 and 22050;
    // the last one uses only a prefix of this frame.
    quiet->nb_samples = int(std::min<std::int64_t>(silence, inRate));
    if (ff.av_channel_layout_copy(&quiet->ch_layout, &AFrame->ch_layout) < 0 ||
        ff.av_frame_get_buffer(quiet.get(), 0) < 0)
      throw FFmpegException("Out of memory in do_audio_out");
    ff.av_samples_set_silence(quiet->extended_data, 0, quiet->nb_samples, inChannels, inFormat);
    while (silence > 0) {
      const int count = int(std::min<std::int64_t>(silence, quiet->nb_samples));
      QueueAudioSamples(ARun, AOst, quiet.get(), 0, count);
      silence -= count;
    }
  }
  // Queues what is left after any dropped samples at the front.
  QueueAudioSamples(ARun, AOst, AFrame, skip, AFrame->nb_samples - skip);
}

// Points at the samples from AFirst onward and converts them through the resampler when there is
// one. It then encodes them directly as one frame, or appends them to the FIFO to be cut into
// encoder-sized frames.
void TCustomFFmpeg::QueueAudioSamples(TRunTables& ARun, TOutputStream& AOst, AVFrame* AFrame,
                                      int AFirst, int ACount) {
  AVCodecContext* enc = AOst.Codec;
  const auto inFormat = AVSampleFormat(AFrame->format);
  const int inChannels = AFrame->ch_layout.nb_channels;
  const int inSampleSize = ff.av_get_bytes_per_sample(inFormat);
  const bool planar = ff.av_sample_fmt_is_planar(inFormat);
  const std::uint8_t* in[AV_NUM_DATA_POINTERS] = {};
  const int planes = planar ? inChannels : 1;
  if (planes > AV_NUM_DATA_POINTERS) throw FFmpegException("Too many audio channels");
  // Each plane of a planar format advances by AFirst samples, while the single packed plane
  // advances by AFirst samples times the channel count. For example, packed 16-bit stereo with
  // AFirst 100 starts 400 bytes in.
  for (int p = 0; p < planes; ++p)
    in[p] = AFrame->extended_data[p] +
            std::ptrdiff_t(AFirst) * inSampleSize * (planar ? 1 : inChannels);

  const std::uint8_t* const* samples = in;
  int count = ACount;
  if (AOst.Sound.Resampler) {
    // This is an upper bound on the output for ACount input samples, including what the resampler
    // still holds.
    const int capacity = ff.swr_get_out_samples(AOst.Sound.Resampler.get(), ACount);
    if (capacity < 0) throw FFmpegException("Out of memory in do_audio_out");
    AVFrame* work = AOst.Sound.Work.get();
    // The work frame is reused across calls and only reallocated when too small. At least one
    // sample is requested so the frame is never empty.
    if (!work || work->nb_samples < capacity) {
      AOst.Sound.Work = NewEncoderFrame(enc, std::max(capacity, 1));
      if (!AOst.Sound.Work) throw FFmpegException("Out of memory in do_audio_out");
      work = AOst.Sound.Work.get();
    }
    // The resampler may buffer input, so the output count can be smaller than expected or zero.
    count = ff.swr_convert(AOst.Sound.Resampler.get(), work->extended_data, work->nb_samples, in, ACount);
    if (count < 0) {
      if (FOpts.ExitOnError) throw FFmpegException("av_audio_convert() failed");
      Log(llError, "av_audio_convert() failed");
      return;
    }
    samples = work->extended_data;
  }
  if (count <= 0) return;

  // The output stamp advances by exactly the samples encoded.
  if (TakesAnyBlockSize(enc)) {
    TFramePtr frame = NewEncoderFrame(enc, count);
    if (!frame) throw FFmpegException("Out of memory in do_audio_out");
    ff.av_samples_copy(frame->extended_data, const_cast<std::uint8_t* const*>(samples), 0, 0, count,
                       enc->ch_layout.nb_channels, enc->sample_fmt);
    frame->pts = AOst.SyncOPTS;
    AOst.SyncOPTS += count;
    EncodeAudio(ARun, AOst, frame.get());
    return;
  }
  void** data = reinterpret_cast<void**>(const_cast<std::uint8_t**>(samples));
  // A short write throws rather than losing samples.
  if (ff.av_audio_fifo_write(AOst.Sound.Fifo.get(), data, count) < count)
    throw FFmpegException("av_fifo_realloc2() failed");
  EncodeAudioFifo(ARun, AOst, false);
}

// Encodes one frame_size block at a time while enough samples are queued. With AFlush, a final
// short remainder is also encoded.
void TCustomFFmpeg::EncodeAudioFifo(TRunTables& ARun, TOutputStream& AOst, bool AFlush) {
  AVCodecContext* enc = AOst.Codec;
  AVAudioFifo* fifo = AOst.Sound.Fifo.get();
  if (!fifo) return;
  for (;;) {
    const int available = ff.av_audio_fifo_size(fifo);
    // For any-block-size encoders, the frame size is whatever is queued, so one frame takes it
    // all.
    const int frameSize = TakesAnyBlockSize(enc) ? available : enc->frame_size;
    if (available <= 0 || (available < frameSize && !AFlush)) break;
    const int take = std::min(available, frameSize);
    // A short last frame is padded with silence unless the encoder accepts it.
    const bool shortOk = enc->codec && (enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    // For example, with frame_size 1024, 300 samples left at flush, and no small-last-frame
    // support, the frame holds 1024 samples, of which 724 are silence.
    const int size = take < frameSize && !shortOk ? frameSize : take;
    TFramePtr frame = NewEncoderFrame(enc, size);
    if (!frame) throw FFmpegException("Out of memory in do_audio_out");
    if (size > take)
      ff.av_samples_set_silence(frame->extended_data, take, size - take, enc->ch_layout.nb_channels,
                                enc->sample_fmt);
    if (ff.av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->extended_data), take) < take)
      throw FFmpegException("Audio encoding failed");
    frame->pts = AOst.SyncOPTS;
    // The stamp advances by the full frame size, even when a short last frame was sent unpadded.
    AOst.SyncOPTS += frameSize;
    EncodeAudio(ARun, AOst, frame.get());
  }
}

// True only when this stream's output format is named "dv".
bool TCustomFFmpeg::SoundPacedByPictures(const TOutputStream& AOst) const {
  const AVFormatContext* oc = OutputContext(AOst.FileIndex);
  return oc && oc->oformat && std::string(oc->oformat->name) == "dv";
}

void TCustomFFmpeg::PadSoundToPictures(TRunTables& ARun, TOutputStream& AOst) {
  // The DV muxer cannot write a picture without its share of sound: it would end the file
  // with an error at the first picture past the end of the sound.
  AVCodecContext* enc = AOst.Codec;
  std::int64_t picturesEnd = 0;  // in samples
  // Finds the furthest stamp among the same file's encoded video streams, in samples. For example,
  // 250 pictures at a 1/25 time base and 48000 Hz give 480000.
  for (const TOutputStream& v : ARun.OutputStreams)
    if (v.FileIndex == AOst.FileIndex && v.EncodingNeeded && v.Codec &&
        v.Codec->codec_type == AVMEDIA_TYPE_VIDEO)
      picturesEnd = std::max(picturesEnd, ff.av_rescale_q(v.SyncOPTS, v.Codec->time_base,
                                                          AVRational{1, enc->sample_rate}));
  std::int64_t missing = picturesEnd - AOst.SyncOPTS;
  if (missing <= 0) return;
  Log(llInfo, FormatText("adding %d audio samples of silence up to the end of the video",
                         int(std::min<std::int64_t>(missing, INT_MAX))));
  // Uses the encoder's frame size, or 1/25 s for encoders that take any block size (1920 samples
  // at 48000 Hz). Whole blocks only, so the padding may run past the last picture.
  const int block = TakesAnyBlockSize(enc) ? std::max(enc->sample_rate / 25, 1) : enc->frame_size;
  while (missing > 0) {
    TFramePtr frame = NewEncoderFrame(enc, block);
    if (!frame) throw FFmpegException("Out of memory in do_audio_out");
    ff.av_samples_set_silence(frame->extended_data, 0, block, enc->ch_layout.nb_channels,
                              enc->sample_fmt);
    frame->pts = AOst.SyncOPTS;
    AOst.SyncOPTS += block;
    missing -= block;
    EncodeAudio(ARun, AOst, frame.get());
  }
}

// The Held flag is cleared before padding and flushing, so each stream is ended only once.
void TCustomFFmpeg::EndHeldSound(TRunTables& ARun) {
  for (TOutputStream& ost : ARun.OutputStreams)
    if (ost.Sound.Held) {
      ost.Sound.Held = false;
      PadSoundToPictures(ARun, ost);
      // A null frame puts the encoder into draining, and the loop in EncodeAudio collects its last
      // packets.
      EncodeAudio(ARun, ost, nullptr);
    }
}

// Sends one frame, or null to flush, and then writes every packet the encoder returns. EOF on send
// is accepted only for a flush, when the encoder has already been drained.
void TCustomFFmpeg::EncodeAudio(TRunTables& ARun, TOutputStream& AOst, AVFrame* ASamples) {
  AVCodecContext* enc = AOst.Codec;
  const int sent = ff.avcodec_send_frame(enc, ASamples);
  if (sent < 0 && !(ASamples == nullptr && sent == AVERROR_EOF))
    throw FFmpegException("Audio encoding failed");
  TPacketPtr packet(ff.av_packet_alloc());
  if (!packet) throw FFmpegException("Audio encoding failed");
  for (;;) {
    const int r = ff.avcodec_receive_packet(enc, packet.get());
    // EAGAIN means the encoder needs more input; EOF means it is fully drained.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) throw FFmpegException("Audio encoding failed");
    ReadCodedFrameInfo(packet.get(), AOst.CodedFrame);
    // Packets are rescaled from the codec's time base to the stream's, and every audio packet is
    // marked as a key frame.
    ff.av_packet_rescale_ts(packet.get(), enc->time_base, AOst.Stream->time_base);
    packet->stream_index = AOst.Stream->index;
    packet->flags |= AV_PKT_FLAG_KEY;
    ARun.AudioSize += packet->size;
    WriteFrame(ARun, AOst, packet.get());
    // Unreffing lets the same packet be reused on the next pass of the loop.
    ff.av_packet_unref(packet.get());
  }
}

}  // namespace tovi
