// The player playing real files: events, end, errors, seeking, pausing, stepping, the hook,
// snapshots, audio output and the life of its threads.
#include "player/player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "media/logger.h"
#include "tests/player/player_test_support.h"

namespace tovi {
namespace {

using test::Fixture;
using test::Sleep;
using test::TRecorder;
using test::TTestHost;
using test::WaitUntil;

// Fixture for the playback tests: each test gets a new TFFPlayer with a TRecorder attached and a
// 320x240 TTestHost, and records the thread count before anything is opened so tests can check
// that every player thread has ended.
class PlayerTest : public ::testing::Test {
 protected:
  // Threads that live as long as the process (the sanitizers', the libraries') start with
  // the first playback; one before the tests keeps them out of the thread counts.
  static void SetUpTestSuite() {
    // The libraries must be loaded before a player can open anything; this warm-up's result is
    // never checked, since it only has to start the lasting threads.
    test::LoadPlayerLibraries();
    TTestHost host;
    TFFPlayer player;
    // If the open fails, the warm-up is simply skipped and Stop(true) still runs, so the suite
    // goes on.
    if (player.Open(Fixture("player_short.mp4"), &host))
      WaitUntil([&] { return player.Stats().PicturesShown > 0; }, 5000);
    player.Stop(true);
  }

  void SetUp() override {
    test::LoadPlayerLibraries();
    // Counted after the libraries are loaded, so later comparisons see only the threads that this
    // test's player starts.
    BaselineThreads = test::ThreadCount();
    // Attach installs the state, position and file-open handlers; a test that calls SetOnState or
    // SetOnPosition itself replaces the recorder's handler for that event.
    Recorder.Attach(*Player);
  }

  std::int64_t Shown() const { return Player->Stats().PicturesShown; }
  // True once more than AMoreThan pictures were shown, so WaitShown(Shown()) waits for one new
  // picture.
  bool WaitShown(std::int64_t AMoreThan, int ATimeoutMs = 10000) {
    return WaitUntil([&] { return Shown() > AMoreThan; }, ATimeoutMs);
  }
  // Waits until no new picture has been shown for 300 ms (a pause has settled).
  void WaitStill() {
    // last starts at -1, below any count, so at least one 300 ms round runs; the 50 rounds cap the
    // wait at about 15 s even if pictures keep coming.
    std::int64_t last = -1;
    for (int i = 0; i < 50 && Shown() != last; ++i) {
      last = Shown();
      Sleep(300);
    }
  }
  std::int64_t FramePTS() {
    // -2 differs from the -1 the player reports without a picture, so a call that leaves pts
    // untouched stays visible.
    std::int64_t pts = -2;
    Player->CurrentFrameWithPTS(pts);
    return pts;
  }
  bool ThreadsBackToBaseline() {
    // Threads end after Stop or destruction returns, so the count is polled for up to 5 s; <= also
    // accepts library threads that ended meanwhile.
    return WaitUntil([&] { return test::ThreadCount() <= BaselineThreads; }, 5000);
  }

