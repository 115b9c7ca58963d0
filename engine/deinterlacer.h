// "deinterlace": a yadif graph that follows the pictures of one input stream.
#pragma once

#include "media/av_ptr.h"

namespace tovi {

using TFilterGraphPtr = TFFPtr<AVFilterGraph, &TFFEntries::avfilter_graph_free>;

// yadif needs the picture after the one it works on, so it holds one picture back: each
// picture comes out of Pull with its own timestamp (in microseconds, as pushed), one push
// later, and Close gives out the last one.
class TDeinterlacer {
 public:
  // Hands a decoded picture (its pts in microseconds) to the filter; the caller keeps it.
  // False on failure.
  bool Push(const AVFrame* AFrame);
  // The end of the pictures: the one held back becomes available to Pull. The next Push
  // starts a new graph.
  void Close();
  // The next deinterlaced picture into AOut; False when there is none yet.
  bool Pull(AVFrame* AOut);

 private:
  bool Configure(const AVFrame* AFrame);

  TFilterGraphPtr FGraph;
  AVFilterContext* FSource = nullptr;
  AVFilterContext* FSink = nullptr;
  int FWidth = 0, FHeight = 0, FFormat = -1;
  bool FClosed = false;
};

}  // namespace tovi
