// "deinterlace": a yadif graph that follows the pictures of one input stream.
#pragma once

#include "media/av_ptr.h"

namespace tovi {

using TFilterGraphPtr = TFFPtr<AVFilterGraph, &TFFEntries::avfilter_graph_free>;

class TDeinterlacer {
 public:
  // Replaces the picture with its deinterlaced version. yadif needs the following picture, so
  // the result lags one picture behind; the first picture passes as it is. False on failure
  // (the picture is then left as it was).
  bool Process(AVFrame* AFrame);

 private:
  bool Configure(const AVFrame* AFrame);

  TFilterGraphPtr FGraph;
  AVFilterContext* FSource = nullptr;
  AVFilterContext* FSink = nullptr;
  int FWidth = 0, FHeight = 0, FFormat = -1;
  TFramePtr FOut;
};

}  // namespace tovi
