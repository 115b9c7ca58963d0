/*
 * Returns a finished, failed or stopped row to Waiting under a fresh output name for the current
 * format. The extension comes from the chosen profile's FileExt (mp4 when missing), and the name
 * avoids every other row's destination file.
 */
#include "app/core/convert_again.h"

#include "app/core/job_list.h"
#include "jobs/ini_file.h"
#include "jobs/output_name.h"
#include "jobs/profile_catalog.h"
#include "jobs/settings_keys.h"

namespace tovi {

bool ConvertAgain(TJobList& AJobs, int ARow, const std::string& ASettingsIniPath,
                  const std::string& AProfileIniPath, TMessageBoxes* ABoxes) {
  if (ARow < 0 || ARow >= AJobs.Count()) return false;
  TlvFilesRecord& r = AJobs.Record(ARow);
  // A row that is already waiting keeps its name and is left as it is.
  if (r.State == TJobState::Waiting) return false;
  const int code = ReadSetting(TIniFile(ASettingsIniPath), keys::FormatCode);
  const std::string suffix =
      "." + TIniFile(AProfileIniPath).ReadString(ProfileSection(code), "FileExt", "mp4");
  std::set<std::string> taken;
  for (int i = 0; i < AJobs.Count(); ++i)
    if (i != ARow) taken.insert(AJobs.Record(i).DestFile);
  r.DestFile = MakeOutputFileName(r.SourceFile, suffix, ASettingsIniPath, ABoxes, taken);
  AJobs.SetState(ARow, TJobState::Waiting);
  return true;
}

}  // namespace tovi