  TRecorder Recorder;
  TTestHost Host;
  // Held by pointer so tests can destroy the player mid-play and make a new one; a replacement is
  // not attached to the Recorder.
  std::unique_ptr<TFFPlayer> Player = std::make_unique<TFFPlayer>();
  int BaselineThreads = 0;
};

TEST_F(PlayerTest, PlaysToTheEndWithPlayPositionsEndAndStopInThatOrder) {
  ASSERT_TRUE(Player->Open(Fixture("player_short.mp4"), &Host)) << Player->LastErrMsg();
  EXPECT_EQ(Recorder.FrameWidth, 160);
  EXPECT_EQ(Recorder.FrameHeight, 120);
  EXPECT_GT(Recorder.Duration, 900000);
  EXPECT_EQ(Host.Attached, 1);
  // The end is awaited before stopping, so the order below is play, positions, end, stop.
  ASSERT_TRUE(Recorder.WaitFor(psEnd));
  Player->Stop(true);
  ASSERT_TRUE(Recorder.WaitFor(psStop));

  // States leaves out positions, so with psEnd and psStop last, the second-to-last state must be
  // psEnd.
  const auto states = Recorder.States();
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.front(), psPlay);
  EXPECT_EQ(states[states.size() - 2], psEnd);
  EXPECT_EQ(states.back(), psStop);
  // Positions come between psPlay and psEnd, move forward and end at the duration. (They
  // follow the picture on screen, so a picture shown late may set them back a little.)
  const auto& entries = Recorder.Entries;
  // Entries is read here without a lock because the recorder's handlers run on the main thread,
  // which is this one, inside WaitUntil.
  const auto endAt = std::find_if(entries.begin(), entries.end(),
                                  [](const auto& e) { return e.IsState && e.State == psEnd; });
  std::vector<std::int64_t> positions;
  // Starting one past the first entry skips the opening psPlay, and stopping at endAt leaves out
  // anything after the end.
  for (auto it = entries.begin() + 1; it != endAt; ++it)
    if (!it->IsState) positions.push_back(it->PTS);
  ASSERT_GE(positions.size(), 5u);
  EXPECT_TRUE(test::MovesForward(positions));
  EXPECT_EQ(positions.back(), Recorder.Duration);
  EXPECT_EQ(Recorder.Positions().size(), positions.size());  // none after the end

  const TPlaybackStats stats = Player->Stats();
  // The fixture gives 25 pictures: each is either queued or skipped by the decoder, and each
  // queued one is either shown or dropped.
  EXPECT_EQ(stats.PicturesQueued + stats.PicturesSkipped, 25);
  EXPECT_EQ(stats.PicturesShown + stats.PicturesDropped, stats.PicturesQueued);
  // The host is detached exactly once, at the end of the single playback.
  EXPECT_EQ(Host.Detached, 1);
  EXPECT_EQ(Host.CurrentSurface(), nullptr);  // the window is handed back empty
  EXPECT_TRUE(Player->IsPausedOrIdle());
  EXPECT_TRUE(ThreadsBackToBaseline());
}

TEST_F(PlayerTest, FilesThatCannotBePlayedFailWithTheirReasonAndLeaveNoThread) {
  const struct {
    const char* Name;
    const char* Reason;
  } cases[] = {{"no_such_file.mp4", ": No such file or directory"},
               {"empty.mp4", ": Invalid data found when processing input"},
               {"garbage.mp4", ": Invalid data found when processing input"}};
  // Each failed open must leave the player idle, start no thread and set the message to the file
  // name followed by the library's reason.
  for (const auto& c : cases) {
    const std::string file = Fixture(c.Name);
    EXPECT_FALSE(Player->Open(file, &Host)) << c.Name;
    EXPECT_EQ(Player->LastErrMsg(), file + c.Reason);
    EXPECT_TRUE(Player->IsPausedOrIdle());
    EXPECT_EQ(test::ThreadCount(), BaselineThreads) << c.Name;
  }
  // A failed Open raises no event and never attaches the host.
  EXPECT_TRUE(Recorder.Entries.empty());
  EXPECT_EQ(Host.Attached, 0);
  // The player is still usable.
  ASSERT_TRUE(Player->Open(Fixture("player_short.mp4"), &Host));
  EXPECT_TRUE(Recorder.WaitFor(psPlay));
}

TEST_F(PlayerTest, PropertiesStartAtTheirDefaultsAndTheVolumeStaysInRange) {
  TFFPlayer fresh;
  EXPECT_TRUE(fresh.MediaLibrariesLoaded());
  EXPECT_STREQ(TCustomPlayer::Version(), "2.3");
  EXPECT_EQ(fresh.AudioVolume(), 128);
  EXPECT_TRUE(fresh.TriggerEventInMainThread());
  EXPECT_EQ(fresh.AspectRatio(), 0.0f);
  EXPECT_FALSE(fresh.Mute() || fresh.Hook() || fresh.DisableAudio() || fresh.DisableVideo() ||
               fresh.DisableDisplay());
  // 500 is clamped to the maximum of 128, and -3 to 0.
  fresh.SetAudioVolume(500);
  EXPECT_EQ(fresh.AudioVolume(), 128);
  fresh.SetAudioVolume(-3);
  EXPECT_EQ(fresh.AudioVolume(), 0);
}

TEST_F(PlayerTest, AudioOnlyFileRunsOnTheAudioClockAndShowsTheWaveform) {
  ASSERT_TRUE(Player->Open(Fixture("player_tone.wav"), &Host)) << Player->LastErrMsg();
  // With no picture to show, the file-open event reports -1 for both sizes, unlike the recorder's
  // starting value of -2.
  EXPECT_EQ(Recorder.FrameWidth, -1);
  EXPECT_EQ(Recorder.FrameHeight, -1);
  // Ten position events ensure the surface already holds a drawn waveform before its pixels are
  // read.
  ASSERT_TRUE(WaitUntil([&] { return Recorder.Positions().size() >= 10; }));
  // A steady tone: the waveform is white on black around the middle line.
  auto surface = Host.CurrentSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->Width(), 320);
  EXPECT_EQ(surface->Height(), 240);
  int white = 0, black = 0;
  {
    // The canvas lock is held for the whole scan, so the player cannot draw into the surface
    // between reads.
    std::lock_guard canvas(surface->Canvas());
    for (int y = 0; y < surface->Height(); ++y)
      for (int x = 0; x < surface->Width(); ++x) {
        const std::uint8_t* p = surface->Pixel(x, y);
        // Bytes are in B, G, R order; a pixel counts only when all three are 255, or all three are
        // 0.
        white += p[0] == 255 && p[1] == 255 && p[2] == 255;
        black += p[0] == 0 && p[1] == 0 && p[2] == 0;
      }
  }
  EXPECT_GT(white, 320);  // separator line plus the waves
  // More than half of the 76,800 pixels must be black.
  EXPECT_GT(black, 320 * 240 / 2);

