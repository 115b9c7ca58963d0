// The run: input and output stream tables, stream set-up, the packet loop and its end.
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "media/text_helpers.h"

namespace tovi {

void TCustomFFmpeg::Transcode() {
  TRunTables run;  // freed on every path out of the run
  BuildInputStreams(run);
  MapStreams(run);
  // Stream set-up, the packet loop and the end of the run come with the encoders.
  throw FFmpegException("Converting streams is not supported yet");
}

void TCustomFFmpeg::BuildInputStreams(TRunTables& ARun) {
  const std::int64_t now = FOpts.RateEmu ? ff.av_gettime() : 0;
  for (int f = 0; f < InputFileCount(); ++f) {
    TInputFile& file = FInputFiles[f];
    file.FirstStream = int(ARun.InputStreams.size());
    for (unsigned s = 0; s < file.Context->nb_streams; ++s) {
      TInputStream ist;
      ist.FileIndex = f;
      ist.StreamIndex = int(s);
      ist.Stream = file.Context->streams[s];
      ist.ReadStart = now;
      ARun.InputStreams.push_back(ist);
    }
  }
}

void TCustomFFmpeg::MapStreams(TRunTables& ARun) {
  for (int i = 0; i < OutputFileCount(); ++i) {
    AVFormatContext* ctx = OutputContext(i);
    if (ctx->nb_streams == 0) {
      ff.av_dump_format(ctx, i, ctx->url, 1);
      throw FFmpegException(FormatText("Output file #%d does not contain any stream", i));
    }
  }
}

}  // namespace tovi
