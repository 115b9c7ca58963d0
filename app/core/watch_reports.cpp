/*
 * Links the settings to a watch run and the run's output to the job list. ReadWatchSetup reads the
 * folder, the switch, the profile code and the output folder, and WatchArguments turns them into
 * command-line arguments. ParseWatchReport reads one JSON progress line. ApplyWatchReport finds
 * that file's row by its source path and updates the record and the progress text.
 */
#include "app/core/watch_reports.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "app/core/job_list.h"
#include "jobs/ini_file.h"
#include "jobs/settings_keys.h"

namespace tovi {

namespace {

int RowOf(TJobList& AJobs, const std::string& AFile) {
  // This is a linear search on the exact source path, and the first matching row wins when a file
  // is listed twice.
  for (int row = 0; row < AJobs.Count(); ++row)
    if (AJobs.Record(row).SourceFile == AFile) return row;
  return -1;
}

}  // namespace

TWatchSetup ReadWatchSetup(const std::string& ASettingsIni) {
  const TIniFile ini(ASettingsIni);
  TWatchSetup setup;
  setup.Folder = ReadSettingText(ini, keys::WatchFolder);
  // The watch counts as on only when a folder is set too, so an empty folder never turns it on.
  setup.On = ReadSettingFlag(ini, keys::WatchOn) && !setup.Folder.empty();
  setup.Profile = ReadSetting(ini, keys::WatchFormatCode);
  setup.OutputFolder = ini.ReadString(keys::OutputDir.Section, keys::OutputDir.Key, "");
  return setup;
}

std::vector<std::string> WatchArguments(const TWatchSetup& ASetup) {
  // One file at a time: the application's own batch may run beside it.
  return {"--watch",    ASetup.Folder, "--profile", std::to_string(ASetup.Profile),
          "-o",         ASetup.OutputFolder, "-j", "1",
          "--progress", "json",        "-q"};
}

bool ParseWatchReport(const std::string& ALine, TWatchReport& AReport) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(ALine));
  if (!doc.isObject()) return false;
  const QJsonObject o = doc.object();
  // Only file and state must be strings; output and error fall back to empty text, and percent to
  // -1, when they are missing or of another type.
  if (!o.value("file").isString() || !o.value("state").isString()) return false;
  AReport = {};
  AReport.File = o.value("file").toString().toStdString();
  AReport.State = o.value("state").toString().toStdString();
  AReport.Output = o.value("output").toString().toStdString();
  AReport.Error = o.value("error").toString().toStdString();
  AReport.Percent = o.value("percent").isDouble() ? o.value("percent").toDouble() : -1;
  return true;
}

void ApplyWatchReport(TJobList& AJobs, const TWatchReport& AReport,
                      const std::function<bool(const std::string&)>& AAdd) {
  int row = RowOf(AJobs, AReport.File);
  if (row < 0) {
    // The row is searched for again after AAdd, since AAdd reports only success; when it still
    // cannot be found, the report is dropped.
    if (!AAdd(AReport.File) || (row = RowOf(AJobs, AReport.File)) < 0) return;
    AJobs.SetChecked(row, false);
  }
  TlvFilesRecord& record = AJobs.Record(row);
  // A state other than the five below leaves the row and the record as they are.
  if (AReport.State == "running") {
    record.State = TJobState::Converting;
    // The percentage is truncated, so 42.9 shows as "42%".
    if (AReport.Percent >= 0) AJobs.SetProgressText(row, std::to_string(int(AReport.Percent)) + "%");
  } else if (AReport.State == "finished") {
    record.State = TJobState::Done;
    record.OutputFile = AReport.Output;
    AJobs.SetProgressText(row, "100%");
  } else if (AReport.State == "warning") {
    record.State = TJobState::Warning;
    record.StateReason = AReport.Error;
    record.OutputFile = AReport.Output;
    AJobs.ShowState(row);
  } else if (AReport.State == "failed") {
    record.State = TJobState::Error;
    record.StateReason = AReport.Error;
    AJobs.SetProgressError(row, AReport.Error);
  } else if (AReport.State == "stopped") {
    record.State = TJobState::Interrupted;
    AJobs.SetProgressText(row, "");
  }
}

}  // namespace tovi
