// The display loop's event queue: requests from the playback threads and the host window.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

namespace tovi {

enum TDisplayEventType : int {
  deSystemQuit = 12,     // the host asks to quit
  deResize = 16,         // the host window's client area is now Width x Height
  deExpose = 17,         // the host window needs its picture again
  deAllocate = 24,       // make a picture store for the picture being written
  deRefresh = 25,        // time to show the next picture
  deQuit = 26,           // end playback
  deAspectChanged = 27,  // lay the picture out again
};

struct TDisplayEvent {
  TDisplayEventType Type = deRefresh;
  int Width = 0;
  int Height = 0;
};

class TDisplayEventQueue {
 public:
  void Push(const TDisplayEvent& AEvent);
  TDisplayEvent Wait();
  void Clear();

 private:
  std::mutex FLock;
  std::condition_variable FCond;
  std::deque<TDisplayEvent> FEvents;
};

}  // namespace tovi
