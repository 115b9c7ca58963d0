/*
 * Plans a job as its conversion would, then reads the crop and display aspect from the planned
 * output options.
 */
#include "jobs/shown_picture.h"

#include <algorithm>
#include <cstdio>

#include "jobs/job_runner.h"

namespace tovi {

namespace {

// "W:H", "WxH" or a number; 0 when it is none of them.
double RatioText(const std::string& AText, char ASeparator) {
  int a = 0, b = 0;
  char sep = 0;
  if (std::sscanf(AText.c_str(), "%d%c%d", &a, &sep, &b) == 3 && sep == ASeparator && a > 0 &&
      b > 0)
    return double(a) / b;
  double v = 0;
  // With ':' a bare number such as "1.85" is also taken as the ratio.
  if (ASeparator == ':' && std::sscanf(AText.c_str(), "%lf", &v) == 1 && v > 0) return v;
  return 0;
}

}  // namespace

TShownPicture ShownPictureOf(const TOutputOptions& AOut, bool AVideoCopied) {
  TShownPicture r;
  // A copied video keeps its picture whole: no cut and its own shape.
  if (AVideoCopied) return r;
  // Negative crop fields, such as the -1 ApplyCopy sets, count as no cut.
  r.Top = std::max(AOut.CropTop, 0);
  r.Left = std::max(AOut.CropLeft, 0);
  r.Right = std::max(AOut.CropRight, 0);
  r.Bottom = std::max(AOut.CropBottom, 0);
  r.Aspect = RatioText(AOut.AspectRatio, ':');
  // Without an aspect, the frame size's own ratio is shown: "640x360" gives 16/9.
  if (r.Aspect <= 0) r.Aspect = RatioText(AOut.FrameSize, 'x');
  return r;
}

bool PlanShownPicture(const TlvFilesRecord& AJob, const std::string& ASettingsIniPath,
                      const std::string& AProfileIniPath, TAVProbe& AProbe,
                      TShownPicture& AShown) {
  TProfilePlanner planner({ASettingsIniPath, AProfileIniPath});
  TInputOptions input;
  TOutputOptions output;
  TWantedStreams wanted;
  TCopyDecision copy;
  std::string error;
  if (!planner.PlanOptions(AJob, "shown." + planner.Extension(), AProbe, true, input, output,
                           wanted, copy, error))
    return false;
  AShown = ShownPictureOf(output, copy.Video.Copy);
  return true;
}

}  // namespace tovi
