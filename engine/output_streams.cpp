// The streams of an output, made from the current settings.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/option_check.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// Runs its action when the scope ends, however it ends.
template <typename F>
struct TAtExit {
  // Called once, from the destructor, so it must not throw.
  F Action;
  ~TAtExit() { Action(); }
};
// Lets "TAtExit reset{lambda}" deduce the lambda's type.
template <typename F>
TAtExit(F) -> TAtExit<F>;

// "start,end,q/start,end,q...": q > 0 a quantiser, q <= 0 a quality factor of -q percent.
RcOverride* ParseRcOverride(const std::string& AText, int& ACount) {
  std::vector<RcOverride> entries;
  std::size_t pos = 0;
  // Uses "<=" so that an empty text, or a trailing '/', yields an empty item and fails the parse
  // below.
  while (pos <= AText.size()) {
    const std::size_t end = std::min(AText.find('/', pos), AText.size());
    const std::string item = AText.substr(pos, end - pos);
    int start = 0, last = 0, q = 0;
    char rest = 0;
    // The %c catches any character after the third number, so "0,10,5x" returns 4 and is refused,
    // as is an item with fewer than three numbers.
    if (std::sscanf(item.c_str(), "%d,%d,%d%c", &start, &last, &q, &rest) != 3)
      throw FFmpegException("error parsing rc_override");
    RcOverride o{};
    o.start_frame = start;
    o.end_frame = last;
    // "10,20,5" gives qscale 5 and factor 1.0. "0,100,-80" gives qscale 0 and factor 0.8.
    if (q > 0) {
      o.qscale = q;
      o.quality_factor = 1.0f;
    } else {
      o.qscale = 0;
      o.quality_factor = -float(q) / 100.0f;
    }
    entries.push_back(o);
    // After the last item, end equals the text size, so pos goes past it and the loop stops.
    pos = end + 1;
  }
  // The table is allocated with av_malloc and stored in the codec context by the caller. ACount is
  // set only when every item parsed.
  auto* table = static_cast<RcOverride*>(ff.av_malloc(entries.size() * sizeof(RcOverride)));
  if (!table) throw FFmpegException("av_malloc fail");
  std::memcpy(table, entries.data(), entries.size() * sizeof(RcOverride));
  ACount = int(entries.size());
  return table;
}

std::uint16_t* CopyMatrix(const TQuantMatrix& AMatrix) {
  // The matrix is always 64 entries of 16 bits, copied into av_malloc memory for the codec
  // context.
  auto* table = static_cast<std::uint16_t*>(ff.av_malloc(sizeof(std::uint16_t) * 64));
  if (!table) throw FFmpegException("av_malloc fail");
  std::memcpy(table, AMatrix.data(), sizeof(std::uint16_t) * 64);
  return table;
}

bool Lists(const AVPixelFormat* AList, AVPixelFormat AFormat) {
  // A null list, or one that is only the AV_PIX_FMT_NONE terminator, lists nothing.
  for (; AList && *AList != AV_PIX_FMT_NONE; ++AList)
    if (*AList == AFormat) return true;
  return false;
}

}  // namespace