  ASSERT_TRUE(Recorder.WaitFor(psEnd));
  const auto positions = Recorder.Positions();
  EXPECT_TRUE(test::MovesForward(positions));
  EXPECT_EQ(positions.back(), Recorder.Duration);
  // No video: no picture and no time.
  std::int64_t pts = 0;
  const TBitmap& frame = Player->CurrentFrameWithPTS(pts);
  EXPECT_EQ(frame.Width(), 0);
  EXPECT_EQ(pts, -1);
}

TEST_F(PlayerTest, CurrentFrameWithoutAFileIsEmpty) {
  std::int64_t pts = 0;
  const TBitmap& frame = Player->CurrentFrameWithPTS(pts);
  EXPECT_EQ(frame.Width(), 0);
  EXPECT_EQ(frame.Height(), 0);
  EXPECT_EQ(pts, -1);
  EXPECT_TRUE(Player->IsPausedOrIdle());
  Player->Pause();  // nothing to do without a file
  Player->Seek(0, true, 1000000);
  Player->StepFrame();
  // None of these calls raises an event.
  EXPECT_TRUE(Recorder.Entries.empty());
}

TEST_F(PlayerTest, SeekBeyondTheDurationLandsAtTheDuration) {
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  ASSERT_TRUE(WaitShown(0));
  // The target of 60 s lies beyond the end of the fixture.
  Player->Seek(0, true, 60000000);
  // Pictures of before the seek were dropped before the new one was queued.
  ASSERT_TRUE(WaitShown(Shown()));
  EXPECT_GE(FramePTS(), 4000000);  // the last key frame
  ASSERT_TRUE(Recorder.WaitFor(psEnd));
  EXPECT_EQ(Recorder.Positions().back(), Recorder.Duration);
  // The player's own last position also ends at the duration.
  EXPECT_EQ(Player->LastReportedPosition(), Recorder.Duration);
}

