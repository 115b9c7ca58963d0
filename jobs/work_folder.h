// The hidden folder beside an output where a cut job keeps its finished parts until they are
// joined: ".NAME.tovi-work" for the output NAME. Its manifest names the job's fingerprint and
// the parts that are complete; it is replaced whole on every change, so a crash leaves either
// the old one or the new one.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jobs/segment_plan.h"

namespace tovi {

// The work folder of AOutput.
std::string WorkFolderOf(const std::string& AOutput);
// The output that AFolder (a path) is the work folder of; "" when it is not one.
std::string OutputOfWorkFolder(const std::string& AFolder);

class TWorkFolder {
 public:
  // Opens AOutput's work folder for the job of AFingerprint cut into ASegments parts, making it
  // when it is missing. Parts of another fingerprint or plan are thrown away. False with AError
  // when the folder cannot be made or written.
  bool Open(const std::string& AOutput, const std::string& AFingerprint, int ASegments,
            std::string& AError);
  const std::string& Path() const { return FPath; }

  // The file a part is written to; AExtension without the dot.
  std::string SegmentFile(int AIndex, const std::string& AExtension) const;
  std::string AudioFile(const std::string& AExtension) const;
  // The stretch files as one name with a number field, for a run that writes them in turn.
  std::string SegmentPattern(const std::string& AExtension) const;
  // The list such a run starting at stretch AFirst keeps of the stretches it ended: one
  // "FILE,START,END" line each (seconds of the run's own time), written as each one ends.
  std::string SegmentList(int AFirst) const;

  // Where a finished stretch's pictures begin and where the picture after its last one would
  // lie, in the job's time (microseconds). A stretch without pictures begins where it ends.
  struct TTimes {
    std::int64_t StartUs = 0, EndUs = 0;
  };
  // False when AIndex is not finished or its times are unknown.
  bool Times(int AIndex, TTimes& ATimes) const;
  // Finished and holding no picture: nothing of it goes into the output.
  bool Empty(int AIndex) const;
  // Where a run that begins with stretch AIndex starts in the job's time: the end of the
  // stretch before it, so that the run takes up exactly the pictures that follow it.
  std::int64_t RunStartUs(int AIndex, const std::vector<TSegment>& APlan) const;

  // The bytes of the parts written so far, finished or not.
  std::int64_t PartsSize() const;

  // Complete: listed in the manifest and its file is there.
  bool SegmentDone(int AIndex, const std::string& AExtension) const;
  bool AudioDone(const std::string& AExtension) const;
  int SegmentsDone(const std::string& AExtension) const;

  // Records the finished sound part; false when the manifest cannot be written.
  bool MarkAudioDone();
  // Records every stretch the lists of runs name as finished (each synced to disk first),
  // then deletes the lists. After MarkStopping the lists are only deleted, unless ARunEnded
  // (the run reached its end: every stretch it listed is whole). False when the manifest
  // cannot be written.
  bool AdoptListedSegments(const std::vector<TSegment>& APlan, const std::string& AExtension,
                           bool ARunEnded = false);
  // A run that reached the source's end wrote no file for the stretches from AFirst on that it
  // did not list: they hold no picture. False when the manifest cannot be written.
  bool MarkUnwrittenEmpty(int AFirst, const std::vector<TSegment>& APlan,
                          const std::string& AExtension);
  // A run is being stopped: its muxer closes the stretch under way early and lists it as if it
  // had ended, so what the lists say from now on is not taken.
  void MarkStopping();

 private:
  bool WriteManifest();

  std::string FPath, FFingerprint;
  int FSegments = 0;
  std::set<int> FDone;
  std::map<int, TTimes> FTimes;
  bool FAudioDone = false;
};

// Removes AOutput's work folder and everything in it.
void RemoveWorkFolder(const std::string& AOutput);

// Removes the work folders in AFolder whose output is not in AOwned (full output paths as the
// jobs name them). Returns how many went.
int RemoveUnownedWorkFolders(const std::string& AFolder, const std::set<std::string>& AOwned);

}  // namespace tovi
