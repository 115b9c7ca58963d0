// Placeholders for the encoding paths until they are built: a run that needs one fails clearly.
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"

namespace tovi {

void TCustomFFmpeg::PreProcessPicture(TRunTables&, TInputStream&, AVFrame*) {}

void TCustomFFmpeg::AdjustVolume(AVFrame*) {}

void TCustomFFmpeg::VideoOut(TRunTables&, TOutputStream&, TInputStream&, AVFrame*) {
  throw FFmpegException("Video encoding is not supported yet");
}

void TCustomFFmpeg::AudioOut(TRunTables&, TOutputStream&, TInputStream&, AVFrame*) {
  throw FFmpegException("Audio encoding is not supported yet");
}

void TCustomFFmpeg::SubtitleOut(TRunTables&, TOutputStream&, TInputStream&, AVSubtitle*,
                                std::int64_t) {
  throw FFmpegException("Subtitle encoding is not supported yet");
}

void TCustomFFmpeg::FlushEncoder(TRunTables&, TOutputStream&) {}

void TCustomFFmpeg::Report(TRunTables&, int, bool) {}

}  // namespace tovi
