// The video thread: decoding, conversion to YUV 4:2:0, the frame hook, and the picture queue
// with the time each picture is due.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "media/display_rotation.h"
#include "media/loader.h"
#include "media/logger.h"
#include "player/playback.h"

namespace tovi {

// Pulls pictures from GetVideoFrame, drops those of an older seek serial or before a precise-seek
// position, and queues the rest. A negative result from decoding or queueing ends the thread.
void TPlayback::VideoThread() {
  TFramePtr frame(ff.av_frame_alloc());
  if (!frame) return;
  const AVRational tb = VideoStream.load()->time_base;
  for (;;) {
    // While StartPausedCounter is non-zero, decoding goes on despite Paused, so the first pictures
    // still get queued.
    while (Paused && !FVideoQueue.Aborted() && !SeekWhilePaused && StartPausedCounter == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const int r = GetVideoFrame(frame.get());
    if (r < 0) break;
    if (r == 0) {
      // A precise seek past the last picture shows the last one.
      if (!FDecoderDrained || !FSkippedPicture || FDecoderSerial != SeekSerial) continue;
      ff.av_frame_move_ref(frame.get(), FSkippedPicture.get());
      FSkippedPicture.reset();
      // Clearing the skip position keeps the moved picture from being tested against it below.
      FVideoSkipUntil = NAN;
    }
    const std::int64_t pos = frame->pkt_pos;

    if (FDecoderSerial != SeekSerial) {
      // Decoded from packets of before the last seek: it would only be dropped on display.
      ff.av_frame_unref(frame.get());
      continue;
    }
    // FVideoSkipUntil is set by a precise seek. With 12.0, a picture at 11.9996 s is queued and
    // one at 11.96 s is held back.
    if (const double skipUntil = FVideoSkipUntil; !std::isnan(skipUntil)) {
      // Half a millisecond spares a picture whose time is rounded down.
      if (frame->pts != AV_NOPTS_VALUE && double(frame->pts) * av_q2d(tb) < skipUntil - 0.0005) {
        // Only the latest picture before the position is kept, each one replacing the one before,
        // so a seek past the end still has a picture to show.
        if (!FSkippedPicture) FSkippedPicture.reset(ff.av_frame_alloc());
        if (FSkippedPicture) {
          ff.av_frame_unref(FSkippedPicture.get());
          ff.av_frame_move_ref(FSkippedPicture.get(), frame.get());
        }
        ff.av_frame_unref(frame.get());
        continue;
      }
      FVideoSkipUntil = NAN;
      FSkippedPicture.reset();
    }
    // The first picture queued after a flush ends both the drop-until-new-picture state and the
    // paused-seek state.
    if (DropUntilNewPicture && DecoderFlushed) {
      DropUntilNewPicture = false;
      SeekWhilePaused = false;
    }
    const double pts = frame->pts == AV_NOPTS_VALUE ? 0 : double(frame->pts) * av_q2d(tb);
    const int queued = QueuePicture(*frame, pts, pos);
    ff.av_frame_unref(frame.get());
    if (queued < 0) break;

    Player.FFrameQueuedEvent.Set();
    EndReported = false;
    // When starting paused, a counter of 1 becomes 2 on the first queued picture; the second
    // queued picture resets it and posts psPause.
    if (const int counter = StartPausedCounter; counter > 1) {
      StartPausedCounter = 0;
      Player.PostState(psPause);
    } else if (counter > 0) {
      StartPausedCounter = counter + 1;
    }
    // While FStep is set, TogglePause runs after each queued picture.
    if (Player.FStep) Player.TogglePause(*this);
  }
}

// Returns 1 with a filtered picture in AFrame, 0 when none is ready yet, and a negative value to
// end the thread.
int TPlayback::GetVideoFrame(AVFrame* AFrame) {
  const int r = DecodeVideoPicture(AFrame);
  if (r <= 0) return r;
  const std::int64_t pos = AFrame->pkt_pos;
  // The graph is rebuilt when it is missing, or when the size, pixel format or sample aspect of
  // the decoded picture differs from the one it was built for.
  if (!FGraph || AFrame->width != FGraphWidth || AFrame->height != FGraphHeight ||
      AFrame->format != FGraphFormat || av_cmp_q(AFrame->sample_aspect_ratio, FGraphAspect)) {
    if (!ConfigureFilters(*AFrame)) {
      ff.av_frame_unref(AFrame);
      return -1;
    }
  }
  if (ff.av_buffersrc_add_frame_flags(FFilterSrc, AFrame, 0) < 0) {
    ff.av_frame_unref(AFrame);
    // A frame the graph does not take is dropped and counts as no picture.
    return 0;
  }
  const int got = ff.av_buffersink_get_frame(FFilterOut, AFrame);
  // EAGAIN means the graph needs more input; any other error stops the thread.
  if (got < 0) return got == AVERROR(EAGAIN) ? 0 : -1;
  // The byte position saved before filtering is written back on the output picture.
  AFrame->pkt_pos = pos;
  return 1;
}

bool TPlayback::ConfigureFilters(const AVFrame& AFrame) {
  FGraph.reset(ff.avfilter_graph_alloc());
  // Both ends are cleared first, so a failed build leaves no graph and the next picture tries
  // again.
  FFilterSrc = FFilterOut = nullptr;
  if (!FGraph) return false;
  FGraph->scale_sws_opts = ff.av_strdup("flags=bicubic");
  const AVRational tb = VideoStream.load()->time_base;
  const AVRational sar =
      AFrame.sample_aspect_ratio.num > 0 ? AFrame.sample_aspect_ratio : AVRational{0, 1};
  char args[256];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                AFrame.width, AFrame.height, AFrame.format, tb.num, tb.den, sar.num,
                std::max(sar.den, 1));
  if (ff.avfilter_graph_create_filter(&FFilterSrc, ff.avfilter_get_by_name("buffer"), "src", args,
                                      nullptr, FGraph.get()) < 0 ||
      ff.avfilter_graph_create_filter(&FFilterOut, ff.avfilter_get_by_name("buffersink"), "out",
                                      nullptr, nullptr, FGraph.get()) < 0) {
    FGraph.reset();
    return false;
  }
  // The sink offers only YUV 4:2:0, so each filtered picture comes out in that layout, with
  // bicubic scaling doing any conversion.
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P};
  // The pictures stand upright (and unmirrored) as the stream's display matrix says.
  const TDisplayTurn turn = StreamTurn(VideoStream.load());
  if (!turn.Quarter)
    FFLogger().Log(&Player, llWarning,
                   "The display matrix turns the pictures by " + std::to_string(turn.Degrees) +
                       " degrees; they are shown as stored");
  // AppendTurn returns the filter to link to the sink; a null result fails the build.
  AVFilterContext* last = AppendTurn(FGraph.get(), FFilterSrc, turn);
  if (!last ||
      ff.av_opt_set_bin(FFilterOut, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                        sizeof formats, AV_OPT_SEARCH_CHILDREN) < 0 ||
      ff.avfilter_link(last, 0, FFilterOut, 0) < 0 ||
      ff.avfilter_graph_config(FGraph.get(), nullptr) < 0) {
    FGraph.reset();
    return false;
  }
  // The parameters are recorded only after a full configuration, for the comparison in
  // GetVideoFrame.
  FGraphWidth = AFrame.width;
  FGraphHeight = AFrame.height;
  FGraphFormat = AFrame.format;
  FGraphAspect = AFrame.sample_aspect_ratio;
  return true;
}

