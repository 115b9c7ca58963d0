// A source whose index promises more than its data holds (a download cut short, a copy that
// stopped) converts without an error to what is there: the job is flagged instead of passing
// as done.
#pragma once

#include <cstdint>
#include <string>

#include "engine/option_records.h"
#include "media/ff_headers.h"

namespace tovi {

// The stretch of the source a job should convert, in microseconds from the source's start, as
// the source's index tells it. EndUs is -1 when nothing is promised: no length in the index,
// a length guessed from the bit rate, or the user's own option lines that cut the length.
struct TPromisedSpan {
  std::int64_t StartUs = 0;
  std::int64_t EndUs = -1;
};

TPromisedSpan PromisedSpan(const AVFormatContext* ASource, const TInputOptions& AInput,
                           const TOutputOptions& AOutput);

// The length a written file's index gives, in microseconds; -1 when it cannot be read.
std::int64_t FileLengthUs(const std::string& AFile);

// Only a shortfall of more than this counts: containers round, and an encoder's first or last
// frames may go.
inline constexpr std::int64_t kShortSourceSlackUs = 1'000'000;

// The exit status of `tovi --convert` and tovi-convert when every file was written but some
// fall short of their sources: not 0, so that a script that deletes or archives its sources
// after a success is not told all went well, and not 1, since nothing failed and the outputs
// hold all the sources had.
inline constexpr int kExitShortSource = 3;

// "" when an output AOutputUs long covers ASpan, else the reason: "the source ends at 4.76 s of
// 10.00 s".
std::string ShortSourceReason(const TPromisedSpan& ASpan, std::int64_t AOutputUs);

}  // namespace tovi
