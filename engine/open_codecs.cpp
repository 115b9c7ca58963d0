#include "engine/open_codecs.h"

#include <algorithm>
#include <mutex>

#include "media/loader.h"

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