int TPlayback::DecodeVideoPicture(AVFrame* AFrame) {
  AVCodecContext* dec = FVideoDecoder.get();
  for (;;) {
    if (FDecoderHasInput) {
      const int r = ff.avcodec_receive_frame(dec, AFrame);
      if (r == 0) {
        // Count time stamps that do not increase, to tell which kind can be trusted.
        if (AFrame->pkt_dts != AV_NOPTS_VALUE) {
          // Equal or falling values count as faults: dts 100, 100, 120 counts one.
          if (AFrame->pkt_dts <= FLastDtsForFaults) ++FFaultyDts;
          FLastDtsForFaults = AFrame->pkt_dts;
        }
        if (AFrame->pts != AV_NOPTS_VALUE) {
          if (AFrame->pts <= FLastPtsForFaults) ++FFaultyPts;
          FLastPtsForFaults = AFrame->pts;
        }
        // The reordered pts unless it proved less reliable than the dts.
        if (AFrame->pts != AV_NOPTS_VALUE &&
            (FFaultyPts <= FFaultyDts || AFrame->pkt_dts == AV_NOPTS_VALUE)) {
          // keep AFrame->pts
        } else if (AFrame->pkt_dts != AV_NOPTS_VALUE) {
          // Falls back to the dts when the pts is missing or has more faults; with neither, the
          // picture is placed at 0.
          AFrame->pts = AFrame->pkt_dts;
        } else {
          AFrame->pts = 0;
        }
        double skipFactor;
        {
          std::lock_guard lk(FTimingLock);
          skipFactor = FSkipFactor;
        }
        // FSkipFactor thins pictures out. With 2, the counter reaches 1 and then 2, so every
        // second picture is returned; with 1, or the 0.95 set by QueuePicture, each one is.
        FSkipCounter += 1;
        if (FSkipCounter >= skipFactor) {
          FSkipCounter -= std::max(1.0, skipFactor);
          return 1;
        }
        {
          std::lock_guard lk(FStatsLock);
          FStats.PicturesSkipped += 1;
        }
        ff.av_frame_unref(AFrame);
        continue;
      }
      FDecoderHasInput = false;
      // Drained only when end of stream follows an empty packet; otherwise the decoder just wants
      // more input.
      FDecoderDrained = r == AVERROR_EOF && FLastPacketEmpty;
      if (FDecoderDrained) {
        // Every held-back picture is out.
        if (!EndReported) UpdatePosition();
        return 0;
      }
    }

    TQueuedPacket entry;
    if (FVideoQueue.Get(entry, true) < 0) return -1;
    if (entry.Flush) {
      HandleVideoFlush(entry.Serial);
      // A flush returns 0, so VideoThread goes round again with the new serial.
      return 0;
    }
    AVPacket* pkt = entry.Packet.get();
    if (!pkt->data) {
      FLastPacketEmpty = true;
      if (!FDecoderDraining) {
        // The drain request is sent once; later empty packets only reopen the receive loop.
        ff.avcodec_send_packet(dec, nullptr);
        FDecoderDraining = true;
      }
      FDecoderHasInput = true;
      continue;
    }
    FLastPacketEmpty = false;
    FDecoderDrained = false;
    if (FDecoderDraining) {
      // After a drain the decoder takes no more packets until it is flushed, so a real packet
      // following an empty one flushes it first.
      ff.avcodec_flush_buffers(dec);
      FDecoderDraining = false;
    }
    ff.avcodec_send_packet(dec, pkt);  // a damaged packet is skipped
    FDecoderHasInput = true;
  }
}

