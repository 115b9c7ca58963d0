// tovi-convert --estimate: what each input's output would be, without converting anything.
#pragma once

#include "engine_component/ffmpeg_component.h"
#include "tools/convert/command_line.h"
#include "tools/convert/profile_jobs.h"

namespace tovi::convert {

// One line per input on standard output, "INPUT: ~1.2 MB, 1234567 bytes; video copy, audio encode
// (...)" ("~": rough), then "total: SIZE, N bytes"; an input that cannot be read prints its error
// on standard error. Returns the exit status: 1 when any input failed. A stream whose encoder is
// told a quality, not a bit rate, is measured on a few seconds of the source (jobs/sample_encode.h),
// AComponent encoding them.
int EstimateFiles(const TCommandLine& ALine, TFFmpegComponent& AComponent, const TNote& ANote);

}  // namespace tovi::convert
