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
        AIst.Rotation, CodecThreadCount(0, TasksAtOnce, ProcessorCount()));
  TFramePtr upright(ff.av_frame_alloc());
  if (!upright || !AIst.Steps.Rotator->Turn(AFrame, upright.get()))
    throw FFmpegException("Cannot turn the picture upright");
  return upright;
}

void TCustomFFmpeg::PreProcessPicture(TRunTables&, TInputStream& AIst, AVFrame* AFrame) {
  ++FFrameCount;
  const bool hooks = !FVideoHooks.Empty() && !FVideoHooksStopped;
  if (!OnCustomHook && !hooks) return;
  // The decoder may still hold the planes: the hooks paint on a private copy.
  if (ff.av_frame_make_writable(AFrame) < 0) {
    Log(llError, "hook buf malloc error.");
    return;
  }
  if (OnCustomHook) {
    CustomHook(AFrame, AIst.PTS);
  } else if (hooks) {
    TVHookPicture picture{};
    for (int i = 0; i < 4; ++i) {
      picture.data[i] = AFrame->data[i];
      picture.linesize[i] = AFrame->linesize[i];
    }
    FVideoHooks.Process(picture, AFrame->format, AFrame->width, AFrame->height, AIst.PTS);
  }
}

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
    if (update && bitmap.Width() == AFrame->width && bitmap.Height() == AFrame->height &&
        !BitmapToPicture(FHookConversion, planes, format, AFrame->width, AFrame->height)) {
      Log(llError, "Cannot initialize the fromRGB conversion context");
      stopHook = true;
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
