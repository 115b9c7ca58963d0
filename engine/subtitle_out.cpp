// One decoded subtitle to the subtitle encoder.
#include <cstring>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"

namespace tovi {

namespace {
// The largest encoded subtitle a packet can take; the buffer is kept in the run tables, made on
// the first subtitle and freed with the run.
constexpr std::size_t SubtitleBufferSize = 1024 * 1024;
}

// Encodes one decoded subtitle into one packet, or two for DVB, converts its timing to the
// stream's time base and writes it. A subtitle without pts is an error: it throws under
// ExitOnError, otherwise it is logged and dropped.
void TCustomFFmpeg::SubtitleOut(TRunTables& ARun, TOutputStream& AOst, TInputStream&,
                                AVSubtitle* ASub, std::int64_t APTS) {
  if (APTS == AV_NOPTS_VALUE) {
    if (FOpts.ExitOnError) throw FFmpegException("Subtitle packets must have a pts");
    Log(llError, "Subtitle packets must have a pts");
    return;
  }
  if (ARun.SubtitleBuffer.empty()) ARun.SubtitleBuffer.resize(SubtitleBufferSize);
  AVCodecContext* enc = AOst.Codec;
  // DVB subtitles need a second packet that clears the picture.
  const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  const int packets = dvb ? 2 : 1;
  for (int i = 0; i < packets; ++i) {
    // A shallow copy: only its timing fields are changed, and the rectangles are still the ones
    // ASub points to.
    AVSubtitle sub = *ASub;  // the rectangles stay the decoder's
    // The start of display is folded into the timestamp.
    sub.pts = APTS + std::int64_t(sub.start_display_time) * 1000;
    sub.end_display_time -= sub.start_display_time;
    sub.start_display_time = 0;
    // The second DVB packet has no rectangles, so it clears what the first one showed.
    if (i == 1) sub.num_rects = 0;
    const int size = ff.avcodec_encode_subtitle(enc, ARun.SubtitleBuffer.data(),
                                                int(ARun.SubtitleBuffer.size()), &sub);
    if (size < 0) throw FFmpegException("Subtitle encoding failed");
    TPacketPtr packet(ff.av_packet_alloc());
    if (!packet || ff.av_new_packet(packet.get(), size) < 0)
      throw FFmpegException("Subtitle encoding failed");
    std::memcpy(packet->data, ARun.SubtitleBuffer.data(), std::size_t(size));
    const AVRational tb = AOst.Stream->time_base;
    packet->pts = ff.av_rescale_q(sub.pts, AV_TIME_BASE_Q, tb);
    // start_display_time is already 0, so the first packet keeps its pts and the clearing packet
    // moves to the end of display; 2500 ms at 1/90000 adds 225000.
    if (dvb)
      packet->pts += ff.av_rescale_q(i == 0 ? sub.start_display_time : sub.end_display_time,
                                     AVRational{1, 1000}, tb);
    packet->dts = packet->pts;
    packet->duration = ff.av_rescale_q(sub.end_display_time, AVRational{1, 1000}, tb);
    packet->stream_index = AOst.Stream->index;
    WriteFrame(ARun, AOst, packet.get());
  }
}

}  // namespace tovi
