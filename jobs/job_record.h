// The job record of one job-list row: everything the user decided for one source file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/watermark_item.h"

namespace tovi {

// A profile's zoom until the user stores another (settings INI [formatInfo<code>] "parazoom").
inline constexpr const char* kDefaultZoomMode = "lbox";

// Where a job stands. Kept with the job so that the list, a restart and the runner agree on what
// was converted: a done job is not converted again until the user asks.
// Warning: the job wrote its file, but the file falls short of what the source promised (its
// reason says how); like Done it is not converted again until the user asks.
enum class TJobState { Waiting, Converting, Done, Error, Cancelled, Interrupted, Warning };

// The job wrote its output: Done, or Warning.
inline bool Converted(TJobState AState) {
  return AState == TJobState::Done || AState == TJobState::Warning;
}

struct TlvFilesRecord {
  int SelectionIndex = 0;
  std::string SourceFile;
  std::string DestFile;
  int DurationSec = 0;
  std::int64_t TrimStart = 0;     // microseconds; 0 = from the beginning
  std::int64_t TrimDuration = 0;  // microseconds; 0 = up to the end
  std::string ZoomMode = kDefaultZoomMode;  // "full", "lbox", "pan", "center" ("orig", "cent" from the crop window)
  int CropTop = 0, CropLeft = 0, CropBottom = 0, CropRight = 0;  // source pixels, even
  int CropUpView = 0, CropLeftView = 0, CropDownView = 0, CropRightView = 0;  // preview pixels
  std::vector<TWmRec> WaterMarks;  // drawn in order
  int Brightness = 255;            // neutral values
  int Contrast = 0;
  int Saturation = 255;
  int Exposure = 0;
  bool ProcessText = false;
  bool ProcessImage = false;
  TJobState State = TJobState::Waiting;
  std::string StateReason;  // why the job failed, or what its warning is about
  std::string OutputFile;   // the file written, once the job is done (or warned about)

  bool AdjustmentsNeutral() const {
    return Brightness == 255 && Contrast == 0 && Saturation == 255 && Exposure == 0;
  }
};

}  // namespace tovi
