// The position of the sound the listener hears now, from what the audio callback last
// published. Kept apart from the playback object so it can be checked with given numbers.
#pragma once

namespace tovi {

struct TAudioClockState {
  double DecodedEnd = 0;        // seconds: the time just after the last decoded sound
  int BufferedBytes = 0;        // decoded bytes not yet handed to the device
  double BytesPerSecond = 0;    // 16-bit samples times channels times rate
  int DeviceBlockBytes = 0;     // the size of the block the device takes at each call
  bool BlockHadSound = false;   // the device's last block held decoded sound
  bool Paused = false;
  double SinceCallback = 0;     // seconds since the device's last call
};

// The device plays the block it took at its last call in the time up to its next call, so
// the clock moves on with it in between instead of in steps of a block. A block of stand-in
// silence (paused, or the sound has ended) moves nothing.
double AudioClockAt(const TAudioClockState& AState);

}  // namespace tovi
