// The Preference's watch folder while the application runs: a `tovi-convert --watch` process
// (app/core/watch_reports.h), started, restarted with new settings and stopped with the window.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QProcess;

namespace tovi {

class TJobList;

class TWatchProcess : public QObject {
  Q_OBJECT

 public:
  using TAdd = std::function<bool(const std::string&)>;
  using TNote = std::function<void(const std::string&)>;
  // AAdd puts a file into the job list; ANote shows a line (skipped files, a watch that ended).
  TWatchProcess(TJobList& AJobs, TAdd AAdd, TNote ANote, QObject* AParent = nullptr);
  ~TWatchProcess() override;

  // tovi-convert beside the application's program unless set.
  void SetProgram(const std::string& AProgram) { FProgram = AProgram; }
  // Stops a run and starts one when the settings have the watch folder on.
  void Restart(const std::string& ASettingsIni);
  // SIGTERM, so that the conversion under way is removed and done again next time; waits.
  void Stop();
  bool Running() const;

 private:
  void ReadReports();
  void ReadNotes();

  TJobList& FJobs;
  TAdd FAdd;
  TNote FNote;
  std::string FProgram;
  QProcess* FProcess = nullptr;
  QByteArray FOut, FErr;
  bool FReading = false;  // ReadReports is under way: a call from within only queues its lines
};

}  // namespace tovi
