/*
 * Turns pictures by passing each one through a filter graph: a buffer source, the turn filters
 * from AppendTurn, then a buffer sink fixed to the input's pixel format. The graph is built for
 * one width, height and format. Turn rebuilds it when there is none or when an incoming picture
 * differs in any of these. A failure while building or filtering frees the graph, so the next call
 * builds it again.
 */
#include "engine/picture_rotator.h"

#include "media/display_rotation.h"
#include "media/text_helpers.h"

namespace tovi {

bool TPictureRotator::Configure(const AVFrame* AFrame) {
  FGraph.reset(ff.avfilter_graph_alloc());
  FSource = FSink = nullptr;
  if (!FGraph) return false;
  FGraph->nb_threads = FThreads;
  const AVRational sar =
      AFrame->sample_aspect_ratio.num > 0 ? AFrame->sample_aspect_ratio : AVRational{1, 1};
  const std::string args =
      FormatText("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", AFrame->width,
                 AFrame->height, AFrame->format, AV_TIME_BASE, sar.num, sar.den);
  // The pictures keep their format, so that the scaler set up for the decoder's still fits.
  const int formats[] = {AFrame->format};
  AVFilterContext* last = nullptr;
  if (ff.avfilter_graph_create_filter(&FSource, ff.avfilter_get_by_name("buffer"), "src",
                                      args.c_str(), nullptr, FGraph.get()) < 0 ||
      !(FSink = ff.avfilter_graph_alloc_filter(FGraph.get(), ff.avfilter_get_by_name("buffersink"),
                                               "out")) ||
      ff.av_opt_set_bin(FSink, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                        sizeof formats, AV_OPT_SEARCH_CHILDREN) < 0 ||
      ff.avfilter_init_str(FSink, nullptr) < 0 ||
      !(last = AppendTurn(FGraph.get(), FSource, FTurn)) ||
      ff.avfilter_link(last, 0, FSink, 0) < 0 ||
      ff.avfilter_graph_config(FGraph.get(), nullptr) < 0) {
    FGraph.reset();
    return false;
  }
  // Stored only after a successful build; Turn compares against these values.
  FWidth = AFrame->width;
  FHeight = AFrame->height;
  FFormat = AFrame->format;
  return true;
}

bool TPictureRotator::Turn(const AVFrame* AFrame, AVFrame* AOut) {
  // AOut is cleared first, so on failure it holds no picture.
  ff.av_frame_unref(AOut);
  if (!FGraph || AFrame->width != FWidth || AFrame->height != FHeight ||
      AFrame->format != FFormat) {
    if (!Configure(AFrame)) return false;
  }
  // Each filter gives one picture for one: it comes out at once.
  if (ff.av_buffersrc_add_frame_flags(FSource, const_cast<AVFrame*>(AFrame),
                                      AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
      ff.av_buffersink_get_frame(FSink, AOut) < 0) {
    FGraph.reset();
    return false;
  }
  return true;
}

}  // namespace tovi
