// What the crop window decides: the crop rectangle over the picture area, its mapping to
// source pixels, the zoom mode carried through "Ok" and the picture adjustments.
#pragma once

#include <string>

#include "jobs/job_record.h"
#include "editing/rendering.h"

namespace tovi {

// A rectangle as left, top, width, height.
struct TBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Right() const { return Left + Width; }
  int Bottom() const { return Top + Height; }
  bool operator==(const TBounds&) const = default;
};

// The cut from each side of the picture area in preview pixels: where the rectangle lies.
struct TViewCrop {
  int Up = 0, Down = 0, Left = 0, Right = 0;
  bool operator==(const TViewCrop&) const = default;
};

// The cut from each side in source pixels, each even: what the "Up:", "Down:", "Left:",
// "Right:" fields show, the right-hand picture and the conversion cut.
struct TSourceCrop {
  int Top = 0, Left = 0, Right = 0, Bottom = 0;
  bool operator==(const TSourceCrop&) const = default;
};

// even(Round(AValue)) with ties to even.
int EvenRound(double AValue);

// The rectangle a AWidth x AHeight picture takes when stretched into ABox keeping its aspect;
// an empty rectangle for a picture without area.
TBounds AspectFit(int AWidth, int AHeight, const TBounds& ABox);

// "full" -> 0, "lbox" -> 1, "orig" -> 2, "cent" -> 3, anything else -> 0.
int ZoomComboIndex(const std::string& AZoomMode);
// The combo holds only "Full screen" and "Letterbox": an index beyond them keeps the mode.
std::string ZoomModeOnOk(int AComboIndex, const std::string& ACurrent);

TPictureAdjustments AdjustmentsOf(const TlvFilesRecord& ARecord);

// Which pixel routines run on a frame.
struct TAdjustmentSteps {
  bool Colors = false;    // AdjustColors(brightness, contrast, saturation)
  bool Exposure = false;  // AdjustExposure(exposure), after the colours
  bool operator==(const TAdjustmentSteps&) const = default;
};
// The crop window's preview runs both routines as soon as any value is not neutral.
TAdjustmentSteps PreviewAdjustmentSteps(const TPictureAdjustments& A);
// The conversion runs each routine only for its own values.
TAdjustmentSteps ConversionAdjustmentSteps(const TPictureAdjustments& A);

class TCropModel {
 public:
  enum class TEdge { Up, Down, Left, Right };
  // The rectangle's least width and height in preview pixels (the tracker's own minimum).
  static constexpr int kMinSize = 10;

  // The picture was drawn: AArea is the picture area in window coordinates, ASourceWidth x
  // ASourceHeight the first video stream's size. The tracker covers the area.
  void SetPicture(const TBounds& AArea, int ASourceWidth, int ASourceHeight);
  // The record's source crop (or, when it has none, its view crop) places the tracker.
  void LoadFromRecord(const TlvFilesRecord& ARecord);

  const TBounds& Area() const { return FArea; }
  const TBounds& Tracker() const { return FTracker; }
  const TViewCrop& View() const { return FView; }
  const TSourceCrop& SourceCrop() const { return FSourceCrop; }
  bool Moving() const { return FMoving; }

  // A left press on the tracker; AMove: inside it (move, not resize).
  void Press(const TBounds& ATracker, bool AMove);
  // The tracker changed itself to ATracker during a drag: returns the corrected bounds,
  // from which the view crop and the source crop follow.
  TBounds CorrectDrag(const TBounds& ATracker);
  void Release(const TBounds& ATracker);

  // A field took AValue source pixels: kept on the picture (at least kMinSize preview pixels
  // remain) and made even; the rectangle follows. Returns the value the field shows afterwards.
  int SourceChanged(TEdge AEdge, int AValue);
  // "Reset" and "&Default": the tracker covers the whole area.
  void Reset();
  // Arrow keys: the rectangle moves by (ADx, ADy) and stays inside the area.
  TBounds Nudge(int ADx, int ADy);

  // "Ok": both crops into ARecord.
  void StoreCrop(TlvFilesRecord& ARecord) const;

 private:
  void WriteView(const TBounds& AB);
  void RecomputeSourceCrop();
  void PlaceFromSourceCrop();
  bool HasPicture() const;

  TBounds FArea;
  int FSourceWidth = 0, FSourceHeight = 0;
  TBounds FTracker;
  TViewCrop FView;
  TSourceCrop FSourceCrop;
  TBounds FDown;  // the tracker at the last press
  bool FMoving = false;
};

// How far the window got with the job's source.
enum class TCropSource { NotOpened, NoVideo, Video };

// What the window's other controls hold when "Ok" is pressed.
struct TCropChoices {
  int ZoomIndex = 0;
  TPictureAdjustments Adjustments;
  bool ProcessText = false, ProcessImage = false;
};

// "Ok". A source that never opened showed nothing to edit, so the record stays as it was;
// one without video gets a zero crop.
void ApplyCropOk(const TCropModel& AModel, TCropSource ASource, const TCropChoices& AChoices,
                 TlvFilesRecord& ARecord);

}  // namespace tovi