void TPlayback::HandleVideoFlush(int ASerial) {
  ff.avcodec_flush_buffers(FVideoDecoder.get());
  FDecoderHasInput = FDecoderDraining = FLastPacketEmpty = FDecoderDrained = false;
  FSkippedPicture.reset();
  {
    // Queued pictures become due at once; the display drops them.
    std::unique_lock lk(FPictLock);
    for (TPicturePlace& p : FPictures) p.Target = 0;
    // Blocks until the display has emptied the picture queue, so the queue is empty before the
    // timing below is reset and the serial changes.
    FPictCond.wait(lk, [&] { return FPictSize == 0 || FVideoQueue.Aborted(); });
  }
  {
    std::lock_guard lk(FTimingLock);
    FShownPos = -1;
    FFrameLastPts = NAN;
    FFrameLastDelay = 0;
    // The frame timer restarts from now, so the next picture's target is counted from the flush.
    FFrameTimer = Now();
    FSkipFactor = 1;
  }
  // Restarting the fault trackers at the lowest value keeps the first time stamps after the flush
  // from counting as faults.
  FLastPtsForFaults = FLastDtsForFaults = INT64_MIN;
  FSkipCounter = 0;
  FDecoderSerial = ASerial;
  DecoderFlushed = true;
}

int TPlayback::QueuePicture(AVFrame& AFrame, double APts, std::int64_t APos) {
  AVStream* st = VideoStream.load();
  const AVRational rate = ff.av_guess_frame_rate(FContext, st, &AFrame);
  // Without a usable rate, a frame lasts 0.04 s.
  const double frameTime = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
  {
    std::lock_guard lk(FTimingLock);
    // A pts of exactly 0 is taken as missing and replaced by the running video clock.
    if (APts != 0)
      FVideoClock = APts;
    else
      APts = FVideoClock;
    // The clock moves on by one frame plus half a frame per repeat: at 25 fps with repeat_pict 1,
    // by 0.06 s.
    FVideoClock += frameTime + AFrame.repeat_pict * frameTime * 0.5;
  }

  std::unique_lock lk(FPictLock);
  // A full queue with no refresh pending lowers the skip factor by 5 percent, but never below
  // 0.95.
  if (FPictSize >= PictureQueueSize && !RefreshPending) {
    std::lock_guard tlk(FTimingLock);
    FSkipFactor = std::max(FSkipFactor * 0.95, 0.95);
  }
  FPictCond.wait(lk, [&] { return FPictSize < PictureQueueSize || FVideoQueue.Aborted(); });
  if (FVideoQueue.Aborted()) return -1;

  TPicturePlace& place = FPictures[FPictWrite];
  // Overlays have even sizes of at least 2: a 1921 x 1081 frame needs 1920 x 1080, and a width of
  // 1 needs 2.
  const int w = AFrame.width & ~1, h = AFrame.height & ~1;
  if (!place.Overlay || place.Overlay->Width() != std::max(w, 2) ||
      place.Overlay->Height() != std::max(h, 2)) {
    place.Allocated = false;
    FOutWidth = AFrame.width;
    FOutHeight = AFrame.height;
    FOutAspect = AFrame.sample_aspect_ratio;
    // Allocation is left to the display side through a deAllocate event. This thread sleeps on
    // FPictCond until the place is marked allocated or the queue is aborted.
    Player.FDisplayEvents.Push({deAllocate});
    FPictCond.wait(lk, [&] { return place.Allocated || FVideoQueue.Aborted(); });
    if (FVideoQueue.Aborted()) return -1;
  }
  const std::shared_ptr<TOverlay> overlay = place.Overlay;
  // The queue lock is released during the copy and the hook, so the display can go on with other
  // places; the overlay's own lock guards its contents.
  lk.unlock();

  {
    std::lock_guard olk(overlay->Lock());
    overlay->CopyFrom(AFrame);
    overlay->Pts = APts;
    overlay->SampleAspect = AFrame.sample_aspect_ratio;
    overlay->BlendedSubtitle = 0;
    RunFrameHook(*overlay, APts);
  }

  lk.lock();
  place.Pts = APts;
  place.Pos = APos;
  place.Serial = FDecoderSerial;
  FPictWrite = (FPictWrite + 1) % PictureQueueSize;
  // The target is computed in queue order, so FFrameTimer advances once for each queued picture.
  place.Target = ComputeTargetTime(APts);
  FPictSize += 1;
  lk.unlock();
  std::lock_guard slk(FStatsLock);
  FStats.PicturesQueued += 1;
  FFirstPictureQueued = true;
  return 0;
}

