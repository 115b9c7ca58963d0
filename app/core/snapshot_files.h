// Snapshot pictures: the full picture and a small one, as BMP and JPEG files in the snapshot
// folder, as the settings' switches ask. Earlier snapshots are never overwritten.
#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "media/bitmap.h"

namespace tovi {

class TMessageBoxes;

// A copy of a 24-bit bitmap as an image.
QImage ImageOfBitmap(const TBitmap& ABitmap);

// AFolder + ABase + AExt, or ABase + "_1" + AExt, "_2", ... when that exists.
std::string FreeSnapshotName(const std::string& AFolder, const std::string& ABase,
                             const std::string& AExt);

// Writes AImage as a baseline JPEG of AQuality (1..100); false with AError.
bool SaveJpeg(const QImage& AImage, const std::string& AFileName, int AQuality,
              std::string& AError);

// [settings] "SnapOutPutDir", made when missing (AMade tells whether it was); when it cannot be
// made the user is told and the default folder is made, stored and used. Ends with "/".
std::string SnapshotFolder(const std::string& ASettingsIniPath, TMessageBoxes* ABoxes,
                           bool* AMade = nullptr);

struct TSnapshotOutcome {
  std::vector<std::string> Written;  // full paths
  std::string Problems;              // one line per file that could not be written
  std::string MadeFolder;            // the folder, when this snapshot had to create it
  bool NothingAsked = false;         // every size or kind switch is off
};

// Writes "Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg", "Snapshot_small.jpg"
// (each when its size switch and its kind switch are 1). The folder is only looked for, and
// made, when at least one file is to be written.
TSnapshotOutcome WriteSnapshots(const QImage& AFull, const QImage& ASmall,
                                const std::string& ASettingsIniPath, TMessageBoxes* ABoxes);

// What the status line says of a snapshot: the files written, a folder made, what failed.
std::string SnapshotStatusText(const TSnapshotOutcome& AOutcome);

}  // namespace tovi
