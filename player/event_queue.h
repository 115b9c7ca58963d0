// The queue of position and state events between the playback threads and the event thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "media/main_thread.h"
#include "player/player_types.h"

namespace tovi {

enum TPlayerEventType : std::uint8_t {
  petNone = 0,      // the queue was empty
  petPosition = 1,  // PTS holds the position
  petState = 2,     // State holds the state
  petStop = 3,      // playback stopped and nobody listens to states: end the event thread
};

struct TPlayerEvent {
  TPlayerEventType Type = petNone;
  TPlayState State = psPlay;
  std::int64_t PTS = 0;
};

// A ring of ten entries. Consecutive events of one type collapse into the latest, and when
// the ring is full the oldest entry is dropped, so a slow receiver sees the newest news.
class TPlayerEventQueue {
 public:
  static constexpr int Capacity = 10;

  void Post(const TPlayerEvent& AEvent);
  // The oldest entry, or an entry of type petNone when the queue is empty.
  TPlayerEvent Pop();
  bool Empty() const;
  // Set while entries are waiting.
  const TEvent& Available() const { return FAvailable; }

 private:
  mutable std::mutex FLock;
  TPlayerEvent FRing[Capacity];
  int FRead = 0;   // oldest entry
  int FWrite = 0;  // one past the newest entry
  bool FEmpty = true;
  TEvent FAvailable;
};

}  // namespace tovi
