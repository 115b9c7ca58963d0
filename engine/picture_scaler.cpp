/*
 * Wraps one libswscale context for a fixed source and target layout. Prepare rebuilds the context
 * only when the layouts, flags or thread count change, and Scale then converts whole pictures with
 * it. When the loaded library has sws_scale_frame, the context gets a thread count and Scale wraps
 * the caller's planes in two reusable frames. Otherwise Scale passes the planes to sws_scale
 * directly and the thread count is never set. Prepare must have succeeded before Scale, which
 * returns false until then.
 */
#include "engine/picture_scaler.h"

namespace tovi {

namespace {

// Free callback that does nothing, so unreferencing a borrowed frame never releases the caller's
// memory.
void KeepPlanes(void*, std::uint8_t*) {}

// Points AFrame at the planes. The frame interface references its frames, so each gets a
// buffer over the first plane that frees nothing: the planes stay the caller's.
bool Borrow(AVFrame* AFrame, const TPicturePlanes& APlanes, const TPictureLayout& ALayout) {
  // Drops whatever the frame still referenced from an earlier borrow.
  ff.av_frame_unref(AFrame);
  // A zero size is passed: the buffer only makes the frame count as referenced, and the data
  // pointers below are set from the planes directly.
  AFrame->buf[0] = ff.av_buffer_create(APlanes.Data[0], 0, KeepPlanes, nullptr, 0);
  if (!AFrame->buf[0]) return false;
  for (int i = 0; i < 4; ++i) {
    AFrame->data[i] = APlanes.Data[i];
    AFrame->linesize[i] = APlanes.Linesize[i];
  }
  AFrame->width = ALayout.Width;
  AFrame->height = ALayout.Height;
  AFrame->format = ALayout.Format;
  return true;
}

}  // namespace

int ScalingThreads(const TPictureLayout& ASource, const TPictureLayout& ATarget, int AThreads) {
  // For example, 1920x1080 to 1280x720 with AThreads 0 gives 0 (automatic), while 1280x720 to
  // 1280x720 in another pixel format gives 1.
  return ASource.Width != ATarget.Width || ASource.Height != ATarget.Height ? AThreads : 1;
}

bool TPictureScaler::Prepare(const TPictureLayout& ASource, const TPictureLayout& ATarget,
                             int AFlags, int AThreads) {
  // FContext is checked as well, so a scaler whose earlier Prepare failed, and so was left empty,
  // tries again.
  if (FContext && ASource == FSource && ATarget == FTarget && AFlags == FFlags &&
      AThreads == FThreads)
    return true;
  // Reset clears every member first, so if any step below fails the scaler stays unprepared and
  // Ready returns false.
  Reset();
  TScalerContextPtr context(ff.sws_alloc_context());
  if (!context) return false;
  SwsContext* c = context.get();
  // sws_scale_frame may be absent from the loaded library; its presence decides both whether the
  // threads option is set and which path Scale takes.
  const bool frames = ff.sws_scale_frame != nullptr;
  if (ff.av_opt_set_int(c, "srcw", ASource.Width, 0) < 0 ||
      ff.av_opt_set_int(c, "srch", ASource.Height, 0) < 0 ||
      ff.av_opt_set_int(c, "src_format", ASource.Format, 0) < 0 ||
      ff.av_opt_set_int(c, "dstw", ATarget.Width, 0) < 0 ||
      ff.av_opt_set_int(c, "dsth", ATarget.Height, 0) < 0 ||
      ff.av_opt_set_int(c, "dst_format", ATarget.Format, 0) < 0 ||
      ff.av_opt_set_int(c, "sws_flags", AFlags, 0) < 0 ||
      (frames && ff.av_opt_set_int(c, "threads", AThreads, 0) < 0) ||
      ff.sws_init_context(c, nullptr, nullptr) < 0)
    return false;
  if (frames) {
    FSourceFrame.reset(ff.av_frame_alloc());
    FTargetFrame.reset(ff.av_frame_alloc());
    if (!FSourceFrame || !FTargetFrame) return false;
  }
  // The members are filled only after every step has succeeded.
  FContext = std::move(context);
  FSource = ASource;
  FTarget = ATarget;
  FFlags = AFlags;
  FThreads = AThreads;
  return true;
}

bool TPictureScaler::Scale(const TPicturePlanes& ASource, const TPicturePlanes& ATarget) {
  if (!FContext) return false;
  // Without the frame interface the whole source height goes in one call; sws_scale returns the
  // height of the output slice, so 0 or less means failure.
  if (!FSourceFrame)
    return ff.sws_scale(FContext.get(), ASource.Data, ASource.Linesize, 0, FSource.Height,
                        ATarget.Data, ATarget.Linesize) > 0;
  const bool done = Borrow(FSourceFrame.get(), ASource, FSource) &&
                    Borrow(FTargetFrame.get(), ATarget, FTarget) &&
                    ff.sws_scale_frame(FContext.get(), FTargetFrame.get(), FSourceFrame.get()) >= 0;
  // Both frames are unreferenced even when a step failed, so no frame still points at the caller's
  // planes once Scale returns.
  ff.av_frame_unref(FSourceFrame.get());
  ff.av_frame_unref(FTargetFrame.get());
  return done;
}

}  // namespace tovi
