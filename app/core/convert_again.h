// "Convert again": a job that was converted (or failed, or was stopped) waits again, under the
// output name it will get now (the file it wrote is kept and passed over).
#pragma once

#include <string>

namespace tovi {

class TJobList;
class TMessageBoxes;

// False when the row was waiting already (nothing changes).
bool ConvertAgain(TJobList& AJobs, int ARow, const std::string& ASettingsIniPath,
                  const std::string& AProfileIniPath, TMessageBoxes* ABoxes);

}  // namespace tovi
