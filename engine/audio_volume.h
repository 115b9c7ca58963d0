// "vol": scales decoded samples by AVolume / 256.
#pragma once

#include <cstdint>

#include "media/ff_headers.h"

namespace tovi {

// Scales ACount samples of AFormat (one plane) in place. Integer samples become
// (sample x AVolume + 128) >> 8 around their zero level, clipped to the format's range; float
// samples are multiplied by AVolume / 256.
void ScaleSamples(std::uint8_t* AData, AVSampleFormat AFormat, int ACount, int AVolume);

// Every plane of an audio frame, which must be writable.
void ScaleFrameSamples(AVFrame* AFrame, int AVolume);

}  // namespace tovi
