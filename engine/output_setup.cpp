// Preparing every output stream of a run for stream copy or for encoding, and opening the
// encoders.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/colour_description.h"
#include "engine/cover_art.h"
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "media/display_rotation.h"
#include "media/logger.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

const char* TypeName(int AType) {
  const char* name = ff.av_get_media_type_string(AVMediaType(AType));
  return name ? name : "unknown";
}

// The time base of copied packets: the source's frame duration when the container counts in
// finer steps than a millisecond, else the container's own.
AVRational CopyTimeBase(const AVStream* ASource) {
  const AVRational container = ASource->time_base;
  AVRational frame{0, 1};
  if (ASource->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
    frame = av_inv_q(ASource->r_frame_rate);
  else
    frame = ff.av_stream_get_codec_timebase(ASource);
  if (frame.num <= 0 || frame.den <= 0) return container;
  if (av_q2d(container) < av_q2d(frame) && av_q2d(container) < 0.001) {
    AVRational reduced{0, 1};
    ff.av_reduce(&reduced.num, &reduced.den, frame.num, frame.den, INT_MAX);
    return reduced;
  }
  return container;
}

// The tag of a copied stream: the source's, unless the muxer's tag table gives it to
// another codec.
unsigned CopyCodecTag(const AVOutputFormat* AFormat, const AVCodecParameters* ASource) {
  const AVCodecTag* const* tags = AFormat->codec_tag;
  if (!tags || ff.av_codec_get_id(tags, ASource->codec_tag) == ASource->codec_id ||
      ff.av_codec_get_tag(tags, ASource->codec_id) == 0)
    return ASource->codec_tag;
  return 0;
}

// A copied stream keeps what its source says about its packets and how to show them (the
// display matrix among them).
void CopyStreamSideData(AVStream* ATarget, const AVStream* ASource) {
  for (int i = 0; i < ASource->nb_side_data; ++i) {
    const AVPacketSideData& sd = ASource->side_data[i];
    std::uint8_t* data = ff.av_stream_new_side_data(ATarget, sd.type, sd.size);
    if (!data) throw FFmpegException("av_stream_new_side_data failed");
    std::copy(sd.data, sd.data + sd.size, data);
  }
}

}  // namespace

void TCustomFFmpeg::SetupOutputStreams(TRunTables& ARun) {
  for (int i = 0; i < int(ARun.OutputStreams.size()); ++i) {
    TOutputStream& ost = ARun.OutputStreams[i];
    TInputStream& ist = ARun.InputStreams[ost.SourceIndex];
    ff.av_dict_copy(&ost.Stream->metadata, ist.Stream->metadata, AV_DICT_DONT_OVERWRITE);
    ost.Stream->disposition = ist.Stream->disposition;
    // An encoded cover picture is an ordinary picture stream, except for muxers that take video
    // only as cover art: the others refuse an attached picture of most codecs (MP4 and H.264).
    if (!ost.StreamCopy && IsAttachedPicture(ist.Stream) &&
        !TakesVideoOnlyAsCoverArt(OutputContext(ost.FileIndex)->oformat))
      ost.Stream->disposition &= ~AV_DISPOSITION_ATTACHED_PIC;
    if (ist.Decoder) {
      ost.Codec->bits_per_raw_sample = ist.Decoder->bits_per_raw_sample;
      ost.Codec->chroma_sample_location = ist.Decoder->chroma_sample_location;
    }
    if (ost.StreamCopy)
      SetupStreamCopy(ost, ist);
    else
      SetupEncoding(ost, ist, i);
  }
}

