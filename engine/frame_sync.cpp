/*
 * Decides, for each picture, how many output frames it becomes, and for each audio block whether
 * samples are dropped, inserted or compensated, from the gap between the source position and the
 * next output counter. The video decision moves the caller's counter in place in some branches.
 */
#include "engine/frame_sync.h"

#include <algorithm>
#include <cmath>

namespace tovi {

TVideoSyncDecision DecideVideoFrames(int AVSyncMethod, bool AVariableFrameRate,
                                     double ASyncPosition, std::int64_t& ASyncOPTS) {
  TVideoSyncDecision d;
  if (AVSyncMethod == 0) {
    // A picture whose time falls on a frame already written would repeat its timestamp,
    // which no muxer accepts: it is dropped.
    const std::int64_t position = std::llrint(ASyncPosition);
    if (position < ASyncOPTS)
      d.Count = 0;
    else
      ASyncOPTS = position;
    return d;
  }
  // Delta is in frames. With position 10.0 and ASyncOPTS 7, delta is 3.0, and the constant-rate
  // branch gives Count 3.
  const double delta = ASyncPosition - double(ASyncOPTS);
  if (delta < -1.1) {
    d.Count = 0;
  } else if (AVSyncMethod == 2 || (AVSyncMethod < 0 && AVariableFrameRate)) {
    // On the source-clock path, a picture more than 0.6 frame early is dropped; one more than 0.6
    // late moves the counter to it.
    if (delta <= -0.6)
      d.Count = 0;
    else if (delta > 0.6)
      ASyncOPTS = std::llrint(ASyncPosition);
  } else if (delta > 1.1) {
    d.Count = int(std::llrint(delta));
  }
  return d;
}

TAudioSyncDecision DecideAudioSync(const TAudioSyncInput& AIn) {
  TAudioSyncDecision d;
  if (AIn.Method == 0 || AIn.OutputRate <= 0 || AIn.InputRate <= 0) return d;
  // At 48000 Hz, a position of 2.0 s is 96000 samples; with SyncOPTS 95000 and 500 waiting
  // samples, Delta is 500.
  d.Delta = AIn.SyncPosition * AIn.OutputRate - double(AIn.SyncOPTS) - double(AIn.FifoSamples);
  if (std::fabs(d.Delta) <= 50) return d;
  // The threshold is in seconds: 0.1 at 48000 Hz is 4800 samples. Larger gaps, or any gap on the
  // first block, are converted to input samples and truncated.
  if (AIn.IsStart || std::fabs(d.Delta) > double(AIn.DriftThreshold) * AIn.OutputRate) {
    const auto input = std::int64_t(std::trunc(d.Delta * AIn.InputRate / AIn.OutputRate));
    d.Kind = input < 0 ? asDrop : asInsert;
    d.InputSamples = input < 0 ? -input : input;
  } else if (AIn.Method > 1) {
    d.Kind = asCompensate;
    // Small drift is corrected gradually, at most Method samples either way.
    d.Compensation = int(std::clamp(std::trunc(d.Delta), -double(AIn.Method), double(AIn.Method)));
  }
  return d;
}

}  // namespace tovi
