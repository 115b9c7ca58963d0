// Opening the inputs of a task.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/stream_choice.h"
#include "media/display_rotation.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// The demuxer settings of the raw and grabbing formats, from the current settings.
TDictionaryPtr DemuxerOptions(const TGenericOptions& AGeneric, const TOptionState& AOpts) {
  // Starts from the accepted generic decoding format values; av_dict_set replaces an existing key,
  // so the settings set below override same-named generic ones. The pointer is released so
  // av_dict_set can reallocate it, and it is wrapped again on return.
  AVDictionary* dict = AGeneric.FormatDictionary(AV_OPT_FLAG_DECODING_PARAM).release();
  const auto set = [&](const char* AKey, const std::string& AValue) {
    ff.av_dict_set(&dict, AKey, AValue.c_str(), 0);
  };
  set("sample_rate", std::to_string(AOpts.AudioSampleRate));
  set("channels", std::to_string(AOpts.AudioChannels));
  // A rate is passed only when both parts are positive, e.g. 30000/1001 becomes "30000/1001".
  if (AOpts.FrameRate.num > 0 && AOpts.FrameRate.den > 0)
    set("framerate", FormatText("%d/%d", AOpts.FrameRate.num, AOpts.FrameRate.den));
  if (AOpts.FrameWidth > 0 && AOpts.FrameHeight > 0)
    set("video_size", FormatText("%dx%d", AOpts.FrameWidth, AOpts.FrameHeight));
  // A negative format means none was set, and a value the library cannot name is skipped.
  if (AOpts.FramePixFmt >= 0)
    if (const char* name = ff.av_get_pix_fmt_name(AVPixelFormat(AOpts.FramePixFmt)))
      set("pixel_format", name);
  if (AOpts.VideoChannel != 0) set("channel", std::to_string(AOpts.VideoChannel));
  if (!AOpts.VideoStandard.empty()) set("standard", AOpts.VideoStandard);
  if (AOpts.LoopInput) set("loop", "1");
  return TDictionaryPtr(dict);
}

// Streams of the program with AProgramID are kept, all others discarded; False when the file
// has no such program.
bool SelectProgram(AVFormatContext* AContext, int AProgramID) {
  // Every stream is discarded first, so a stream that belongs to no program stays discarded.
  for (unsigned i = 0; i < AContext->nb_streams; ++i) AContext->streams[i]->discard = AVDISCARD_ALL;
  bool found = false;
  for (unsigned p = 0; p < AContext->nb_programs; ++p) {
    AVProgram* program = AContext->programs[p];
    if (program->id != AProgramID) {
      program->discard = AVDISCARD_ALL;
      continue;
    }
    found = true;
    // Every program with the wanted id has its streams restored, so streams shared with a
    // discarded program are kept.
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
      AContext->streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
  }
  // On false every stream is left discarded.
  return found;
}

// True when the codec's time base is the frame rate's, or its field rate (codecs that count
// two ticks per frame).
bool SameRate(AVRational ATimeBase, AVRational ARate) {
  // The codec counts 1 or 2 ticks per frame. For example, rate 25/1 against time base 1/50 matches
  // at 2 ticks, because 50 == 25*2 and 1 == 1. The product is taken in 64 bits, so a large
  // numerator cannot overflow.
  for (int ticks = 1; ticks <= 2; ++ticks)
    if (std::int64_t(ATimeBase.den) == std::int64_t(ARate.num) * ticks &&
        ATimeBase.num == ARate.den)
      return true;
  return false;
}

// How far before a start time to seek. Demuxers seek by decoding time, and a key frame whose
// decoding time lies before the start may show after it when pictures are reordered: landing
// there would lose the pictures just before it. The reorder span of every video stream, and
// a picture more, reaches a key frame that shows no later than the start.
std::int64_t ReorderLead(const AVFormatContext* AContext) {
  std::int64_t lead = 0;
  for (unsigned i = 0; i < AContext->nb_streams; ++i) {
    const AVStream* st = AContext->streams[i];
    const int delay = st->codecpar->video_delay;
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || delay <= 0) continue;
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // A missing rate, or one below one frame per second, counts as 1 fps, which gives a lead of
    // delay+1 seconds.
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) < 1) rate = {1, 1};
    // The lead is in AV_TIME_BASE units. For example, delay 2 at 25 fps gives 3/25 s = 120000, and
    // the largest value over all streams wins.
    lead = std::max(lead, ff.av_rescale_q(delay + 1, av_inv_q(rate), AV_TIME_BASE_Q));
  }
  return lead;
}

}  // namespace

