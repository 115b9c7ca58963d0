#include "media/segment_join.h"

#include "media/av_ptr.h"
#include "media/ff_headers.h"
#include "media/loader.h"
#include "media/text_helpers.h"
#include "media/unicode_protocol.h"

namespace tovi {

namespace {

// The packets of one stream of one file, in file order.
class TStreamReader {
 public:
  // False with AError when the file cannot be read or holds no stream of AType.
  bool Open(const std::string& AFile, AVMediaType AType, std::string& AError) {
    FContext.reset();
    AVFormatContext* raw = nullptr;
    if (const int r = OpenInputFile(&raw, FileNameToURL(AFile), nullptr); r < 0) {
      AError = ErrorText(AFile, r);
      return false;
    }
    FContext.reset(raw);
    if (const int r = ff.avformat_find_stream_info(raw, nullptr); r < 0) {
      AError = ErrorText(AFile, r);
      return false;
    }
    FIndex = -1;
    for (unsigned i = 0; i < raw->nb_streams && FIndex < 0; ++i)
      if (raw->streams[i]->codecpar->codec_type == AType) FIndex = int(i);
    if (FIndex < 0) {
      AError = AFile + ": no " + (AType == AVMEDIA_TYPE_VIDEO ? "video" : "audio") + " stream";
      return false;
    }
    return true;
  }
  AVFormatContext* Context() const { return FContext.get(); }
  AVStream* Stream() const { return FContext->streams[FIndex]; }
  // The next packet of the stream into APacket; false at the end, AError set on a read error.
  bool Next(AVPacket* APacket, std::string& AError) {
    for (;;) {
      const int r = ff.av_read_frame(FContext.get(), APacket);
      if (r == AVERROR_EOF) return false;
      if (r < 0) {
        AError = ErrorText(FContext->url ? FContext->url : "", r);
        return false;
      }
      if (APacket->stream_index == FIndex) return true;
      ff.av_packet_unref(APacket);
    }
  }

