// The preview player: plays one media file at a time into a host window, with audio through
// SDL, and reports its file, position and state as events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/bitmap.h"
#include "media/component_base.h"
#include "media/loader.h"
#include "media/main_thread.h"
#include "media/probe.h"
#include "player/display_events.h"
#include "player/event_queue.h"
#include "player/host.h"
#include "player/picture_converter.h"
#include "player/player_types.h"
#include "player/worker_thread.h"

namespace tovi {

class TPlayback;
struct TEventChannel;

// Counters of one playback, for measurements.
struct TPlaybackStats {
  std::int64_t PicturesQueued = 0;   // decoded pictures put into the picture queue
  std::int64_t PicturesShown = 0;    // pictures drawn as they became due
  // Of those, drawn since the last seek was performed and decoded after it: a caller that
  // waited for a seek asks this, since the seek's picture may be drawn before it looks.
  std::int64_t PicturesShownSinceSeek = 0;
  std::int64_t PicturesDropped = 0;  // queued pictures dropped because they were late
  std::int64_t PicturesSkipped = 0;  // decoded pictures skipped before queueing (late decoding)
  // Shown picture against the audio clock at the moment it was drawn (seconds).
  std::int64_t AVSyncSamples = 0;
  double MaxAVDiff = 0;
  double SumAVDiff = 0;  // of the absolute values
};

class TCustomPlayer : public TFFBaseComponent {
 public:
  using TFileOpenEvent =
      std::function<void(TCustomPlayer* Sender, std::int64_t ADuration, int AFrameWidth,
                         int AFrameHeight, int& AScreenWidth, int& AScreenHeight)>;
  using THookEvent =
      std::function<void(TCustomPlayer* Sender, TBitmap& ABitmap, std::int64_t APTS)>;
  using TPositionEvent = std::function<void(TCustomPlayer* Sender, std::int64_t APTS)>;
  using TStateEvent = std::function<void(TCustomPlayer* Sender, TPlayState AState)>;

  TCustomPlayer();
  ~TCustomPlayer() override;

  std::string About = "Tovi media player";
  // Describes the open file while it plays (attached to the playback's demuxer context).
  TAVProbe Probe;
  static const char* Version() { return "2.3"; }

  bool LoadMediaLibraries(const TPathFileName& APath);
  bool MediaLibrariesLoaded() const;

  // Opens and starts playing AFileName, showing into AScreenHandle (nullptr: no window; the
  // pictures are still drawn into the surface). The playback stops when the file is done
  // only when the caller stops it. False with LastErrMsg on failure.
  bool Open(const std::string& AFileName, TPlayerHost* AScreenHandle, bool APaused = false);
  // Asks the playback to end; with AWaitForEnd waits until it has.
  void Stop(bool AWaitForEnd);
  void WaitForStop();

  void Pause();
  void Resume();
  // Advances by one picture and pauses again.
  void StepFrame();
  // APTS in microseconds from the start of the file (a byte offset with sfByte). AWait blocks
  // until the reading thread has performed the seek and, with video, a new picture is queued.
  // Plain seeks land on the key frame before APTS; sfExact shows the picture at APTS.
  void Seek(TSeekFlags AFlags, bool AWait, std::int64_t APTS);

  // The picture on screen as a bitmap owned by the player, valid until the next call or the
  // next file; 0 x 0 without a picture. APTS is its time (-1 without video).
  TBitmap& CurrentFrame();
  TBitmap& CurrentFrameWithPTS(std::int64_t& APTS);

  bool IsPausedOrIdle() const;
  // True when the open file has a picture stream (False for sound alone or no file).
  bool HasVideo() const;
  void PostState(TPlayState AState);
  void UpdatePosition();
  void ReportPlayerError(const std::string& AMsg, bool AKeep);

  std::string LastErrMsg() const;
  std::string FileName() const;
  TPlayState LastState() const { return FLastState.load(); }
  // Microseconds; -1 when there is none.
  std::int64_t CurrentPosition() const;
  std::int64_t LastReportedPosition() const;
  // Of the running playback, or of the last one once it ended.
  TPlaybackStats Stats() const;

