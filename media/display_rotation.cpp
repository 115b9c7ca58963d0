#include "media/display_rotation.h"

#include <cmath>
#include <cstring>

#include "media/loader.h"

namespace tovi {

namespace {

// A direction's angle in degrees, clockwise from "right" on the screen (y grows downwards).
double Angle(double AX, double AY) {
  double degrees = std::atan2(AY, AX) * 180.0 / M_PI;
  if (degrees < 0) degrees += 360.0;
  return degrees;
}

// The quarter turn nearest ADegrees (0..3), or -1 when it is more than a degree away.
int Quarter(double ADegrees) {
  const int quarter = int(std::lround(ADegrees / 90.0));
  if (std::fabs(ADegrees - quarter * 90.0) > 1.0) return -1;
  return quarter % 4;
}

}  // namespace

TDisplayTurn MatrixTurn(const std::int32_t* AMatrix) {
  // A point (x, y) of the stored picture is shown at (a x + c y, b x + d y): the picture's
  // "right" goes to (a, b) and its "down" to (c, d).
  const double a = AMatrix[0] / 65536.0, b = AMatrix[1] / 65536.0;
  const double c = AMatrix[3] / 65536.0, d = AMatrix[4] / 65536.0;
  TDisplayTurn turn;
  if (std::hypot(a, b) == 0 || std::hypot(c, d) == 0) return turn;
  // A mirror swaps the order of the two directions.
  turn.Mirror = a * d - b * c < 0;
  // Mirrored first, "right" points left before the turn.
  double degrees = Angle(a, b) + (turn.Mirror ? 180.0 : 0.0);
  if (degrees >= 360.0) degrees -= 360.0;
  const int right = Quarter(degrees);
  const int down = Quarter(Angle(c, d));
  // "Down" stands a quarter clockwise from "right" once both are turned, unless skewed.
  if (right < 0 || down != (right + 1) % 4) {
    turn.Quarter = false;
    turn.Degrees = degrees;
    return turn;
  }
  turn.Rotation = right * 90;
  turn.Degrees = turn.Rotation;
  return turn;
}

TDisplayTurn StreamTurn(const AVStream* AStream) {
  if (!AStream) return {};
  std::size_t size = 0;
  const std::uint8_t* matrix =
      ff.av_stream_get_side_data(AStream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size < 9 * sizeof(std::int32_t)) return {};
  std::int32_t numbers[9];
  std::memcpy(numbers, matrix, sizeof numbers);
  return MatrixTurn(numbers);
}

TUprightSize UprightSize(int AWidth, int AHeight, AVRational ASampleAspect, int ARotation) {
  if (!SwapsSides(ARotation)) return {AWidth, AHeight, ASampleAspect};
  const AVRational aspect = ASampleAspect.num > 0 && ASampleAspect.den > 0
                                ? AVRational{ASampleAspect.den, ASampleAspect.num}
                                : ASampleAspect;
  return {AHeight, AWidth, aspect};
}

namespace {

AVFilterContext* Link(AVFilterGraph* AGraph, AVFilterContext* AFrom, const char* AFilter,
                      const char* AArgs) {
  AVFilterContext* f = nullptr;
  if (!AFrom ||
      ff.avfilter_graph_create_filter(&f, ff.avfilter_get_by_name(AFilter), AFilter, AArgs, nullptr,
                                      AGraph) < 0 ||
      ff.avfilter_link(AFrom, 0, f, 0) < 0)
    return nullptr;
  return f;
}

}  // namespace

AVFilterContext* AppendTurn(AVFilterGraph* AGraph, AVFilterContext* AFrom,
                            const TDisplayTurn& ATurn) {
  if (!ATurn.Turns()) return AFrom;
  // Each of the eight turns is one filter: a mirror and a turn together are a flip or one of
  // the transpositions.
  switch (ATurn.Rotation + (ATurn.Mirror ? 1 : 0)) {
    case 90:
      return Link(AGraph, AFrom, "transpose", "dir=clock");
    case 180:
      return Link(AGraph, Link(AGraph, AFrom, "hflip", nullptr), "vflip", nullptr);
    case 270:
      return Link(AGraph, AFrom, "transpose", "dir=cclock");
    case 1:
      return Link(AGraph, AFrom, "hflip", nullptr);
    case 91:
      return Link(AGraph, AFrom, "transpose", "dir=clock_flip");
    case 181:
      return Link(AGraph, AFrom, "vflip", nullptr);
    case 271:
      return Link(AGraph, AFrom, "transpose", "dir=cclock_flip");
    default:
      return AFrom;
  }
}

}  // namespace tovi
