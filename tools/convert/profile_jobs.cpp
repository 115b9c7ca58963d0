#include "tools/convert/profile_jobs.h"

#include <filesystem>
#include <stdexcept>

#include "jobs/copy_policy.h"
#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "jobs/job_options.h"
#include "jobs/job_record.h"
#include "jobs/message_box.h"
#include "jobs/profile_catalog.h"
#include "jobs/profile_mapping.h"
#include "jobs/shipped_profiles.h"
#include "tools/convert/record_overrides.h"

namespace tovi::convert {

namespace {

void AppendLines(std::string& AText, const std::vector<std::string>& ALines) {
  for (const std::string& line : ALines) AText += (AText.empty() ? "" : "\n") + line;
}

bool MakeFolder(const std::string& AFolder) {
  std::error_code ec;
  std::filesystem::create_directories(AFolder, ec);
  return std::filesystem::is_directory(AFolder, ec);
}

}  // namespace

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
  ARun.Extension = profile.ReadString(ProfileSection(ACode), "FileExt", "mp4");
  return true;
}

std::string ProfileOutputFolder(const TProfileRun& ARun, const TNote& ANote) {
  TIniFile settings(ARun.SettingsIniPath);
  const std::string fallback = DefaultOutputFolder();
  std::string folder = settings.ReadString("settings", "OutPutDir", fallback);
  if (!folder.empty() && MakeFolder(folder)) return folder;
  ANote("Cannot create output directory:" + folder + ".It will create default directory " +
        fallback + "!");
  MakeFolder(fallback);
  settings.WriteString("settings", "OutPutDir", fallback);
  return fallback;
}

bool MakeProfileJob(const TProfileRun& ARun, TAVProbe& AProbe, const std::string& AInputFile,
                    const std::string& AOutputFile, const std::vector<std::string>& AInputLines,
                    const std::vector<std::string>& AOutputLines, TInputOptions& AInput,
                    TOutputOptions& AOutput, std::string& AError, const TNote& ANote,
                    TWantedStreams* AWanted, TJobForecast* AForecast) {
  if (!AProbe.LoadFile(AInputFile)) {
    AError = AProbe.LastErrMsg();
    return false;
  }
  const std::string forcedFormat = AProbe.ForcedFormat();
  const TSourceValues source = SourceValuesOf(AProbe);
  AProbe.CloseFile();

  TlvFilesRecord job;
  job.SourceFile = AInputFile;
  TAnswerQuestionsYes boxes;  // nobody is there to ask
  TMappingEnv env{ARun.SettingsIniPath, ARun.ProfileIniPath, &boxes, ANote};
  env.NoCopyReason = ARun.NoCopy                                      ? "--no-copy"
                     : !AInputLines.empty() || !AOutputLines.empty() ? "-i or -x options given"
                                                                      : CopyPolicyReason(ARun.SettingsIniPath);
  TCopyDecision copy;
  try {
    copy = MakeJobOptions(job, ARun.Code, AOutputFile, source, forcedFormat, env, AInput, AOutput);
  } catch (const std::exception& e) {
    AError = "profile " + std::to_string(ARun.Code) + ": " + e.what();
    return false;
  }

  AppendLines(AInput.ExtOptions, AInputLines);
  AppendLines(AOutput.ExtOptions, AOutputLines);
  LetLinesDecide(AOutput, AOutputLines);
  if (AWanted) {
    std::vector<std::string> lines = AInputLines;
    lines.insert(lines.end(), AOutputLines.begin(), AOutputLines.end());
    *AWanted = WantedStreams(ARun.ProfileIniPath, ARun.Code, source, lines);
  }
  if (AForecast) *AForecast = {copy, EstimateOutputSize(job, source, AOutput, copy), source};
  return true;
}

}  // namespace tovi::convert
