// A conversion that ran to its end yet lost its pictures or its sound has failed: the kinds of
// stream a job asks for are noted when it is set up and looked for in its output at the end.
#pragma once

#include <string>
#include <vector>

#include "jobs/profile_mapping.h"

namespace tovi {

struct TWantedStreams {
  bool Video = false;
  bool Audio = false;
};

// The kinds of stream the profile ACode makes (its VideoEncoder or AudioEncoder list is not
// "null") that the source has, less those the user's own option lines switch off ("vn", "an";
// with a "map" line the user picks the streams, and nothing is asked for).
TWantedStreams WantedStreams(const std::string& AProfileIniPath, int ACode,
                             const TSourceValues& ASource,
                             const std::vector<std::string>& AUserLines = {});

// '' when AFile holds a stream of every wanted kind; else the reason the job failed. The
// media libraries must be loaded.
std::string MissingStreamsReason(const std::string& AFile, const TWantedStreams& AWanted);

}  // namespace tovi