TMuxerStream& TCustomFFmpeg::NewStream(TMuxer& AMuxer, AVMediaType AType,
                                       const std::string& ACodecName, bool AStreamCopy,
                                       TStreamKind AKind) {
  AVFormatContext* oc = AMuxer.Context();
  const AVCodec* named = nullptr;
  const AVCodec* encoder = nullptr;
  if (!AStreamCopy) {
    // The strictness of the type's codec options, so that "strict" given by the user counts.
    const AVCodecContext* options = FGeneric.CodecContext(AType);
    const int strictness = options ? options->strict_std_compliance : FF_COMPLIANCE_NORMAL;
    // named may stay null after a successful search. The encoder is then guessed from the payload
    // format and the output URL.
    if (!FindCodec(ACodecName, AType, true, strictness, named)) throw FFmpegException(FLastErrMsg);
    encoder = named;
    if (!encoder) {
      const AVCodecID id = ff.av_guess_codec(PayloadFormat(oc), nullptr, oc->url, nullptr, AType);
      if (id != AV_CODEC_ID_NONE) encoder = ff.avcodec_find_encoder(id);
    }
  }
  // The stream count before avformat_new_stream is the index the new stream receives.
  const int index = int(oc->nb_streams);
  AVStream* st = ff.avformat_new_stream(oc, nullptr);
  if (!st) throw FFmpegException("Could not alloc stream");
  // Only the first MaxStreams streams take an id from the settings; later ones get 0.
  st->id = index < MaxStreams ? FOpts.StreamIds[index] : 0;
  st->codecpar->codec_type = AType;

  TMuxerStream stream;
  stream.Codec.reset(ff.avcodec_alloc_context3(encoder));
  if (!stream.Codec) throw FFmpegException("Could not alloc stream");
  AVCodecContext* c = stream.Codec.get();
  c->codec_type = AType;
  // With no encoder found, the guessed codec id is still recorded on the context.
  if (!AStreamCopy && !encoder)
    c->codec_id = ff.av_guess_codec(PayloadFormat(oc), nullptr, oc->url, nullptr, AType);
  c->thread_count = FOpts.ThreadCount;
  stream.Encoder = named;
  stream.StreamCopy = AStreamCopy;
  // The filters of this kind go to this stream only. The moved-from list is cleared so the next
  // stream of the kind starts empty.
  stream.FilterSpecs = std::move(FOpts.BitstreamFilters[AKind]);
  FOpts.BitstreamFilters[AKind].clear();
  if (!AStreamCopy) FGeneric.ApplyToCodec(c, AType, AV_OPT_FLAG_ENCODING_PARAM);
  AMuxer.Streams.push_back(std::move(stream));
  return AMuxer.Streams.back();
}

