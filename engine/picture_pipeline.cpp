// Every decoded (and deinterlaced) picture before it is scaled and encoded: the custom hook or
// the video-hook modules; and the preview of encoded pictures.
#include <exception>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/picture_rotator.h"

namespace tovi {

TFramePtr TCustomFFmpeg::TurnUpright(TInputStream& AIst, const AVFrame* AFrame) {
  if (!AIst.Steps.Rotator)
    AIst.Steps.Rotator = std::make_shared<TPictureRotator>(
        AIst.Turn, CodecThreadCount(0, TasksAtOnce, ProcessorCount()));
  TFramePtr upright(ff.av_frame_alloc());
  if (!upright || !AIst.Steps.Rotator->Turn(AFrame, upright.get()))
    throw FFmpegException("Cannot turn the picture upright");
  return upright;
}

void TCustomFFmpeg::PreProcessPicture(TRunTables&, TInputStream& AIst, AVFrame* AFrame) {
  ++FFrameCount;
  const bool hooks = !FVideoHooks.Empty() && !FVideoHooksStopped;
  if (OnCustomHook) {
    CustomHook(AFrame, AIst.PTS);
  } else if (hooks) {
    // The decoder may still hold the planes: the modules paint on a private copy.
    if (ff.av_frame_make_writable(AFrame) < 0) {
      Log(llError, "hook buf malloc error.");
      return;
    }
    TVHookPicture picture{};
    for (int i = 0; i < 4; ++i) {
      picture.data[i] = AFrame->data[i];
      picture.linesize[i] = AFrame->linesize[i];
    }
    FVideoHooks.Process(picture, AFrame->format, AFrame->width, AFrame->height, AIst.PTS);
  }
}

namespace {

// The planes the hook's bitmap is written back into. The decoder may still hold the picture's
// planes, so they are never written. Where the conversion writes every plane (no alpha, no
// palette) a new buffer needs no copy of the old picture; otherwise the picture is made
// writable, a copy. Null when no memory is left.
TFramePtr WritableTarget(AVFrame* AFrame) {
  const AVPixFmtDescriptor* desc = ff.av_pix_fmt_desc_get(AVPixelFormat(AFrame->format));
  TFramePtr target(ff.av_frame_alloc());
  if (!target || !desc) return nullptr;
  if (desc->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) {
    if (ff.av_frame_make_writable(AFrame) < 0 || ff.av_frame_ref(target.get(), AFrame) < 0)
      return nullptr;
    return target;
  }
  target->format = AFrame->format;
  target->width = AFrame->width;
  target->height = AFrame->height;
  if (ff.av_frame_get_buffer(target.get(), 0) < 0 || ff.av_frame_copy_props(target.get(), AFrame) < 0)
    return nullptr;
  return target;
}

}  // namespace

void TCustomFFmpeg::CustomHook(AVFrame* AFrame, std::int64_t APTS) {
  const auto format = AVPixelFormat(AFrame->format);
  const TPicturePlanes planes = PlanesOf(AFrame);
  bool stopHook = false;
  if (!PictureToBitmap(FHookConversion, planes, format, AFrame->width, AFrame->height)) {
    Log(llError, "Cannot initialize the toRGB conversion context");
    stopHook = true;
  } else {
    bool update = true;
    try {
      OnCustomHook(this, *FHookConversion.Bitmap, FFrameCount, APTS, update, stopHook);
    } catch (const std::exception& e) {
      Log(llError, std::string("Error occurs OnCustomHook: ") + e.what());
      update = false;
    } catch (...) {
      Log(llError, "Error occurs OnCustomHook: unknown exception");
      update = false;
    }
    const TBitmap& bitmap = *FHookConversion.Bitmap;
    // A handler that resized the bitmap has nothing that fits the picture.
    if (update && bitmap.Width() == AFrame->width && bitmap.Height() == AFrame->height) {
      TFramePtr target = WritableTarget(AFrame);
      if (!target) {
        Log(llError, "hook buf malloc error.");
      } else if (!BitmapToPicture(FHookConversion, PlanesOf(target.get()), format, AFrame->width,
                                  AFrame->height)) {
        Log(llError, "Cannot initialize the fromRGB conversion context");
        stopHook = true;
      } else {
        ff.av_frame_unref(AFrame);
        ff.av_frame_move_ref(AFrame, target.get());
      }
    }
  }
  if (stopHook) {
    OnCustomHook = nullptr;
    FVideoHooksStopped = true;
  }
}

void TCustomFFmpeg::PreviewPicture(const AVFrame* APicture, const AVCodecContext* AEncoder,
                                   std::int64_t APTS) {
  const auto lk = LockPreview();
  std::uint8_t flags = FPreviewFlags;
  const std::int64_t now = ff.av_gettime();
  const bool due = now - FLastPreviewTime > FPreviewInterval;
  const auto convert = [&] {
    const bool ok = PictureToBitmap(FPreviewConversion, PlanesOf(APicture), AEncoder->pix_fmt,
                                    AEncoder->width, AEncoder->height);
    if (!ok) Log(llError, "Cannot initialize the toRGB conversion context");
    return ok;
  };
  if ((flags & PreviewBitmapOn) && OnPreviewBitmap) {
    if (due) {
      if (convert())
        OnPreviewBitmap(this, *FPreviewConversion.Bitmap, FPreviewNumber, APTS);
      else
        flags &= ~PreviewBitmapOn;
    }
  } else if (flags & PreviewOn) {
    if (due) {
      if (convert()) {
        if (!FPreviewer) FPreviewer = std::make_unique<TPreviewer>();
        if (!FPreviewer->Show(*FPreviewConversion.Bitmap, FPreviewNumber, APTS))
          flags &= ~PreviewOn;
      } else {
        flags &= ~PreviewOn;
      }
    }
  }
  // The interval runs from the end of the last preview, so that a preview held up by a busy
  // machine (the stages' threads share it) does not bring the next one closer.
  if (due) FLastPreviewTime = ff.av_gettime();
  StorePreviewFlags(flags);
}

std::unique_lock<std::mutex> LockPreview() {
  std::unique_lock lk(PreviewLock, std::defer_lock);
  if (lk.try_lock()) return lk;
  if (IsMainThread())
    WaitWithMessages([&] { return lk.try_lock(); }, 1);
  else
    lk.lock();
  return lk;
}

void TCustomFFmpeg::SetPreviewFlags(std::uint8_t AFlags) {
  const auto lk = LockPreview();
  StorePreviewFlags(AFlags);
}

void TCustomFFmpeg::StorePreviewFlags(std::uint8_t AFlags) {
  if ((FPreviewFlags & PreviewOn) && !(AFlags & PreviewOn)) FPreviewer.reset();
  FPreviewFlags = AFlags;
}

}  // namespace tovi
