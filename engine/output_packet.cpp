// One packet of an input stream: decoded and handed to the encoding paths, or copied.
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/deinterlacer.h"
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/picture_rotator.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// Microseconds one packet of the stream lasts when the packet does not say.
std::int64_t PacketDuration(const TInputStream& AIst, const AVPacket* APacket) {
  const AVStream* st = AIst.Stream;
  // The packet's own duration wins, rescaled from the stream time base to microseconds.
  if (APacket && APacket->duration > 0)
    return ff.av_rescale_q(APacket->duration, st->time_base, AV_TIME_BASE_Q);
  const AVCodecParameters* par = st->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 && par->frame_size > 0)
    return std::int64_t(AV_TIME_BASE) * par->frame_size / par->sample_rate;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    // The decoder's frame rate is used when known, otherwise r_frame_rate; 25/1 gives 40000 µs.
    AVRational rate = AIst.Decoder && AIst.Decoder->framerate.num > 0 ? AIst.Decoder->framerate
                                                                      : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) return ff.av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q);
  }
  // Other types, or unknown rates, give 0, so the predicted DTS does not advance.
  return 0;
}

// Microseconds a decoded frame lasts.
std::int64_t FrameDuration(const TInputStream& AIst, const AVFrame* AFrame) {
  const AVStream* st = AIst.Stream;
  // Audio is timed by its sample count; a frame without a sample rate lasts 0.
  if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
    return AFrame->sample_rate > 0
               ? std::int64_t(AV_TIME_BASE) * AFrame->nb_samples / AFrame->sample_rate
               : 0;
  if (AFrame->pkt_duration > 0)
    return ff.av_rescale_q(AFrame->pkt_duration, st->time_base, AV_TIME_BASE_Q);
  const std::int64_t frame = PacketDuration(AIst, nullptr);
  // A repeated field lasts half a frame.
  return frame + frame * AFrame->repeat_pict / 2;
}

}  // namespace

// Streams decoded on a pipeline stage go wholly through QueueDecode. Otherwise the packet is
// decoded inline, copied to stream-copy outputs, and the DTS clock moves on. A null APacket marks
// the end of the input and leads to flushing.
bool TCustomFFmpeg::OutputPacket(TRunTables& ARun, TInputStream& AIst, const AVPacket* APacket) {
  if (TPipelineStage* stage = DecodeStageOf(AIst)) return QueueDecode(ARun, AIst, APacket, *stage);
  // The predicted times start from the current ones, so the clock has a base before any duration
  // is added.
  if (AIst.NextPTS == AV_NOPTS_VALUE) AIst.NextPTS = AIst.PTS;
  if (AIst.NextDTS == AV_NOPTS_VALUE) AIst.NextDTS = AIst.DTS;
  if (APacket && APacket->dts != AV_NOPTS_VALUE) {
    // A packet DTS resets the clock. For a stream that is not decoded, PTS follows DTS, since no
    // frame will report a time.
    AIst.DTS = AIst.NextDTS = ff.av_rescale_q(APacket->dts, AIst.Stream->time_base, AV_TIME_BASE_Q);
    if (!AIst.DecodingNeeded) AIst.PTS = AIst.NextPTS = AIst.DTS;
  }
  // A packet without a DTS takes the predicted NextDTS.
  if (APacket) AIst.DTS = AIst.NextDTS;

  // A packet the decoder refuses is still copied where it is copied.
  const bool decoded = !AIst.DecodingNeeded || DecodePacket(ARun, AIst, APacket);

  if (APacket) {
    if (!AIst.DecodingNeeded) AIst.PTS = AIst.NextPTS;
    // With a start time set, packets before it are not copied; StartTime 0 copies all of them.
    if (FOpts.StartTime == 0 || AIst.DTS >= FOpts.StartTime)
      for (TOutputStream& ost : ARun.OutputStreams)
        if (ost.StreamCopy && Feeds(ARun, ost, AIst))
          CopyPacket(ARun, ost, AIst, APacket);
    // The prediction moves on by this packet's length, and an undecoded stream keeps PTS equal to
    // it.
    AIst.NextDTS += PacketDuration(AIst, APacket);
    if (!AIst.DecodingNeeded) AIst.NextPTS = AIst.NextDTS;
    return decoded;
  }

  // The end of the input: the encoders fed by this stream give what they still hold. Joined
  // inputs share their encoders, which are drained after the last input only.
  if (FJoin && ARun.CurrentFile + 1 < InputFileCount()) return decoded;
  FlushOutputsOf(ARun, AIst);
  return decoded;
}

