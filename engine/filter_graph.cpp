/*
 * Builds the video filter graph that sits between a decoder and an encoder. Its chain runs from a
 * buffer source through an optional crop and an optional scale, then through either the "vf" text
 * or a direct link, into a buffersink held to the encoder's pixel format. ConfigureFilters fills
 * the setup from the decoder (or from the stream parameters when the file has no decoders) and
 * from the output stream's bands and encoder size. It then stores the graph on the input stream
 * and writes the graph's output size back into the encoder. Push, PushEnd and Pull return false
 * until Configure has created the source and the sink.
 */
#include "engine/filter_graph.h"

#include "engine/ffmpeg.h"
#include "media/display_rotation.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// Links AFrom to a new filter of AName with AArgs; the new filter, or nullptr.
AVFilterContext* Append(AVFilterGraph* AGraph, AVFilterContext* AFrom, const char* AName,
                        const std::string& AArgs) {
  AVFilterContext* f = nullptr;
  if (ff.avfilter_graph_create_filter(&f, ff.avfilter_get_by_name(AName), AName, AArgs.c_str(),
                                      nullptr, AGraph) < 0 ||
      ff.avfilter_link(AFrom, 0, f, 0) < 0)
    return nullptr;
  return f;
}

// avfilter_inout_free takes a pointer to the pointer, so the deleter passes the address of its own
// copy.
struct TInOutDeleter {
  void operator()(AVFilterInOut* AInOut) const { ff.avfilter_inout_free(&AInOut); }
};
using TInOutPtr = std::unique_ptr<AVFilterInOut, TInOutDeleter>;

// Returns an empty pointer when either the node or its av_strdup'd name cannot be allocated; the
// name is freed with the node by avfilter_inout_free.
TInOutPtr NewInOut(const char* AName, AVFilterContext* AFilter) {
  TInOutPtr io(ff.avfilter_inout_alloc());
  if (!io) return io;
  io->name = ff.av_strdup(AName);
  io->filter_ctx = AFilter;
  io->pad_idx = 0;
  io->next = nullptr;
  if (!io->name) io.reset();
  return io;
}

}  // namespace

bool TFilterGraph::Configure(const TFilterGraphSetup& ASetup) {
  // Resetting frees any earlier graph, and all its filters, before the new one is built.
  FGraph.reset(ff.avfilter_graph_alloc());
  if (!FGraph) return false;
  AVFilterGraph* graph = FGraph.get();
  graph->nb_threads = ASetup.Threads;
  // A sample aspect whose numerator is zero or negative is sent as 1/1, so the buffer source
  // always gets a valid pixel_aspect.
  const AVRational sar = ASetup.SampleAspect.num > 0 ? ASetup.SampleAspect : AVRational{1, 1};
  // The source time base is 1/AV_TIME_BASE (microseconds), which is why Push expects timestamps in
  // microseconds.
  const std::string srcArgs =
      FormatText("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", ASetup.Width,
                 ASetup.Height, int(ASetup.PixFmt), AV_TIME_BASE, sar.num, sar.den);
  if (ff.avfilter_graph_create_filter(&FSource, ff.avfilter_get_by_name("buffer"), "src",
                                      srcArgs.c_str(), nullptr, graph) < 0)
    return false;
  // The sink hands the encoder only its own pixel format.
  FSink = ff.avfilter_graph_alloc_filter(graph, ff.avfilter_get_by_name("buffersink"), "out");
  if (!FSink) return false;
  // The sink was allocated without initialisation so that pix_fmts can be set before
  // avfilter_init_str. AV_PIX_FMT_NONE leaves the list unset, and the sink then takes any format.
  const int formats[] = {int(ASetup.OutPixFmt)};
  if (ASetup.OutPixFmt != AV_PIX_FMT_NONE &&
      ff.av_opt_set_bin(FSink, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                        sizeof formats, AV_OPT_SEARCH_CHILDREN) < 0)
    return false;
  if (ff.avfilter_init_str(FSink, nullptr) < 0) return false;

  AVFilterContext* last = FSource;
  // For example, 720x576 with LeftBand 8 and RightBand 8 gives cropWidth 704 and crop x 8.
  const int cropWidth = ASetup.Width - ASetup.LeftBand - ASetup.RightBand;
  const int cropHeight = ASetup.Height - ASetup.TopBand - ASetup.BottomBand;
  if (ASetup.TopBand || ASetup.BottomBand || ASetup.LeftBand || ASetup.RightBand) {
    last = Append(
        graph, last, "crop",
        FormatText("w=%d:h=%d:x=%d:y=%d", cropWidth, cropHeight, ASetup.LeftBand, ASetup.TopBand));
    if (!last) return false;
  }
  // A scale is added only when the cropped size differs from the encoder's size; with no bands the
  // cropped size is the input size.
  if (cropWidth != ASetup.OutWidth || cropHeight != ASetup.OutHeight) {
    last = Append(
        graph, last, "scale",
        FormatText("w=%d:h=%d:flags=%d", ASetup.OutWidth, ASetup.OutHeight, ASetup.ScalerFlags));
    if (!last) return false;
  }
  // Gives the same scaler flags to scale filters that come from the "vf" text or that
  // configuration inserts; the result is not checked.
  ff.av_opt_set(graph, "scale_sws_opts", FormatText("flags=0x%X", ASetup.ScalerFlags).c_str(), 0);

  if (!ASetup.Filters.empty()) {
    // The open end of the engine's chain is offered to the text as the label "in", and the sink as
    // "out".
    TInOutPtr outputs = NewInOut("in", last);
    TInOutPtr inputs = NewInOut("out", FSink);
    if (!outputs || !inputs) return false;
    // avfilter_graph_parse_ptr may consume or rewrite both lists, so ownership is released to it,
    // and whatever remains is freed whether parsing succeeded or not.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    const int r = ff.avfilter_graph_parse_ptr(graph, ASetup.Filters.c_str(), &in, &out, nullptr);
    ff.avfilter_inout_free(&in);
    ff.avfilter_inout_free(&out);
    if (r < 0) return false;
  } else if (ff.avfilter_link(last, 0, FSink, 0) < 0) {
    return false;
  }
  // Format and size negotiation happens here; only afterwards can the sink report the final width,
  // height and aspect.
  if (ff.avfilter_graph_config(graph, nullptr) < 0) return false;
  FWidth = ff.av_buffersink_get_w(FSink);
  FHeight = ff.av_buffersink_get_h(FSink);
  FSampleAspect = ff.av_buffersink_get_sample_aspect_ratio(FSink);
  return true;
}

