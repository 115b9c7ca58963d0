// tovi-convert --profile: each input made into a job as the application's batch makes it, from
// the profile INI and the settings INI of the data folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jobs/missing_streams.h"
#include "jobs/size_estimate.h"
#include "jobs/smart_copy.h"
#include "engine/option_records.h"
#include "media/probe.h"

namespace tovi::convert {

using TNote = std::function<void(const std::string&)>;

// Prints "CODE<TAB>display name" for every profile of the catalog, in catalog order.
std::string ProfileListText();

struct TProfileRun {
  int Code = -1;
  std::string SettingsIniPath;
  std::string ProfileIniPath;
  std::string Extension;  // "FileExt", without the dot
  bool NoCopy = false;    // --no-copy: every stream encoded
};

// What a job will do: the streams copied and the size of the output.
struct TJobForecast {
  TCopyDecision Copy;
  TSizeEstimate Size;
  TSourceValues Source;  // what the estimate was made from
};

// Installs the shipped profile INI into the data folder when it holds none and reads what
// every job of the run shares. False with AError when the profile cannot be used.
bool PrepareProfileRun(int ACode, TProfileRun& ARun, std::string& AError);

// The settings' output folder ("OutPutDir"), made when missing. A folder that cannot be made
// is replaced, as the application does, by the default output folder, which is stored and told.
std::string ProfileOutputFolder(const TProfileRun& ARun, const TNote& ANote);

// The options of one job: AInput and AOutput are reset here; the user's lines come after the
// profile's and decide what they name. AProbe is used and closed again. False with AError.
// AWanted, when given, gets the kinds of stream the output must hold at the end, AForecast
// the copy decision and the size estimate. Option lines of the user turn copying off: the
// rules cannot see what they change.
bool MakeProfileJob(const TProfileRun& ARun, TAVProbe& AProbe, const std::string& AInputFile,
                    const std::string& AOutputFile, const std::vector<std::string>& AInputLines,
                    const std::vector<std::string>& AOutputLines, TInputOptions& AInput,
                    TOutputOptions& AOutput, std::string& AError, const TNote& ANote,
                    TWantedStreams* AWanted = nullptr, TJobForecast* AForecast = nullptr);

}  // namespace tovi::convert