  void SetOnFileOpen(TFileOpenEvent AHandler);
  void SetOnHook(THookEvent AHandler);
  void SetOnPosition(TPositionEvent AHandler);
  void SetOnState(TStateEvent AHandler);

  // Notices of the host window (its thread).
  void HostResized(TPlayerHost* AHost, int AWidth, int AHeight);
  void HostExposed(TPlayerHost* AHost);
  // The host goes away: nothing is shown into it any more.
  void HostDestroyed(TPlayerHost* AHost);

 protected:
  float AspectRatio() const { return FAspectRatio.load(); }
  void SetAspectRatio(float AValue);
  TAudioDriver AudioDriver() const { return FAudioDriver.load(); }
  void SetAudioDriver(TAudioDriver AValue) { FAudioDriver = AValue; }
  TAudioVolume AudioVolume() const { return FAudioVolume.load(); }
  void SetAudioVolume(TAudioVolume AValue);
  bool DisableAudio() const { return FDisableAudio.load(); }
  void SetDisableAudio(bool AValue) { FDisableAudio = AValue; }
  bool DisableVideo() const { return FDisableVideo.load(); }
  void SetDisableVideo(bool AValue) { FDisableVideo = AValue; }
  bool DisableDisplay() const { return FDisableDisplay.load(); }
  void SetDisableDisplay(bool AValue) { FDisableDisplay = AValue; }
  bool Mute() const { return FMute.load(); }
  void SetMute(bool AValue) { FMute = AValue; }
  int FrameWidth() const { return FFrameWidth.load(); }
  void SetFrameWidth(int AValue) { FFrameWidth = AValue; }
  int FrameHeight() const { return FFrameHeight.load(); }
  void SetFrameHeight(int AValue) { FFrameHeight = AValue; }
  bool Hook() const { return FHook.load(); }
  void SetHook(bool AValue) { FHook = AValue; }
  int ScreenWidth() const { return FScreenWidth.load(); }
  void SetScreenWidth(int AValue) { FScreenWidth = AValue; }
  int ScreenHeight() const { return FScreenHeight.load(); }
  void SetScreenHeight(int AValue) { FScreenHeight = AValue; }
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread.load(); }
  void SetTriggerEventInMainThread(bool AValue) { FTriggerEventInMainThread = AValue; }
  TVideoDriver VideoDriver() const { return FVideoDriver.load(); }
  void SetVideoDriver(TVideoDriver AValue) { FVideoDriver = AValue; }

 private:
  friend class TPlayback;

  std::shared_ptr<TPlayback> Playback() const;
  std::shared_ptr<TEventChannel> Channel() const;
  void PostStateTo(const std::shared_ptr<TEventChannel>& AChannel, TPlayState AState);
  void PostPosition(std::int64_t APTS);
  void WriteDriverEnvironment();
  bool InitVideoLibrary(TPlayerHost* AHost);
  void QuitVideoLibrary();
  bool StartPlayback(const std::string& AFileName, bool APaused);
  void DoFileOpen();
  void EndPlayback();
  void ResetPlaybackFields();
  void PlayThreadRun(std::shared_ptr<TEventChannel> AChannel);
  void DisplayLoop();
  static void EventThreadRun(std::shared_ptr<TEventChannel> AChannel);
  // Moves the current channel aside and joins the event threads that have ended (with
  // AWait: every one that can be waited for). AFinal: the player goes away.
  void RetireEventThread(bool AWait, bool AFinal = false);
  // Pauses or resumes; the caller holds FPauseLock.
  void TogglePauseLocked(TPlayback& APlayback);
  void TogglePause(TPlayback& APlayback);
  void SetLastErrMsg(const std::string& AMsg);
  // Calls into the host under the host lock; nothing happens without a host.
  void WithHost(const std::function<void(TPlayerHost&)>& ACall);
  void CallHook(TBitmap& ABitmap, std::int64_t APTS);
  bool HookAssigned() const;
  bool PositionHandlerAssigned() const;