TEST_F(PlayerTest, SeekWhilePausedShowsTheNewPictureAndStaysPaused) {
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  ASSERT_TRUE(WaitShown(0));
  Player->Pause();
  ASSERT_TRUE(Recorder.WaitFor(psPause));
  // WaitStill lets pictures already on their way finish, so the count taken next is stable.
  WaitStill();
  const std::int64_t shown = Shown();
  Player->Seek(0, true, 3000000);
  // While paused, the seek shows exactly one new picture.
  ASSERT_TRUE(WaitShown(shown));
  EXPECT_EQ(FramePTS(), 3000000);
  // After 300 ms more, the player must still be paused, still on that picture, and must have shown
  // nothing further.
  Sleep(300);
  EXPECT_TRUE(Player->IsPausedOrIdle());
  EXPECT_EQ(FramePTS(), 3000000);
  EXPECT_EQ(Shown(), shown + 1);
  EXPECT_EQ(Recorder.States().back(), psPause);
  // The position follows the picture.
  EXPECT_TRUE(WaitUntil([&] { return Player->LastReportedPosition() == 3000000; }, 2000));
}

TEST_F(PlayerTest, SecondSeekBeforeTheFirstWasPerformedIsIgnored) {
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  ASSERT_TRUE(WaitShown(0));
  Player->Pause();
  WaitStill();
  // Both seeks are issued back to back while paused; waiting for either time and then 200 ms more
  // would catch the second if it landed late.
  Player->Seek(0, false, 1000000);
  Player->Seek(0, false, 4000000);
  ASSERT_TRUE(WaitUntil([&] {
    const std::int64_t pts = FramePTS();
    return pts == 1000000 || pts == 4000000;
  }));
  Sleep(200);
  EXPECT_EQ(FramePTS(), 1000000);
}

TEST_F(PlayerTest, StepFrameTwiceShowsTwoPicturesWithOneStepEvent) {
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  // Three pictures are shown first, so stepping starts from a picture past the first.
  ASSERT_TRUE(WaitShown(2));
  Player->Pause();
  WaitStill();
  for (int step = 1; step <= 2; ++step) {
    const std::int64_t shown = Shown(), before = FramePTS();
    const std::int64_t skipped = Player->Stats().PicturesSkipped;
    Player->StepFrame();
    // A step must show a picture and then return to paused.
    ASSERT_TRUE(WaitUntil([&] { return Shown() > shown && Player->IsPausedOrIdle(); }));
    WaitStill();
    EXPECT_EQ(Shown(), shown + 1);
    // The next picture, unless a slow machine made the decoder skip one on the way.
    EXPECT_EQ(FramePTS(), before + 40000 * (1 + Player->Stats().PicturesSkipped - skipped));
  }
  EXPECT_TRUE(Player->IsPausedOrIdle());
  // Two steps produce a single psStep state event.
  EXPECT_EQ(Recorder.Count(psStep), 1);
  Player->Resume();
  EXPECT_TRUE(Recorder.WaitFor(psResume));
  // Shown() + 3 is evaluated once, so after Resume this waits for four more pictures.
  EXPECT_TRUE(WaitShown(Shown() + 3));
}

TEST_F(PlayerTest, HookDrawingShowsOnScreenAndInTheSnapshot) {
  // Atomic because the hook writes these values while the test reads them.
  std::atomic<int> hooked{0};
  std::atomic<std::int64_t> lastHookPTS{-1};
  Player->SetHook(true);
  Player->SetOnHook([&](TCustomPlayer*, TBitmap& bitmap, std::int64_t pts) {
    // Paints a 40x30 rectangle at (10, 10) with B, G, R set to 0, 0, 255.
    for (int y = 10; y < 40; ++y)
      for (int x = 10; x < 50; ++x) {
        std::uint8_t* p = bitmap.Pixel(x, y);
        p[0] = 0;
        p[1] = 0;
        p[2] = 255;
      }
    lastHookPTS = pts;
    ++hooked;
  });
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  ASSERT_TRUE(WaitShown(1));
  Player->Pause();
  WaitStill();
  EXPECT_GT(hooked, 0);
  // Arguments are in stored byte order, B, G, R; the thresholds allow for colour conversion.
  auto isRed = [](int b, int g, int r) { return r > 200 && g < 60 && b < 60; };
  std::int64_t pts = 0;
  const TBitmap& frame = Player->CurrentFrameWithPTS(pts);
  ASSERT_EQ(frame.Width(), 320);
  ASSERT_EQ(frame.Height(), 240);
  EXPECT_GE(pts, 0);
  // The snapshot cannot hold a picture newer than the last one that was hooked.
  EXPECT_LE(pts, lastHookPTS.load());
  // (30, 25) lies inside the painted rectangle, and (200, 200) lies outside it.
  const std::uint8_t* inside = frame.Pixel(30, 25);
  EXPECT_TRUE(isRed(inside[0], inside[1], inside[2]));
  const std::uint8_t* outside = frame.Pixel(200, 200);
  EXPECT_FALSE(isRed(outside[0], outside[1], outside[2]));
  // The window is the picture's size, so the rectangle is at the same place on screen.
  const auto screen = Host.PixelAt(30, 25);
  EXPECT_TRUE(isRed(screen[0], screen[1], screen[2]));
}

