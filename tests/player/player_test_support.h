// Helpers of the player tests: a host that keeps the surface, an event recorder, waits.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/main_thread.h"
#include "player/player.h"
#include "tests/support/test_support.h"

namespace tovi::test {

inline void LoadPlayerLibraries() {
  ASSERT_TRUE(FFLoader().LoadLibs(PlayerLibraries)) << FFLoader().LastErrMsg();
}

// Threads of this process.
inline int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Waits on the main thread, serving the player's event deliveries.
inline bool WaitUntil(const std::function<bool()>& ADone, int ATimeoutMs = 10000) {
  return WaitWithMessages(ADone, 5, ATimeoutMs);
}

inline void Sleep(int AMs) {
  WaitWithMessages([] { return false; }, 5, AMs);
}

// True when no value lies more than 100 ms behind one before it.
inline bool MovesForward(const std::vector<std::int64_t>& APositions) {
  if (APositions.empty()) return true;
  std::int64_t highest = APositions.front();
  for (std::int64_t p : APositions) {
    if (p < highest - 100000) return false;
    highest = std::max(highest, p);
  }
  return APositions.back() > APositions.front();
}

// A window without a window system: it keeps the last surface.
class TTestHost : public TPlayerHost {
 public:
  TTestHost(int AWidth = 320, int AHeight = 240) : Width(AWidth), Height(AHeight) {}
  void HostClientSize(int& AWidth, int& AHeight) override {
    AWidth = Width;
    AHeight = Height;
  }
  void HostAttach(TCustomPlayer*) override { ++Attached; }
  void HostDetach(TCustomPlayer*) override { ++Detached; }
  void HostSurfaceChanged(std::shared_ptr<const TBitmap> ASurface) override {
    std::lock_guard lk(Lock);
    Surface = std::move(ASurface);
    ++Changes;
  }
  std::shared_ptr<const TBitmap> CurrentSurface() {
    std::lock_guard lk(Lock);
    return Surface;
  }
  // The colour at (AX, AY) as B, G, R; {-1,-1,-1} without a surface there.
  std::array<int, 3> PixelAt(int AX, int AY) {
    auto s = CurrentSurface();
    if (!s || AX >= s->Width() || AY >= s->Height()) return {-1, -1, -1};
    std::lock_guard canvas(s->Canvas());
    const std::uint8_t* p = s->Pixel(AX, AY);
    return {p[0], p[1], p[2]};
  }

  int Width, Height;
  std::atomic<int> Attached{0}, Detached{0}, Changes{0};

 private:
  std::mutex Lock;
  std::shared_ptr<const TBitmap> Surface;
};

// Records the events as they arrive (on the main thread).
struct TRecorder {
  struct TEntry {
    bool IsState;
    TPlayState State;
    std::int64_t PTS;
  };
  std::vector<TEntry> Entries;
  std::int64_t Duration = -2;
  int FrameWidth = -2, FrameHeight = -2;

  void Attach(TCustomPlayer& APlayer) {
    APlayer.SetOnState([this](TCustomPlayer*, TPlayState s) { Entries.push_back({true, s, 0}); });
    APlayer.SetOnPosition([this](TCustomPlayer*, std::int64_t pts) {
      Entries.push_back({false, psPlay, pts});
    });
    APlayer.SetOnFileOpen([this](TCustomPlayer*, std::int64_t d, int w, int h, int&, int&) {
      Duration = d;
      FrameWidth = w;
      FrameHeight = h;
    });
  }
  int Count(TPlayState AState) const {
    return int(std::count_if(Entries.begin(), Entries.end(),
                             [&](const TEntry& e) { return e.IsState && e.State == AState; }));
  }
  std::vector<TPlayState> States() const {
    std::vector<TPlayState> out;
    for (const TEntry& e : Entries)
      if (e.IsState) out.push_back(e.State);
    return out;
  }
  std::vector<std::int64_t> Positions() const {
    std::vector<std::int64_t> out;
    for (const TEntry& e : Entries)
      if (!e.IsState) out.push_back(e.PTS);
    return out;
  }
  bool WaitFor(TPlayState AState, int ATimes = 1, int ATimeoutMs = 15000) {
    return WaitUntil([&] { return Count(AState) >= ATimes; }, ATimeoutMs);
  }
};

}  // namespace tovi::test
