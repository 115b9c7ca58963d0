// The application's watch folder: a `tovi-convert --watch` run beside the application (the
// rules, the history and the conversions are the command line's), whose JSON lines put each
// arriving file into the job list and keep its row up to date.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovi {

class TJobList;

struct TWatchSetup {
  bool On = false;
  std::string Folder;
  int Profile = -1;
  std::string OutputFolder;
};

// The Preference's watch folder and the settings' output folder ("OutPutDir").
TWatchSetup ReadWatchSetup(const std::string& ASettingsIni);
// The arguments of the tovi-convert run, without the program.
std::vector<std::string> WatchArguments(const TWatchSetup& ASetup);

// One JSON line of `tovi-convert --progress json`.
struct TWatchReport {
  std::string File, State, Output, Error;
  double Percent = -1;  // -1 when unknown
};
// False when the line is not such an object.
bool ParseWatchReport(const std::string& ALine, TWatchReport& AReport);

// Shows a report in the job list: a file not listed yet is added with AAdd (which returns
// False when it could not be) and left unticked, so that Start does not convert it again; its
// row then shows the progress and the end, and its record the state and the file written.
void ApplyWatchReport(TJobList& AJobs, const TWatchReport& AReport,
                      const std::function<bool(const std::string&)>& AAdd);

}  // namespace tovi
