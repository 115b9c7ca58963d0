/*
 * Runs one media file at a time: a play thread handles display events for the playback, and a
 * separate event thread delivers position and state events to the handlers. Open ends any earlier
 * file, starts SDL's audio part, makes a fresh event channel and playback, then starts the event
 * thread and the play thread. The play thread's display loop handles each queued display event
 * under FPlayerLock until a quit or a vanished playback ends it. Shared state is split over locks:
 * FStateLock for the playback, channel and strings, FHostLock around the host, FHandlerLock for
 * the handlers and FPauseLock for pause toggles.
 */
#include "player/player.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "media/logger.h"
#include "player/playback.h"

namespace tovi {

// The events of one opened file and the thread that delivers them. The thread may outlive
// the player (when the player is destroyed from inside one of its event handlers), so it
// reaches the player only through this channel, which forgets the player when it goes.
struct TEventChannel {
  // Filled by PostStateTo and PostPosition; the event thread pops from it until a petStop or a
  // delivered psStop.
  TPlayerEventQueue Queue;
  std::mutex Lock;
  // Read under Lock before each delivery; set to null by RetireEventThread with AFinal, after
  // which the event thread returns at its next event.
  TCustomPlayer* Player = nullptr;
  // True only while a handler runs on the main thread, so RetireEventThread called from inside
  // that handler does not wait for this channel's thread.
  std::atomic<bool> InMainThreadDelivery{false};
  TWorkerThread Thread;
};

TCustomPlayer::TCustomPlayer() = default;

// The handlers are cleared first so no later delivery calls into a player being destroyed.
TCustomPlayer::~TCustomPlayer() {
  {
    std::lock_guard lk(FHandlerLock);
    FOnPosition = nullptr;
    FOnState = nullptr;
    FOnHook = nullptr;
  }
  // With FOnState already cleared, the play thread's final psStop is posted as petStop, which ends
  // the event thread so the join below can finish.
  Stop(true);
  RetireEventThread(true, true);
  std::lock_guard lk(FSnapshotLock);
  FSnapshot.Reset();
  FHookConverter.Reset();
}

// On failure the loader's message is copied into LastErrMsg.
bool TCustomPlayer::LoadMediaLibraries(const TPathFileName& APath) {
  FFLoader().SetLibraryPath(APath);
  const bool loaded = FFLoader().LoadLibs(PlayerLibraries);
  if (!loaded) SetLastErrMsg(FFLoader().LastErrMsg());
  return loaded;
}

bool TCustomPlayer::MediaLibrariesLoaded() const {
  return FFLoader().LibsLoaded(PlayerLibraries);
}

// The copy is taken under the lock, so the caller keeps the playback alive even if EndPlayback
// resets FPlayback meanwhile.
std::shared_ptr<TPlayback> TCustomPlayer::Playback() const {
  std::lock_guard lk(FStateLock);
  return FPlayback;
}

std::shared_ptr<TEventChannel> TCustomPlayer::Channel() const {
  std::lock_guard lk(FStateLock);
  return FChannel;
}

void TCustomPlayer::SetLastErrMsg(const std::string& AMsg) {
  std::lock_guard lk(FStateLock);
  FLastErrMsg = AMsg;
}

std::string TCustomPlayer::LastErrMsg() const {
  std::lock_guard lk(FStateLock);
  return FLastErrMsg;
}

std::string TCustomPlayer::FileName() const {
  std::lock_guard lk(FStateLock);
  return FFileName;
}

// The message is always logged; AKeep also makes it the LastErrMsg.
void TCustomPlayer::ReportPlayerError(const std::string& AMsg, bool AKeep) {
  FFLogger().Log(this, llError, AMsg);
  if (AKeep) SetLastErrMsg(AMsg);
}

void TCustomPlayer::SetOnFileOpen(TFileOpenEvent AHandler) {
  std::lock_guard lk(FHandlerLock);
  FOnFileOpen = std::move(AHandler);
}

void TCustomPlayer::SetOnHook(THookEvent AHandler) {
  std::lock_guard lk(FHandlerLock);
  FOnHook = std::move(AHandler);
}

void TCustomPlayer::SetOnPosition(TPositionEvent AHandler) {
  std::lock_guard lk(FHandlerLock);
  FOnPosition = std::move(AHandler);
}

void TCustomPlayer::SetOnState(TStateEvent AHandler) {
  std::lock_guard lk(FHandlerLock);
  FOnState = std::move(AHandler);
}

bool TCustomPlayer::HookAssigned() const {
  std::lock_guard lk(FHandlerLock);
  return bool(FOnHook);
}

bool TCustomPlayer::PositionHandlerAssigned() const {
  std::lock_guard lk(FHandlerLock);
  return bool(FOnPosition);
}

// The handler is copied under the lock and called outside it, so a hook that calls SetOnHook does
// not lock FHandlerLock twice.
void TCustomPlayer::CallHook(TBitmap& ABitmap, std::int64_t APTS) {
  THookEvent hook;
  {
    std::lock_guard lk(FHandlerLock);
    hook = FOnHook;
  }
  if (hook) hook(this, ABitmap, APTS);
}

void TCustomPlayer::SetAspectRatio(float AValue) {
  // Pushes a display event only when the value changes and a playback runs: 0 to 1.5 pushes
  // deAspectChanged, a second 1.5 pushes nothing.
  if (FAspectRatio.exchange(AValue) != AValue && Playback()) FDisplayEvents.Push({deAspectChanged});
}

void TCustomPlayer::SetAudioVolume(TAudioVolume AValue) {
  // For example -5 becomes 0 and MaxAudioVolume + 10 becomes MaxAudioVolume.
  FAudioVolume = std::clamp(AValue, 0, MaxAudioVolume);
}

// The lock is held across ACall, so HostDestroyed waits for a call already running.
void TCustomPlayer::WithHost(const std::function<void(TPlayerHost&)>& ACall) {
  std::lock_guard lk(FHostLock);
  if (FHost) ACall(*FHost);
}

void TCustomPlayer::HostResized(TPlayerHost* AHost, int AWidth, int AHeight) {
  {
    std::lock_guard lk(FHostLock);
    // Notices from a null host or from one that is no longer current are dropped.
    if (!AHost || FHost != AHost) return;
  }
  if (Playback()) FDisplayEvents.Push({deResize, AWidth, AHeight});
}

void TCustomPlayer::HostExposed(TPlayerHost* AHost) {
  {
    std::lock_guard lk(FHostLock);
    if (!AHost || FHost != AHost) return;
  }
  if (Playback()) FDisplayEvents.Push({deExpose});
}

// Once this returns, no call through WithHost reaches the old host.
void TCustomPlayer::HostDestroyed(TPlayerHost* AHost) {
  std::lock_guard lk(FHostLock);
  if (FHost == AHost) FHost = nullptr;
}

// ---- Opening and stopping -------------------------------------------------------------

namespace {

// Starting and ending SDL's parts is not safe from two threads at once.
std::mutex& SDLStartLock() {
  // One lock shared by every player, created on first use.
  static std::mutex lock;
  return lock;
}

}  // namespace

// Open calls this before InitVideoLibrary so the variable is in place when SDL starts its audio
// part; a set value is overwritten.
void TCustomPlayer::WriteDriverEnvironment() {
  // adDefault leaves the choice to SDL (and to SDL_AUDIODRIVER when it is set). The two
  // Windows drivers map to the sound server and to the plain sound-card interface.
  switch (AudioDriver()) {
    case adDirectSound:
      ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
      break;
    case adWaveOut:
      ::setenv("SDL_AUDIODRIVER", "alsa", 1);
      break;
    default:
      break;
  }
}

// Starts SDL's audio part at most once per player until QuitVideoLibrary; AHost only decides
// whether the chosen driver is logged.
bool TCustomPlayer::InitVideoLibrary(TPlayerHost* AHost) {
  if (!FSDLStarted) {
    std::lock_guard lk(SDLStartLock());
    if (ff.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    FSDLStarted = true;
  }
  if (AHost) {
    const char* driver = ff.SDL_GetCurrentAudioDriver();
    ff.av_log(nullptr, AV_LOG_DEBUG, "using audio driver: %s\n", driver ? driver : "none");
  }
  return true;
}

void TCustomPlayer::QuitVideoLibrary() {
  // SDL counts the starts of its audio part, so other players keep their sound; SDL itself
  // goes (with everything it allocated) when nobody uses any part of it any more.
  if (!FSDLStarted.exchange(false) || !ff.SDL_QuitSubSystem) return;
  std::lock_guard lk(SDLStartLock());
  ff.SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // SDL_WasInit(0) gives the mask of parts still started; zero means none.
  if (ff.SDL_WasInit(0) == 0) ff.SDL_Quit();
  ff.SDL_TLSCleanup();  // what SDL kept for this thread
}

bool TCustomPlayer::Open(const std::string& AFileName, TPlayerHost* AScreenHandle, bool APaused) {
  if (!FFLoader().LibsLoaded(PlayerLibraries)) {
    ReportPlayerError("libav or libsdl not loaded.", true);
    return false;
  }
  // The previous file is fully ended and its channel moved aside before anything is replaced.
  Stop(true);
  RetireEventThread(true);
  WriteDriverEnvironment();
  if (!InitVideoLibrary(AScreenHandle)) {
    char text[512];
    std::snprintf(text, sizeof text, "Could not initialize SDL with ScreenHandle(%u): %s",
                  unsigned(reinterpret_cast<std::uintptr_t>(AScreenHandle)), ff.SDL_GetError());
    ReportPlayerError(text, true);
    return false;
  }
  if (DisableDisplay()) SetDisableVideo(true);
  {
    std::lock_guard lk(FSnapshotLock);
    FSnapshot.Reset();
    FHookConverter.Reset();
  }
  // Each file gets its own channel, so deliveries still pending for an earlier file stay on that
  // file's thread.
  auto channel = std::make_shared<TEventChannel>();
  channel->Player = this;
  {
    std::lock_guard lk(FStateLock);
    FChannel = channel;
  }
  {
    std::lock_guard lk(FHostLock);
    FHost = AScreenHandle;
  }
  // On failure the host, channel and SDL start are undone; the channel's thread was never started.
  if (!StartPlayback(AFileName, APaused)) {
    {
      std::lock_guard lk(FHostLock);
      FHost = nullptr;
    }
    {
      std::lock_guard lk(FStateLock);
      FChannel.reset();
    }
    QuitVideoLibrary();
    return false;
  }
  {
    std::lock_guard lk(FStateLock);
    FFileName = AFileName;
  }
  if (const std::shared_ptr<TPlayback> playback = Playback())
    Probe.AttachContext(playback->FormatContext());
  WithHost([this](TPlayerHost& AHost) { AHost.HostAttach(this); });
  // The handler may change ScreenWidth and ScreenHeight before the threads start.
  if (TriggerEventInMainThread())
    CallInMainThread([this] { DoFileOpen(); });
  else
    DoFileOpen();

  // A failed event thread is only logged; Open still returns true.
  if (!channel->Thread.Start([channel] { EventThreadRun(channel); }))
    ReportPlayerError("SDL_CreateThread() failed.", false);
  // Reset before the play thread starts so WaitForStop waits for this thread; PlayThreadRun sets
  // it as it ends.
  FPlayThreadDoneEvent.Reset();
  // Without a play thread the playback is ended here and the done event set, so a later
  // WaitForStop does not wait for a thread that never ran.
  if (!FPlayThread.Start([this, channel] { PlayThreadRun(channel); })) {
    ReportPlayerError("SDL_CreateThread() failed.", false);
    {
      std::unique_lock lk(FPlayerLock);
      EndPlayback();
    }
    PostStateTo(channel, psStop);
    FPlayThreadDoneEvent.Set();
  }
  return true;
}

// Builds the playback, starts its reading thread and waits, boundedly, until the reading thread
// reports an open result.
bool TCustomPlayer::StartPlayback(const std::string& AFileName, bool APaused) {
  std::shared_ptr<TPlayback> playback;
  try {
    playback = std::make_shared<TPlayback>(*this, AFileName);
  } catch (const std::bad_alloc&) {
    ReportPlayerError("av_mallocz() failed.", true);
    return false;
  }
  if (APaused) {
    playback->Paused = true;
    playback->StartPausedCounter = 1;
    FStep = false;
  }
  // Display events left from an earlier file are dropped.
  FDisplayEvents.Clear();
  if (!playback->StartReading()) {
    ReportPlayerError("SDL_CreateThread() failed.", true);
    return false;
  }
  WaitWithMessages([&] { return playback->OpenResult != 0; }, 10);
  // Any result other than 1: waits while OpenResult is -1, then shuts down; FPlayback was never
  // set, so no other method saw this playback.
  if (playback->OpenResult == 1) {
    // A file without video gets the audio display unless the display is disabled.
    if (!playback->HasVideo() && !DisableDisplay()) playback->AudioDisplay = true;
    {
      std::lock_guard lk(FStateLock);
      // Published before StartRefreshing, because EndPlayback finds the playback through
      // Playback().
      FPlayback = playback;
    }
    if (!playback->StartRefreshing()) {
      ReportPlayerError("SDL_CreateThread() failed.", true);
      std::unique_lock lk(FPlayerLock);
      EndPlayback();
      return false;
    }
    return true;
  }
  WaitWithMessages([&] { return playback->OpenResult != -1; }, 10);
  playback->Shutdown();
  ResetPlaybackFields();
  return false;
}

bool TCustomPlayer::HasVideo() const {
  const std::shared_ptr<TPlayback> playback = Playback();
  return playback && playback->HasVideo();
}

// The handler gets the duration (0 for an image sequence), the frame size (-1 x -1 without video
// or with width 0) and the screen size by reference, which is written back. If either side is
// still 0, the host's client size is used: a handler leaving 0 x 0 with a 640 x 360 host gives 640
// x 360.
void TCustomPlayer::DoFileOpen() {
  const std::shared_ptr<TPlayback> playback = Playback();
  TFileOpenEvent handler;
  {
    std::lock_guard lk(FHandlerLock);
    handler = FOnFileOpen;
  }
  if (playback && handler) {
    const bool video = playback->HasVideo() && playback->VideoWidth > 0;
    const int w = video ? playback->VideoWidth : -1;
    const int h = video ? playback->VideoHeight : -1;
    const std::int64_t duration = playback->IsImageSequence ? 0 : playback->Duration;
    int sw = ScreenWidth(), sh = ScreenHeight();
    handler(this, duration, w, h, sw, sh);
    SetScreenWidth(sw);
    SetScreenHeight(sh);
  }
  if (ScreenWidth() == 0 || ScreenHeight() == 0) {
    WithHost([this](TPlayerHost& AHost) {
      int w = 0, h = 0;
      AHost.HostClientSize(w, h);
      SetScreenWidth(w);
      SetScreenHeight(h);
    });
  }
}

// Without AWaitForEnd this returns right after pushing the quit.
void TCustomPlayer::Stop(bool AWaitForEnd) {
  if (const std::shared_ptr<TPlayback> playback = Playback()) {
    {
      std::lock_guard lk(FPauseLock);
      // A paused playback is resumed and stepping cleared before the quit is queued.
      if (playback->Paused) TogglePauseLocked(*playback);
      FStep = false;
    }
    FDisplayEvents.Push({deQuit});
  }
  if (AWaitForEnd) {
    WaitForStop();
    QuitVideoLibrary();
  }
}

// Each round waits for the play thread to finish; if it has not, and the playback is still there,
// it tries to take FPlayerLock. Each time the lock is taken counts as an attempt: attempts 1 to
// 10, and 11 to 20 while no reading is in progress, only push another quit. Otherwise the playback
// is ended from here; for example attempt 11 with reading in progress ends it.
void TCustomPlayer::WaitForStop() {
  int attempts = 0;
  for (;;) {
    if (WaitWithMessages([this] { return FPlayThreadDoneEvent.IsSet(); }, 5, 100)) break;
    const std::shared_ptr<TPlayback> playback = Playback();
    if (!playback) break;
    std::unique_lock lk(FPlayerLock, std::defer_lock);
    if (!WaitWithMessages([&] { return lk.try_lock(); }, 5, 100)) continue;
    ++attempts;
    if (attempts <= 10 || (!playback->ReadingInProgress && attempts <= 20)) {
      FDisplayEvents.Push({deQuit});
      continue;
    }
    // The display loop does not answer: end the playback from here.
    EndPlayback();
    FDisplayEvents.Push({deQuit});  // lets the display loop leave
    break;
  }
  // A thread cannot wait for itself, so a call made on the play thread skips the join.
  if (!FPlayThread.IsCurrent()) FPlayThread.Join();
}

// Every caller holds FPlayerLock. Stats are saved before FPlayback is reset so Stats() still
// reports this playback afterwards.
void TCustomPlayer::EndPlayback() {
  const std::shared_ptr<TPlayback> playback = Playback();
  if (!playback) return;
  playback->Shutdown();
  playback->ReleaseDisplay();
  {
    std::lock_guard lk(FStateLock);
    FLastStats = playback->Stats();
    FPlayback.reset();
  }
  ResetPlaybackFields();
  TPlayerHost* host;
  {
    std::lock_guard lk(FHostLock);
    host = FHost;
    if (host) host->HostDetach(this);
    FHost = nullptr;
  }
  QuitVideoLibrary();
}

// Setting the events releases any waiter in Seek or TogglePauseLocked at once.
void TCustomPlayer::ResetPlaybackFields() {
  {
    std::lock_guard lk(FPositionLock);
    FCurrentPosition = -1;
    FLastReportedSet = false;
  }
  FStep = false;
  FSeekDoneEvent.Set();
  FFrameQueuedEvent.Set();
}

// ---- Threads and events ---------------------------------------------------------------

void TCustomPlayer::PlayThreadRun(std::shared_ptr<TEventChannel> AChannel) {
  // psStop is posted even after an exception, and the done event is set only after it, so
  // WaitForStop never returns before psStop is queued.
  PostStateTo(AChannel, psPlay);
  try {
    DisplayLoop();
  } catch (const std::exception& e) {
    FFLogger().Log(this, llFatal, std::string("PlayThread Exception: ") + e.what());
    std::unique_lock lk(FPlayerLock);
    EndPlayback();
  }
  PostStateTo(AChannel, psStop);
  ff.SDL_TLSCleanup();
  FPlayThreadDoneEvent.Set();
}

// Each event waits outside FPlayerLock and is handled inside it; the loop returns once the
// playback is gone, including after WaitForStop ended it.
void TCustomPlayer::DisplayLoop() {
  for (;;) {
    const TDisplayEvent e = FDisplayEvents.Wait();
    std::unique_lock lk(FPlayerLock);
    const std::shared_ptr<TPlayback> playback = Playback();
    if (!playback) return;
    switch (e.Type) {
      case deSystemQuit:
      case deQuit:
        EndPlayback();
        return;
      case deResize:
        playback->Resize(e.Width, e.Height);
        break;
      case deExpose:
        if (playback->Paused)
          playback->RefreshStep(false);
        else
          playback->DrawCurrentPicture();
        break;
      case deAllocate:
        playback->OpenSurface(false);
        playback->AllocatePicture();
        break;
      case deRefresh:
        playback->RefreshStep(true);
        // Cleared only after the step, so no second refresh is queued while this one runs.
        playback->RefreshPending = false;
        break;
      case deAspectChanged:
        playback->OpenSurface(true);
        playback->DrawCurrentPicture();
        break;
    }
  }
}

// Lives as long as its channel: it stops on petStop, on a delivered psStop, or when the channel
// has forgotten the player.
void TCustomPlayer::EventThreadRun(std::shared_ptr<TEventChannel> AChannel) {
  for (;;) {
    const TPlayerEvent e = AChannel->Queue.Pop();
    if (e.Type == petStop) return;
    if (e.Type == petPosition || e.Type == petState) {
      // The handler is read when it is called: one cleared on the main thread while this
      // delivery waited for it is never called afterwards.
      TCustomPlayer* player = nullptr;
      // Copies the handler and player under the channel lock, then FHandlerLock; empty when the
      // player is forgotten or has no handler for this event type.
      const auto currentHandler = [&]() -> std::function<void()> {
        std::lock_guard lk(AChannel->Lock);
        player = AChannel->Player;
        if (!player) return {};
        std::lock_guard hlk(player->FHandlerLock);
        if (e.Type == petPosition && player->FOnPosition)
          return [onPosition = player->FOnPosition, p = player, pts = e.PTS] { onPosition(p, pts); };
        if (e.Type == petState && player->FOnState)
          return [onState = player->FOnState, p = player, state = e.State] { onState(p, state); };
        return {};
      };
      bool inMain;
      {
        std::lock_guard lk(AChannel->Lock);
        // The player was destroyed: nothing is delivered any more.
        if (!AChannel->Player) return;
        inMain = AChannel->Player->TriggerEventInMainThread();
      }
      try {
        if (inMain) {
          CallInMainThread([&] {
            const std::function<void()> deliver = currentHandler();
            if (!deliver) return;
            // Cleared also when the handler throws, before the exception is passed on.
            AChannel->InMainThreadDelivery = true;
            try {
              deliver();
            } catch (...) {
              AChannel->InMainThreadDelivery = false;
              throw;
            }
            AChannel->InMainThreadDelivery = false;
          });
        } else if (const std::function<void()> deliver = currentHandler()) {
          deliver();
        }
      } catch (const std::exception& ex) {
        FFLogger().Log(player, llError, std::string("Player event handler failed: ") + ex.what());
      } catch (...) {
        FFLogger().Log(player, llError, "Player event handler failed");
      }
      // psStop is the last event of a file, so the thread ends after delivering it.
      if (e.Type == petState && e.State == psStop) return;
      continue;
    }
    // Any other event type: waits until the queue reports more events.
    AChannel->Queue.Available().WaitFor(-1);
  }
}

// FChannel is null afterwards; a current channel whose thread never started is dropped.
void TCustomPlayer::RetireEventThread(bool AWait, bool AFinal) {
  std::shared_ptr<TEventChannel> current;
  {
    std::lock_guard lk(FStateLock);
    current = std::move(FChannel);
  }
  // The list is taken out while its threads are waited for: a wait on the main thread serves
  // window events, and one of them may open the player again and come back here.
  std::vector<std::shared_ptr<TEventChannel>> retired;
  {
    std::lock_guard lk(FRetiredLock);
    retired.swap(FRetired);
  }
  if (current && current->Thread.Running()) retired.push_back(current);
  for (auto it = retired.begin(); it != retired.end();) {
    TEventChannel& ch = **it;
    if (AFinal) {
      std::lock_guard clk(ch.Lock);
      ch.Player = nullptr;
    }
    // A thread cannot be waited for from inside its own delivery.
    const bool nested = ch.Thread.IsCurrent() || (IsMainThread() && ch.InMainThreadDelivery);
    // A channel is joined when its thread has ended, or with AWait when this call is not inside
    // that thread's delivery; otherwise it stays listed.
    if (ch.Thread.Finished() || (AWait && !nested)) {
      ch.Thread.Join();
      it = retired.erase(it);
    } else {
      // Only when called from inside a delivery: the thread ends by itself once it returns.
      if (AFinal) ch.Thread.Detach();
      ++it;
    }
  }
  std::lock_guard lk(FRetiredLock);
  // Appended rather than assigned, so channels listed by a nested call during the waits are kept.
  FRetired.insert(FRetired.end(), retired.begin(), retired.end());
}

// FLastState is updated even without a channel. Without an OnState handler only psStop is queued,
// as petStop: psPause queues nothing.
void TCustomPlayer::PostStateTo(const std::shared_ptr<TEventChannel>& AChannel, TPlayState AState) {
  FLastState = AState;
  if (!AChannel) return;
  bool handler;
  {
    std::lock_guard lk(FHandlerLock);
    handler = bool(FOnState);
  }
  if (handler)
    AChannel->Queue.Post({petState, AState, 0});
  else if (AState == psStop)
    AChannel->Queue.Post({petStop, AState, 0});
}

void TCustomPlayer::PostState(TPlayState AState) {
  PostStateTo(Channel(), AState);
}

// Queued whether or not a position handler is set; the handler is looked up at delivery.
void TCustomPlayer::PostPosition(std::int64_t APTS) {
  if (const std::shared_ptr<TEventChannel> channel = Channel())
    channel->Queue.Post({petPosition, psPlay, APTS});
}

// ---- Pause, step, seek, snapshots -----------------------------------------------------

void TCustomPlayer::TogglePauseLocked(TPlayback& APlayback) {
  if (!FSeekDoneEvent.WaitFor(250)) FSeekDoneEvent.Set();
  if (!APlayback.Paused) {
    if (APlayback.HasVideo() && !FFrameQueuedEvent.WaitFor(250)) FFrameQueuedEvent.Set();
    if (APlayback.AbortRequest) return;
    APlayback.Paused = true;
  } else {
    APlayback.ResumeTiming();
    APlayback.Paused = false;
  }
}

void TCustomPlayer::TogglePause(TPlayback& APlayback) {
  std::lock_guard lk(FPauseLock);
  TogglePauseLocked(APlayback);
}

// psPause is posted only when the toggle did pause, and after FPauseLock is released.
void TCustomPlayer::Pause() {
  const std::shared_ptr<TPlayback> playback = Playback();
  if (!playback) return;
  {
    std::lock_guard lk(FPauseLock);
    if (playback->Paused) return;
    TogglePauseLocked(*playback);
    FStep = false;
    if (!playback->Paused) return;
  }
  PostState(psPause);
}

// psResume is posted after FPauseLock is released.
void TCustomPlayer::Resume() {
  const std::shared_ptr<TPlayback> playback = Playback();
  if (!playback) return;
  {
    std::lock_guard lk(FPauseLock);
    if (!playback->Paused) return;
    TogglePauseLocked(*playback);
    FStep = false;
  }
  PostState(psResume);
}

void TCustomPlayer::StepFrame() {
  const std::shared_ptr<TPlayback> playback = Playback();
  if (!playback) return;
  bool wasStepping;
  {
    std::lock_guard lk(FPauseLock);
    // The flag first: the video thread pauses again after the picture it queues next.
    wasStepping = FStep.exchange(true);
    // Resumes so the video thread can queue the next picture.
    if (playback->Paused) TogglePauseLocked(*playback);
  }
  // Repeated steps while one is pending post psStep once.
  if (!wasStepping) PostState(psStep);
}

// Only the low four bits of AFlags reach RequestSeek. A time seek is clamped to a known Duration
// and shifted by StartTime: Duration 10000000, StartTime 500000 and APTS 12000000 give 10500000.
void TCustomPlayer::Seek(TSeekFlags AFlags, bool AWait, std::int64_t APTS) {
  const std::shared_ptr<TPlayback> playback = Playback();
  if (!playback) return;
  bool requested;
  if (AFlags & sfByte) {
    requested = playback->RequestSeek(APTS, 0, AFlags & 0x0F);
  } else {
    std::int64_t target = APTS;
    if (playback->Duration >= 0) target = std::min(target, playback->Duration);
    target += playback->StartTime;
    requested = playback->RequestSeek(target, APTS <= 0 ? 1 : 0, AFlags & 0x0F,
                                      (AFlags & sfExact) != 0);
  }
  // With AWait, waits for the seek, then with video for a queued picture; each wait also ends on
  // an abort.
  if (!requested || !AWait) return;
  WaitWithMessages([&] { return FSeekDoneEvent.IsSet() || playback->AbortRequest; }, 10);
  if (playback->HasVideo())
    WaitWithMessages([&] { return FFrameQueuedEvent.IsSet() || playback->AbortRequest; }, 10);
}

TBitmap& TCustomPlayer::CurrentFrame() {
  std::int64_t pts;
  return CurrentFrameWithPTS(pts);
}

// Filled and returned under FSnapshotLock; without a playback the bitmap is 0 x 0 and APTS stays
// -1.
TBitmap& TCustomPlayer::CurrentFrameWithPTS(std::int64_t& APTS) {
  std::lock_guard lk(FSnapshotLock);
  APTS = -1;
  if (const std::shared_ptr<TPlayback> playback = Playback())
    playback->Snapshot(FSnapshot, APTS);
  else
    FSnapshot.Bitmap().SetSize(0, 0);
  return FSnapshot.Bitmap();
}

bool TCustomPlayer::IsPausedOrIdle() const {
  const std::shared_ptr<TPlayback> playback = Playback();
  return !playback || playback->Paused;
}

void TCustomPlayer::UpdatePosition() {
  if (const std::shared_ptr<TPlayback> playback = Playback()) playback->UpdatePosition();
}

std::int64_t TCustomPlayer::CurrentPosition() const {
  std::lock_guard lk(FPositionLock);
  return FCurrentPosition;
}

// -1 until a position has been reported.
std::int64_t TCustomPlayer::LastReportedPosition() const {
  std::lock_guard lk(FPositionLock);
  return FLastReportedSet ? FLastReported : -1;
}

// The live counters while playing, otherwise those EndPlayback saved.
TPlaybackStats TCustomPlayer::Stats() const {
  if (const std::shared_ptr<TPlayback> playback = Playback()) return playback->Stats();
  std::lock_guard lk(FStateLock);
  return FLastStats;
}

}  // namespace tovi
