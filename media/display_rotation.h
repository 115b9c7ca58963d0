// The display matrix of a video stream: phones store portrait pictures lying on their side
// with a matrix that turns them upright when shown. Everything that shows or makes pictures
// turns them so, and works in the upright size.
#pragma once

#include "media/ff_headers.h"

namespace tovi {

// Degrees clockwise (0, 90, 180 or 270) that the stream's pictures are turned to stand
// upright, from its display matrix; 0 without one, and for angles that are no quarter turn.
int StreamRotation(const AVStream* AStream);

inline bool SwapsSides(int ARotation) {
  return ARotation == 90 || ARotation == 270;
}

// A picture's size and pixel aspect once turned by ARotation.
struct TUprightSize {
  int Width = 0;
  int Height = 0;
  AVRational SampleAspect{0, 1};
};
TUprightSize UprightSize(int AWidth, int AHeight, AVRational ASampleAspect, int ARotation);

// Links filters after AFrom in AGraph that turn the pictures ARotation degrees clockwise: the
// last of them, AFrom itself for 0, nullptr when the filters cannot be made.
AVFilterContext* AppendRotation(AVFilterGraph* AGraph, AVFilterContext* AFrom, int ARotation);

}  // namespace tovi