TEST_F(PlayerTest, AFailingHookLeavesThePictureAlone) {
  Player->SetHook(true);
  Player->SetOnHook([](TCustomPlayer*, TBitmap& bitmap, std::int64_t) {
    // The whole bitmap is painted red before the throw.
    bitmap.Fill(0, 0, 255);
    throw std::runtime_error("drawing failed");
  });
  std::vector<std::string> messages;
  // Log messages are collected so the hook's error can be found.
  FFLogger().SetOnLog(
      [&](const void*, std::uint32_t, TLogLevel, const std::string& m) { messages.push_back(m); });
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  ASSERT_TRUE(WaitShown(1));
  Player->Pause();
  WaitStill();
  // Cleared before the test reads messages, so no later log call touches the local vector.
  FFLogger().SetOnLog(nullptr);
  const TBitmap& frame = Player->CurrentFrame();
  ASSERT_EQ(frame.Width(), 320);
  int red = 0;
  for (int y = 0; y < frame.Height(); ++y)
    for (int x = 0; x < frame.Width(); ++x) {
      const std::uint8_t* p = frame.Pixel(x, y);
      red += p[2] > 200 && p[1] < 60 && p[0] < 60;
    }
  // Less than half of the picture is red, so the throwing hook's fill did not reach the snapshot.
  EXPECT_LT(red, frame.Width() * frame.Height() / 2);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Error occurs OnHook: drawing failed"),
            messages.end());
}

TEST_F(PlayerTest, OpenWhilePlayingStopsTheOldFileFirst) {
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  ASSERT_TRUE(Recorder.WaitFor(psPlay));
  ASSERT_TRUE(Player->Open(Fixture("player_short.mp4"), &Host));
  // Waits for the second psPlay; the old file's psStop must come between the two.
  ASSERT_TRUE(Recorder.WaitFor(psPlay, 2));
  const auto states = Recorder.States();
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0], psPlay);
  EXPECT_EQ(states[1], psStop);
  EXPECT_EQ(states[2], psPlay);
  EXPECT_EQ(Player->FileName(), Fixture("player_short.mp4"));
  // The file-open event now reports the second file's 160-pixel width.
  EXPECT_EQ(Recorder.FrameWidth, 160);
}

TEST_F(PlayerTest, WithoutAStateHandlerStoppingStillEndsTheEventThread) {
  // With no handlers there is nothing to deliver, yet Stop(true) must still end the event thread.
  Player->SetOnState(nullptr);
  Player->SetOnPosition(nullptr);
  ASSERT_TRUE(Player->Open(Fixture("player_short.mp4"), &Host));
  ASSERT_TRUE(WaitShown(0));
  Player->Stop(true);
  // The last state is tracked even though no handler received it.
  EXPECT_EQ(Player->LastState(), psStop);
  EXPECT_TRUE(ThreadsBackToBaseline());
}

