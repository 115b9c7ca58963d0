// The display side of a playback: the surface, showing pictures when they are due, dropping
// late ones, subtitles, the audio waveform, the position and end reports, and snapshots.
#include <algorithm>
#include <climits>
#include <cmath>

#include "media/loader.h"
#include "media/logger.h"
#include "player/playback.h"
#include "player/subtitle_blend.h"

namespace tovi {

// The host gets a shared reference, so the bitmap stays alive while the host holds it even after
// FSurface is replaced or reset.
void TPlayback::SurfaceChanged() {
  std::shared_ptr<const TBitmap> surface = FSurface;
  Player.WithHost([&](TPlayerHost& AHost) { AHost.HostSurfaceChanged(surface); });
}

// Without a screen size, the surface takes the output picture size rounded down to even numbers,
// so 853x481 becomes 852x480, or 640x480 when the size is unknown. Surfaces above 16384 by 16384
// pixels are refused. A new surface is black and the picture area covers all of it.
void TPlayback::OpenSurface(bool AForce) {
  if (Player.DisableDisplay()) return;
  int w, h;
  if (Player.ScreenWidth() > 0) {
    w = Player.ScreenWidth();
    h = Player.ScreenHeight();
  } else {
    std::lock_guard lk(FPictLock);
    w = FOutWidth > 0 ? FOutWidth & ~1 : 640;
    h = FOutHeight > 0 ? FOutHeight & ~1 : 480;
  }
  if (!AForce && FSurface && FSurface->Width() == w && FSurface->Height() == h &&
      FDisplayWidth == w && FDisplayHeight == h)
    return;
  if (w <= 0 || h <= 0 || std::int64_t(w) * h > 16384 * 16384) {
    FFLogger().Log(&Player, llError, "SDL: could not set video mode.");
    return;
  }
  FSurface = std::make_shared<TBitmap>(w, h);
  FSurface->Fill(0, 0, 0);
  FDisplayWidth = w;
  FDisplayHeight = h;
  FDisplayLeft = FDisplayTop = 0;
  SurfaceChanged();
}

void TPlayback::Resize(int AWidth, int AHeight) {
  if (Player.DisableDisplay() || AWidth <= 0 || AHeight <= 0) return;
  Player.SetScreenWidth(AWidth);
  Player.SetScreenHeight(AHeight);
  OpenSurface(true);
  // Redraws the current picture on the new black surface without consuming it from the queue.
  if (Paused) RefreshStep(false);
}

// Gives the write slot a new overlay at the output size and wakes those waiting on FPictCond for
// it.
void TPlayback::AllocatePicture() {
  std::lock_guard lk(FPictLock);
  TPicturePlace& place = FPictures[FPictWrite];
  place.Overlay = std::make_shared<TOverlay>(FOutWidth, FOutHeight);
  place.Overlay->SampleAspect = FOutAspect;
  place.Allocated = true;
  FPictCond.notify_all();
}

void TPlayback::ReleaseDisplay() {
  {
    std::lock_guard lk(FPictLock);
    // Every slot and the shown picture are dropped, so the next pictures need new stores.
    for (TPicturePlace& p : FPictures) p = TPicturePlace{};
    FShown.reset();
    FPictSize = 0;
  }
  if (FDisplayScaler) ff.sws_freeContext(FDisplayScaler);
  FDisplayScaler = nullptr;
  if (FSurface) {
    FSurface.reset();
    SurfaceChanged();
  }
}

// The drift is pts minus the moment shown. If pts 12.0 is shown at Now 100.0, the drift is -88.0,
// and VideoClock reads 12.5 at 100.5. A drift of 0 doubles as the mark that nothing has been
// shown.
void TPlayback::PublishShown(double APts, std::int64_t APos) {
  std::lock_guard lk(FTimingLock);
  FShownPtsClock = APts;
  FShownDrift = APts - Now();
  FShownPos = APos;
}

void TPlayback::ResumeTiming() {
  std::lock_guard lk(FTimingLock);
  if (FShownDrift == 0) return;  // nothing was shown yet
  const double now = Now();
  FFrameTimer += now + FShownDrift - FShownPtsClock;
  // A source that kept running while paused has moved on by the paused time.
  if (ReadPauseReturn != AVERROR(ENOSYS)) FShownPtsClock = now + FShownDrift;
  FShownDrift = FShownPtsClock - now;
}

// The slot keeps its overlay and its Allocated flag, so the store is reused for the next picture
// written there.
void TPlayback::DropPicture() {
  std::lock_guard lk(FPictLock);
  FPictRead = (FPictRead + 1) % PictureQueueSize;
  FPictSize -= 1;
  FPictCond.notify_all();
}

void TPlayback::ConsumePicture(bool AShown) {
  std::lock_guard lk(FPictLock);
  // Swapping puts the previously shown overlay back into the slot for reuse. The first time,
  // FShown is empty, so the slot is left without a store and is marked as needing one.
  if (AShown) std::swap(FShown, FPictures[FPictRead].Overlay);
  FPictures[FPictRead].Allocated = FPictures[FPictRead].Overlay != nullptr;
  FPictRead = (FPictRead + 1) % PictureQueueSize;
  FPictSize -= 1;
  FPictCond.notify_all();
}

// Peeks at the queue head under the lock, then works without it. With AAdvance false, the head
// picture is drawn but not consumed, which serves redraws; with nothing queued, the shown picture
// is redrawn instead.
void TPlayback::RefreshStep(bool AAdvance) {
  if (!HasVideo()) {
    if (HasAudio() && AudioDisplayOn()) DrawCurrentPicture();
    UpdatePosition();
    return;
  }
  bool dropped = false;
  for (;;) {
    const bool dropping = DropUntilNewPicture;
    std::shared_ptr<TOverlay> overlay;
    double pts, target, nextTarget;
    std::int64_t pos;
    int queued, serial = 0;
    {
      std::lock_guard lk(FPictLock);
      queued = FPictSize;
      if (queued > 0) {
        const TPicturePlace& place = FPictures[FPictRead];
        overlay = place.Overlay;
        pts = place.Pts;
        target = place.Target;
        pos = place.Pos;
        serial = place.Serial;
        if (queued > 1) nextTarget = FPictures[(FPictRead + 1) % PictureQueueSize].Target;
      }
    }
    if (queued == 0) {
      if (!AAdvance) DrawCurrentPicture();
      break;
    }
    // Only pictures of before the last seek go: the seek's own first picture may be queued
    // just before the flag is cleared, and a paused player would then never show it.
    const bool forceDrop = dropping && serial != SeekSerial;
    const double now = Now();
    // Not yet due: nothing is shown and the position is left alone until a later refresh.
    if (now < target) return;

    PublishShown(pts, pos);
    if (queued == 1) {
      // With one picture queued, the next target is estimated as this target moved on by
      // FVideoClock minus this picture's pts.
      std::lock_guard lk(FTimingLock);
      nextTarget = target + FVideoClock - pts;
    }
    const bool late = !IsCaptureDevice && now > nextTarget;
    if (late || forceDrop) {
      {
        std::lock_guard lk(FTimingLock);
        FSkipFactor *= 1.05;
      }
      // A late picture is dropped only if another is queued, it is more than 0.5 s late, or it
      // belongs to before the seek. A lone picture that is slightly late is still shown.
      if (queued > 1 || now > nextTarget + 0.5 || forceDrop) {
        DropPicture();
        dropped = true;
        std::lock_guard lk(FStatsLock);
        FStats.PicturesDropped += 1;
        continue;
      }
    }

    // A changed subtitle stream discards all subtitle pictures; otherwise they are freed against
    // this picture's pts.
    if (SubtitleStream.load()) {
      if (FSubtitleStreamChanged.exchange(false))
        FreeSubtitlePictures(true, 0);
      else
        FreeSubtitlePictures(false, pts);
    }
    if (!Player.DisableDisplay() && overlay) {
      if (!FSurface) OpenSurface(false);
      DrawPicture(*overlay);
    }
    if (AAdvance) {
      ConsumePicture(true);
      std::lock_guard lk(FStatsLock);
      FStats.PicturesShown += 1;
      if (serial == SeekSerial) FStats.PicturesShownSinceSeek += 1;
      if (HasAudio()) {
        // The audio/video difference is measured against the audio clock at the moment the picture
        // is consumed.
        const double diff = std::fabs(pts - AudioClock());
        FStats.AVSyncSamples += 1;
        FStats.SumAVDiff += diff;
        FStats.MaxAVDiff = std::max(FStats.MaxAVDiff, diff);
      }
    }
    break;
  }
  if (!dropped) UpdatePosition();
}

void TPlayback::DrawCurrentPicture() {
  if (Player.DisableDisplay()) return;
  if (!FSurface) OpenSurface(false);
  if (!FSurface) return;
  // The waveform takes the place of video whenever the audio display is on.
  if (HasAudio() && AudioDisplayOn()) {
    DrawWaveform();
    return;
  }
  if (!HasVideo()) return;
  std::shared_ptr<TOverlay> overlay;
  {
    std::lock_guard lk(FPictLock);
    // Before anything has been shown, the queue head is used.
    overlay = FShown ? FShown : FPictures[FPictRead].Overlay;
  }
  if (overlay) DrawPicture(*overlay);
}

// The overlay records the subtitle serial, because blending writes into the picture itself and the
// same picture may be drawn again. With a subtitle pts of 30.0 and a start_display_time of 500 ms,
// only overlays with a Pts of 30.5 or more are blended.
void TPlayback::BlendDueSubtitle(TOverlay& AOverlay) {
  if (!SubtitleStream.load()) return;
  std::lock_guard lk(FSubLock);
  if (FSubSize == 0) return;
  const TSubtitlePicture& sp = FSubPictures[FSubRead];
  if (AOverlay.BlendedSubtitle == sp.Serial) return;  // once per picture
  if (AOverlay.Pts < sp.Pts + sp.Sub.start_display_time / 1000.0) return;
  for (unsigned i = 0; i < sp.Sub.num_rects; ++i) BlendSubtitleRect(AOverlay, *sp.Sub.rects[i]);
  AOverlay.BlendedSubtitle = sp.Serial;
}

// The overlay stays locked through blending and scaling. A fitted rectangle that falls outside the
// surface draws nothing. The cached scaler is reused while the sizes stay the same and writes
// BGR24 straight into the surface at the rectangle's corner.
void TPlayback::DrawPicture(TOverlay& AOverlay) {
  if (!FSurface) return;
  std::lock_guard olk(AOverlay.Lock());
  const double aspect = DisplayAspect(Player.AspectRatio(), AOverlay.SampleAspect, AOverlay.Width(),
                                      AOverlay.Height(), FDisplayWidth, FDisplayHeight);
  BlendDueSubtitle(AOverlay);
  const TDisplayRect r =
      FitPicture(FDisplayWidth, FDisplayHeight, FDisplayLeft, FDisplayTop, aspect);
  if (r.Width <= 0 || r.Height <= 0 || r.X < 0 || r.Y < 0 || r.X + r.Width > FSurface->Width() ||
      r.Y + r.Height > FSurface->Height())
    return;
  FDisplayScaler = ff.sws_getCachedContext(FDisplayScaler, AOverlay.Width(), AOverlay.Height(),
                                           AV_PIX_FMT_YUV420P, r.Width, r.Height, AV_PIX_FMT_BGR24,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!FDisplayScaler) return;
  std::uint8_t* src[4];
  int srcLines[4];
  AOverlay.Planes(src, srcLines);
  {
    std::lock_guard canvas(FSurface->Canvas());
    std::uint8_t* dst[4] = {FSurface->Pixel(r.X, r.Y), nullptr, nullptr, nullptr};
    int dstLines[4] = {FSurface->Stride(), 0, 0, 0};
    ff.sws_scale(FDisplayScaler, src, srcLines, 0, AOverlay.Height(), dst, dstLines);
  }
  SurfaceChanged();
}

void TPlayback::DrawWaveform() {
  const int channels = std::max(FAudioChannels, 1);
  const int width = FDisplayWidth, height = FDisplayHeight;
  if (!FSurface || width <= 0 || height <= 0) return;
  auto wrap = [](int AIndex) { return ((AIndex % WaveSamples) + WaveSamples) % WaveSamples; };

  std::vector<std::int16_t> samples(std::size_t(width) * channels);
  {
    int left;
    std::int64_t callbackTime;
    {
      std::lock_guard lk(FAudioClockLock);
      left = FAudioBufLeft;
      callbackTime = FAudioCallbackTime;
    }
    std::lock_guard lk(FWaveLock);
    if (!Paused) {
      // Start where the samples being heard now are, then move back to a rising edge so the
      // picture stands still for a steady tone.
      std::int64_t delay = left / (2 * channels);
      if (callbackTime)
        delay -= std::int64_t(FAudioRate) * (ff.av_gettime_relative() - callbackTime) / 1000000;
      delay += 2 * width;
      delay = std::max<std::int64_t>(delay, width);
      const int start = wrap(FWaveIndex - int(delay * channels % WaveSamples));
      int best = start, highest = INT_MIN;
      // Searches back over up to 1000 samples for a position where the samples 4 and 5 frames
      // later differ in sign, keeping the one whose value minus the sample 9 frames later is the
      // largest.
      for (int i = 0; i < 1000; i += channels) {
        const int idx = wrap(start - i);
        const int a = FWave[std::size_t(idx)];
        const int b = FWave[std::size_t(wrap(idx + 4 * channels))];
        const int c = FWave[std::size_t(wrap(idx + 5 * channels))];
        const int d = FWave[std::size_t(wrap(idx + 9 * channels))];
        if (highest < a - d && (b ^ c) < 0) {
          highest = a - d;
          best = idx;
        }
      }
      // While paused, FWaveStart is kept, so the same stretch is drawn again.
      FWaveStart = best;
    }
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = FWave[std::size_t(wrap(FWaveStart + int(i)))];
  }

  TBitmap& s = *FSurface;
  {
    std::lock_guard canvas(s.Canvas());
    for (int y = FDisplayTop; y < FDisplayTop + height; ++y)
      std::fill_n(s.Pixel(FDisplayLeft, y), std::size_t(width) * 3, 0);
    auto white = [&](int AX, int AY, int AW, int AH) {
      for (int y = std::max(AY, 0); y < std::min(AY + AH, s.Height()); ++y)
        for (int x = std::max(AX, 0); x < std::min(AX + AW, s.Width()); ++x)
          std::fill_n(s.Pixel(x, y), 3, 255);
    };
    const int h = height / channels;
    const int amplitude = h * 9 / 20;
    for (int ch = 0; ch < channels; ++ch) {
      const int y1 = FDisplayTop + ch * h + h / 2;
      for (int x = 0; x < width; ++x) {
        // Each channel gets a band of height divided by channels, with bars from its middle line
        // reaching 9/20 of the band. With a 480-pixel height in stereo, the band is 240 and the
        // amplitude is 108, so a sample of 16384 gives a 54-pixel bar.
        const int v = (samples[std::size_t(x) * channels + ch] * amplitude) >> 15;
        if (v >= 0)
          white(FDisplayLeft + x, y1, 1, v);
        else
          white(FDisplayLeft + x, y1 + v, 1, -v);
      }
    }
    for (int ch = 1; ch < channels; ++ch) white(FDisplayLeft, FDisplayTop + ch * h, width, 1);
  }
  SurfaceChanged();
}

void TPlayback::UpdatePosition() {
  if (IsImageSequence) return;
  std::int64_t pos;
  if (HasVideo()) {
    // The position is in microseconds from the start of the file.
    pos = std::llrint(VideoClock() * 1000000.0) - StartTime;
  } else if (HasAudio()) {
    pos = std::llrint(AudioClock() * 1000000.0) - StartTime;
    const std::int64_t audioDuration = AudioStreamDuration;
    // When audio alone outlasts its own stream's duration, the position jumps to the file's
    // duration so that the end can be reached.
    if (audioDuration > 0 && pos >= audioDuration && Duration > pos) pos = Duration;
  } else {
    return;
  }
  bool report = false;
  // Taken before clamping; an unknown duration (0 or less) always counts as reached.
  const bool reachedDuration = Duration <= 0 || pos >= Duration;
  {
    std::lock_guard lk(Player.FPositionLock);
    Player.FCurrentPosition = pos;
    if (Duration > 0 && pos >= Duration) {
      pos = Duration;
      // Resetting forces the exact duration to be posted: a last report of 9995000 against a
      // duration of 10000000 differs by only 5000, but against 0 it differs by enough.
      if (Player.FLastReportedSet && Player.FLastReported != Duration) Player.FLastReported = 0;
    }
    // Reports are limited to changes of more than 10000 microseconds (10 ms).
    if (!Player.FLastReportedSet || std::llabs(Player.FLastReported - pos) > 10000) {
      Player.FLastReported = pos;
      Player.FLastReportedSet = true;
      report = Player.PositionHandlerAssigned();
    }
  }
  if (report) Player.PostPosition(pos);

  if (IsCaptureDevice || EndReported || !QueuesDrained) return;
  if (HasVideo()) {
    // The end comes when the last picture has been shown for its time, so the final
    // position is reported before it.
    if (!reachedDuration) return;
    {
      std::lock_guard lk(FPictLock);
      if (FPictSize > 0) return;
    }
    // The exchange lets only one caller post the end.
    if (EndReported.exchange(true)) return;
  } else if (AudioBlockHadSound()) {
    return;  // the device still plays the last of the sound
  }
  Player.PostState(psEnd);
}

bool TPlayback::Snapshot(TPictureConverter& AConverter, std::int64_t& APTS) {
  TBitmap& bitmap = AConverter.Bitmap();
  APTS = -1;
  if (!HasVideo()) {
    bitmap.SetSize(0, 0);
    return false;
  }
  // On success the bitmap has the video's size. With no picture yet it is left black at that size
  // and false is returned; a failed conversion empties it.
  bitmap.SetSize(VideoWidth, VideoHeight);
  bitmap.Fill(0, 0, 0);
  std::shared_ptr<TOverlay> overlay;
  {
    std::lock_guard lk(FPictLock);
    overlay = FShown ? FShown : FPictures[FPictRead].Overlay;
  }
  if (!overlay) return false;
  std::lock_guard olk(overlay->Lock());
  // The pts is given in microseconds from the start of the file, and stays -1 when there is no
  // picture.
  APTS = std::llrint(overlay->Pts * 1000000.0) - StartTime;
  if (!AConverter.ToBitmap(*overlay)) {
    bitmap.SetSize(0, 0);
    return false;
  }
  return true;
}

TPlaybackStats TPlayback::Stats() const {
  std::lock_guard lk(FStatsLock);
  return FStats;
}

}  // namespace tovi