bool TCustomFFmpeg::FindCodec(const std::string& AName, AVMediaType AType, bool AEncoder,
                              int AStrictness, const AVCodec*& ACodec) {
  ACodec = nullptr;
  // An empty name succeeds with a null codec, meaning no decoder is forced.
  if (AName.empty()) return true;
  const char* kind = AEncoder ? "encoder" : "decoder";
  const AVCodec* codec = AEncoder ? ff.avcodec_find_encoder_by_name(AName.c_str())
                                  : ff.avcodec_find_decoder_by_name(AName.c_str());
  if (!codec) {
    FLastErrMsg = FormatText("Unknown %s '%s'", kind, AName.c_str());
    return false;
  }
  if (codec->type != AType) {
    FLastErrMsg = FormatText("Invalid %s type '%s'", kind, AName.c_str());
    return false;
  }
  // An experimental codec is taken only at strictness FF_COMPLIANCE_EXPERIMENTAL or lower. The
  // message also suggests the default codec of the same id when that one is not experimental.
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) &&
      AStrictness > FF_COMPLIANCE_EXPERIMENTAL) {
    FLastErrMsg = FormatText(
        "%s '%s' is experimental and might produce bad results.\r\nAdd '-strict experimental' "
        "if you want to use it.",
        kind, codec->name);
    const AVCodec* other =
        AEncoder ? ff.avcodec_find_encoder(codec->id) : ff.avcodec_find_decoder(codec->id);
    if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      FLastErrMsg += "\r\n" + FormatText("Or use the non experimental %s '%s'.", kind, other->name);
    return false;
  }
  ACodec = codec;
  return true;
}