bool TFilterGraph::Push(const AVFrame* AFrame, std::int64_t APTS) {
  if (!FSource) return false;
  // The clone shares the caller's buffers, so the caller's frame is kept; the source takes the
  // clone's references, and TFramePtr frees the emptied shell.
  TFramePtr copy(ff.av_frame_clone(AFrame));
  if (!copy) return false;
  copy->pts = APTS;
  return ff.av_buffersrc_add_frame_flags(FSource, copy.get(), 0) >= 0;
}

bool TFilterGraph::PushEnd() {
  // A null frame marks end of stream, so the filters flush what they still hold.
  return FSource && ff.av_buffersrc_add_frame_flags(FSource, nullptr, 0) >= 0;
}

bool TFilterGraph::Pull(AVFrame* AFrame) {
  if (!FSink) return false;
  // A negative result covers both "needs more input" and end of stream.
  ff.av_frame_unref(AFrame);
  return ff.av_buffersink_get_frame(FSink, AFrame) >= 0;
}

int TCustomFFmpeg::ConfigureFilters(TInputStream& AIst, TOutputStream& AOst) {
  // Without decoders, codecpar supplies the size, the aspect and the format instead.
  const AVCodecContext* dec = FInputFiles[AIst.FileIndex].Decoders.empty()
                                  ? nullptr
                                  : FInputFiles[AIst.FileIndex].Decoders[AIst.StreamIndex].get();
  const AVCodecParameters* par = AIst.Stream->codecpar;
  TFilterGraphSetup setup;
  // The graph gets the pictures turned upright.
  const TUprightSize upright =
      dec ? UprightSize(dec->width, dec->height, dec->sample_aspect_ratio, AIst.Turn.Rotation)
          : UprightSize(par->width, par->height, par->sample_aspect_ratio, AIst.Turn.Rotation);
  setup.Width = upright.Width;
  setup.Height = upright.Height;
  setup.PixFmt = dec ? dec->pix_fmt : AVPixelFormat(par->format);
  setup.SampleAspect = upright.SampleAspect;
  setup.TopBand = AOst.Picture.TopBand;
  setup.BottomBand = AOst.Picture.BottomBand;
  setup.LeftBand = AOst.Picture.LeftBand;
  setup.RightBand = AOst.Picture.RightBand;
  setup.OutWidth = AOst.Codec->width;
  setup.OutHeight = AOst.Codec->height;
  setup.OutPixFmt = AOst.Codec->pix_fmt;
  setup.ScalerFlags = FGeneric.ScalerFlags();
  setup.Filters = FOpts.VFilters;
  setup.Threads = CodecThreadCount(0, TasksAtOnce, ProcessorCount());
  auto graph = std::make_shared<TFilterGraph>();
  if (!graph->Configure(setup)) return -1;
  // The encoder takes the graph's output size, which the "vf" text may have changed.
  AOst.Codec->width = graph->Width();
  AOst.Codec->height = graph->Height();
  AIst.Steps.Filters = std::move(graph);
  return 0;
}

}  // namespace tovi
