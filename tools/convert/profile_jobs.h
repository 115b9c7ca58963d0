// tovi-convert --profile: the profile and output folder of a run, from the profile INI and the
// settings INI of the data folder; the job runner makes each job as the application's batch does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jobs/job_runner.h"

namespace tovi::convert {

using TNote = std::function<void(const std::string&)>;

// Prints "CODE<TAB>display name" for every profile of the catalog, in catalog order.
std::string ProfileListText();

struct TProfileRun {
  int Code = -1;
  std::string SettingsIniPath;
  std::string ProfileIniPath;
  std::string Extension;  // "FileExt", without the dot
};

// Installs the shipped profile INI into the data folder when it holds none and reads what
// every job of the run shares. False with AError when the profile cannot be used.
bool PrepareProfileRun(int ACode, TProfileRun& ARun, std::string& AError);

// The settings' output folder ("OutPutDir"), made when missing. A folder that cannot be made
// is replaced, as the application does, by the default output folder, which is stored and told.
std::string ProfileOutputFolder(const TProfileRun& ARun, const TNote& ANote);

// Why tovi-convert copies no stream: --no-copy, or option lines of the user (the copy rules
// cannot see what they change); "" leaves it to the preference "Always re-encode".
std::string ConsoleNoCopyReason(bool ANoCopy, bool AUserLines);

// The options of one --profile job: APlanner maps the profile and decides the copies (ACopy),
// then the user's lines come after the profile's and decide what they name. AProbe holds the
// source when ASourceRead. False with AError ("profile CODE: ...").
bool MakeProfileOptions(TProfilePlanner& APlanner, const TProfileRun& ARun,
                        const std::vector<std::string>& AInputLines,
                        const std::vector<std::string>& AOutputLines, const TlvFilesRecord& AJob,
                        const std::string& AOutput, TAVProbe& AProbe, bool ASourceRead,
                        TInputOptions& AInput, TOutputOptions& AOutputOptions,
                        TWantedStreams& AWanted, TCopyDecision& ACopy, std::string& AError);

}  // namespace tovi::convert
