#include "app/windows/watch_process.h"

#include <QCoreApplication>
#include <QProcess>

#include "app/core/watch_reports.h"

namespace tovi {

namespace {

// Takes the whole lines off the front of ABuffer.
std::vector<std::string> TakeLines(QByteArray& ABuffer) {
  std::vector<std::string> lines;
  for (qsizetype end; (end = ABuffer.indexOf('\n')) >= 0;) {
    lines.push_back(ABuffer.left(end).toStdString());
    ABuffer.remove(0, end + 1);
  }
  return lines;
}

}  // namespace

TWatchProcess::TWatchProcess(TJobList& AJobs, TAdd AAdd, TNote ANote, QObject* AParent)
    : QObject(AParent),
      FJobs(AJobs),
      FAdd(std::move(AAdd)),
      FNote(std::move(ANote)),
      FProgram((QCoreApplication::applicationDirPath() + "/tovi-convert").toStdString()) {}

TWatchProcess::~TWatchProcess() { Stop(); }

bool TWatchProcess::Running() const {
  return FProcess && FProcess->state() != QProcess::NotRunning;
}

void TWatchProcess::Restart(const std::string& ASettingsIni) {
  Stop();
  const TWatchSetup setup = ReadWatchSetup(ASettingsIni);
  if (!setup.On) return;
  FProcess = new QProcess(this);
  QStringList args;
  for (const std::string& a : WatchArguments(setup)) args << QString::fromStdString(a);
  connect(FProcess, &QProcess::readyReadStandardOutput, this, &TWatchProcess::ReadReports);
  connect(FProcess, &QProcess::readyReadStandardError, this, &TWatchProcess::ReadNotes);
  QProcess* process = FProcess;
  connect(FProcess, &QProcess::finished, this, [this, process](int ACode) {
    if (process != FProcess) return;
    ReadReports();
    ReadNotes();
    FNote("The watch folder stopped (" + std::to_string(ACode) + ").");
  });
  connect(FProcess, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError AError) {
    if (process == FProcess && AError == QProcess::FailedToStart)
      FNote("The watch folder cannot start " + FProgram + ".");
  });
  FProcess->start(QString::fromStdString(FProgram), args);
}

void TWatchProcess::Stop() {
  if (!FProcess) return;
  QProcess* process = FProcess;
  FProcess = nullptr;  // its end is not told
  if (process->state() != QProcess::NotRunning) {
    process->terminate();
    if (!process->waitForFinished(60000)) process->kill();
    process->waitForFinished(5000);
  }
  // The last lines end the rows under way ("stopped"); no file is added any more.
  FOut += process->readAllStandardOutput();
  for (const std::string& line : TakeLines(FOut)) {
    TWatchReport report;
    if (ParseWatchReport(line, report))
      ApplyWatchReport(FJobs, report, [](const std::string&) { return false; });
  }
  FOut.clear();
  FErr.clear();
  delete process;
}

void TWatchProcess::ReadReports() {
  if (!FProcess) return;
  FOut += FProcess->readAllStandardOutput();
  // Adding a file may run the event loop, which calls this again: a report handled there
  // before the row exists would add the file a second time. The outer call takes them, in order.
  if (FReading) return;
  FReading = true;
  for (auto lines = TakeLines(FOut); !lines.empty(); lines = TakeLines(FOut))
    for (const std::string& line : lines) {
      TWatchReport report;
      if (ParseWatchReport(line, report)) ApplyWatchReport(FJobs, report, FAdd);
    }
  FReading = false;
}

// Standard error: the lines of skipped files (and any log) go to the status line.
void TWatchProcess::ReadNotes() {
  if (!FProcess) return;
  FErr += FProcess->readAllStandardError();
  for (const std::string& line : TakeLines(FErr))
    if (!line.empty()) FNote(line);
}

}  // namespace tovi