bool TCustomFFmpeg::AddInputFile(const std::string& AFileName) {
  if (InputFileCount() >= MaxFiles) {
    FLastErrMsg = FormatText("max input files %d reached", MaxFiles);
    return false;
  }
  const AVInputFormat* format = nullptr;
  // An unknown format throws rather than returning false. The name is cleared only once it has
  // been found.
  if (!FOpts.FileFormat.empty()) {
    format = ff.av_find_input_format(FOpts.FileFormat.c_str());
    if (!format) throw FFmpegException("Unknown input format: \"" + FOpts.FileFormat + "\"");
    FOpts.FileFormat.clear();
  }
  // Settings consumed by an input are cleared whatever the outcome.
  struct TConsumed {
    TOptionState& Opts;
    // This destructor runs on every later return or throw, so these settings never carry over to
    // the next file.
    ~TConsumed() {
      Opts.VideoChannel = 0;
      // Decoder threads are the input's: the outputs choose their own.
      Opts.ThreadCount = 0;
      Opts.VideoCodecName.clear();
      Opts.AudioCodecName.clear();
      Opts.SubtitleCodecName.clear();
    }
  } consumed{FOpts};

  // Forced decoders, checked against the strictness of each type's codec options.
  const auto strictness = [&](AVMediaType AType) {
    const AVCodecContext* options = FGeneric.CodecContext(AType);
    // Without a generic codec context for the type, normal strictness applies.
    return options ? options->strict_std_compliance : FF_COMPLIANCE_NORMAL;
  };
  const AVCodec* forced[3] = {};
  const std::pair<const std::string*, AVMediaType> names[3] = {
      {&FOpts.VideoCodecName, AVMEDIA_TYPE_VIDEO},
      {&FOpts.AudioCodecName, AVMEDIA_TYPE_AUDIO},
      {&FOpts.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE}};
  // The first bad name stops the open; forced[0..2] hold the video, audio and subtitle decoders.
  for (int i = 0; i < 3; ++i)
    if (!FindCodec(*names[i].first, names[i].second, false, strictness(names[i].second), forced[i]))
      return false;

  AVFormatContext* raw = ff.avformat_alloc_context();
  if (!raw) throw FFmpegException("avformat_alloc_context failed");
  if (forced[0]) raw->video_codec_id = forced[0]->id;
  if (forced[1]) raw->audio_codec_id = forced[1]->id;
  if (forced[2]) raw->subtitle_codec_id = forced[2]->id;
  raw->flags |= AVFMT_FLAG_NONBLOCK;
  // This setting overrides any forced video decoder id.
  if (FOpts.PgmyuvCompat) raw->video_codec_id = AV_CODEC_ID_PGMYUV;
  // The library also asks while the run reads, on the worker: only the open passes it on.
  raw->interrupt_callback = {
      [](void* ATask) {
        const auto* task = static_cast<TCustomFFmpeg*>(ATask);
        // The callback interrupts only during the open, and only when a cancel check is set and
        // returns true.
        return task->FOpening && task->OpenCancelled && task->OpenCancelled() ? 1 : 0;
      },
      this};
  FOpening = true;
  struct TOpening {
    std::atomic<bool>& Flag;
    // FOpening is reset on every exit, including a throw.
    ~TOpening() { Flag = false; }
  } opening{FOpening};

  AVDictionary* options = DemuxerOptions(FGeneric, FOpts).release();
  // The library frees the context when the open fails.
  int r = OpenInputFile(&raw, FileNameToURL(AFileName), format, &options);
  // The dictionary keeps whatever the demuxer did not take, and it is freed whether or not the
  // open succeeds.
  ff.av_dict_free(&options);
  if (r < 0) {
    FLastErrMsg = ErrorText(AFileName, r);
    return false;
  }
  TInputFile input;
  // From here the input owns the context, so each later return frees it.
  input.Context.reset(raw);

  if (FOpts.OptProgramID != 0) {
    // The program id is cleared only when it is found.
    if (!SelectProgram(raw, FOpts.OptProgramID)) {
      FLastErrMsg = "Specified program id not found";
      return false;
    }
    FOpts.OptProgramID = 0;
  }

  {
    // The probe takes CodecLock, so it is serialised with the codec opens and closes that take the
    // same lock.
    std::lock_guard lk(CodecLock);
    r = ff.avformat_find_stream_info(raw, nullptr);
  }
  // With Verbose below 0, a failed probe is not treated as an error and the file is still added.
  if (r < 0 && FOpts.Verbose >= 0) {
    FLastErrMsg = FormatText("%s: could not find codec parameters", AFileName.c_str());
    Log(llVerbose, FLastErrMsg);
    return false;
  }

  std::int64_t position = FOpts.StartTime;
  // The position is in AV_TIME_BASE units and includes the file's start time. For example, a start
  // of 10 s in a file starting at 1.4 s seeks near 11.4 s minus ReorderLead.
  if (raw->start_time != AV_NOPTS_VALUE) position += raw->start_time;
  // A failed seek is only logged, and only when Verbose > 0.
  if (FOpts.StartTime != 0 &&
      ff.av_seek_frame(raw, -1, position - ReorderLead(raw), AVSEEK_FLAG_BACKWARD) < 0 &&
      FOpts.Verbose > 0)
    Log(llVerbose, FormatText("%s: could not seek to position %0.3f", AFileName.c_str(),
                              double(position) / AV_TIME_BASE));
  // The seek lands up to ReorderLead before the start, which is why the input records that a start
  // was asked.
  input.CutBeforeStart = FOpts.StartTime != 0;
  FOpts.StartTime = 0;

  input.NamedDecoders.assign(raw->nb_streams, nullptr);
  input.Decoders.resize(raw->nb_streams);
  for (unsigned s = 0; s < raw->nb_streams; ++s) {
    const AVMediaType type = raw->streams[s]->codecpar->codec_type;
    // This relies on the library's type order (video 0, audio 1, data 2, subtitle 3). Data streams
    // and attachments get no forced decoder.
    if (type >= AVMEDIA_TYPE_VIDEO && type <= AVMEDIA_TYPE_SUBTITLE && type != AVMEDIA_TYPE_DATA)
      input.NamedDecoders[s] = forced[type == AVMEDIA_TYPE_VIDEO   ? 0
                                      : type == AVMEDIA_TYPE_AUDIO ? 1
                                                                   : 2];
  }
  // Runs before the input is moved into FInputFiles, while the reference still points at it.
  SetUpInputStreams(input);

  // The longest input gives the expected duration.
  if (raw->duration != AV_NOPTS_VALUE && raw->duration > FTotalDuration)
    FTotalDuration = raw->duration;
  input.StreamCount = int(raw->nb_streams);
  // Without CopyTs the timestamps are shifted so the seek position maps to InputTsOffset. For
  // example, position 11.4 s and offset 0 give -11.4 s.
  input.TsOffset = FOpts.CopyTs ? FOpts.InputTsOffset : FOpts.InputTsOffset - position;
  FInputFiles.push_back(std::move(input));
  // The file was already pushed, so its index is count-1.
  if (FOpts.Verbose >= 0) ff.av_dump_format(raw, InputFileCount() - 1, raw->url, 0);
  return true;
}

