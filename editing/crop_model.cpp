/*
 * Keeps the crop window's rectangle in two linked forms: a cut in preview pixels (FView, with the
 * tracker bounds it implies) and an even cut in source pixels (FSourceCrop). Drags, nudges, resets
 * and view-crop loading write the view side first and derive the source side with
 * RecomputeSourceCrop. Field edits and source-crop loading go the other way, through SourceChanged
 * and PlaceFromSourceCrop, so the typed source values stay exact. SetPicture must come first,
 * since every scale divides by the area and SourceChanged does nothing without a picture. Press
 * must precede CorrectDrag, because FDown and FMoving steer its corrections.
 */
#include "editing/crop_model.h"

#include <algorithm>
#include <cmath>

namespace tovi {

// std::nearbyint rounds ties to even in the default rounding mode, and r / 2 * 2 then drops an odd
// unit toward zero: 5.5 gives 6, 4.5 gives 4, 7.4 gives 6, and -3 gives -2.
int EvenRound(double AValue) {
  const auto r = static_cast<int>(std::nearbyint(AValue));
  return (r / 2) * 2;
}

// a and b are how much the picture must shrink to fit each side; the larger one wins and the other
// side gets equal margins. For 1920x1080 into a 400x400 box at 0,0: a = 4.8, b = 2.7, m =
// round(87.5) = 88, giving Top 88 and Height 224.
TBounds AspectFit(int AWidth, int AHeight, const TBounds& ABox) {
  if (AWidth <= 0 || AHeight <= 0 || ABox.Width <= 0 || ABox.Height <= 0) return {};
  const double a = static_cast<double>(AWidth) / ABox.Width;
  const double b = static_cast<double>(AHeight) / ABox.Height;
  TBounds r = ABox;
  if (a < b) {
    const int m = static_cast<int>(std::nearbyint((ABox.Width - AWidth / b) / 2));
    r.Left = ABox.Left + m;
    r.Width = ABox.Width - 2 * m;
  } else {
    const int m = static_cast<int>(std::nearbyint((ABox.Height - AHeight / a) / 2));
    r.Top = ABox.Top + m;
    r.Height = ABox.Height - 2 * m;
  }
  return r;
}

int ZoomComboIndex(const std::string& AZoomMode) {
  if (AZoomMode == "lbox") return 1;
  if (AZoomMode == "orig") return 2;
  if (AZoomMode == "cent") return 3;
  return 0;
}

std::string ZoomModeOnOk(int AComboIndex, const std::string& ACurrent) {
  if (AComboIndex == 0) return "full";
  if (AComboIndex == 1) return "lbox";
  return ACurrent;
}

TPictureAdjustments AdjustmentsOf(const TlvFilesRecord& ARecord) {
  return {ARecord.Brightness, ARecord.Contrast, ARecord.Saturation, ARecord.Exposure};
}

TAdjustmentSteps PreviewAdjustmentSteps(const TPictureAdjustments& A) {
  const bool any = !A.Neutral();
  return {any, any};
}

// 255, 0, 255 and 0 are the values at which each routine is left out.
TAdjustmentSteps ConversionAdjustmentSteps(const TPictureAdjustments& A) {
  return {A.Brightness != 255 || A.Contrast != 0 || A.Saturation != 255, A.Exposure != 0};
}

// A new picture drops any earlier cut, so the source crop also comes out zero.
void TCropModel::SetPicture(const TBounds& AArea, int ASourceWidth, int ASourceHeight) {
  FArea = AArea;
  FSourceWidth = ASourceWidth;
  FSourceHeight = ASourceHeight;
  FTracker = AArea;
  FDown = AArea;
  FView = {};
  RecomputeSourceCrop();
}

bool TCropModel::HasPicture() const {
  return FArea.Width > 0 && FArea.Height > 0 && FSourceWidth > 0 && FSourceHeight > 0;
}

// Without a picture each SourceChanged call returns at once, so SetPicture has to run before this.
// The source crop is cleared first so that stale values do not limit the clamp of each opposite
// edge.
void TCropModel::LoadFromRecord(const TlvFilesRecord& ARecord) {
  if (ARecord.CropTop > 0 || ARecord.CropBottom > 0 || ARecord.CropLeft > 0 ||
      ARecord.CropRight > 0) {
    // The source crop is what was converted and shown: the view crop only approximates it.
    FSourceCrop = {};
    SourceChanged(TEdge::Up, ARecord.CropTop);
    SourceChanged(TEdge::Down, ARecord.CropBottom);
    SourceChanged(TEdge::Left, ARecord.CropLeft);
    SourceChanged(TEdge::Right, ARecord.CropRight);
    return;
  }
  // Negative stored cuts count as zero.
  FView = {std::max(ARecord.CropUpView, 0), std::max(ARecord.CropDownView, 0),
           std::max(ARecord.CropLeftView, 0), std::max(ARecord.CropRightView, 0)};
  FTracker.Left = FArea.Left + FView.Left;
  FTracker.Top = FArea.Top + FView.Up;
  FTracker.Width = FArea.Width - FView.Right - FView.Left;
  FTracker.Height = FArea.Height - FView.Down - FView.Up;
  FDown = FTracker;
  RecomputeSourceCrop();
}

void TCropModel::Press(const TBounds& ATracker, bool AMove) {
  FDown = ATracker;
  FMoving = AMove;
}

void TCropModel::Release(const TBounds& ATracker) {
  FDown.Left = ATracker.Left;
  FDown.Top = ATracker.Top;
  FMoving = false;
}

// While moving, the width and height from before the correction are kept and only the position
// shifts. While resizing, the edge opposite the dragged one stays where it was at the press
// (FDown). Example of resizing: FDown spans 20..60 and the left edge is dragged to 5 in an area
// starting at 10, so Left becomes 10 and Width 50.
TBounds TCropModel::CorrectDrag(const TBounds& ATracker) {
  TBounds b = ATracker;
  const int w0 = b.Width, h0 = b.Height;
  const TBounds& a = FArea;
  // The tracker's drawn frame lies 2 pixels inside its bounds.
  auto innerLeft = [&] { return b.Left + 2; };
  auto innerTop = [&] { return b.Top + 2; };
  auto innerRight = [&] { return b.Left + b.Width - 2; };
  auto innerBottom = [&] { return b.Top + b.Height - 2; };
  if (innerLeft() < a.Left) {
    b.Left = a.Left;
    b.Width = FMoving ? w0 : FDown.Right() - b.Left;
  }
  if (innerTop() < a.Top) {
    b.Top = a.Top;
    b.Height = FMoving ? h0 : FDown.Bottom() - b.Top;
  }
  // When the rectangle overshoots right and bottom together, a move pushes it into the area's
  // bottom-right corner.
  if (innerRight() - a.Left > a.Width && innerBottom() - a.Top > a.Height) {
    if (FMoving) {
      b = {a.Width + a.Left - w0, a.Height + a.Top - h0, w0, h0};
    } else {
      b.Top = FDown.Top;
      b.Left = FDown.Left;
      b.Width = a.Width + a.Left - b.Left;
      b.Height = a.Height + a.Top - b.Top;
    }
  }
  if (innerRight() - a.Left > a.Width) {
    b.Left = FMoving ? a.Width + a.Left - w0 : FDown.Left;
    b.Width = FMoving ? w0 : a.Width + a.Left - b.Left;
  }
  if (innerBottom() - a.Top >= a.Height) {
    b.Top = FMoving ? a.Height + a.Top - h0 : FDown.Top;
    b.Height = FMoving ? h0 : a.Height + a.Top - b.Top;
  }
  FTracker = b;
  WriteView(b);
  return b;
}

// Each cut is the gap between a rectangle edge and the matching area edge, never negative.
void TCropModel::WriteView(const TBounds& AB) {
  const TBounds& a = FArea;
  FView.Up = std::max(AB.Top - a.Top, 0);
  FView.Down = std::max(a.Height + a.Top - AB.Height - AB.Top, 0);
  FView.Left = std::max(AB.Left - a.Left, 0);
  FView.Right = std::max(a.Width + a.Left - AB.Width - AB.Left, 0);
  RecomputeSourceCrop();
}

// Example: source height 1080 over an area 270 high gives perPixel 4 and keep 40. With Bottom 100,
// Top is clamped to 0..940, so 951 becomes 940 and 945 becomes 944.
int TCropModel::SourceChanged(TEdge AEdge, int AValue) {
  if (!HasPicture()) return 0;
  const bool vertical = AEdge == TEdge::Up || AEdge == TEdge::Down;
  int& value = AEdge == TEdge::Up     ? FSourceCrop.Top
               : AEdge == TEdge::Down ? FSourceCrop.Bottom
               : AEdge == TEdge::Left ? FSourceCrop.Left
                                      : FSourceCrop.Right;
  const int opposite = AEdge == TEdge::Up     ? FSourceCrop.Bottom
                       : AEdge == TEdge::Down ? FSourceCrop.Top
                       : AEdge == TEdge::Left ? FSourceCrop.Right
                                              : FSourceCrop.Left;
  const int side = vertical ? FSourceHeight : FSourceWidth;
  const double perPixel = double(side) / (vertical ? FArea.Height : FArea.Width);
  // What remains covers at least the rectangle's least size on screen.
  const int keep = std::max(2, static_cast<int>(std::ceil(kMinSize * perPixel)));
  int v = std::clamp(AValue, 0, std::max(side - opposite - keep, 0));
  // v is never negative here, so v % 2 is 0 or 1.
  value = v - v % 2;  // chroma planes are halved: an odd cut would shift the colours
  PlaceFromSourceCrop();
  return value;
}

// Only the view and tracker are rounded here; FSourceCrop keeps the exact even values just set.
void TCropModel::PlaceFromSourceCrop() {
  const double sy = double(FSourceHeight) / FArea.Height;
  const double sx = double(FSourceWidth) / FArea.Width;
  const auto view = [](int ASource, double APerPixel) {
    return static_cast<int>(std::nearbyint(ASource / APerPixel));
  };
  FView = {view(FSourceCrop.Top, sy), view(FSourceCrop.Bottom, sy), view(FSourceCrop.Left, sx),
           view(FSourceCrop.Right, sx)};
  FTracker = {FArea.Left + FView.Left, FArea.Top + FView.Up,
              FArea.Width - FView.Left - FView.Right, FArea.Height - FView.Up - FView.Down};
  FDown = FTracker;
}

void TCropModel::Reset() {
  FView = {};
  FTracker = FArea;
  FDown = FArea;
  RecomputeSourceCrop();
}

TBounds TCropModel::Nudge(int ADx, int ADy) {
  if (FArea.Width <= 0 || FArea.Height <= 0) return FTracker;
  TBounds b = FTracker;
  b.Left += ADx;
  b.Top += ADy;
  // Keep the whole rectangle on the picture: its bounds never leave the area.
  b.Left = std::clamp(b.Left, FArea.Left, std::max(FArea.Right() - b.Width, FArea.Left));
  b.Top = std::clamp(b.Top, FArea.Top, std::max(FArea.Bottom() - b.Height, FArea.Top));
  FTracker = b;
  FDown.Left = b.Left;
  FDown.Top = b.Top;
  WriteView(b);
  return b;
}

void TCropModel::RecomputeSourceCrop() {
  // No picture area yet: nothing to scale from.
  if (!HasPicture()) {
    FSourceCrop = {};
    return;
  }
  const double sy = static_cast<double>(FSourceHeight) / FArea.Height;
  const double sx = static_cast<double>(FSourceWidth) / FArea.Width;
  // Example: Up 25 at sy 4 gives 100, which is kept because it is even.
  FSourceCrop.Top = EvenRound(FView.Up * sy);
  FSourceCrop.Bottom = EvenRound(FView.Down * sy);
  FSourceCrop.Left = EvenRound(FView.Left * sx);
  FSourceCrop.Right = EvenRound(FView.Right * sx);
}

void TCropModel::StoreCrop(TlvFilesRecord& ARecord) const {
  ARecord.CropUpView = FView.Up;
  ARecord.CropLeftView = FView.Left;
  ARecord.CropDownView = FView.Down;
  ARecord.CropRightView = FView.Right;
  ARecord.CropTop = FSourceCrop.Top;
  ARecord.CropBottom = FSourceCrop.Bottom;
  ARecord.CropLeft = FSourceCrop.Left;
  ARecord.CropRight = FSourceCrop.Right;
}

void ApplyCropOk(const TCropModel& AModel, TCropSource ASource, const TCropChoices& AChoices,
                 TlvFilesRecord& ARecord) {
  if (ASource == TCropSource::NotOpened) return;
  if (ASource == TCropSource::Video) {
    AModel.StoreCrop(ARecord);
  } else {
    // A default model has zero cuts, so the record's view and source crops become zero.
    TCropModel none;
    none.StoreCrop(ARecord);
  }
  ARecord.ZoomMode = ZoomModeOnOk(AChoices.ZoomIndex, ARecord.ZoomMode);
  ARecord.Brightness = AChoices.Adjustments.Brightness;
  ARecord.Contrast = AChoices.Adjustments.Contrast;
  ARecord.Saturation = AChoices.Adjustments.Saturation;
  ARecord.Exposure = AChoices.Adjustments.Exposure;
  ARecord.ProcessText = AChoices.ProcessText;
  ARecord.ProcessImage = AChoices.ProcessImage;
}

}  // namespace tovi
