// Stream copy: a source stream that already is what the profile asks for, and that the job
// changes in no way, goes into the output as it is instead of being decoded and encoded again.
#pragma once

#include <string>

#include "engine/option_records.h"
#include "jobs/job_record.h"
#include "jobs/profile_mapping.h"

namespace tovi {

// What the rules need beyond the job, the mapped options and the source values; looked up in
// the libraries by CopyFactsOf (copy_facts.h), set by hand in tests.
struct TCopyFacts {
  std::string VideoEncoderCodec;  // the codec the output's video encoder makes ("" unknown)
  std::string AudioEncoderCodec;
  bool ContainerTakesVideo = false;  // the output format can hold the source's video codec
  bool ContainerTakesAudio = false;
  bool TrimStartOnKeyFrame = true;  // no trim start, or a video key frame right at it
  std::string NoCopyReason;         // set: nothing is copied ("Always re-encode", --no-copy)
};

// One stream's decision; Reason names the first rule the stream fails ("" when copied).
struct TStreamCopy {
  bool Copy = false;
  std::string Reason;
};

struct TCopyDecision {
  TStreamCopy Video, Audio;
  bool Any() const { return Video.Copy || Audio.Copy; }
};

// Runs the rule table over both streams of the mapped options AOutput. A stream the output
// does not hold (disabled, or missing in the source) is not copied, reason "none".
TCopyDecision DecideCopy(const TlvFilesRecord& AJob, const TOutputOptions& AOutput,
                         const TSourceValues& ASource, const TCopyFacts& AFacts);

// Turns the copied streams of AOutput into stream copies: codec "copy", and nothing left that
// only an encoder would use (size, rate, bit rate, filters, crop).
void ApplyCopy(const TCopyDecision& ADecision, TOutputOptions& AOutput);

// "video copy, audio encode (sample rate 48000 Hz, source 44100 Hz)": for a final line.
std::string CopyDecisionText(const TCopyDecision& ADecision);

}  // namespace tovi
