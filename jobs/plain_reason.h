// A failed job's reason in plain words. The engine and the libraries name their own functions
// ("av_interleaved_write_frame(): No space left on device"); a person needs what went wrong and
// what to do. The technical text stays in the log.
#pragma once

#include <cstdint>
#include <string>

#include "engine/option_records.h"

namespace tovi {

struct TReasonContext {
  std::int64_t StartUs = 0;    // where the conversion was asked to start in the source
  std::int64_t SourceUs = -1;  // the source's length, -1 when unknown
};

// The start asked for by the options (their fields and their "ss" lines) and ASourceUs.
TReasonContext ReasonContextOf(const TInputOptions& AInput, const TOutputOptions& AOutput,
                               std::int64_t ASourceUs);

// AText in plain words, or AText itself when it is not one of the texts known here.
std::string PlainReason(const std::string& AText, const TReasonContext& AContext = {});

}  // namespace tovi
