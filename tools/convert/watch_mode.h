// tovi-convert --watch: converts each media file that arrives in a folder, by the rules of
// jobs/watch_folder.h. Each file is converted by a tovi-convert run of its own (the same
// program with the same options, one input and the output named here), so a file goes through
// exactly the path a command-line conversion takes, and a file that brings a converter down
// takes nothing else with it.
#pragma once

#include <functional>

#include "tools/convert/command_line.h"

namespace tovi {
class TFFmpegComponent;
}

namespace tovi::convert {

using TLoadLibraries = std::function<bool(TFFmpegComponent&)>;

// Runs until SIGINT, SIGTERM or SIGHUP: the conversions under way are stopped and their
// outputs removed, and the status is 128 + the signal. 1 when the folder cannot be watched.
int RunWatchMode(const TCommandLine& ALine, const TLoadLibraries& ALoadLibraries);

}  // namespace tovi::convert
