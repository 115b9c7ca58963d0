// A queue of demuxed packets between the reading thread and one decoder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "media/av_ptr.h"
#include "media/ff_headers.h"

namespace tovi {

TPacketPtr AllocPacket();

// One entry: a packet, or the flush marker that tells the decoder to reset itself (after a
// seek). An entry with an empty packet (no data) marks the end of the file.
struct TQueuedPacket {
  TPacketPtr Packet;
  bool Flush = false;
  int Serial = 0;  // of a flush marker: the seek it belongs to
};

class TPacketQueue {
 public:
  // Bytes counted for each entry on top of its payload.
  static constexpr int NodeOverhead = 72;

  TPacketQueue() = default;
  TPacketQueue(const TPacketQueue&) = delete;
  TPacketQueue& operator=(const TPacketQueue&) = delete;
  ~TPacketQueue() { Flush(); }

  // Empties the queue and clears the abort flag.
  void Init();
  // Takes the packet's data (the packet is left blank); 0, or -1 when it cannot be kept.
  int Put(AVPacket* APacket);
  int PutFlushMarker(int ASerial = 0);
  // An empty packet for the stream: the decoder then gives out the pictures it holds back.
  int PutEndOfFile(int AStreamIndex);
  // 1 got an entry, 0 empty and not blocking, -1 aborted.
  int Get(TQueuedPacket& AOut, bool ABlock);
  void Flush();
  void Abort();
  bool Aborted() const;
  int Count() const;
  std::int64_t Size() const;

 private:
  void Append(TQueuedPacket&& AEntry);

  mutable std::mutex FLock;
  std::condition_variable FCond;
  std::deque<TQueuedPacket> FEntries;
  int FCount = 0;
  std::int64_t FSize = 0;
  bool FAbort = false;
};

}  // namespace tovi