void TCustomFFmpeg::NewVideoStream(TMuxer& AMuxer) {
  // Runs even when NewStream throws, so a stream's codec, copy flag and pixel format never carry
  // over to the next video stream.
  TAtExit reset{[this] {
    FOpts.VideoDisable = false;
    FOpts.VideoCodecName.clear();
    FOpts.VideoStreamCopy = false;
    FOpts.FramePixFmt = -1;
  }};
  TMuxerStream& stream =
      NewStream(AMuxer, AVMEDIA_TYPE_VIDEO, FOpts.VideoCodecName, FOpts.VideoStreamCopy, skVideo);
  AVFormatContext* oc = AMuxer.Context();
  // NewStream appended this stream, so it is the last one in the context.
  AVStream* st = oc->streams[oc->nb_streams - 1];
  AVCodecContext* c = stream.Codec.get();

  if (FOpts.VideoCodecTag) c->codec_tag = FOpts.VideoCodecTag;
  // Bit 1 of VideoGlobalHeader forces global headers, and 0 follows the format's flag. Bit 2
  // independently asks for local headers.
  if ((FOpts.VideoGlobalHeader & 1) ||
      (FOpts.VideoGlobalHeader == 0 && (PayloadFormat(oc)->flags & AVFMT_GLOBALHEADER)))
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (FOpts.VideoGlobalHeader & 2) c->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;

  // The display aspect times height over width gives the sample aspect. 16/9 at 720x576 gives
  // about 1.422, which av_d2q turns into 64/45. With no frame size, 3/4 stands in for height over
  // width.
  const std::int64_t area = std::int64_t(FOpts.FrameWidth) * FOpts.FrameHeight;
  const double ratio = area != 0
                           ? double(FOpts.FrameAspectRatio) * FOpts.FrameHeight / FOpts.FrameWidth
                           : double(FOpts.FrameAspectRatio) * 3.0 / 4.0;
  const AVRational sampleAspect = ff.av_d2q(ratio, 255);
  c->sample_aspect_ratio = st->sample_aspect_ratio = sampleAspect;

  if (!stream.StreamCopy) {
    const AVCodec* enc = c->codec;
    AVRational rate =
        FOpts.FrameRate.num > 0 && FOpts.FrameRate.den > 0 ? FOpts.FrameRate : AVRational{25, 1};
    if (enc && enc->supported_framerates && !FOpts.ForceFps)
      rate = enc->supported_framerates[ff.av_find_nearest_q_idx(rate, enc->supported_framerates)];
    // The time base is the inverse of the rate, so 30000/1001 becomes 1001/30000.
    c->time_base = av_inv_q(rate);
    c->framerate = rate;
    c->width = FOpts.FrameWidth;
    c->height = FOpts.FrameHeight;

    AVPixelFormat format = AVPixelFormat(FOpts.FramePixFmt);
    // An unlisted format falls back to the encoder's first one. MJPEG below normal strictness
    // keeps any of the four formats in its table.
    if (enc && enc->pix_fmts && !Lists(enc->pix_fmts, format)) {
      static const AVPixelFormat mjpegFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
                                                   AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P,
                                                   AV_PIX_FMT_NONE};
      const bool keep = c->codec_id == AV_CODEC_ID_MJPEG &&
                        c->strict_std_compliance < FF_COMPLIANCE_NORMAL &&
                        Lists(mjpegFormats, format);
      if (!keep) format = enc->pix_fmts[0];
    }
    c->pix_fmt = format;

    if (FOpts.IntraOnly) c->gop_size = 0;
    // SameQuality alone sets the flag with a global quality of 0.
    if (FOpts.QScale != 0 || FOpts.SameQuality) {
      c->flags |= AV_CODEC_FLAG_QSCALE;
      c->global_quality = int(FF_QP2LAMBDA * FOpts.QScale);
    }
    if (FOpts.IntraMatrix) c->intra_matrix = CopyMatrix(*FOpts.IntraMatrix);
    if (FOpts.InterMatrix) c->inter_matrix = CopyMatrix(*FOpts.InterMatrix);
    if (!FOpts.RcOverride.empty())
      c->rc_override = ParseRcOverride(FOpts.RcOverride, c->rc_override_count);
    // An unset occupancy defaults to three quarters of the buffer, so 1000000 becomes 750000.
    if (c->rc_initial_buffer_occupancy == 0)
      c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    // The option counts bits while the context counts them above 8, so 8 becomes 0.
    c->intra_dc_precision = FOpts.IntraDcPrecision - 8;
    if (FOpts.DoPSNR) c->flags |= AV_CODEC_FLAG_PSNR;
    if (FOpts.DoPass == 1) c->flags |= AV_CODEC_FLAG_PASS1;
    if (FOpts.DoPass == 2) c->flags |= AV_CODEC_FLAG_PASS2;
  }
  // The language is cleared after use, so it labels only this stream.
  if (!FOpts.VideoLanguage.empty()) {
    ff.av_dict_set(&st->metadata, "language", FOpts.VideoLanguage.c_str(), 0);
    FOpts.VideoLanguage.clear();
  }
}

