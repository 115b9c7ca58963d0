// Every packet of an output stream: through its bitstream filters into the muxer.
#include <algorithm>
#include <vector>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "media/text_helpers.h"

namespace tovi {

// The packet is taken by value; sending it to the filter consumes it.
void TCustomFFmpeg::FilterPacket(TOutputStream& AOst, AVBSFContext* AFilter, TPacketPtr APacket,
                                 std::vector<TPacketPtr>& AOut) {
  // The packet passes on unfiltered when the filter fails, so it is kept until then.
  TPacketPtr original(ff.av_packet_clone(APacket.get()));
  if (!original) throw FFmpegException("av_packet_clone failed");
  // After a successful send, output is received until EAGAIN or EOF; an error from either call
  // leaves the loop.
  int r = ff.av_bsf_send_packet(AFilter, APacket.get());
  while (r >= 0) {
    TPacketPtr filtered(ff.av_packet_alloc());
    if (!filtered) throw FFmpegException("av_packet_alloc failed");
    r = ff.av_bsf_receive_packet(AFilter, filtered.get());
    // Normal end: the clone is dropped when the function returns.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r >= 0) AOut.push_back(std::move(filtered));
  }
  const char* codec = !AOst.StreamCopy && AOst.Codec->codec ? AOst.Codec->codec->name : "copy";
  const std::string msg = ErrorText(FormatText("%s failed for stream %d, codec %s",
                                               AFilter->filter->name, AOst.Stream->index, codec),
                                    r);
  // Packets already appended before the error stay in AOut. After logging, the filter is flushed
  // and the unfiltered copy goes on in its place.
  if (FOpts.ExitOnError) throw FFmpegException(msg);
  Log(llError, msg);
  ff.av_bsf_flush(AFilter);
  AOut.push_back(std::move(original));
}

void TCustomFFmpeg::WriteFrame(TRunTables& ARun, TOutputStream& AOst, AVPacket* APacket) {
  TMuxer& muxer = *FOutputFiles[AOst.FileIndex].Muxer;
  AVFormatContext* oc = muxer.Context();
  const auto write = [&](AVPacket* APacketOut) {
    APacketOut->stream_index = AOst.Stream->index;
    KeepDtsRising(AOst, oc, APacketOut);
    // CurrentTimestamp keeps the furthest end seen: dts 1000 with duration 40 raises it to at
    // least 1040.
    const std::int64_t dts = APacketOut->dts != AV_NOPTS_VALUE ? APacketOut->dts : APacketOut->pts;
    if (dts != AV_NOPTS_VALUE)
      AOst.CurrentTimestamp =
          std::max(AOst.CurrentTimestamp, dts + std::max<std::int64_t>(APacketOut->duration, 0));
    // The worker and the picture stage write into the same muxers.
    std::unique_lock mux(FMuxLock);
    const int r = ff.av_interleaved_write_frame(oc, APacketOut);
    if (r >= 0) ++muxer.PacketsWritten;
    mux.unlock();
    if (r < 0) throw FFmpegException(ErrorText("av_interleaved_write_frame()", r));
  };
  const TMuxerStream& setup = muxer.Streams[AOst.StreamIndex];
  // Without bitstream filters the packet is written as it is.
  if (setup.Filters.empty()) return write(APacket);

  std::vector<TPacketPtr> packets;
  packets.emplace_back(ff.av_packet_alloc());
  if (!packets.back()) throw FFmpegException("av_packet_alloc failed");
  // The data moves out of the caller's packet, which is left blank.
  ff.av_packet_move_ref(packets.back().get(), APacket);
  // Filters run in chain order; each output packet of one filter is fed to the next, so one packet
  // can become none or several.
  for (const TBsfContextPtr& filter : setup.Filters) {
    std::vector<TPacketPtr> next;
    for (TPacketPtr& p : packets) FilterPacket(AOst, filter.get(), std::move(p), next);
    packets = std::move(next);
  }
  for (TPacketPtr& p : packets) write(p.get());
}

void TCustomFFmpeg::KeepDtsRising(TOutputStream& AOst, const AVFormatContext* AContext,
                                  AVPacket* APacket) {
  // Packets without a dts, or formats without timestamps, leave LastDTS unchanged.
  if (APacket->dts == AV_NOPTS_VALUE || (AContext->oformat->flags & AVFMT_NOTIMESTAMPS)) return;
  if (AOst.LastDTS != AV_NOPTS_VALUE) {
    // Strictly rising even where the muxer would take equal values: readers of the file
    // are not all as lenient.
    const std::int64_t least = AOst.LastDTS + 1;
    // With LastDTS 100 and dts 100, dts becomes 101, and a pts of 100 (not below dts) is raised to
    // 101. A pts below the dts is left as it is.
    if (APacket->dts < least) {
      Log(llWarning, FormatText("Non-monotonous DTS in output stream %d:%d; previous: %lld, "
                                "current: %lld; changing to %lld. This may result in incorrect "
                                "timestamps in the output file.",
                                AOst.FileIndex, AOst.StreamIndex, (long long)AOst.LastDTS,
                                (long long)APacket->dts, (long long)least));
      if (APacket->pts != AV_NOPTS_VALUE && APacket->pts >= APacket->dts)
        APacket->pts = std::max(APacket->pts, least);
      APacket->dts = least;
    }
  }
  // LastDTS records the value actually written.
  AOst.LastDTS = APacket->dts;
}

}  // namespace tovi
