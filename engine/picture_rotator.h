// Turns the decoded pictures of a stream upright, as its display matrix says, before the hook,
// cropping and scaling see them.
#pragma once

#include "engine/deinterlacer.h"
#include "media/display_rotation.h"

namespace tovi {

class TPictureRotator {
 public:
  // AThreads: slice threads, 0 = automatic.
  TPictureRotator(const TDisplayTurn& ATurn, int AThreads) : FTurn(ATurn), FThreads(AThreads) {}
  // The turned picture into AOut (unreferenced first) with AFrame's properties; AFrame stays
  // as it was. False when the filters cannot be made.
  bool Turn(const AVFrame* AFrame, AVFrame* AOut);

 private:
  bool Configure(const AVFrame* AFrame);

  TDisplayTurn FTurn;
  int FThreads;
  TFilterGraphPtr FGraph;
  AVFilterContext* FSource = nullptr;
  AVFilterContext* FSink = nullptr;
  int FWidth = 0, FHeight = 0, FFormat = -1;
};

}  // namespace tovi