TEST_F(PlayerTest, AHandlerClearedWhileItsEventWaitedForTheMainThreadIsNeverCalled) {
  int calls = 0;  // handlers run on the main thread here
  Player->SetOnState([&](TCustomPlayer*, TPlayState) { ++calls; });
  Player->SetOnPosition([&](TCustomPlayer*, std::int64_t) { ++calls; });
  ASSERT_TRUE(Player->Open(Fixture("player_short.mp4"), &Host));
  // The main thread serves no calls meanwhile, so the next event waits for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int before = calls;
  // The handlers are cleared before Stop, so the delivery that was waiting finds no handler when
  // it is served.
  Player->SetOnState(nullptr);
  Player->SetOnPosition(nullptr);
  Player->Stop(true);  // serves the waiting delivery
  EXPECT_EQ(calls, before);
  EXPECT_TRUE(ThreadsBackToBaseline());
}

TEST_F(PlayerTest, DisableDisplayPlaysOnlyTheSound) {
  Player->SetDisableDisplay(true);
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  // Disabling the display also disables video.
  EXPECT_TRUE(Player->DisableVideo());
  EXPECT_EQ(Recorder.FrameWidth, -1);
  ASSERT_TRUE(WaitUntil([&] { return Recorder.Positions().size() >= 5; }));
  EXPECT_EQ(Host.CurrentSurface(), nullptr);
  // The host never receives a surface.
  EXPECT_EQ(Host.Changes, 0);
  EXPECT_EQ(Player->Stats().PicturesQueued, 0);
}

TEST_F(PlayerTest, ResizingTheWindowResizesTheSurfaceAndRelaysThePicture) {
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  ASSERT_TRUE(WaitShown(0));
  EXPECT_EQ(Player->ScreenWidth(), 320);  // taken from the window
  // The square 400x400 size makes the player build a new surface of that size.
  Player->HostResized(&Host, 400, 400);
  ASSERT_TRUE(WaitUntil([&] {
    auto s = Host.CurrentSurface();
    return s && s->Width() == 400 && s->Height() == 400;
  }));
  EXPECT_EQ(Player->ScreenWidth(), 400);
  ASSERT_TRUE(WaitShown(Shown() + 2));
  // 4:3 in a square: bars above and below.
  auto rowIsBlack = [&](int AY) {
    for (int x = 0; x < 400; ++x)
      if (Host.PixelAt(x, AY) != std::array<int, 3>{0, 0, 0}) return false;
    return true;
  };
  EXPECT_TRUE(rowIsBlack(20));
  EXPECT_TRUE(rowIsBlack(380));
  EXPECT_FALSE(rowIsBlack(200));
  Player->SetAspectRatio(-1);  // fill the window
  // Once stretched to the whole square, row 20 shows the picture.
  ASSERT_TRUE(WaitUntil([&] { return !rowIsBlack(20); }));
}

TEST_F(PlayerTest, StoppingAndReopeningFiftyTimesLeavesNothingBehind) {
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(Player->Open(Fixture("player_short.mp4"), &Host)) << i;
    // Only every tenth round waits for a picture; the others stop right after opening, while
    // playback is still starting.
    if (i % 10 == 0) {
      ASSERT_TRUE(WaitShown(0)) << i;
    }
    Player->Stop(true);
  }
  // Every open gets its own stop, play, attach and detach.
  ASSERT_TRUE(Recorder.WaitFor(psStop, 50));
  EXPECT_EQ(Recorder.Count(psPlay), 50);
  EXPECT_EQ(Host.Attached, 50);
  EXPECT_EQ(Host.Detached, 50);
  EXPECT_TRUE(ThreadsBackToBaseline());
}

TEST_F(PlayerTest, DestroyingAPlayingPlayerEndsEverything) {
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  ASSERT_TRUE(WaitShown(2));
  // Destroying a player that is still playing must end all of its threads.
  Player.reset();
  EXPECT_TRUE(ThreadsBackToBaseline());
  // Destroyed while paused, and from inside its own event handler.
  Player = std::make_unique<TFFPlayer>();
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  ASSERT_TRUE(WaitShown(0));
  Player->Pause();
  Player.reset();
  EXPECT_TRUE(ThreadsBackToBaseline());
  Player = std::make_unique<TFFPlayer>();
  bool destroyed = false;
  // The flag ensures that only the first psPlay destroys the player from inside its own handler.
  Player->SetOnState([&](TCustomPlayer*, TPlayState s) {
    if (s == psPlay && !destroyed) {
      destroyed = true;
      Player.reset();
    }
  });
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host));
  // destroyed is set on the main thread, which serves the handler while WaitUntil runs.
  ASSERT_TRUE(WaitUntil([&] { return destroyed; }));
  EXPECT_TRUE(ThreadsBackToBaseline());
}

