// The library look-ups behind the stream copy rules: which codec an encoder makes, what a
// container can hold, and whether a trim starts on a video key frame.
#pragma once

#include <cstdint>
#include <string>

#include "jobs/smart_copy.h"

namespace tovi {

// The codec AEncoder makes ("h264" for "libx264"); an empty name is the output format's own
// default for the kind. "" when the libraries know neither.
std::string EncoderCodecName(const std::string& AEncoder, bool AVideo,
                             const TOutputOptions& AOutput);

// Whether the output format of AOutput (its forced format, else its file name) can hold ACodec.
bool ContainerTakesCodec(const TOutputOptions& AOutput, const std::string& ACodec);

// Whether the first video stream of AFile has a key frame at AStartUS (microseconds from the
// file's start, as the trim counts): read from the packets' key flags. False when unreadable.
bool KeyFrameAt(const std::string& AFile, std::int64_t AStartUS);

// The facts for the job's mapped options, ANoCopyReason passed on as it is. Needs the
// libraries loaded.
TCopyFacts CopyFactsOf(const TlvFilesRecord& AJob, const TOutputOptions& AOutput,
                       const TSourceValues& ASource, const std::string& ANoCopyReason);

}  // namespace tovi
