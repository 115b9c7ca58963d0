// An output written under a hidden name in its own folder and renamed to its name when it is
// complete, so that nothing unfinished ever sits at the name: a run that fails, or a process
// that is killed, leaves the file that was there before (or none).
//
// The hidden name is ".NAME.tovi-part". The process writing it holds a lock on it; a partial
// file whose lock is free was left by a process that died, and is removed by the next run that
// claims NAME.
#pragma once

#include <string>

namespace tovi {

// The hidden name in APath's folder that APath is written under.
std::string PartialOutputName(const std::string& APath);

// True when a living run writes APath under its hidden name. A partial file left by a dead
// process is removed (and False is returned).
bool OutputBeingWritten(const std::string& APath);

class TPartialOutput {
 public:
  TPartialOutput() = default;
  TPartialOutput(const TPartialOutput&) = delete;
  TPartialOutput& operator=(const TPartialOutput&) = delete;
  // Removes the hidden file unless it was committed.
  ~TPartialOutput();
  // The same, before the end of the object's life: the name is free again.
  void Release();

  // Creates APath's hidden file, empty and locked; 0 or the errno (EBUSY when another living
  // run writes APath). An empty file at APath (its reservation) is removed: until the commit
  // the hidden file is the claim on the name.
  int Create(const std::string& APath);
  bool Active() const { return FLock >= 0 && !FCommitted; }
  const std::string& Name() const { return FPartial; }
  // Renames the hidden file to the name; with ANoReplace it fails (EEXIST) when something took
  // the name meanwhile. 0 or the errno.
  int Commit(bool ANoReplace);

 private:
  std::string FPath, FPartial;
  int FLock = -1;
  bool FCommitted = false;
};

}  // namespace tovi