  // Properties.
  std::atomic<float> FAspectRatio{0};
  std::atomic<TAudioDriver> FAudioDriver{adDefault};
  std::atomic<TAudioVolume> FAudioVolume{MaxAudioVolume};
  std::atomic<bool> FDisableAudio{false};
  std::atomic<bool> FDisableVideo{false};
  std::atomic<bool> FDisableDisplay{false};
  std::atomic<bool> FMute{false};
  std::atomic<int> FFrameWidth{0};
  std::atomic<int> FFrameHeight{0};
  std::atomic<bool> FHook{false};
  std::atomic<int> FScreenWidth{0};
  std::atomic<int> FScreenHeight{0};
  std::atomic<bool> FTriggerEventInMainThread{true};
  std::atomic<TVideoDriver> FVideoDriver{vdDefault};

  // Events.
  mutable std::mutex FHandlerLock;
  TFileOpenEvent FOnFileOpen;
  THookEvent FOnHook;
  TPositionEvent FOnPosition;
  TStateEvent FOnState;

  // The running playback, its event channel and its host; each pointer changes under
  // FStateLock, which is never held while waiting.
  mutable std::mutex FStateLock;
  std::shared_ptr<TPlayback> FPlayback;
  std::shared_ptr<TEventChannel> FChannel;
  std::string FFileName;
  std::string FLastErrMsg;
  TPlaybackStats FLastStats;
  std::mutex FHostLock;  // held around every call into the host
  TPlayerHost* FHost = nullptr;
  std::atomic<bool> FSDLStarted{false};  // this player holds a start of SDL's audio part

  // Held by the display loop while it handles an event.
  std::mutex FPlayerLock;
  TDisplayEventQueue FDisplayEvents;
  TEvent FSeekDoneEvent{true};
  TEvent FFrameQueuedEvent{true};
  TEvent FPlayThreadDoneEvent{true};
  std::atomic<bool> FStep{false};
  std::mutex FPauseLock;  // one pause toggle at a time

  mutable std::mutex FPositionLock;
  std::int64_t FCurrentPosition = -1;
  std::int64_t FLastReported = 0;
  bool FLastReportedSet = false;
  std::atomic<TPlayState> FLastState{psStop};

  std::mutex FSnapshotLock;
  TPictureConverter FSnapshot;
  TPictureConverter FHookConverter;  // used by the video thread only

  TWorkerThread FPlayThread;
  // Channels of earlier files whose event thread has not been joined yet.
  std::mutex FRetiredLock;
  std::vector<std::shared_ptr<TEventChannel>> FRetired;
};

// The component as the windows use it: every property public.
class TFFPlayer : public TCustomPlayer {
 public:
  using TCustomPlayer::AspectRatio;
  using TCustomPlayer::AudioDriver;
  using TCustomPlayer::AudioVolume;
  using TCustomPlayer::DisableAudio;
  using TCustomPlayer::DisableDisplay;
  using TCustomPlayer::DisableVideo;
  using TCustomPlayer::FrameHeight;
  using TCustomPlayer::FrameWidth;
  using TCustomPlayer::Hook;
  using TCustomPlayer::Mute;
  using TCustomPlayer::ScreenHeight;
  using TCustomPlayer::ScreenWidth;
  using TCustomPlayer::SetAspectRatio;
  using TCustomPlayer::SetAudioDriver;
  using TCustomPlayer::SetAudioVolume;
  using TCustomPlayer::SetDisableAudio;
  using TCustomPlayer::SetDisableDisplay;
  using TCustomPlayer::SetDisableVideo;
  using TCustomPlayer::SetFrameHeight;
  using TCustomPlayer::SetFrameWidth;
  using TCustomPlayer::SetHook;
  using TCustomPlayer::SetMute;
  using TCustomPlayer::SetScreenHeight;
  using TCustomPlayer::SetScreenWidth;
  using TCustomPlayer::SetTriggerEventInMainThread;
  using TCustomPlayer::SetVideoDriver;
  using TCustomPlayer::TriggerEventInMainThread;
  using TCustomPlayer::VideoDriver;
};

}  // namespace tovi
