/*
 * Deinterlaces decoded pictures through a buffer, yadif and buffersink filter graph. The graph is
 * built afresh when a picture's size or format changes, and again after Close. Push feeds pictures
 * in, Pull takes finished ones out, and Close sends the end of stream so the held picture can
 * drain.
 */
#include "engine/deinterlacer.h"

#include "media/text_helpers.h"

namespace tovi {

bool TDeinterlacer::Configure(const AVFrame* AFrame) {
  // Resetting FGraph frees any previous graph, and with it the old source and sink contexts.
  FGraph.reset(ff.avfilter_graph_alloc());
  FClosed = false;
  if (!FGraph) return false;
  // The source is given a microsecond time base to match the pts the caller pushes.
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
    // Any failing step drops the half-built graph, so the next Push tries to configure again.
    FGraph.reset();
    return false;
  }
  // The size and format are recorded only on success, and Push compares each picture against them.
  FWidth = AFrame->width;
  FHeight = AFrame->height;
  FFormat = AFrame->format;
  return true;
}

bool TDeinterlacer::Push(const AVFrame* AFrame) {
  // A closed graph has already received its end and takes no more pictures, so a new graph is
  // built.
  if (!FGraph || FClosed || AFrame->width != FWidth || AFrame->height != FHeight ||
      AFrame->format != FFormat) {
    if (!Configure(AFrame)) return false;
  }
  // With KEEP_REF the filter takes its own reference, which leaves the caller's frame untouched.
  return ff.av_buffersrc_add_frame_flags(FSource, const_cast<AVFrame*>(AFrame),
                                         AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

void TDeinterlacer::Close() {
  if (!FGraph || FClosed) return;
  FClosed = true;
  // A failure leaves the held picture in the graph; there is nothing better to do with it.
  if (ff.av_buffersrc_add_frame_flags(FSource, nullptr, 0) < 0) FGraph.reset();
}

bool TDeinterlacer::Pull(AVFrame* AOut) {
  // A negative result covers both the case where no picture is ready yet and the end of stream.
  if (!FGraph || ff.av_buffersink_get_frame(FSink, AOut) < 0) return false;
  // yadif counts in half the time base it is given (room for field-rate output).
  if (AOut->pts != AV_NOPTS_VALUE)
    AOut->pts =
        ff.av_rescale_q(AOut->pts, ff.av_buffersink_get_time_base(FSink), AVRational{1, 1000000});
  // The output is marked progressive, so later steps do not treat it as interlaced.
  AOut->interlaced_frame = 0;
  return true;
}

}  // namespace tovi
