// The encoders or decoders opened during a run, so that whatever is still open when the run
// ends, normally or by error, is closed.
#pragma once

#include <vector>

#include "media/ff_headers.h"

namespace tovi {

// Threads for one codec: ARequested as the user gave it (0 = automatic), with ATasks tasks
// running at once on ACores processors. An automatic count is left to the library when the
// task runs alone; with several tasks the processors are shared out between them, so that the
// machine is used fully but not oversubscribed.
int CodecThreadCount(int ARequested, int ATasks, int ACores);
// The processors this process may run on.
int ProcessorCount();
// Sets the thread count of a codec about to be opened (see CodecThreadCount); the count the
// context holds is what the user asked for.
void ShareCodecThreads(AVCodecContext* AContext, int ATasks);

// Opens a decoder (under CodecLock, which the caller holds) whose own threads yield a little to
// the rest of the run: decoding runs ahead of encoding through bounded queues, so when both want
// a processor the encoder, which the run waits for, should have it. The niceness stays mild so
// that on a busy machine decoding keeps its share. On the main thread it simply opens the
// decoder. Returns avcodec_open2's result.
int OpenDecoderYielding(AVCodecContext* AContext, const AVCodec* ADecoder);

class TOpenCodecList {
 public:
  // AEncoders: the two-pass statistics input of an encoder is freed before it is closed.
  explicit TOpenCodecList(bool AEncoders) : FEncoders(AEncoders) {}
  TOpenCodecList(const TOpenCodecList&) = delete;
  TOpenCodecList& operator=(const TOpenCodecList&) = delete;

  // Records a codec context that was opened; its owner frees it after it is closed.
  void Add(AVCodecContext* AContext);
  // Closes one recorded context (under CodecLock) and forgets it; unknown contexts are left.
  void Close(AVCodecContext* AContext);
  // Closes every recorded context, in the order they were opened.
  void CloseAll();
  bool Empty() const { return FItems.empty(); }
  std::size_t Count() const { return FItems.size(); }

 private:
  void CloseOne(AVCodecContext* AContext) const;

  const bool FEncoders;
  std::vector<AVCodecContext*> FItems;
};

}  // namespace tovi