void TCustomFFmpeg::NewAudioStream(TMuxer& AMuxer) {
  TAtExit reset{[this] {
    FOpts.AudioDisable = false;
    FOpts.AudioCodecName.clear();
    FOpts.AudioStreamCopy = false;
  }};
  TMuxerStream& stream =
      NewStream(AMuxer, AVMEDIA_TYPE_AUDIO, FOpts.AudioCodecName, FOpts.AudioStreamCopy, skAudio);
  AVFormatContext* oc = AMuxer.Context();
  AVStream* st = oc->streams[oc->nb_streams - 1];
  AVCodecContext* c = stream.Codec.get();

  if (FOpts.AudioCodecTag) c->codec_tag = FOpts.AudioCodecTag;
  if (PayloadFormat(oc)->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  // The layout learnt from the last input, unless "ac" asks for another channel count.
  ff.av_channel_layout_uninit(&c->ch_layout);
  // The layout from the mask is kept only when its channel count equals "ac". A stereo mask with 6
  // channels asked falls to the default 6-channel layout.
  if (FOpts.AudioChannelLayout != 0 &&
      ff.av_channel_layout_from_mask(&c->ch_layout, FOpts.AudioChannelLayout) == 0 &&
      c->ch_layout.nb_channels == FOpts.AudioChannels) {
  } else {
    ff.av_channel_layout_uninit(&c->ch_layout);
    ff.av_channel_layout_default(&c->ch_layout, FOpts.AudioChannels);
  }
  c->sample_rate = FOpts.AudioSampleRate;

  if (!stream.StreamCopy) {
    const AVCodec* enc = c->codec;
    // Any quality above -99999 switches to fixed-quality encoding.
    if (FOpts.AudioQScale > -99999.0f) {
      c->flags |= AV_CODEC_FLAG_QSCALE;
      c->global_quality = int(FF_QP2LAMBDA * FOpts.AudioQScale);
    }
    AVSampleFormat format = AVSampleFormat(FOpts.AudioSampleFmt);
    if (enc && enc->sample_fmts) {
      bool listed = false;
      for (const AVSampleFormat* f = enc->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        listed = listed || *f == format;
      if (!listed) format = enc->sample_fmts[0];
    }
    c->sample_fmt = format;
    // A rate the user gave explicitly is refused outright rather than replaced by the nearest
    // supported one below.
    if (FOpts.AudioRateGiven)
      if (std::string why = SampleRateRefusal(enc, c->sample_rate); !why.empty())
        throw FFmpegException(why);
    if (enc && enc->supported_samplerates) {
      // The zero-terminated list is scanned for the rate closest to the one asked, and ties keep
      // the earlier entry. For 44100 against 48000 and 32000, 48000 wins, with a distance of 3900
      // against 12100.
      int best = enc->supported_samplerates[0];
      for (const int* r = enc->supported_samplerates; *r; ++r)
        if (std::abs(*r - c->sample_rate) < std::abs(best - c->sample_rate)) best = *r;
      if (best != c->sample_rate)
        Log(llWarning,
            FormatText("Requested sampling rate unsupported using closest supported (%d): "
                       "ar=%d becomes ar=%d",
                       best, c->sample_rate, best));
      c->sample_rate = best;
    }
    // Audio counts in samples. A zero rate gives 1/1 instead of a zero denominator.
    c->time_base = AVRational{1, c->sample_rate > 0 ? c->sample_rate : 1};
  }
  if (!FOpts.AudioLanguage.empty()) {
    ff.av_dict_set(&st->metadata, "language", FOpts.AudioLanguage.c_str(), 0);
    FOpts.AudioLanguage.clear();
  }
}

void TCustomFFmpeg::NewSubtitleStream(TMuxer& AMuxer) {
  // Runs however the function ends, so the codec name and copy flag apply to one subtitle stream
  // only.
  TAtExit reset{[this] {
    FOpts.SubtitleDisable = false;
    FOpts.SubtitleCodecName.clear();
    FOpts.SubtitleStreamCopy = false;
  }};
  TMuxerStream& stream = NewStream(AMuxer, AVMEDIA_TYPE_SUBTITLE, FOpts.SubtitleCodecName,
                                   FOpts.SubtitleStreamCopy, skSubtitle);
  AVFormatContext* oc = AMuxer.Context();
  AVStream* st = oc->streams[oc->nb_streams - 1];
  if (FOpts.SubtitleCodecTag) stream.Codec->codec_tag = FOpts.SubtitleCodecTag;
  // Subtitle times are kept in microseconds.
  if (!stream.StreamCopy) stream.Codec->time_base = AV_TIME_BASE_Q;
  // Cleared after use, like the video and audio languages.
  if (!FOpts.SubtitleLanguage.empty()) {
    ff.av_dict_set(&st->metadata, "language", FOpts.SubtitleLanguage.c_str(), 0);
    FOpts.SubtitleLanguage.clear();
  }
}

}  // namespace tovi