TEST_F(PlayerTest, OpenedPausedShowsTwoPicturesThenReportsThePause) {
  // The third argument opens the file paused.
  ASSERT_TRUE(Player->Open(Fixture("player_keys.mp4"), &Host, true));
  ASSERT_TRUE(Recorder.WaitFor(psPause));
  WaitStill();
  EXPECT_TRUE(Player->IsPausedOrIdle());
  // A file opened paused queues exactly two pictures, then reports only psPlay and psPause.
  EXPECT_EQ(Player->Stats().PicturesQueued, 2);
  EXPECT_EQ(Recorder.States(), (std::vector<TPlayState>{psPlay, psPause}));
  Player->Resume();
  EXPECT_TRUE(WaitShown(5));
  Player->Stop(false);  // without waiting: the stop still arrives
  EXPECT_TRUE(Recorder.WaitFor(psStop));
  EXPECT_TRUE(Player->IsPausedOrIdle());
}

TEST_F(PlayerTest, OtherKindsOfFilesPlayToTheEnd) {
  const struct {
    const char* Name;
    int Pictures, Width, Height;
  } cases[] = {{"subtitles.mkv", 75, 320, 240}, {"odd_641x361.mp4", 50, 640, 360}};
  for (const auto& c : cases) {
    // Counted before Open, so WaitFor waits for this file's own psEnd.
    const int ends = Recorder.Count(psEnd);
    ASSERT_TRUE(Player->Open(Fixture(c.Name), &Host)) << c.Name << ": " << Player->LastErrMsg();
    ASSERT_TRUE(WaitShown(0)) << c.Name;
    const TBitmap& frame = Player->CurrentFrame();
    EXPECT_EQ(frame.Width(), c.Width) << c.Name;
    EXPECT_EQ(frame.Height(), c.Height) << c.Name;
    ASSERT_TRUE(Recorder.WaitFor(psEnd, ends + 1)) << c.Name;
    const TPlaybackStats stats = Player->Stats();
    EXPECT_EQ(stats.PicturesQueued + stats.PicturesSkipped, c.Pictures) << c.Name;
  }
}

TEST_F(PlayerTest, RawPicturesNeedTheFrameSize) {
  test::TTempDir temp;
  const std::string raw = temp.File("pictures.yuv");
  // ffmpeg writes 25 raw yuv420p pictures of 64x48.
  test::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=1 "
      "-f rawvideo -pix_fmt yuv420p " +
      test::ShellQuote(raw));
  // Each picture takes 64*48*3/2 = 4608 bytes, so 25 of them take 115200.
  ASSERT_EQ(test::FileSize(raw), 64 * 48 * 3 / 2 * 25);
  // Without a frame size, the raw file cannot be opened.
  EXPECT_FALSE(Player->Open(raw, &Host));
  Player->SetFrameWidth(64);
  Player->SetFrameHeight(48);
  ASSERT_TRUE(Player->Open(raw, &Host)) << Player->LastErrMsg();
  EXPECT_EQ(Recorder.FrameWidth, 64);
  EXPECT_EQ(Recorder.FrameHeight, 48);
  EXPECT_TRUE(Recorder.WaitFor(psEnd));
  EXPECT_EQ(Player->Stats().PicturesQueued + Player->Stats().PicturesSkipped, 25);
}