// Returns the absolute time the picture is due: FFrameTimer plus the gap to the previous picture,
// adjusted toward the audio clock.
double TPlayback::ComputeTargetTime(double APts) {
  const bool audio = HasAudio();
  const double diff = audio ? VideoClock() - AudioClock() : 0;
  std::lock_guard lk(FTimingLock);
  double delay = APts - FFrameLastPts;
  // A gap that is NaN (as for the first picture after a flush, whose last pts is NaN),
  // non-positive, or 10 s or more reuses the last good delay.
  if (!(delay > 0) || delay >= 10.0)
    delay = FFrameLastDelay;
  else
    FFrameLastDelay = delay;
  FFrameLastPts = APts;
  if (audio) {
    // Follow the audio: show at once when behind, wait twice as long when ahead.
    const double threshold = std::max(delay, 0.01);
    // With a delay of 0.04, video 0.05 s behind the audio is due at once and video 0.05 s ahead
    // waits 0.08 s. Differences of 10 s or more are left alone.
    if (std::fabs(diff) < 10) {
      if (diff <= -threshold)
        delay = 0;
      else if (diff >= threshold)
        delay = 2 * delay;
    }
  }
  // Targets accumulate from the timer rather than from now, so a little lateness does not shift
  // every later picture.
  FFrameTimer += delay;
  return FFrameTimer;
}

void TPlayback::RunFrameHook(TOverlay& AOverlay, double APts) {
  if (!Player.Hook() || !Player.HookAssigned()) return;
  TPictureConverter& converter = Player.FHookConverter;
  if (!converter.ToBitmap(AOverlay)) {
    FFLogger().Log(&Player, llError, "Cannot initialize the toRGB conversion context");
    return;
  }
  TBitmap& bitmap = converter.Bitmap();
  {
    std::lock_guard canvas(bitmap.Canvas());
    try {
      // The hook gets microseconds relative to StartTime: pts 2.5 gives 2500000 minus StartTime.
      Player.CallHook(bitmap, std::llrint(APts * 1000000.0) - StartTime);
    } catch (const std::exception& e) {
      FFLogger().Log(&Player, llError, std::string("Error occurs OnHook: ") + e.what());
      // On an exception the return skips FromBitmap, so whatever the hook drew is not copied back
      // into the overlay.
      return;
    } catch (...) {
      FFLogger().Log(&Player, llError, "Error occurs OnHook: unknown exception");
      return;
    }
  }
  // Copying back makes the hook's changes to the bitmap part of the queued picture.
  if (!converter.FromBitmap(AOverlay))
    FFLogger().Log(&Player, llError, "Cannot initialize the fromRGB conversion context");
}

}  // namespace tovi
