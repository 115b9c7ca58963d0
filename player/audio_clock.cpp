#include "player/audio_clock.h"

#include <algorithm>

namespace tovi {

double AudioClockAt(const TAudioClockState& S) {
  if (S.BytesPerSecond <= 0) return S.DecodedEnd;
  double clock = S.DecodedEnd - S.BufferedBytes / S.BytesPerSecond;
  if (S.DeviceBlockBytes > 0 && S.BlockHadSound && !S.Paused) {
    // The whole last block was handed over but only the part played since the call is heard.
    const double block = S.DeviceBlockBytes / S.BytesPerSecond;
    clock += std::clamp(S.SinceCallback, 0.0, block) - block;
  }
  return clock;
}

}  // namespace tovi