void TCustomFFmpeg::FlushOutputsOf(TRunTables& ARun, const TInputStream& AIst) {
  for (TOutputStream& ost : ARun.OutputStreams)
    if (ost.EncodingNeeded && Feeds(ARun, ost, AIst)) QueueFlush(ARun, ost);
}

// Only decoding moves to the stage's queue; timing and stream copy stay on the calling thread. The
// queued work finds its record by index in DecodeStreams.
bool TCustomFFmpeg::QueueDecode(TRunTables& ARun, TInputStream& AIst, const AVPacket* APacket,
                                TPipelineStage& AStage) {
  if (AIst.NextDTS == AV_NOPTS_VALUE) AIst.NextDTS = AIst.DTS;
  const std::size_t index = StreamNumber(AIst);
  if (!APacket) {
    // A null packet queues the end-of-input work, which drains the decoder and flushes the outputs
    // on the stage.
    AStage.Push([this, &ARun, index] { DecodeOnStage(ARun, index, nullptr); });
    return true;
  }
  if (APacket->dts != AV_NOPTS_VALUE)
    AIst.DTS = AIst.NextDTS = ff.av_rescale_q(APacket->dts, AIst.Stream->time_base, AV_TIME_BASE_Q);
  AIst.DTS = AIst.NextDTS;

  // The clone is shared with the queued task and freed by av_packet_free when the last owner
  // releases it, so the caller's packet may be reused at once.
  std::shared_ptr<AVPacket> packet(ff.av_packet_clone(APacket),
                                   [](AVPacket* AFree) { ff.av_packet_free(&AFree); });
  if (!packet) throw FFmpegException("av_packet_clone failed");
  AStage.Push([this, &ARun, index, packet] { DecodeOnStage(ARun, index, packet.get()); });

  if (FOpts.StartTime == 0 || AIst.DTS >= FOpts.StartTime)
    for (TOutputStream& ost : ARun.OutputStreams)
      if (ost.StreamCopy && Feeds(ARun, ost, AIst))
        CopyPacket(ARun, ost, AIst, APacket);
  // A picture's length without the packet's comes from the decoder, once it has the packet.
  if (APacket->duration <= 0 && AIst.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
    AStage.Drain();
  AIst.NextDTS += PacketDuration(AIst, APacket);
  return true;
}

void TCustomFFmpeg::DecodeOnStage(TRunTables& ARun, std::size_t AIndex, const AVPacket* APacket) {
  TInputStream& ist = ARun.DecodeStreams[AIndex];
  if (ist.NextPTS == AV_NOPTS_VALUE) ist.NextPTS = ist.PTS;
  if (APacket) {
    // After a stop, queued packets are dropped undecoded, but the end-of-input work still runs.
    if (FStopRequested) return;
    if (!DecodePacket(ARun, ist, APacket)) DecodeFailed(ist);
    return;
  }
  DecodePacket(ARun, ist, nullptr);
  FlushOutputsOf(ARun, ist);
}

void TCustomFFmpeg::DecodeFailed(const TInputStream& AIst) {
  const char* type = ff.av_get_media_type_string(AIst.Stream->codecpar->codec_type);
  const std::string msg = FormatText("Error while decoding stream #%d.%d (%s)", AIst.FileIndex,
                                     AIst.StreamIndex, type ? type : "unknown");
  // With xerror a decode failure ends the run; otherwise it is only logged when Verbose is not
  // negative.
  if (FOpts.ExitOnError) throw FFmpegException(msg);
  if (FOpts.Verbose >= 0) Log(llVerbose, msg);
}

bool TCustomFFmpeg::DecodePacket(TRunTables& ARun, TInputStream& AIst, const AVPacket* APacket) {
  AVCodecContext* dec = AIst.Decoder;
  const AVMediaType type = AIst.Stream->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_SUBTITLE) {
    // Subtitle decoding has no drain step, so the end of input needs no work here.
    if (!APacket) return true;
    AVSubtitle subtitle{};
    int got = 0;
    if (ff.avcodec_decode_subtitle2(dec, &subtitle, &got, const_cast<AVPacket*>(APacket)) < 0)
      return false;
    if (!got) return true;
    // The guard frees the decoded subtitle on every return after it was produced.
    struct TFree {
      AVSubtitle* S;
      ~TFree() { ff.avsubtitle_free(S); }
    } freeSubtitle{&subtitle};
    const std::int64_t pts =
        APacket->pts == AV_NOPTS_VALUE
            ? AV_NOPTS_VALUE
            : ff.av_rescale_q(APacket->pts, AIst.Stream->time_base, AV_TIME_BASE_Q);
    if (pts != AV_NOPTS_VALUE) AIst.PTS = pts;
    // A subtitle without a PTS is checked against the start with the stream's previous PTS, but
    // SubtitleOut receives AV_NOPTS_VALUE.
    if (FOpts.StartTime == 0 || AIst.PTS >= FOpts.StartTime)
      for (TOutputStream& ost : ARun.OutputStreams)
        if (ost.EncodingNeeded && Feeds(ARun, ost, AIst))
          SubtitleOut(ARun, ost, AIst, &subtitle, pts);
    return true;
  }
  // Media types other than subtitle, video and audio are not decoded and count as a failure.
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) return false;
  // An empty packet would tell the decoder that the input has ended.
  if (APacket && APacket->size == 0) return true;

  // A null packet signals the end of the stream, after which the loop receives every frame the
  // decoder still holds.
  int r = ff.avcodec_send_packet(dec, APacket);
  // EAGAIN and EOF on sending are not failures, and the receive loop still empties the decoder.
  if (r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN)) return false;
  TFramePtr frame(ff.av_frame_alloc());
  if (!frame) throw FFmpegException("av_frame_alloc failed");
  int frames = 0;
  // A threaded decoder may hand out several pictures at once; none follows a stop.
  while (!StopRequested()) {
    r = ff.avcodec_receive_frame(dec, frame.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) return false;
    // The warning fires on a packet's second frame: once per stream at Verbose 1, and every time
    // above 1.
    if (APacket && ++frames == 2 &&
        ((FOpts.Verbose > 0 && !AIst.MultipleFramesWarned) || FOpts.Verbose > 1)) {
      AIst.MultipleFramesWarned = true;
      Log(llError, FormatText("Multiple frames in a packet from stream %d", AIst.StreamIndex));
    }
    HandleFrame(ARun, AIst, frame.get());
    // Unreferencing lets the same frame take the next received picture.
    ff.av_frame_unref(frame.get());
  }
  // At the end of input, a deinterlacer that was created is closed and its held pictures are sent
  // out.
  if (!APacket && AIst.Steps.Deinterlacer && type == AVMEDIA_TYPE_VIDEO)
    DeinterlaceFrame(ARun, AIst, nullptr);
  return true;
}

