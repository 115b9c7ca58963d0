// The encoders or decoders opened during a run, so that whatever is still open when the run
// ends, normally or by error, is closed.
#pragma once

#include <vector>

#include "media/ff_headers.h"

namespace tovi {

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
