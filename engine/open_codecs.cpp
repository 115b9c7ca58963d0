#include "engine/open_codecs.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "engine/thread_name.h"
#include "engine/thread_priority.h"
#include "media/loader.h"
#include "media/main_thread.h"

namespace tovi {

int CodecThreadCount(int ARequested, int ATasks, int ACores) {
  if (ARequested > 0 || ATasks <= 1) return std::max(ARequested, 0);
  return std::max(1, ACores / ATasks);
}

int ProcessorCount() {
  return std::max(1, ff.av_cpu_count());
}

void ShareCodecThreads(AVCodecContext* AContext, int ATasks) {
  AContext->thread_count = CodecThreadCount(AContext->thread_count, ATasks, ProcessorCount());
}

int OpenDecoderYielding(AVCodecContext* AContext, const AVCodec* ADecoder) {
  // Niceness steps above the opening thread's; at 3 the encoder gets about two thirds of a
  // processor both want.
  constexpr int NiceOffset = 3;
  // The main thread opens it itself: a library line logged from another thread is delivered
  // on the main thread, which would be waiting for that thread (runs there use no stages).
  if (IsMainThread()) return ff.avcodec_open2(AContext, ADecoder, nullptr);
  int result = 0;
  // A thread takes its creator's niceness and scheduling class, and the decoder starts its
  // threads while it opens: opened from a short-lived thread niced a little more, they are
  // all niced and the caller is not.
  std::thread([&] {
    NameThisThread("tovi decoder");  // its threads take the name too
    LowerThisThread(NiceOffset);
    result = ff.avcodec_open2(AContext, ADecoder, nullptr);
  }).join();
  return result;
}

void TOpenCodecList::Add(AVCodecContext* AContext) {
  FItems.push_back(AContext);
}

void TOpenCodecList::CloseOne(AVCodecContext* AContext) const {
  if (FEncoders) ff.av_freep(&AContext->stats_in);
  std::lock_guard lk(CodecLock);
  ff.avcodec_close(AContext);
}

void TOpenCodecList::Close(AVCodecContext* AContext) {
  const auto it = std::find(FItems.begin(), FItems.end(), AContext);
  if (it == FItems.end()) return;
  FItems.erase(it);
  CloseOne(AContext);
}

void TOpenCodecList::CloseAll() {
  // Forget each before closing it, so that a failure cannot close it twice.
  while (!FItems.empty()) {
    AVCodecContext* ctx = FItems.front();
    FItems.erase(FItems.begin());
    CloseOne(ctx);
  }
}

}  // namespace tovi
