#include "editing/crop_model.h"

#include <algorithm>
#include <cmath>

namespace tovi {

int EvenRound(double AValue) {
  const auto r = static_cast<int>(std::nearbyint(AValue));
  return (r / 2) * 2;
}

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

TAdjustmentSteps ConversionAdjustmentSteps(const TPictureAdjustments& A) {
  return {A.Brightness != 255 || A.Contrast != 0 || A.Saturation != 255, A.Exposure != 0};
}

void TCropModel::SetPicture(const TBounds& AArea, int ASourceWidth, int ASourceHeight) {
  FArea = AArea;
  FSourceWidth = ASourceWidth;
  FSourceHeight = ASourceHeight;
  FTracker = AArea;
  FDown = AArea;
  FSpin = FLastSpin = {};
  RecomputeSourceCrop();
}

void TCropModel::LoadFromRecord(const TlvFilesRecord& ARecord) {
  FSpin = {std::max(ARecord.CropUpView, 0), std::max(ARecord.CropDownView, 0),
           std::max(ARecord.CropLeftView, 0), std::max(ARecord.CropRightView, 0)};
  FLastSpin = FSpin;
  FTracker.Left = FArea.Left + FSpin.Left;
  FTracker.Top = FArea.Top + FSpin.Up;
  FTracker.Width = FArea.Width - FSpin.Right - FSpin.Left;
  FTracker.Height = FArea.Height - FSpin.Down - FSpin.Up;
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
  WriteSpin(b);
  return b;
}

void TCropModel::WriteSpin(const TBounds& AB) {
  const TBounds& a = FArea;
  FSpin.Up = std::max(AB.Top - a.Top, 0);
  FSpin.Down = std::max(a.Height + a.Top - AB.Height - AB.Top, 0);
  FSpin.Left = std::max(AB.Left - a.Left, 0);
  FSpin.Right = std::max(a.Width + a.Left - AB.Width - AB.Left, 0);
  FLastSpin = FSpin;
  RecomputeSourceCrop();
}

int TCropModel::SpinChanged(TEdge AEdge, int AValue) {
  const bool vertical = AEdge == TEdge::Up || AEdge == TEdge::Down;
  int& value = AEdge == TEdge::Up     ? FSpin.Up
               : AEdge == TEdge::Down ? FSpin.Down
               : AEdge == TEdge::Left ? FSpin.Left
                                      : FSpin.Right;
  const int last = AEdge == TEdge::Up     ? FLastSpin.Up
                   : AEdge == TEdge::Down ? FLastSpin.Down
                   : AEdge == TEdge::Left ? FLastSpin.Left
                                          : FLastSpin.Right;
  // A rectangle at its minimum size cannot shrink further.
  if ((vertical ? FTracker.Height : FTracker.Width) <= 10 && AValue >= last) {
    value = last;
    return last;
  }
  value = std::max(AValue, 0);
  const TBounds& a = FArea;
  if (vertical) {
    FTracker.Top = a.Top + FSpin.Up;
    FTracker.Height = a.Height + a.Top - FSpin.Down - FTracker.Top;
    FDown.Top = FTracker.Top;
  } else {
    FTracker.Left = a.Left + FSpin.Left;
    FTracker.Width = a.Width + a.Left - FSpin.Right - FTracker.Left;
    FDown.Left = FTracker.Left;
  }
  FLastSpin = FSpin;
  RecomputeSourceCrop();
  return value;
}

void TCropModel::Reset() {
  FSpin = FLastSpin = {};
  FTracker = FArea;
  FDown = FArea;
  RecomputeSourceCrop();
}

TBounds TCropModel::Nudge(int ADx, int ADy) {
  if (FArea.Width <= 0 || FArea.Height <= 0) return FTracker;
  const bool wasMoving = FMoving;
  const TBounds down = FDown;
  FMoving = true;
  TBounds b = FTracker;
  b.Left += ADx;
  b.Top += ADy;
  // Keep the whole rectangle on the picture: its bounds never leave the area.
  b.Left = std::clamp(b.Left, FArea.Left, std::max(FArea.Right() - b.Width, FArea.Left));
  b.Top = std::clamp(b.Top, FArea.Top, std::max(FArea.Bottom() - b.Height, FArea.Top));
  FTracker = b;
  WriteSpin(b);
  FMoving = wasMoving;
  FDown = down;
  return b;
}

void TCropModel::RecomputeSourceCrop() {
  // No picture area yet: nothing to scale from.
  if (FArea.Width <= 0 || FArea.Height <= 0) {
    FSourceCrop = {};
    return;
  }
  const double sy = static_cast<double>(FSourceHeight) / FArea.Height;
  const double sx = static_cast<double>(FSourceWidth) / FArea.Width;
  FSourceCrop.Top = EvenRound(FSpin.Up * sy);
  FSourceCrop.Bottom = EvenRound(FSpin.Down * sy);
  FSourceCrop.Left = EvenRound(FSpin.Left * sx);
  FSourceCrop.Right = EvenRound(FSpin.Right * sx);
}

void TCropModel::StoreCrop(TlvFilesRecord& ARecord) const {
  ARecord.CropUpView = FSpin.Up;
  ARecord.CropLeftView = FSpin.Left;
  ARecord.CropDownView = FSpin.Down;
  ARecord.CropRightView = FSpin.Right;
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
