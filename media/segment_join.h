// Puts files made by one encoder setting end to end into one file by copying their packets:
// the video of each part shifted to its place, and the sound of one file beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovi {

struct TJoinPart {
  std::string File;
  std::int64_t OffsetUs = 0;  // where its first picture lies in the joined file
};

// Writes AOutput in container AFormat ("mp4"; empty: guessed from AOutput's name) from the
// first video stream of each part and the first audio stream of AAudio ("" for none). False
// with AError; what was written then is incomplete.
bool JoinByCopy(const std::vector<TJoinPart>& AVideo, const std::string& AAudio,
                const std::string& AOutput, const std::string& AFormat, std::string& AError);

}  // namespace tovi
