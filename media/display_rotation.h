// The display matrix of a video stream: phones store portrait pictures lying on their side
// with a matrix that turns them upright when shown, and front cameras store them mirrored.
// Everything that shows or makes pictures turns them so, and works in the upright size.
#pragma once

#include <cstdint>

#include "media/ff_headers.h"

namespace tovi {

// How a stream's pictures are turned to be shown: mirrored left-right first when Mirror, then
// turned Rotation degrees clockwise (0, 90, 180 or 270).
struct TDisplayTurn {
  int Rotation = 0;
  bool Mirror = false;
  // False for a matrix that is no quarter turn (nothing is turned then); Degrees is the
  // clockwise angle it asks for.
  bool Quarter = true;
  double Degrees = 0;

  bool Turns() const { return Quarter && (Rotation != 0 || Mirror); }
};

// From the stream's display matrix; no turn without one.
TDisplayTurn StreamTurn(const AVStream* AStream);
// From the nine numbers of a display matrix (16.16 fixed point, row by row).
TDisplayTurn MatrixTurn(const std::int32_t* AMatrix);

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

// Links a filter after AFrom in AGraph that turns the pictures as ATurn says: the filter, AFrom
// itself when nothing turns, nullptr when the filter cannot be made.
AVFilterContext* AppendTurn(AVFilterGraph* AGraph, AVFilterContext* AFrom, const TDisplayTurn& ATurn);

}  // namespace tovi
