// The hidden folder beside an output where a cut job keeps its finished parts until they are
// joined: ".NAME.tovi-work" for the output NAME. Its manifest names the job's fingerprint and
// the parts that are complete; it is replaced whole on every change, so a crash leaves either
// the old one or the new one.
#pragma once

#include <set>
#include <string>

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

  // Complete: listed in the manifest and its file is there.
  bool SegmentDone(int AIndex, const std::string& AExtension) const;
  bool AudioDone(const std::string& AExtension) const;
  int SegmentsDone(const std::string& AExtension) const;

  // Records a finished part; false when the manifest cannot be written.
  bool MarkSegmentDone(int AIndex);
  bool MarkAudioDone();

 private:
  bool WriteManifest();

  std::string FPath, FFingerprint;
  int FSegments = 0;
  std::set<int> FDone;
  bool FAudioDone = false;
};

// Removes AOutput's work folder and everything in it.
void RemoveWorkFolder(const std::string& AOutput);

// Removes the work folders in AFolder whose output is not in AOwned (full output paths as the
// jobs name them). Returns how many went.
int RemoveUnownedWorkFolders(const std::string& AFolder, const std::set<std::string>& AOwned);

}  // namespace tovi
