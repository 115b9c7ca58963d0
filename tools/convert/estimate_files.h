// tovi-convert --estimate: what each input's output would be, without converting anything.
#pragma once

#include "media/probe.h"
#include "tools/convert/command_line.h"
#include "tools/convert/profile_jobs.h"

namespace tovi::convert {

// One line per input on standard output, "INPUT: ~1.2 MB, 1234567 bytes; video copy, audio encode
// (...)" ("~": rough), then "total: SIZE, N bytes"; an input that cannot be read prints its error on standard error. Returns the
// exit status: 1 when any input failed.
int EstimateFiles(const TCommandLine& ALine, TAVProbe& AProbe, const TNote& ANote);

}  // namespace tovi::convert
