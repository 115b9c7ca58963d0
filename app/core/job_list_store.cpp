#include "app/core/job_list_store.h"

#include <QTimer>
#include <filesystem>
#include <set>

#include "jobs/job_list_file.h"
#include "jobs/output_name.h"
#include "jobs/work_folder.h"
#include "media/output_reservation.h"
#include "media/partial_output.h"

namespace tovi {

namespace fs = std::filesystem;

TJobRow RestoredRow(bool AChecked, TlvFilesRecord ARecord) {
  TJobRow row;
  row.Checked = AChecked;
  row.LengthText = LengthCellText(std::to_string(ARecord.DurationSec));
  std::int64_t kept = ARecord.TrimDuration > 0
                          ? ARecord.TrimDuration / 1'000'000
                          : ARecord.DurationSec - ARecord.TrimStart / 1'000'000;
  row.TrimmedText = LengthCellText(std::to_string(std::max<std::int64_t>(kept, 0)));
  row.Record = std::make_unique<TlvFilesRecord>(std::move(ARecord));
  return row;
}

TJobListStore::TJobListStore(TJobList& AJobs, std::string APath, QObject* AParent)
    : QObject(AParent), FJobs(AJobs), FPath(std::move(APath)) {
  connect(&FJobs, &QAbstractItemModel::modelReset, this, &TJobListStore::Schedule);
  // A job taken off the list takes the parts it left for a resume with it.
  const auto dropWork = [this](int AFirst, int ALast) {
    for (int row = AFirst; row <= ALast && row < FJobs.Count(); ++row) {
      const TlvFilesRecord& r = FJobs.Record(row);
      if (r.State != TJobState::Converting && !r.OutputFile.empty()) RemoveWorkFolder(r.OutputFile);
    }
  };
  connect(&FJobs, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [dropWork](const QModelIndex&, int AFirst, int ALast) { dropWork(AFirst, ALast); });
  connect(&FJobs, &QAbstractItemModel::modelAboutToBeReset, this,
          [this, dropWork] { dropWork(0, FJobs.Count() - 1); });
  connect(&FJobs, &QAbstractItemModel::rowsInserted, this, &TJobListStore::Schedule);
  connect(&FJobs, &QAbstractItemModel::rowsRemoved, this, &TJobListStore::Schedule);
  connect(&FJobs, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& ATopLeft, const QModelIndex& ABottomRight) {
            // A job's state and output name are on the disk before anything else happens.
            if (ATopLeft.column() <= TJobList::colDest && ABottomRight.column() >= TJobList::colDest)
              Flush();
            else
              Schedule();
          });
}

TJobListStore::~TJobListStore() {
  Flush();
}

std::string TJobListStore::Restore() {
  TJobListLoad load = LoadJobList(FPath);
  // Nothing is written while the rows come back one by one: a list cut short would replace
  // the whole one.
  FEnabled = false;
  std::set<std::string> owned, folders;
  for (TSavedJob& job : load.Jobs) {
    TlvFilesRecord& r = job.Record;
    for (const std::string* name : {&r.OutputFile, &r.DestFile})
      if (!name->empty()) folders.insert(fs::path(*name).parent_path().string());
    if (r.State == TJobState::Converting) r.State = TJobState::Interrupted;
    if (r.State == TJobState::Waiting || r.State == TJobState::Interrupted) {
      // The name a batch claimed for this job: a dead run's hidden partial file and the empty
      // reservation go; a batch claims a name again when it starts.
      if (!r.OutputFile.empty()) {
        OutputBeingWritten(r.OutputFile);
        ReleaseOutputFile(r.OutputFile);
        std::error_code ec;
        // Content at the claimed name comes only from the job's completion (its hidden file
        // renamed): the program died before it could note the job as done.
        if (fs::is_regular_file(r.OutputFile, ec) && fs::file_size(r.OutputFile, ec) > 0) {
          r.State = TJobState::Done;
          r.DestFile = r.OutputFile;
          RemoveWorkFolder(r.OutputFile);
        } else if (r.State == TJobState::Interrupted &&
                   fs::is_directory(WorkFolderOf(r.OutputFile), ec)) {
          // Its finished parts wait there: the next start goes on from them under this name.
          owned.insert(r.OutputFile);
        } else {
          r.OutputFile.clear();
        }
      }
    }
    std::error_code ec;
    if (!Converted(r.State) && !fs::exists(r.SourceFile, ec)) {
      r.State = TJobState::Error;
      r.StateReason = "source missing";
    }
    FJobs.Append(RestoredRow(job.Checked, std::move(r)));
    FJobs.ShowState(FJobs.Count() - 1);
  }
  // Work folders of jobs that are gone, or that ended while the program could not clear up.
  for (const std::string& folder : folders) RemoveUnownedWorkFolders(folder, owned);
  FEnabled = load.Problem.empty() || !load.SetAside.empty();
  Flush();
  return load.Problem;
}

void TJobListStore::Changed() {
  Schedule();
}

void TJobListStore::Schedule() {
  if (FPending) return;
  FPending = true;
  // Many changes of one event (a whole add, a batch's end) make one write.
  QTimer::singleShot(0, this, [this] { Flush(); });
}

void TJobListStore::Flush() {
  FPending = false;
  if (!FEnabled) return;
  std::vector<TSavedJob> jobs;
  jobs.reserve(std::size_t(FJobs.Count()));
  for (int i = 0; i < FJobs.Count(); ++i) jobs.push_back({FJobs.Checked(i), FJobs.Record(i)});
  std::string text = JobListText(jobs);
  if (text == FWritten) return;
  FLastError = SaveJobList(FPath, jobs);
  if (FLastError.empty()) FWritten = std::move(text);
}

}  // namespace tovi
