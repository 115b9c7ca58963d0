// Draining an encoder at the end of its input.
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/filter_graph.h"

namespace tovi {

void TCustomFFmpeg::FlushEncoder(TRunTables& ARun, TOutputStream& AOst) {
  AVCodecContext* enc = AOst.Codec;
  if (!AOst.EncodingNeeded || !enc) return;
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
    // What the resampler still holds goes to the FIFO first.
    if (AOst.Sound.Resampler && AOst.Sound.Fifo && AOst.Sound.Work) {
      AVFrame* work = AOst.Sound.Work.get();
      for (;;) {
        const int n =
            ff.swr_convert(AOst.Sound.Resampler.get(), work->extended_data, work->nb_samples, nullptr, 0);
        if (n <= 0) break;
        if (ff.av_audio_fifo_write(AOst.Sound.Fifo.get(), reinterpret_cast<void**>(work->extended_data),
                                   n) < n)
          throw FFmpegException("av_fifo_realloc2() failed");
      }
    }
    EncodeAudioFifo(ARun, AOst, true);
    if (SoundPacedByPictures(AOst)) {
      AOst.Sound.Held = true;  // ended by EndHeldSound, once the pictures are all there
      return;
    }
    EncodeAudio(ARun, AOst, nullptr);
  } else if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
    // The filter graph gives the pictures it still holds first.
    if (AOst.SourceIndex >= 0) {
      TInputStream& ist = PictureSource(ARun, AOst);
      if (ist.Steps.Filters && ist.Steps.Filters->PushEnd()) DrainFilters(ARun, AOst, ist);
      FillToSourceEnd(ARun, AOst, ist);
    }
    EncodeVideo(ARun, AOst, nullptr);
  }
}

}  // namespace tovi