void TCustomFFmpeg::SetUpInputStreams(TInputFile& AInput) {
  AVFormatContext* ctx = AInput.Context.get();
  // The outputs are set up from the streams the mapping will take (with every stream of a
  // type discarded, from the last one, as before).
  const int video = ChosenStream(ctx, AVMEDIA_TYPE_VIDEO, -1);
  // The video choice is passed in when the audio stream is chosen.
  const int audio = ChosenStream(ctx, AVMEDIA_TYPE_AUDIO, video);
  const auto learnFrom = [](int AChosen, unsigned AStream) {
    // With no stream chosen, each stream of the type writes the settings, and the last one is what
    // remains.
    return AChosen < 0 || int(AStream) == AChosen;
  };
  for (unsigned s = 0; s < ctx->nb_streams; ++s) {
    AVStream* st = ctx->streams[s];
    const AVCodecParameters* par = st->codecpar;
    // AVMEDIA_TYPE_UNKNOWN (-1) and any later type throw.
    if (par->codec_type < AVMEDIA_TYPE_VIDEO || par->codec_type > AVMEDIA_TYPE_ATTACHMENT)
      throw FFmpegException("invalid codec_type");
    const AVCodec* decoder = AInput.NamedDecoders[s];
    // Attachments have no decoder looked up, so their context is allocated without a codec.
    if (!decoder && par->codec_type != AVMEDIA_TYPE_ATTACHMENT)
      decoder = ff.avcodec_find_decoder(par->codec_id);
    AVCodecContext* dec = ff.avcodec_alloc_context3(decoder);
    if (!dec) throw FFmpegException("avcodec_alloc_context3 failed");
    AInput.Decoders[s].reset(dec);
    if (ff.avcodec_parameters_to_context(dec, par) < 0)
      throw FFmpegException("avcodec_parameters_to_context failed");
    dec->pkt_timebase = st->time_base;
    // The thread count is the input's own, and TConsumed clears it afterwards.
    dec->thread_count = FOpts.ThreadCount;

    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        FGeneric.ApplyToCodec(dec, AVMEDIA_TYPE_VIDEO, AV_OPT_FLAG_DECODING_PARAM);
        if (FOpts.VideoDisable)
          st->discard = AVDISCARD_ALL;
        else if (FOpts.VideoDiscard != 0)
          st->discard = AVDiscard(FOpts.VideoDiscard);
        // AV_PIX_FMT_NONE becomes format 0, so the FramePixFmt set below is never negative.
        if (dec->pix_fmt == AV_PIX_FMT_NONE) dec->pix_fmt = AVPixelFormat(0);
        if (!learnFrom(video, s)) break;
        // The pictures are converted upright, as the display matrix shows them.
        const TUprightSize upright = UprightSize(
            dec->width, dec->height,
            st->sample_aspect_ratio.num ? st->sample_aspect_ratio : dec->sample_aspect_ratio,
            StreamTurn(st).Rotation);
        const int width = upright.Width, height = upright.Height;
        FOpts.FrameWidth = width;
        FOpts.FrameHeight = height;
        double aspect = upright.SampleAspect.num ? av_q2d(upright.SampleAspect) : 0;
        // The display aspect is width*SAR/height; for example, 720x576 with SAR 16/15 gives 1.333
        // and without SAR 1.25. A zero size keeps the SAR alone, or 4/3 when there is none.
        if (width * height != 0)
          aspect = aspect != 0 ? width * aspect / height : double(width) / height;
        else if (aspect == 0)
          aspect = 4.0 / 3.0;
        FOpts.FrameAspectRatio = float(aspect);
        FOpts.AspectGiven = false;
        FOpts.FramePixFmt = dec->pix_fmt;
        if (dec->lowres > 0) {
          // Each lowres step halves the size; for example, lowres 1 turns 1920x1080 into 960x540.
          FOpts.FrameWidth >>= dec->lowres;
          FOpts.FrameHeight >>= dec->lowres;
        }
        const AVRational codecBase = ff.av_stream_get_codec_timebase(st);
        const AVRational rate = st->r_frame_rate;
        // A mismatch between the codec and container rates is only logged, and the container's
        // r_frame_rate is kept.
        if (codecBase.num > 0 && codecBase.den > 0 && rate.num > 0 && rate.den > 0 &&
            !SameRate(codecBase, rate) && FOpts.Verbose >= 0)
          Log(llInfo, FormatText("Seems stream %d codec frame rate differs from container frame "
                                 "rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
                                 int(s), double(codecBase.den) / codecBase.num, codecBase.den,
                                 codecBase.num, av_q2d(rate), rate.num, rate.den));
        FOpts.FrameRate = rate;
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        FGeneric.ApplyToCodec(dec, AVMEDIA_TYPE_AUDIO, AV_OPT_FLAG_DECODING_PARAM);
        if (FOpts.AudioDisable) st->discard = AVDISCARD_ALL;
        if (!learnFrom(audio, s)) break;
        FOpts.AudioChannelLayout =
            dec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? dec->ch_layout.u.mask : 0;
        // Unknown counts and rates leave the previous settings in place.
        if (dec->ch_layout.nb_channels > 0) FOpts.AudioChannels = dec->ch_layout.nb_channels;
        if (dec->sample_rate > 0) FOpts.AudioSampleRate = dec->sample_rate;
        FOpts.AudioRateGiven = false;
        FOpts.AudioSampleFmt = dec->sample_fmt;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (FOpts.SubtitleDisable) st->discard = AVDISCARD_ALL;
        break;
      default:
        break;
    }
  }
}

}  // namespace tovi
