// The bit rate a quality-based encoder (x264 at a CRF, Vorbis) reaches on a source, measured by
// encoding a few short pieces of it: its size cannot be told from the options.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/option_records.h"
#include "engine_component/ffmpeg_component.h"

namespace tovi {

// Encodes the video (AVideo) or the sound of three pieces of APieceUS (at a quarter, a half and
// three quarters of ADurationUS, counted from AInput's start time) with the job's options into
// AFolder and returns their bit rate (bit/s); 0 when no piece could be made or ACancelled said
// so. The pieces are removed again. The calling thread waits for the pieces (serving queued
// calls on the main thread); ACancelled is asked while it waits and stops the pieces.
double SampleBitRate(TFFmpegComponent& AComponent, const TInputOptions& AInput,
                     const TOutputOptions& AOutput, bool AVideo, std::int64_t ADurationUS,
                     const std::string& AFolder, std::int64_t APieceUS = 3000000,
                     const std::function<bool()>& ACancelled = {});

}  // namespace tovi