TEST_F(PlayerTest, EventsCanArriveOnTheEventThread) {
  // Events now arrive on the player's event thread, so the handler guards the list with a mutex.
  Player->SetTriggerEventInMainThread(false);
  std::mutex lock;
  std::vector<TPlayState> states;
  bool onMain = false;
  Player->SetOnState([&](TCustomPlayer*, TPlayState s) {
    std::lock_guard lk(lock);
    states.push_back(s);
    // Records whether any call at all ran on the main thread.
    onMain = onMain || IsMainThread();
  });
  Player->SetOnPosition(nullptr);
  ASSERT_TRUE(Player->Open(Fixture("player_short.mp4"), &Host));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lk(lock);
    return std::count(states.begin(), states.end(), psEnd) > 0;
  }));
  Player->Stop(true);
  // Once the threads are gone, no handler can still be running, so the checks below read a final
  // list.
  ASSERT_TRUE(ThreadsBackToBaseline());
  std::lock_guard lk(lock);
  EXPECT_FALSE(onMain);
  EXPECT_EQ(states.front(), psPlay);
  EXPECT_EQ(states.back(), psStop);
}

TEST_F(PlayerTest, AnAudioDeviceThatCannotStartFailsTheOpen) {
  const std::string saved = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  // The unknown driver name makes starting the audio fail.
  const bool opened = Player->Open(Fixture("player_short.mp4"), &Host);
  ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  EXPECT_FALSE(opened);
  // rfind(..., 0) == 0 checks that the message starts with this prefix.
  EXPECT_EQ(Player->LastErrMsg().rfind("Could not initialize SDL with ScreenHandle(", 0), 0u)
      << Player->LastErrMsg();
  EXPECT_EQ(test::ThreadCount(), BaselineThreads);
  // With the setting restored, the same player opens again.
  EXPECT_TRUE(Player->Open(Fixture("player_short.mp4"), &Host));
}

// The sound that reaches the device, written to a file by SDL's "disk" driver.
class PlayerAudioTest : public PlayerTest {
 protected:
  void SetUp() override {
    // The base SetUp loads the libraries, counts threads and attaches the recorder before the
    // driver is switched.
    PlayerTest::SetUp();
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    SavedDriver = driver ? driver : "";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
  }
  void TearDown() override {
    // The player is destroyed first, so nothing is still playing under the disk driver when the
    // setting is restored.
    Player.reset();
    ::setenv("SDL_AUDIODRIVER", SavedDriver.c_str(), 1);
    ::unsetenv("SDL_DISKAUDIOFILE");
  }
  // The largest sample written while the tone played.
  int PlayTone(const std::string& AName) {
    const std::string out = Temp.File(AName);
    ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    // The nullptr host means no window, so only sound is played.
    EXPECT_TRUE(Player->Open(Fixture("player_tone.wav"), nullptr)) << Player->LastErrMsg();
    EXPECT_TRUE(Recorder.WaitFor(psEnd, Recorder.Count(psEnd) + 1));
    Player->Stop(true);
    std::ifstream f(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    // 44100 Hz × 2 channels × 2 bytes, halved, is 88200 bytes.
    EXPECT_GT(bytes.size(), 44100u * 2 * 2 / 2);  // at least half of the second
    int peak = 0;
    // Samples are read as native 16-bit signed values, two bytes at a time; a trailing odd byte is
    // skipped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      std::int16_t s;
      std::memcpy(&s, &bytes[i], 2);
      // Taking abs on an int turns -32768 into 32768 without overflow.
      peak = std::max(peak, std::abs(int(s)));
    }
    return peak;
  }
  std::string SavedDriver;
  test::TTempDir Temp;
};

TEST_F(PlayerAudioTest, VolumeScalesTheSoundAndMuteSilencesIt) {
  const int full = PlayTone("full.raw");
  EXPECT_GT(full, 2000);  // the fixture's tone peaks near 2900
  Player->SetAudioVolume(64);
  const int half = PlayTone("half.raw");
  // Volume 64 of 128 halves the peak within 5% of full; for example, a full peak of 2900 expects
  // 1450 ± 145.
  EXPECT_NEAR(half, full / 2, full / 20);
  // The volume is restored so that only mute decides the third run.
  Player->SetAudioVolume(128);
  Player->SetMute(true);
  EXPECT_EQ(PlayTone("mute.raw"), 0);
}

}  // namespace
}  // namespace tovi
