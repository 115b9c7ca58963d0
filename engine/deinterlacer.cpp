#include "engine/deinterlacer.h"

#include "media/text_helpers.h"

namespace tovi {

bool TDeinterlacer::Configure(const AVFrame* AFrame) {
  FGraph.reset(ff.avfilter_graph_alloc());
  if (!FGraph) return false;
  const std::string args =
      FormatText("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=1/1", AFrame->width,
                 AFrame->height, AFrame->format);
  AVFilterContext* yadif = nullptr;
  if (ff.avfilter_graph_create_filter(&FSource, ff.avfilter_get_by_name("buffer"), "src",
                                      args.c_str(), nullptr, FGraph.get()) < 0 ||
      ff.avfilter_graph_create_filter(&yadif, ff.avfilter_get_by_name("yadif"), "yadif",
                                      "mode=send_frame:parity=auto:deint=all", nullptr,
                                      FGraph.get()) < 0 ||
      ff.avfilter_graph_create_filter(&FSink, ff.avfilter_get_by_name("buffersink"), "out", nullptr,
                                      nullptr, FGraph.get()) < 0 ||
      ff.avfilter_link(FSource, 0, yadif, 0) < 0 || ff.avfilter_link(yadif, 0, FSink, 0) < 0 ||
      ff.avfilter_graph_config(FGraph.get(), nullptr) < 0) {
    FGraph.reset();
    return false;
  }
  FWidth = AFrame->width;
  FHeight = AFrame->height;
  FFormat = AFrame->format;
  return true;
}

bool TDeinterlacer::Process(AVFrame* AFrame) {
  if (!FGraph || AFrame->width != FWidth || AFrame->height != FHeight ||
      AFrame->format != FFormat) {
    if (!Configure(AFrame)) return false;
  }
  if (!FOut) FOut.reset(ff.av_frame_alloc());
  if (!FOut) return false;
  if (ff.av_buffersrc_add_frame_flags(FSource, AFrame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
    return false;
  ff.av_frame_unref(FOut.get());
  const int r = ff.av_buffersink_get_frame(FSink, FOut.get());
  if (r == AVERROR(EAGAIN)) return true;  // the first picture
  if (r < 0) return false;
  // The picture keeps its own timing; only the pixels change.
  const std::int64_t pts = AFrame->pts;
  ff.av_frame_unref(AFrame);
  ff.av_frame_move_ref(AFrame, FOut.get());
  AFrame->pts = pts;
  AFrame->interlaced_frame = 0;
  return true;
}

}  // namespace tovi
