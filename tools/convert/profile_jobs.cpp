/*
 * Prepares a --profile run and the options of each of its jobs. PrepareProfileRun installs the
 * shipped profile INI in the data folder and checks the profile once. MakeProfileOptions then lets
 * the planner map the profile for each probed source, and adds the user's -i and -x lines after
 * the profile's own.
 */
#include "tools/convert/profile_jobs.h"

#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "jobs/output_name.h"
#include "jobs/profile_catalog.h"
#include "jobs/profile_mapping.h"
#include "jobs/shipped_profiles.h"
#include "tools/convert/record_overrides.h"

namespace tovi::convert {

std::string ProfileListText() {
  std::string text;
  for (const TProfileCategory& category : ProfileCategories())
    for (const TProfileEntry& profile : category.Profiles)
      text += std::to_string(profile.Code) + "\t" + profile.Name + "\n";
  return text;
}

bool PrepareProfileRun(int ACode, TProfileRun& ARun, std::string& AError) {
  const std::string folder = CommonAppDataFolder();
  ARun.Code = ACode;
  ARun.SettingsIniPath = folder + kSettingsIniName;
  ARun.ProfileIniPath = folder + kProfileIniName;
  // The INI is installed before it is opened, so when the folder held none, the section check
  // below reads the file just written.
  if (!InstallShippedProfileIni(folder)) {
    AError = "cannot write the profile file " + ARun.ProfileIniPath;
    return false;
  }
  const TIniFile profile(ARun.ProfileIniPath);
  if (!profile.SectionExists(ProfileSection(ACode))) {
    AError = "the profile file " + ARun.ProfileIniPath + " has no profile " +
             std::to_string(ACode) + " ([" + ProfileSection(ACode) + "])";
    return false;
  }
  // A profile without FileExt yields "mp4".
  ARun.Extension = profile.ReadString(ProfileSection(ACode), "FileExt", "mp4");
  return true;
}

std::string ProfileOutputFolder(const TProfileRun& ARun, const TNote& ANote) {
  return SettingsOutputFolder(ARun.SettingsIniPath, ANote);
}

std::string ConsoleNoCopyReason(bool ANoCopy, bool AUserLines) {
  // --no-copy wins when both hold.
  return ANoCopy ? "--no-copy" : AUserLines ? "-i or -x options given" : "";
}

bool MakeProfileOptions(TProfilePlanner& APlanner, const TProfileRun& ARun,
                        const std::vector<std::string>& AInputLines,
                        const std::vector<std::string>& AOutputLines, const TlvFilesRecord& AJob,
                        const std::string& AOutput, TAVProbe& AProbe, bool ASourceRead,
                        TInputOptions& AInput, TOutputOptions& AOutputOptions,
                        TWantedStreams& AWanted, TCopyDecision& ACopy, std::string& AError) {
  // An unread source fails at once with the probe's own message; the planner is not asked.
  if (!ASourceRead) {
    AError = AProbe.LastErrMsg();
    return false;
  }
  if (!APlanner.PlanOptions(AJob, AOutput, AProbe, ASourceRead, AInput, AOutputOptions, AWanted,
                            ACopy, AError)) {
    AError = "profile " + std::to_string(ARun.Code) + ": " + AError;
    return false;
  }
  // Lines are joined by newlines, with no separator before the first when the profile added none.
  for (const std::string& line : AInputLines)
    AInput.ExtOptions += (AInput.ExtOptions.empty() ? "" : "\n") + line;
  for (const std::string& line : AOutputLines)
    AOutputOptions.ExtOptions += (AOutputOptions.ExtOptions.empty() ? "" : "\n") + line;
  LetLinesDecide(AOutputOptions, AOutputLines);
  std::vector<std::string> lines = AInputLines;
  lines.insert(lines.end(), AOutputLines.begin(), AOutputLines.end());
  // Replaces the streams PlanOptions chose: they are worked out again from the profile, the source
  // and all the user's lines, input lines first.
  AWanted = WantedStreams(ARun.ProfileIniPath, ARun.Code, SourceValuesOf(AProbe), lines);
  return true;
}

}  // namespace tovi::convert
