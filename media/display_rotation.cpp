#include "media/display_rotation.h"

#include <cmath>

#include "media/loader.h"

namespace tovi {

int StreamRotation(const AVStream* AStream) {
  if (!AStream) return 0;
  std::size_t size = 0;
  const std::uint8_t* matrix =
      ff.av_stream_get_side_data(AStream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size < 9 * sizeof(std::int32_t)) return 0;
  // The library gives the counter-clockwise angle the matrix turns the picture by.
  const double angle = -ff.av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  if (std::isnan(angle)) return 0;
  double turned = std::fmod(angle, 360.0);
  if (turned < 0) turned += 360.0;
  const int quarter = int(std::lround(turned / 90.0)) % 4;
  if (std::fabs(turned - quarter * 90.0) > 1.0 && std::fabs(turned - 360.0) > 1.0) return 0;
  return quarter * 90;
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

AVFilterContext* AppendRotation(AVFilterGraph* AGraph, AVFilterContext* AFrom, int ARotation) {
  switch (ARotation) {
    case 90:
      return Link(AGraph, AFrom, "transpose", "dir=clock");
    case 180:
      return Link(AGraph, Link(AGraph, AFrom, "hflip", nullptr), "vflip", nullptr);
    case 270:
      return Link(AGraph, AFrom, "transpose", "dir=cclock");
    default:
      return AFrom;
  }
}

}  // namespace tovi
