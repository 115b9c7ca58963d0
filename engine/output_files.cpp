// Opening the outputs of a task.
#include <algorithm>
#include <climits>
#include <ctime>

#include "engine/cover_art.h"
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// The media types the inputs hold; an empty text, or the failure for a stream of a type
// outside video..attachment.
std::string InputMediaTypes(const std::vector<TInputFile>& AInputs, bool (&AHas)[5]) {
  for (bool& has : AHas) has = false;
  for (const TInputFile& in : AInputs)
    for (unsigned s = 0; s < in.Context->nb_streams; ++s) {
      const int type = in.Context->streams[s]->codecpar->codec_type;
      if (type < AVMEDIA_TYPE_VIDEO || type > AVMEDIA_TYPE_ATTACHMENT)
        return "invalid codec_type of input file";
      AHas[type] = true;
    }
  return "";
}

// "creation_time" for a recording timestamp in seconds since 1970 (UTC).
std::string CreationTime(std::int64_t ASeconds) {
  const std::time_t t = std::time_t(ASeconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
  return text;
}

}  // namespace

int TCustomFFmpeg::AddOutputFile(const std::string& AFileName, bool AJoin) {
  if (FJoin) {
    FLastErrMsg = "Cannot join more than one output file.";
    return -1;
  }
  if (OutputFileCount() >= FOutputLimit) {
    FLastErrMsg = FormatText("max output files %d reached", FOutputLimit);
    return -1;
  }
  const AVOutputFormat* format = nullptr;
  if (!FOpts.FileFormat.empty()) {
    format = ff.av_guess_format(FOpts.FileFormat.c_str(), nullptr, nullptr);
    const std::string name = FOpts.FileFormat;
    FOpts.FileFormat.clear();
    if (!format) {
      FLastErrMsg =
          FormatText("Requested output format '%s' is not a suitable output format", name.c_str());
      return -1;
    }
  } else {
    format = ff.av_guess_format(nullptr, AFileName.c_str(), nullptr);
    if (!format) {
      FLastErrMsg =
          FormatText("Unable to find a suitable output format for '%s'", AFileName.c_str());
      return -1;
    }
  }
  AVFormatContext* raw = nullptr;
  const std::string url = FileNameToURL(AFileName).substr(0, 1023);
  if (ff.avformat_alloc_output_context2(&raw, format, nullptr, url.c_str()) < 0 || !raw)
    throw FFmpegException("avformat_alloc_context failed");
  auto muxer = std::make_shared<TMuxer>(raw);
  muxer->FiltersInUse = !FOpts.VFilters.empty();
  // The muxer's own options now too: a segment muxer's say which container its files get.
  FGeneric.ApplyToFormat(raw, AV_OPT_FLAG_ENCODING_PARAM);
  const AVOutputFormat* payload = PayloadFormat(raw);

  // The streams: those the muxer or the settings ask for, and the inputs have.
  bool useVideo = FOpts.VideoStreamCopy || payload->video_codec != AV_CODEC_ID_NONE ||
                  !FOpts.VideoCodecName.empty();
  bool useAudio = FOpts.AudioStreamCopy || payload->audio_codec != AV_CODEC_ID_NONE ||
                  !FOpts.AudioCodecName.empty();
  bool useSubtitle = FOpts.SubtitleStreamCopy || payload->subtitle_codec != AV_CODEC_ID_NONE ||
                     !FOpts.SubtitleCodecName.empty();
  if (!FInputFiles.empty()) {
    bool has[5];
    if (const std::string failure = InputMediaTypes(FInputFiles, has); !failure.empty()) {
      FLastErrMsg = "check_audio_video_sub_inputs fail: " + failure;
      return -1;
    }
    useVideo = useVideo && has[AVMEDIA_TYPE_VIDEO];
    // Without maps, a muxer that takes video only as a cover picture gets only the pictures
    // attached to the sources, never their moving video.
    if (useVideo && FOpts.StreamMaps.empty() && TakesVideoOnlyAsCoverArt(payload))
      useVideo = std::any_of(FInputFiles.begin(), FInputFiles.end(), [](const TInputFile& AIn) {
        const AVFormatContext* ic = AIn.Context.get();
        return std::any_of(ic->streams, ic->streams + ic->nb_streams, IsAttachedPicture);
      });
    useAudio = useAudio && has[AVMEDIA_TYPE_AUDIO];
    useSubtitle = useSubtitle && has[AVMEDIA_TYPE_SUBTITLE];
  }
  if (FOpts.AudioDisable) useAudio = false;
  if (FOpts.VideoDisable) useVideo = false;
  const auto add = [&](bool AUse, const char* AWhat, void (TCustomFFmpeg::*ANew)(TMuxer&)) {
    if (!AUse) return true;
    try {
      (this->*ANew)(*muxer);
      return true;
    } catch (const std::exception& e) {
      FLastErrMsg = FormatText("%s fail: %s", AWhat, e.what());
      return false;
    }
  };
  if (!add(useVideo, "new_video_stream", &TCustomFFmpeg::NewVideoStream) ||
      !add(useAudio, "new_audio_stream", &TCustomFFmpeg::NewAudioStream) ||
      !add(useSubtitle && !FOpts.SubtitleDisable, "new_subtitle_stream",
           &TCustomFFmpeg::NewSubtitleStream))
    return -1;

  if (FOpts.RecordingTimestamp != 0)
    ff.av_dict_set(&raw->metadata, "creation_time", CreationTime(FOpts.RecordingTimestamp).c_str(),
                   0);
  // The pairs are set last first, so that the first of two equal keys wins.
  for (auto it = FOpts.Metadata.rbegin(); it != FOpts.Metadata.rend(); ++it)
    ff.av_dict_set(&raw->metadata, it->first.c_str(), it->second.c_str(), 0);
  FOpts.Metadata.clear();

  FOutputFiles.push_back({muxer});
  const auto fail = [&](const std::string& AMsg) {
    FLastErrMsg = AMsg;
    FOutputFiles.pop_back();
    return -1;
  };
  if ((format->flags & AVFMT_NEEDNUMBER) && !ff.av_filename_number_test(url.c_str()))
    return fail(ErrorText(AFileName, -33));
  if (muxer->WritesFile())
    if (const int r = muxer->OpenFile(); r < 0) return fail(ErrorText(AFileName, r));

  // Seconds to the muxer's int microseconds; long delays are held at its largest value.
  const auto micros = [](float ASeconds) {
    return int(std::clamp(double(ASeconds) * 1000000, double(INT_MIN), double(INT_MAX)));
  };
  raw->max_delay = micros(FOpts.MuxMaxDelay);
  ff.av_opt_set_int(raw, "preload", micros(FOpts.MuxPreload), AV_OPT_SEARCH_CHILDREN);
  if (FOpts.LoopOutput != -1)
    ff.av_opt_set_int(raw, "loop", FOpts.LoopOutput, AV_OPT_SEARCH_CHILDREN);
  raw->flags |= AVFMT_FLAG_NONBLOCK;
  FGeneric.ApplyToFormat(raw, AV_OPT_FLAG_ENCODING_PARAM);
  FOpts.StreamIds.fill(0);

  if (AJoin && InputFileCount() > 1) {
    FJoin = true;
    std::int64_t total = 0;
    for (const TInputFile& in : FInputFiles)
      if (in.Context->duration != AV_NOPTS_VALUE) total += in.Context->duration;
    FTotalDuration = total == 0 ? -1 : total;
    // Output i belongs to input i; all of them write through the first muxer.
    for (int i = 1; i < InputFileCount(); ++i) FOutputFiles.push_back({muxer});
  }
  return OutputFileCount();
}

}  // namespace tovi
