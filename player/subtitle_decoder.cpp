// The subtitle thread: decodes subtitles into the subtitle picture queue.
#include <chrono>
#include <thread>

#include "media/loader.h"
#include "player/playback.h"
#include "player/subtitle_blend.h"

namespace tovi {

// Runs until the packet queue is aborted or Get fails. Decoded subtitles go into the FSubPictures
// ring at FSubWrite, and FreeSubtitlePictures empties the ring from FSubRead.
void TPlayback::SubtitleThread() {
  AVCodecContext* dec = FSubtitleDecoder.get();
  const AVRational tb = SubtitleStream.load()->time_base;
  for (;;) {
    // Decoding waits while paused, unless SeekWhilePaused is set or the queue is aborted.
    while (Paused && !FSubtitleQueue.Aborted() && !SeekWhilePaused)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TQueuedPacket entry;
    if (FSubtitleQueue.Get(entry, true) < 0) break;
    if (entry.Flush) {
      ff.avcodec_flush_buffers(dec);
      continue;
    }
    {
      std::unique_lock lk(FSubLock);
      // Waits for a free ring slot before decoding, so at most SubtitleQueueSize decoded subtitles
      // are held; FreeSubtitlePictures wakes this wait.
      FSubCond.wait(lk, [&] { return FSubSize < SubtitleQueueSize || FSubtitleQueue.Aborted(); });
    }
    if (FSubtitleQueue.Aborted()) break;
    AVPacket* pkt = entry.Packet.get();
    if (!pkt->data) continue;
    // A packet without a pts is placed at time 0.
    const double pts = pkt->pts != AV_NOPTS_VALUE ? double(pkt->pts) * av_q2d(tb) : 0;
    AVSubtitle sub{};
    int got = 0;
    if (ff.avcodec_decode_subtitle2(dec, &sub, &got, pkt) < 0 || !got) continue;
    // Format 0 marks bitmap subtitles. Their palettes are converted once here, so blending reads
    // YUVA directly.
    if (sub.format == 0)
      for (unsigned i = 0; i < sub.num_rects; ++i) ConvertSubtitlePalette(*sub.rects[i]);
    std::lock_guard lk(FSubLock);
    TSubtitlePicture& sp = FSubPictures[FSubWrite];
    sp.Pts = pts;
    sp.Sub = sub;
    sp.Serial = ++FSubSerial;
    FSubWrite = (FSubWrite + 1) % SubtitleQueueSize;
    FSubSize += 1;
  }
}

void TPlayback::FreeSubtitlePictures(bool AAll, double AShownPts) {
  std::lock_guard lk(FSubLock);
  auto freeFirst = [&] {
    ff.avsubtitle_free(&FSubPictures[FSubRead].Sub);
    FSubRead = (FSubRead + 1) % SubtitleQueueSize;
    FSubSize -= 1;
  };
  if (AAll) {
    while (FSubSize > 0) freeFirst();
  } else if (FSubSize > 0) {
    const TSubtitlePicture& first = FSubPictures[FSubRead];
    // Display times are milliseconds after Pts. With Pts 10 and end_display_time 3000, the first
    // subtitle is freed once the shown time passes 13.
    const bool ended = AShownPts > first.Pts + first.Sub.end_display_time / 1000.0;
    bool nextStarted = false;
    if (FSubSize > 1) {
      const TSubtitlePicture& next = FSubPictures[(FSubRead + 1) % SubtitleQueueSize];
      nextStarted = AShownPts > next.Pts + next.Sub.start_display_time / 1000.0;
    }
    // Without AAll, at most one subtitle is freed per call.
    if (ended || nextStarted) freeFirst();
  }
  FSubCond.notify_all();
}

}  // namespace tovi
