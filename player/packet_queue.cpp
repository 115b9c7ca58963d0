/*
 * Holds a mutex-guarded deque of entries with a condition variable: the reading thread appends
 * packets, flush markers and end-of-file packets, and a decoder takes them with Get, blocking or
 * not. Count and Size track the entries and their payload bytes plus a fixed overhead for each,
 * for the reader's fill checks. Abort wakes every waiting Get and makes it return -1 until Init
 * clears the flag.
 */
#include "player/packet_queue.h"

#include "media/loader.h"

namespace tovi {

TPacketPtr AllocPacket() {
  return TPacketPtr(ff.av_packet_alloc());
}

namespace {

std::int64_t EntrySize(const TQueuedPacket& AEntry) {
  // A flush marker has no packet and counts only the overhead; a 1000-byte packet adds 1072 to
  // Size.
  return (AEntry.Packet ? AEntry.Packet->size : 0) + TPacketQueue::NodeOverhead;
}

}  // namespace

void TPacketQueue::Init() {
  Flush();
  std::lock_guard lk(FLock);
  FAbort = false;
}

void TPacketQueue::Append(TQueuedPacket&& AEntry) {
  {
    std::lock_guard lk(FLock);
    FCount += 1;
    FSize += EntrySize(AEntry);
    FEntries.push_back(std::move(AEntry));
  }
  // Notifying after the lock is released means a woken Get does not block on it straight away.
  FCond.notify_all();
}

int TPacketQueue::Put(AVPacket* APacket) {
  TPacketPtr own = AllocPacket();
  // On either failure APacket keeps its data, since it is unreferenced only after the copy
  // succeeded.
  if (!own) return -1;
  // The demuxer's packets may point into its own buffers; keep a counted copy.
  if (ff.av_packet_ref(own.get(), APacket) < 0) return -1;
  ff.av_packet_unref(APacket);
  Append({std::move(own), false, 0});
  return 0;
}

int TPacketQueue::PutFlushMarker(int ASerial) {
  Append({nullptr, true, ASerial});
  return 0;
}

int TPacketQueue::PutEndOfFile(int AStreamIndex) {
  TPacketPtr empty = AllocPacket();
  if (!empty) return -1;
  empty->stream_index = AStreamIndex;
  Append({std::move(empty), false, 0});
  return 0;
}

int TPacketQueue::Get(TQueuedPacket& AOut, bool ABlock) {
  std::unique_lock lk(FLock);
  for (;;) {
    // Abort is checked before the entries, so an aborted queue returns -1 even while entries
    // remain.
    if (FAbort) return -1;
    if (!FEntries.empty()) {
      AOut = std::move(FEntries.front());
      FEntries.pop_front();
      FCount -= 1;
      FSize -= EntrySize(AOut);
      return 1;
    }
    if (!ABlock) return 0;
    FCond.wait(lk);
  }
}

void TPacketQueue::Flush() {
  std::deque<TQueuedPacket> old;
  {
    std::lock_guard lk(FLock);
    // Swapping the deque out keeps the lock short; the old entries are freed when old goes out of
    // scope.
    old.swap(FEntries);
    FCount = 0;
    FSize = 0;
  }
  // The packets are freed outside the lock.
}

void TPacketQueue::Abort() {
  {
    std::lock_guard lk(FLock);
    FAbort = true;
  }
  FCond.notify_all();
}

bool TPacketQueue::Aborted() const {
  std::lock_guard lk(FLock);
  return FAbort;
}

int TPacketQueue::Count() const {
  std::lock_guard lk(FLock);
  return FCount;
}

std::int64_t TPacketQueue::Size() const {
  std::lock_guard lk(FLock);
  return FSize;
}

}  // namespace tovi
