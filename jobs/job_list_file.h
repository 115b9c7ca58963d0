// The job list kept in the data folder ("joblist.json", described in docs/job-list-file.md):
// every row's check box and whole job record, so that a restart, a crash or a power cut gives
// the list back as it was. Written atomically: a reader finds the old list or the new one.
#pragma once

#include <string>
#include <vector>

#include "jobs/job_record.h"

namespace tovi {

inline constexpr const char* kJobListFileName = "joblist.json";
// The newest format this program reads. It writes version 2 only for a list holding a job in
// the "warning" state, which version 1 lacks; any other list is written as version 1.
inline constexpr int kJobListVersion = 2;

struct TSavedJob {
  bool Checked = true;
  TlvFilesRecord Record;
};

// "waiting", "converting", "done", "error", "cancelled", "interrupted", "warning".
const char* JobStateName(TJobState AState);

std::string JobListText(const std::vector<TSavedJob>& AJobs);
// False with AError when the text is not a job list this program can read (malformed, or of a
// newer version: ANewer is then true).
bool ParseJobList(const std::string& AText, std::vector<TSavedJob>& AJobs, std::string& AError,
                  bool* ANewer = nullptr);

// Writes a new file beside APath, flushes it to the disk, renames it over APath and flushes the
// folder. "" or the reason it failed (APath is then unchanged).
std::string SaveJobList(const std::string& APath, const std::vector<TSavedJob>& AJobs);

struct TJobListLoad {
  std::vector<TSavedJob> Jobs;
  // Set when the file could not be used: what happened, for the status line. The file was
  // renamed to SetAside and the list is empty.
  std::string Problem;
  std::string SetAside;
};
// A missing file is an empty list without a problem.
TJobListLoad LoadJobList(const std::string& APath);

}  // namespace tovi
