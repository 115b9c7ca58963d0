// What a converted job shows of its source picture, read from the options its conversion runs
// with: the engine cuts the crop fields (the job's crop and the zoom's own cut) from the
// source and scales the rest to the frame size, which players show at the aspect given; the
// filters of letterbox and centre only pad around it. A preview that follows this shows what
// the output will show.
#pragma once

#include <string>

#include "engine/option_records.h"
#include "jobs/job_record.h"
#include "media/probe.h"

namespace tovi {

struct TShownPicture {
  // Source pixels cut from each side.
  int Top = 0, Left = 0, Right = 0, Bottom = 0;
  // Width / height players show the rest at; 0 for its own shape.
  double Aspect = 0;
  bool operator==(const TShownPicture&) const = default;
};

// Of the options of a planned job; AVideoCopied: its video is copied, the picture as it is.
TShownPicture ShownPictureOf(const TOutputOptions& AOut, bool AVideoCopied);

// AJob planned as the application's conversion plans it (the settings' profile and its choices,
// the copy rules), AProbe holding its source. False when the planning fails.
bool PlanShownPicture(const TlvFilesRecord& AJob, const std::string& ASettingsIniPath,
                      const std::string& AProfileIniPath, TAVProbe& AProbe,
                      TShownPicture& AShown);

}  // namespace tovi
