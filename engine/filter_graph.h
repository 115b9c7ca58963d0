// "vf": a filter graph between a decoder and an encoder, in place of the engine's own crop and
// scale.
#pragma once

#include <string>

#include "engine/deinterlacer.h"

namespace tovi {

struct TFilterGraphSetup {
  int Width = 0, Height = 0;  // the decoder's pictures
  AVPixelFormat PixFmt = AV_PIX_FMT_NONE;
  AVRational SampleAspect{0, 1};
  int TopBand = 0, BottomBand = 0, LeftBand = 0, RightBand = 0;
  int OutWidth = 0, OutHeight = 0;  // the encoder's size before the graph
  AVPixelFormat OutPixFmt = AV_PIX_FMT_NONE;
  int ScalerFlags = SWS_BICUBIC;
  std::string Filters;  // the "vf" text; empty links the engine's filters to the sink
  int Threads = 0;      // slice threads of the filters (and their scaler); 0 = automatic
};

class TFilterGraph {
 public:
  // False when the graph cannot be built; the graph is then unusable.
  bool Configure(const TFilterGraphSetup& ASetup);
  // The size of the pictures leaving the graph.
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  AVRational SampleAspect() const { return FSampleAspect; }

  // Feeds one decoded picture (timestamp in microseconds); the picture itself is kept.
  bool Push(const AVFrame* AFrame, std::int64_t APTS);
  // Tells the graph that no picture follows, so that it gives what it still holds.
  bool PushEnd();
  // The next filtered picture into AFrame (unreferenced first); False when none is ready.
  bool Pull(AVFrame* AFrame);

 private:
  TFilterGraphPtr FGraph;
  AVFilterContext* FSource = nullptr;
  AVFilterContext* FSink = nullptr;
  int FWidth = 0, FHeight = 0;
  AVRational FSampleAspect{0, 1};
};

}  // namespace tovi
