// The JSON lines of `tovi-convert --progress json`: one object per progress report and one per
// finished file, for programs that run tovi-convert (schedulers, wrappers).
#pragma once

#include <string>

#include "engine_component/ffmpeg_component.h"
#include "tools/convert/progress_text.h"

namespace tovi::convert {

// AText as a JSON string, quotes included. Quotes, backslashes and control characters are
// escaped; bytes that are not UTF-8 become U+FFFD, so that the line is always valid JSON.
std::string JsonString(const std::string& AText);

// {"file":..,"state":"running","percent":..,"fps":..,"eta_seconds":..,"time_seconds":..,
//  "duration_seconds":..,"size_bytes":..,"output":..,"error":null}; unknown numbers are null.
std::string ProgressJson(const std::string& AInput, const std::string& AOutput,
                         const TTaskProgress& AProgress);

// The same keys with the state "finished", "stopped" or "failed" (then "error" holds the
// message); a finished file with AWarning has the state "warning" and AWarning in "error". An
// empty AOutput (no output was chosen) is null.
std::string ResultJson(const std::string& AInput, const std::string& AOutput,
                       const TTerminateInfo& AInfo, const std::string& AWarning = {});

}  // namespace tovi::convert
