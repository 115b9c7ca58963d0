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

// [settings] "SnapOutPutDir", made when missing; when it cannot be made the user is told and
// the default folder is made, stored and used. Ends with "/".
std::string SnapshotFolder(const std::string& ASettingsIniPath, TMessageBoxes* ABoxes);

// Writes "Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg", "Snapshot_small.jpg"
// (each when its size switch and its kind switch are 1) and returns the files written.
// Problems go to AProblems.
std::vector<std::string> WriteSnapshots(const QImage& AFull, const QImage& ASmall,
                                        const std::string& ASettingsIniPath,
                                        TMessageBoxes* ABoxes, std::string* AProblems = nullptr);

}  // namespace tovi