void TCustomFFmpeg::HandleFrame(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame) {
  // For example, a timestamp of 3600 in time base 1/90000 gives PTS 40000 µs; without a timestamp,
  // the predicted NextPTS is used.
  const std::int64_t ts = AFrame->best_effort_timestamp;
  AIst.PTS = ts != AV_NOPTS_VALUE ? ff.av_rescale_q(ts, AIst.Stream->time_base, AV_TIME_BASE_Q)
                                  : AIst.NextPTS;
  AIst.NextPTS = AIst.PTS + FrameDuration(AIst, AFrame);
  if (FOpts.DoDeinterlace && AIst.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
    DeinterlaceFrame(ARun, AIst, AFrame);
  else
    DeliverFrame(ARun, AIst, AFrame);
}

void TCustomFFmpeg::DeinterlaceFrame(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame) {
  // The deinterlacer is created on the stream's first frame.
  if (!AIst.Steps.Deinterlacer) AIst.Steps.Deinterlacer = std::make_shared<TDeinterlacer>();
  TDeinterlacer& deinterlacer = *AIst.Steps.Deinterlacer;
  if (!AFrame) {
    deinterlacer.Close();
  } else {
    AFrame->pts = AIst.PTS;
    if (!deinterlacer.Push(AFrame)) {
      Log(llError, "Deinterlacing failed.");
      // A frame the filter refuses goes out as decoded, without deinterlacing.
      return DeliverFrame(ARun, AIst, AFrame);
    }
  }
  // The filter gives an earlier picture: it goes out with its own time, after which the
  // stream's clock is the decoder's again.
  const std::int64_t decodedPTS = AIst.PTS, decodedNextPTS = AIst.NextPTS;
  TFramePtr picture(ff.av_frame_alloc());
  if (!picture) throw FFmpegException("av_frame_alloc failed");
  while (deinterlacer.Pull(picture.get())) {
    AIst.PTS = picture->pts;
    AIst.NextPTS = AIst.PTS + FrameDuration(AIst, picture.get());
    DeliverFrame(ARun, AIst, picture.get());
    ff.av_frame_unref(picture.get());
  }
  // After the closing null frame, the clock keeps the last filtered picture's times.
  if (AFrame) {
    AIst.PTS = decodedPTS;
    AIst.NextPTS = decodedNextPTS;
  }
}

bool TCustomFFmpeg::KeepFromStart(const TInputStream& AIst) const {
  return FOpts.StartTime != 0 || FInputFiles[AIst.FileIndex].CutBeforeStart;
}

bool TCustomFFmpeg::TrimToRecording(TInputStream& AIst, AVFrame* AFrame) {
  // INT64_MIN removes the lower bound when no cut is wanted.
  const std::int64_t start = KeepFromStart(AIst) ? FOpts.StartTime : INT64_MIN;
  const std::int64_t end =
      FOpts.RecordingTime != INT64_MAX ? FOpts.StartTime + FOpts.RecordingTime : INT64_MAX;
  // A frame starting at or after the end is dropped. A non-audio frame is kept only from the start
  // on.
  if (AIst.PTS >= end) return false;
  if (AIst.Stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return AIst.PTS >= start;
  if (AIst.NextPTS <= start) return false;
  const int rate = AFrame->sample_rate;
  if (rate <= 0) return AIst.PTS >= start;
  // Samples on either side of the range are cut off, so that sound and pictures start and
  // end together.
  int first = 0, count = AFrame->nb_samples;
  // For example, a frame at 9.99 s holding 1024 samples at 48000 Hz, with start 10 s, gets first =
  // 10000 µs * 48000 / 1000000 = 480, leaving 544 samples.
  if (AIst.PTS < start)
    first = int(std::min<std::int64_t>(ff.av_rescale(start - AIst.PTS, rate, AV_TIME_BASE), count));
  // count becomes the index of the first sample at or after the end, counted from the frame start.
  if (AIst.NextPTS > end)
    count = int(std::min<std::int64_t>(ff.av_rescale(end - AIst.PTS, rate, AV_TIME_BASE), count));
  if (first >= count) return false;
  if (first > 0) {
    const auto format = AVSampleFormat(AFrame->format);
    const int channels = AFrame->ch_layout.nb_channels;
    const bool planar = ff.av_sample_fmt_is_planar(format);
    // A planar format holds one channel per plane, so each plane moves by first samples.
    // Interleaved audio is one plane with all channels, so it moves by first * channels samples.
    const std::ptrdiff_t shift =
        std::ptrdiff_t(first) * ff.av_get_bytes_per_sample(format) * (planar ? 1 : channels);
    for (int p = 0; p < (planar ? channels : 1); ++p) {
      AFrame->extended_data[p] += shift;
      // Only the first AV_NUM_DATA_POINTERS planes have a mirror in data[].
      if (p < AV_NUM_DATA_POINTERS) AFrame->data[p] = AFrame->extended_data[p];
    }
    // PTS moves to the first sample kept.
    AIst.PTS += ff.av_rescale(first, AV_TIME_BASE, rate);
  }
  AFrame->nb_samples = count - first;
  return true;
}

void TCustomFFmpeg::DeliverFrame(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame) {
  if (AIst.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    // Pictures go to the picture stage when one exists, otherwise straight to DeliverPicture.
    if (FPictureStage) return QueuePicture(ARun, AIst, AFrame);
    return DeliverPicture(ARun, AIst, AFrame);
  }
  // 256 is unit volume, so only other values change the samples.
  if (FOpts.AudioVolume != 256) AdjustVolume(AFrame);
  KeepReadRate(AIst);
  if (!TrimToRecording(AIst, AFrame)) return;
  for (TOutputStream& ost : ARun.OutputStreams)
    if (ost.EncodingNeeded && Feeds(ARun, ost, AIst)) AudioOut(ARun, ost, AIst, AFrame);
}

void TCustomFFmpeg::DeliverPicture(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame) {
  TFramePtr upright;
  if (AIst.Turn.Turns()) {
    upright = TurnUpright(AIst, AFrame);
    AFrame = upright.get();
  }
  PreProcessPicture(ARun, AIst, AFrame);
  KeepReadRate(AIst);
  if (!TrimToRecording(AIst, AFrame)) return;
  EncodePicture(ARun, AIst, AFrame, FFrameCount);
}

void TCustomFFmpeg::EncodePicture(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame,
                                  int ANumber) {
  FPreviewNumber = ANumber;
  // AIst may be a stage's copy of the record: the source is known by its numbers.
  for (TOutputStream& ost : ARun.OutputStreams) {
    if (!ost.EncodingNeeded) continue;
    const TInputStream& source = ARun.InputStreams[ost.SourceIndex];
    if (source.FileIndex == AIst.FileIndex && source.StreamIndex == AIst.StreamIndex)
      VideoOut(ARun, ost, AIst, AFrame);
  }
}

void TCustomFFmpeg::KeepReadRate(const TInputStream& AIst) {
  if (!FOpts.RateEmu) return;
  const std::int64_t elapsed = ff.av_gettime() - AIst.ReadStart;
  // With "re" set, the wait lasts until wall time since ReadStart reaches the stream PTS; waits of
  // 1 ms or less are skipped. For example, PTS 5 s after 3 s elapsed sleeps 2000 ms.
  if (AIst.PTS > elapsed + 1000)
    std::this_thread::sleep_for(std::chrono::milliseconds((AIst.PTS - elapsed) / 1000));
}

void TCustomFFmpeg::CopyPacket(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst,
                               const AVPacket* APacket) {
  // Until an output has its first packet, non-key packets are dropped unless copyinkf is set, so a
  // copied stream starts at a key frame.
  if (AOst.FrameNumber == 0 && !(APacket->flags & AV_PKT_FLAG_KEY) &&
      !FOpts.CopyInitialNonKeyframes)
    return;
  const AVMediaType type = AIst.Stream->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_AUDIO) {
    ARun.AudioSize += APacket->size;
  } else if (type == AVMEDIA_TYPE_VIDEO) {
    ARun.VideoSize += APacket->size;
    ++AOst.SyncOPTS;
  }
  TPacketPtr out(ff.av_packet_clone(APacket));
  if (!out) throw FFmpegException("av_packet_clone failed");
  const AVRational in = AIst.Stream->time_base;
  const AVRational tb = AOst.Stream->time_base;
  // The start time is subtracted, so copied timestamps begin at output time 0 after an "ss" cut.
  const std::int64_t start = ff.av_rescale_q(FOpts.StartTime, AV_TIME_BASE_Q, tb);
  out->pts = APacket->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
                                            : ff.av_rescale_q(APacket->pts, in, tb) - start;
  // A packet without a DTS gets the stream's clock, which is in microseconds, rescaled to the
  // output base.
  out->dts = (APacket->dts == AV_NOPTS_VALUE ? ff.av_rescale_q(AIst.DTS, AV_TIME_BASE_Q, tb)
                                             : ff.av_rescale_q(APacket->dts, in, tb)) -
             start;
  out->duration = ff.av_rescale_q(APacket->duration, in, tb);
  out->stream_index = AOst.Stream->index;
  out->time_base = tb;
  WriteFrame(ARun, AOst, out.get());
  // FrameNumber counts the packets written, so once it leaves 0 the key-frame wait is over.
  ++AOst.FrameNumber;
}

}  // namespace tovi
