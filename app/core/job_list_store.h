// Keeps the job list in the data folder: restores it at start and writes it again whenever a
// row, a check box, an edit or a job's state changes (jobs/job_list_file.h).
#pragma once

#include <QObject>
#include <string>

#include "app/core/job_list.h"

namespace tovi {

// The row a saved job shows: lengths, the output name, the state's text.
TJobRow RestoredRow(bool AChecked, TlvFilesRecord ARecord);

class TJobListStore : public QObject {
  Q_OBJECT

 public:
  TJobListStore(TJobList& AJobs, std::string APath, QObject* AParent = nullptr);
  // Writes what is still unsaved.
  ~TJobListStore() override;

  // Fills the (empty) list from the file. A job that was converting is interrupted; what a
  // batch that died left of an unfinished job (its hidden partial file, its empty reserved
  // name) is removed; a job whose source is gone is an error. Returns the problem with the
  // file for the status line, "" when there was none.
  std::string Restore();
  // A job record was edited in place (the editing windows): saved like a model change.
  void Changed();
  // Writes now when the list differs from the file.
  void Flush();
  const std::string& Path() const { return FPath; }
  const std::string& LastError() const { return FLastError; }

 private:
  void Schedule();

  TJobList& FJobs;
  std::string FPath;
  std::string FWritten;  // the text last written
  std::string FLastError;
  bool FPending = false;
  bool FEnabled = true;  // false while a file that could not be set aside is in the way
};

}  // namespace tovi