void TCustomFFmpeg::SetupStreamCopy(TOutputStream& AOst, TInputStream& AIst) {
  const AVCodecParameters* source = AIst.Stream->codecpar;
  AVCodecContext* codec = AOst.Codec;
  const AVMediaType type = codec->codec_type;
  if (source->extradata_size > INT_MAX - 8)
    throw FFmpegException("icodec.extradata_size is invalid (too large)");
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      if (OnCustomHook)
        throw FFmpegException(
            "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
      if (!FVideoHooks.Empty())
        throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
      if (FPreviewFlags)
        throw FFmpegException(
            "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
      break;
    case AVMEDIA_TYPE_AUDIO:
      if (FOpts.AudioVolume != 256)
        throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      throw FFmpegException("invalid codec_type of output stream");
  }
  // Joined inputs share the muxer's streams: the first input describes them.
  if (FJoin && AOst.FileIndex > 0) return;

  AVStream* st = AOst.Stream;
  AVRational aspect = st->sample_aspect_ratio;
  // The settings speak of upright pictures; copied packets keep their coded ones.
  if (SwapsSides(AIst.Turn.Rotation))
    aspect = UprightSize(0, 0, aspect, AIst.Turn.Rotation).SampleAspect;
  if (ff.avcodec_parameters_copy(st->codecpar, source) < 0)
    throw FFmpegException("av_mallocz fail");
  AVCodecParameters* par = st->codecpar;
  par->codec_tag = codec->codec_tag ? codec->codec_tag
                                    : CopyCodecTag(OutputContext(AOst.FileIndex)->oformat, source);
  st->time_base = CopyTimeBase(AIst.Stream);
  CopyStreamSideData(st, AIst.Stream);
  if (type == AVMEDIA_TYPE_VIDEO) {
    // The aspect ratio given for the stream ("aspect") wins over the source's.
    if (aspect.num > 0 && aspect.den > 0) par->sample_aspect_ratio = aspect;
    st->avg_frame_rate = AIst.Stream->avg_frame_rate;
    st->r_frame_rate = AIst.Stream->r_frame_rate;
  } else if (type == AVMEDIA_TYPE_AUDIO) {
    if ((par->block_align == 1 && par->codec_id == AV_CODEC_ID_MP3) ||
        par->codec_id == AV_CODEC_ID_AC3)
      par->block_align = 0;
  }
}

void TCustomFFmpeg::SetupEncoding(TOutputStream& AOst, TInputStream& AIst, int AIndex) {
  AVCodecContext* enc = AOst.Codec;
  const AVCodecContext* dec = AIst.Decoder;
  const bool firstOfJoin = !FJoin || AOst.FileIndex == 0;
  switch (enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      AOst.Sound.Resample =
          (dec && dec->sample_rate != enc->sample_rate) || FOpts.AudioSyncMethod > 1;
      break;
    case AVMEDIA_TYPE_VIDEO: {
      if (enc->pix_fmt == AV_PIX_FMT_NONE)
        throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
      // Pictures shown at a slant cannot be made upright without cutting or padding them:
      // refused rather than encoded the way they are stored.
      if (!AIst.Turn.Quarter)
        throw FFmpegException(FormatText(
            "The display matrix of input stream #%d:%d turns its pictures by %.1f degrees; only "
            "quarter turns and mirrors can be applied (a stream copy keeps the matrix)",
            AIst.FileIndex, AIst.StreamIndex, AIst.Turn.Degrees));
      AOst.Picture.TopBand = FOpts.FrameTopBand;
      AOst.Picture.BottomBand = FOpts.FrameBottomBand;
      AOst.Picture.LeftBand = FOpts.FrameLeftBand;
      AOst.Picture.RightBand = FOpts.FrameRightBand;
      AOst.Picture.Crop = AOst.Picture.TopBand || AOst.Picture.BottomBand || AOst.Picture.LeftBand || AOst.Picture.RightBand;
      // The bands cut the upright pictures.
      const TUprightSize upright =
          dec ? UprightSize(dec->width, dec->height, dec->sample_aspect_ratio, AIst.Turn.Rotation)
              : TUprightSize{};
      const int width = dec ? upright.Width - AOst.Picture.LeftBand - AOst.Picture.RightBand : 0;
      const int height = dec ? upright.Height - AOst.Picture.TopBand - AOst.Picture.BottomBand : 0;
      const AVPixelFormat format = dec ? dec->pix_fmt : AV_PIX_FMT_NONE;
      AOst.Picture.Resample = width != enc->width || height != enc->height || format != enc->pix_fmt;
      AOst.Picture.ResampleWidth = width;
      AOst.Picture.ResampleHeight = height;
      AOst.Picture.ResamplePixFmt = format;
      // The encoder describes the colours the conversion leaves, as the source describes its.
      DescribeColours(dec, enc);
      // The encoder's count as the user gave it: the scaler and the hook share its processors.
      AOst.Picture.ScalerThreads = CodecThreadCount(enc->thread_count, TasksAtOnce, ProcessorCount());
      FHookConversion.Threads = AOst.Picture.ScalerThreads;
      if (AOst.Picture.Resample) {
        AOst.Picture.TempPicture = AllocTempPicture(enc);
        const TPictureLayout source{width, height, format};
        const TPictureLayout target{enc->width, enc->height, enc->pix_fmt};
        // A decoder that does not know its picture yet gets its scaler with the first one.
        if (width > 0 && height > 0 && format != AV_PIX_FMT_NONE &&
            !AOst.Picture.Scaler.Prepare(source, target, FGeneric.ScalerFlags(),
                                 ScalingThreads(source, target, AOst.Picture.ScalerThreads)))
          throw FFmpegException("Cannot get resampling context");
        enc->bits_per_raw_sample = 0;
      }
      if (FOutputFiles[AOst.FileIndex].Muxer->FiltersInUse) {
        FLastErrMsg.clear();
        if (ConfigureFilters(AIst, AOst) < 0)
          throw FFmpegException(FLastErrMsg.empty() ? std::string("Error opening filters!")
                                                    : "Error opening filters: " + FLastErrMsg);
      }
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      throw FFmpegException("invalid codec_type of output stream");
  }
  AIst.DecodingNeeded = true;
  AOst.EncodingNeeded = true;

  // Two-pass statistics; joined groups share the first group's encoder and its file.
  if (!firstOfJoin || !(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
  const std::string prefix = FOpts.PassLogFileName.empty() ? "ffmpeg2pass" : FOpts.PassLogFileName;
  const std::string name = FormatText("%s-%d.log", prefix.c_str(), AIndex).substr(0, 1023);
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    AOst.PassLogFile.reset(ff.fopen(name.c_str(), "wb"));
    if (!AOst.PassLogFile)
      throw FFmpegException(
          FormatText("Cannot write log file %s for pass-1 encoding", name.c_str()));
    return;
  }
  std::FILE* file = ff.fopen(name.c_str(), "rb");
  if (!file)
    throw FFmpegException(FormatText(
        "Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
  TStdioFilePtr owner(file);
  std::vector<char> text;
  char block[65536];
  for (std::size_t n; (n = ff.fread(block, 1, sizeof block, file)) > 0;)
    text.insert(text.end(), block, block + n);
  char* stats = static_cast<char*>(ff.av_malloc(text.size() + 1));
  if (!stats)
    throw FFmpegException(FormatText(
        "Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
        name.c_str()));
  std::copy(text.begin(), text.end(), stats);
  stats[text.size()] = '\0';
  ff.av_freep(&enc->stats_in);
  enc->stats_in = stats;
}

void TCustomFFmpeg::OpenEncoders(TRunTables& ARun) {
  for (TOutputStream& ost : ARun.OutputStreams) {
    if (!ost.EncodingNeeded || (FJoin && ost.FileIndex > 0)) continue;
    AVCodecContext* enc = ost.Codec;
    const TMuxerStream& setup = FOutputFiles[ost.FileIndex].Muxer->Streams[ost.StreamIndex];
    const AVCodec* encoder = setup.Encoder ? setup.Encoder : ff.avcodec_find_encoder(enc->codec_id);
    const char* type = TypeName(enc->codec_type);
    if (!encoder) {
      LogStreamMapping(ARun);
      const std::string msg =
          FormatText("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                     int(enc->codec_id), ost.FileIndex, ost.StreamIndex, type);
      Log(llError, msg);
      throw FFmpegException(msg);
    }
    // Subtitle encoders start from the decoder's header (styles of text subtitles).
    const AVCodecContext* dec = ARun.InputStreams[ost.SourceIndex].Decoder;
    if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE && dec && dec->subtitle_header &&
        !enc->subtitle_header) {
      enc->subtitle_header =
          static_cast<std::uint8_t*>(ff.av_mallocz(dec->subtitle_header_size + 1));
      if (!enc->subtitle_header) throw FFmpegException("av_mallocz fail");
      std::copy(dec->subtitle_header, dec->subtitle_header + dec->subtitle_header_size,
                enc->subtitle_header);
      enc->subtitle_header_size = dec->subtitle_header_size;
    }
    ShareCodecThreads(enc, TasksAtOnce);
    int r;
    {
      std::lock_guard lk(CodecLock);
      TakeLibraryErrorLine();  // only what this opening says
      r = ff.avcodec_open2(enc, encoder, nullptr);
    }
    if (r < 0) {
      const std::string reason = TakeLibraryErrorLine();
      LogStreamMapping(ARun);
      std::string msg = FormatText(
          "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect "
          "parameters such as bit_rate, rate, width or height. Please check error log message "
          "to find out more detail information.",
          ost.FileIndex, ost.StreamIndex, type);
      // The library says why; with a quiet log that line is the only place the user sees it.
      if (!reason.empty()) msg += " Reason: " + reason;
      Log(llError, msg);
      throw FFmpegException(msg);
    }
    FOpenEncoders.Add(enc);
    ARun.ExtraSize += enc->extradata_size;
    if (ff.avcodec_parameters_from_context(ost.Stream->codecpar, enc) < 0)
      throw FFmpegException("avcodec_parameters_from_context failed");
    ost.Stream->time_base = enc->time_base;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) ost.Stream->avg_frame_rate = enc->framerate;
  }
}

}  // namespace tovi
