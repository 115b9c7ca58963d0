// The arithmetic that keeps output frames and samples in step with the source timeline.
#pragma once

#include <cstdint>

namespace tovi {

// How many output frames one picture becomes. ASyncPosition is the picture's time in units of
// the encoder's time base; ASyncOPTS is the next output frame number, moved when the method
// follows the source clock. AVariableFrameRate: the muxer accepts a variable frame rate.
struct TVideoSyncDecision {
  int Count = 1;  // 0 drops the picture, more than 1 duplicates it
};
TVideoSyncDecision DecideVideoFrames(int AVSyncMethod, bool AVariableFrameRate,
                                     double ASyncPosition, std::int64_t& ASyncOPTS);

// What "async" does with one block of decoded samples.
enum TAudioSyncKind { asNone, asDrop, asInsert, asCompensate };
struct TAudioSyncDecision {
  TAudioSyncKind Kind = asNone;
  double Delta = 0;               // output samples the stream is behind (+) or ahead (-)
  std::int64_t InputSamples = 0;  // asDrop / asInsert: input samples to drop or insert
  int Compensation = 0;           // asCompensate: samples over one second of output
};
struct TAudioSyncInput {
  double SyncPosition = 0;       // the source's time, seconds
  int InputRate = 0;             // decoded samples per second
  int OutputRate = 0;            // encoder samples per second
  std::int64_t SyncOPTS = 0;     // next output sample number
  std::int64_t FifoSamples = 0;  // samples waiting for the encoder
  bool IsStart = false;          // the source's first block
  float DriftThreshold = 0.1f;   // "adrift_threshold", seconds
  int Method = 0;                // "async"
};
TAudioSyncDecision DecideAudioSync(const TAudioSyncInput& AIn);

}  // namespace tovi