 private:
  TInputContextPtr FContext;
  int FIndex = -1;
};

// One output stream fed from a reader, its times shifted.
struct TFeed {
  TStreamReader Reader;
  AVStream* Out = nullptr;
  std::int64_t OffsetUs = 0;
  // Video parts: the time of the part's first packet, which goes to OffsetUs (a muxer may
  // start a file's times at zero or at its encoder's delay).
  bool FromFirst = false;
  std::int64_t First = AV_NOPTS_VALUE;
  TPacketPtr Packet{ff.av_packet_alloc()};
  bool Pending = false;  // Packet holds the next one to write
  std::int64_t LastDts = AV_NOPTS_VALUE;
};

void CopyStream(const AVStream* AIn, AVStream* AOut) {
  ff.avcodec_parameters_copy(AOut->codecpar, AIn->codecpar);
  AOut->codecpar->codec_tag = 0;  // the muxer picks its own tag for the codec
  AOut->time_base = AIn->time_base;
  AOut->avg_frame_rate = AIn->avg_frame_rate;
  AOut->r_frame_rate = AIn->r_frame_rate;
  AOut->sample_aspect_ratio = AIn->sample_aspect_ratio;
  AOut->disposition = AIn->disposition;
  ff.av_dict_copy(&AOut->metadata, AIn->metadata, 0);
}

// Reads the feed's next packet and moves it into the output's time; false at the end.
bool Fill(TFeed& AFeed, std::string& AError) {
  if (AFeed.Pending) return true;
  if (!AFeed.Reader.Next(AFeed.Packet.get(), AError)) return false;
  AVPacket* p = AFeed.Packet.get();
  const AVRational in = AFeed.Reader.Stream()->time_base;
  const AVRational out = AFeed.Out->time_base;
  if (AFeed.FromFirst && AFeed.First == AV_NOPTS_VALUE)
    AFeed.First = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts != AV_NOPTS_VALUE ? p->dts : 0;
  const std::int64_t base = AFeed.FromFirst ? AFeed.First : 0;
  const std::int64_t shift = ff.av_rescale_q(AFeed.OffsetUs, AV_TIME_BASE_Q, out);
  if (p->pts != AV_NOPTS_VALUE) p->pts = ff.av_rescale_q(p->pts - base, in, out) + shift;
  if (p->dts != AV_NOPTS_VALUE) p->dts = ff.av_rescale_q(p->dts - base, in, out) + shift;
  p->duration = ff.av_rescale_q(p->duration, in, out);
  // Matroska keeps no decoding times: the first reordered pictures of a part come without one.
  // They get the least that keeps the order.
  if (p->dts == AV_NOPTS_VALUE && (AFeed.LastDts != AV_NOPTS_VALUE || p->pts != AV_NOPTS_VALUE))
    p->dts = AFeed.LastDts != AV_NOPTS_VALUE ? AFeed.LastDts + 1 : p->pts;
  // The muxer refuses time that goes backwards; a part that starts a tick early is nudged.
  if (p->dts != AV_NOPTS_VALUE && AFeed.LastDts != AV_NOPTS_VALUE && p->dts <= AFeed.LastDts) {
    p->dts = AFeed.LastDts + 1;
    if (p->pts != AV_NOPTS_VALUE && p->pts < p->dts) p->pts = p->dts;
  }
  if (p->dts != AV_NOPTS_VALUE) AFeed.LastDts = p->dts;
  p->stream_index = AFeed.Out->index;
  p->pos = -1;
  AFeed.Pending = true;
  return true;
}

}  // namespace

bool JoinByCopy(const std::vector<TJoinPart>& AVideo, const std::string& AAudio,
                const std::string& AOutput, const std::string& AFormat, std::string& AError) {
  if (AVideo.empty()) {
    AError = "nothing to join";
    return false;
  }
  TFeed video, audio;
  if (!video.Reader.Open(AVideo[0].File, AVMEDIA_TYPE_VIDEO, AError)) return false;
  video.OffsetUs = AVideo[0].OffsetUs;
  video.FromFirst = true;
  const bool withAudio = !AAudio.empty();
  if (withAudio && !audio.Reader.Open(AAudio, AVMEDIA_TYPE_AUDIO, AError)) return false;

  AVFormatContext* raw = nullptr;
  const std::string url = FileNameToURL(AOutput);
  if (const int r = ff.avformat_alloc_output_context2(
          &raw, nullptr, AFormat.empty() ? nullptr : AFormat.c_str(), url.c_str());
      r < 0 || !raw) {
    AError = ErrorText(AOutput, r < 0 ? r : AVERROR_MUXER_NOT_FOUND);
    return false;
  }
  TFormatContextPtr output(raw);
  ff.av_dict_copy(&raw->metadata, video.Reader.Context()->metadata, 0);
  video.Out = ff.avformat_new_stream(raw, nullptr);
  if (!video.Out) return AError = "out of memory", false;
  CopyStream(video.Reader.Stream(), video.Out);
  if (withAudio) {
    audio.Out = ff.avformat_new_stream(raw, nullptr);
    if (!audio.Out) return AError = "out of memory", false;
    CopyStream(audio.Reader.Stream(), audio.Out);
  }

  struct TCloser {
    AVFormatContext* C;
    bool Open = false;
    ~TCloser() {
      if (Open) CloseIO(&C->pb);
    }
  } closer{raw};
  if (!(raw->oformat->flags & AVFMT_NOFILE)) {
    if (const int r = OpenIO(&raw->pb, url, AVIO_FLAG_WRITE); r < 0) {
      AError = ErrorText(AOutput, r);
      return false;
    }
    closer.Open = true;
  }
  if (const int r = ff.avformat_write_header(raw, nullptr); r < 0) {
    AError = ErrorText(AOutput, r);
    return false;
  }

  std::size_t part = 0;
  bool videoLeft = true, audioLeft = withAudio;
  for (;;) {
    if (videoLeft && !Fill(video, AError)) {
      if (!AError.empty()) return false;
      // The next part carries on where this one ended.
      if (++part < AVideo.size()) {
        const AVCodecParameters* first = video.Out->codecpar;
        if (!video.Reader.Open(AVideo[part].File, AVMEDIA_TYPE_VIDEO, AError)) return false;
        const AVCodecParameters* next = video.Reader.Stream()->codecpar;
        if (next->codec_id != first->codec_id || next->width != first->width ||
            next->height != first->height) {
          AError = AVideo[part].File + ": its pictures differ from the first part's";
          return false;
        }
        video.OffsetUs = AVideo[part].OffsetUs;
        video.First = AV_NOPTS_VALUE;
        continue;
      }
      videoLeft = false;
    }
    if (audioLeft && !Fill(audio, AError)) {
      if (!AError.empty()) return false;
      audioLeft = false;
    }
    if (!videoLeft && !audioLeft) break;
    // Whichever comes first in time goes next, so the muxer never holds much.
    TFeed* next = !audioLeft ? &video : !videoLeft ? &audio : nullptr;
    if (!next) {
      const AVPacket* v = video.Packet.get();
      const AVPacket* a = audio.Packet.get();
      const std::int64_t vt = v->dts != AV_NOPTS_VALUE ? v->dts : v->pts;
      const std::int64_t at = a->dts != AV_NOPTS_VALUE ? a->dts : a->pts;
      next = ff.av_compare_ts(vt, video.Out->time_base, at, audio.Out->time_base) <= 0 ? &video
                                                                                       : &audio;
    }
    next->Pending = false;
    if (const int r = ff.av_interleaved_write_frame(raw, next->Packet.get()); r < 0) {
      AError = ErrorText(AOutput, r);
      return false;
    }
  }
  if (const int r = ff.av_write_trailer(raw); r < 0) {
    AError = ErrorText(AOutput, r);
    return false;
  }
  if (closer.Open) {
    closer.Open = false;
    if (const int r = CloseIO(&raw->pb); r < 0) {
      AError = ErrorText(AOutput, r);
      return false;
    }
  }
  return true;
}

}  // namespace tovi
