// A job cut into stretches of video, so that an interrupted conversion keeps what it finished.
// One run encodes the stretches in turn, each into its own file that begins with a key frame;
// a resumed job starts a run at its first unfinished stretch. The sound is encoded whole on
// its own; the parts are joined by stream copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/option_records.h"
#include "jobs/job_record.h"

namespace tovi {

// The usual length of one stretch: a killed run redoes at most this much, and a key frame this
// often costs next to nothing (x264 puts one every 250 pictures by itself).
inline constexpr std::int64_t kSegmentUs = 10'000'000;

struct TSegment {
  int Index = 0;
  std::int64_t StartUs = 0;   // from the start of the kept part of the source
  std::int64_t LengthUs = 0;  // the last one takes what is left
};

// The stretches of ADurationUs kept microseconds, ASegmentUs each; a tail shorter than a
// tenth of a stretch joins the one before it. Empty when either length is not positive.
std::vector<TSegment> PlanSegments(std::int64_t ADurationUs, std::int64_t ASegmentUs);

// What cannot be joined by copy or gains nothing from stretches: "" when the job can be cut,
// else the reason in a few words. AFormat is the output's container ("mp4", "matroska").
struct TSegmentFacts {
  std::string Format;
  std::int64_t DurationUs = -1;  // the kept length, -1 when unknown
  int VideoStreams = 0, AudioStreams = 0, SubtitleStreams = 0;
};
std::string SegmentRefusal(const TInputOptions& AInput, const TOutputOptions& AOutput,
                           const TSegmentFacts& AFacts, std::int64_t ASegmentUs);

// A fingerprint of everything that shapes the pictures and the sound of a job: its options,
// what its hook draws, the source file's size and time, and the stretch length. Parts made
// under another fingerprint are never reused.
std::string JobFingerprint(const TlvFilesRecord& AJob, const TInputOptions& AInput,
                           const TOutputOptions& AOutput, std::int64_t ASegmentUs);

}  // namespace tovi
