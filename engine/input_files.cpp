// Opening the inputs of a task.
#include <mutex>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "media/text_helpers.h"

namespace tovi {

bool TCustomFFmpeg::AddInputFile(const std::string& AFileName) {
  if (InputFileCount() >= MaxFiles) {
    FLastErrMsg = FormatText("max input files %d reached", MaxFiles);
    return false;
  }
  const AVInputFormat* format = nullptr;
  if (!FOpts.FileFormat.empty()) {
    format = ff.av_find_input_format(FOpts.FileFormat.c_str());
    if (!format) throw FFmpegException("Unknown input format: \"" + FOpts.FileFormat + "\"");
    FOpts.FileFormat.clear();
  }
  // Settings consumed by an input are cleared whatever the outcome.
  const auto consumed = [&] {
    FOpts.VideoChannel = 0;
    FOpts.VideoCodecName.clear();
    FOpts.AudioCodecName.clear();
    FOpts.SubtitleCodecName.clear();
  };

  AVFormatContext* raw = ff.avformat_alloc_context();
  if (!raw) throw FFmpegException("avformat_alloc_context failed");
  raw->flags |= AVFMT_FLAG_NONBLOCK;
  AVDictionary* options = FGeneric.FormatDictionary(AV_OPT_FLAG_DECODING_PARAM).release();
  // The library frees the context when the open fails.
  int r = OpenInputFile(&raw, FileNameToURL(AFileName), format, &options);
  ff.av_dict_free(&options);
  if (r < 0) {
    FLastErrMsg = ErrorText(AFileName, r);
    consumed();
    return false;
  }
  TInputFile input;
  input.Context.reset(raw);

  {
    std::lock_guard lk(CodecLock);
    r = ff.avformat_find_stream_info(raw, nullptr);
  }
  if (r < 0 && FOpts.Verbose >= 0) {
    FLastErrMsg = FormatText("%s: could not find codec parameters", AFileName.c_str());
    Log(llVerbose, FLastErrMsg);
    consumed();
    return false;
  }

  // The longest input gives the expected duration.
  if (raw->duration != AV_NOPTS_VALUE && raw->duration > FTotalDuration)
    FTotalDuration = raw->duration;
  input.StreamCount = int(raw->nb_streams);
  input.TsOffset = FOpts.InputTsOffset;
  FInputFiles.push_back(std::move(input));
  consumed();
  return true;
}

}  // namespace tovi
