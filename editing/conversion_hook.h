// The per-frame drawing of a job's conversion: picture adjustments, then the watermark items due
// at the frame's time, in list order. One object per job; the tables, decoded images and rendered
// texts it keeps between frames give the same pixels as making them anew for every frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editing/rendering.h"
#include "jobs/hook_wanted.h"
#include "jobs/watermark_item.h"
#include "media/bitmap.h"

namespace tovi {

// True when AStart <= APTS div 1,000,000 <= AEnd (whole seconds, truncated toward zero).
bool ItemDueAt(int AStart, int AEnd, std::int64_t APTS);

class TConversionHook {
 public:
  // Called once per job and item for a problem such as an image file that cannot be read.
  using TProblemEvent = std::function<void(const std::string& AMessage)>;

  // Without AOnProblem, problems go to the logger as warnings. The items' seconds are source
  // seconds: ASourceStart (microseconds, the trim start) is the source time of frame time 0.
  // Each item is drawn stretched to its stored box, as the watermark editor showed it.
  TConversionHook(const TPictureAdjustments& AAdjustments, std::vector<TWmRec> AWaterMarks,
                  TProblemEvent AOnProblem = {}, std::int64_t ASourceStart = 0);
  ~TConversionHook();
  TConversionHook(const TConversionHook&) = delete;
  TConversionHook& operator=(const TConversionHook&) = delete;

  // Draws into one 24-bit frame whose time is APTS microseconds from the start of the
  // conversion. One frame at a time.
  void Process(TBitmap& AFrame, std::int64_t APTS);

 private:
  struct TItemCache;
  void DrawText(TBitmap& AFrame, const TWmRec& AItem, TItemCache& ACache);
  void DrawImage(TBitmap& AFrame, const TWmRec& AItem, TItemCache& ACache);
  void Problem(const std::string& AMessage);

  TPictureAdjustments FAdjustments;
  std::vector<TWmRec> FWaterMarks;
  TProblemEvent FOnProblem;
  std::int64_t FSourceStart = 0;
  std::unique_ptr<TColorTables> FColors;  // colours, with exposure composed in
  std::unique_ptr<TByteTable> FExposure;  // exposure alone, when the colours are neutral
  std::vector<std::unique_ptr<TItemCache>> FItems;
};

}  // namespace tovi
