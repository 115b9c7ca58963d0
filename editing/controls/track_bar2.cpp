/*
 * Draws and drives a slider whose lower thumb, and optional upper thumb, sit at values from FMin
 * to FMax. Geometry helpers work in bar space, a distance along and across the bar, and Place
 * turns that into a widget rectangle, flipping vertical bars so they grow upward; Offset and
 * ValueAt convert between values and distances. Keys and the mouse change values only through
 * SetPositionL and SetPositionU, which clamp, keep the upper thumb above the lower one and call
 * Changed to fire OnChange and repaint. Pointer thumbs are pictures that MakePointerPicture
 * rebuilds when style, size, colour, orientation or tick side change.
 */
#include "editing/controls/track_bar2.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPolygon>
#include <algorithm>

namespace tovi {
namespace {

const QColor LightGrey(192, 192, 192);
const QColor Grey(128, 128, 128);

// An 8 x 8 checker of two colours, pixel by pixel.
QBrush DitherBrush(const QColor& AColor) {
  // The colour is paired with grey when it is light grey and with light grey otherwise, so the two
  // squares always differ.
  const QColor other = AColor == LightGrey ? Grey : LightGrey;
  QImage pattern(8, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pattern.setPixelColor(x, y, (x + y) % 2 ? other : AColor);
  return QBrush(pattern);
}

// A two-pixel bevel inside ARect.
void Bevel(QPainter& APainter, const QRect& ARect, bool ARaised) {
  // Raised puts white and light grey on top and left with black and grey below and right; lowered
  // uses grey, white, black and light grey so the shape looks pressed in.
  const QColor outerLight = ARaised ? Qt::white : Grey;
  const QColor outerDark = ARaised ? Qt::black : Qt::white;
  const QColor innerLight = ARaised ? LightGrey : Qt::black;
  const QColor innerDark = ARaised ? Grey : LightGrey;
  const auto frame = [&](const QRect& r, const QColor& light, const QColor& dark) {
    // An inner frame with no width or height, as inside a 1-pixel rectangle, is skipped.
    if (r.width() <= 0 || r.height() <= 0) return;
    APainter.fillRect(QRect(r.left(), r.top(), r.width(), 1), light);
    APainter.fillRect(QRect(r.left(), r.top(), 1, r.height()), light);
    // QRect's bottom() and right() are the last pixel inside, so the dark lines stay within ARect.
    APainter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), dark);
    APainter.fillRect(QRect(r.right(), r.top(), 1, r.height()), dark);
  };
  frame(ARect, outerLight, outerDark);
  // The inner frame sits one pixel in, making the bevel two pixels thick.
  frame(ARect.adjusted(1, 1, -1, -1), innerLight, innerDark);
}

}  // namespace

TTrackBar2::TTrackBar2(QWidget* AParent) : QWidget(AParent) {
  FTickColor = palette().color(QPalette::Button);
  FThumbColor = FTickColor;
  // Strong focus lets keyPressEvent receive the arrow and page keys.
  setFocusPolicy(Qt::StrongFocus);
  resize(500, 50);
  // Orientation follows the initial 500 x 50 shape, so a new bar is horizontal.
  FOrientation = width() >= height() ? toHorizontal : toVertical;
}

bool TTrackBar2::RectangleThumb() const {
  return FThumbStyle == tsRectangle || FThumbStyle == tsRaisedRectangle ||
         FThumbStyle == tsLoweredRectangle;
}

bool TTrackBar2::PointerThumb() const {
  // Every style at or after tsSmallPointer in the enum counts as a pointer.
  return FThumbStyle >= tsSmallPointer;
}

int TTrackBar2::ThumbOffset() const {
  // Half of the thumb's along length in each case: rectangles are FThumbSize / 2 long, the others
  // FThumbSize.
  return RectangleThumb() ? FThumbSize / 4 : FThumbSize / 2;
}

int TTrackBar2::AlongLength() const {
  return FOrientation == toHorizontal ? width() : height();
}

int TTrackBar2::AcrossLength() const {
  return FOrientation == toHorizontal ? height() : width();
}

int TTrackBar2::ThumbAlong() const {
  if (RectangleThumb()) return FThumbSize / 2;
  // Pointer pictures have fixed sizes, so the along length is the picture's side that lies along
  // the bar.
  if (PointerThumb()) return FOrientation == toHorizontal ? FPointer.width() : FPointer.height();
  return FThumbSize;
}

int TTrackBar2::ThumbAcross() const {
  if (PointerThumb()) return FOrientation == toHorizontal ? FPointer.height() : FPointer.width();
  return FThumbSize;
}

int TTrackBar2::Offset(int AValue) const {
  // 64-bit arithmetic keeps wide ranges such as INT_MIN to INT_MAX from overflowing.
  const long long range = (long long)FMax - FMin;
  // An empty range or a bar no longer than its thumb has nowhere to move the thumb.
  if (range <= 0 || Usable() <= 0) return 0;
  // Linear scaling truncated toward zero: with Usable() = 480, FMin = 0, FMax = 100 and a value of
  // 25 the offset is 120.
  return int((long long)Usable() * ((long long)AValue - FMin) / range);
}

int TTrackBar2::AlongOf(const QPoint& APoint) const {
  // Vertical bars grow upward.
  return FOrientation == toHorizontal ? APoint.x() : height() - APoint.y();
}

QRect TTrackBar2::Place(int AAlong, int AAcross, int AAlongLen, int AAcrossLen) const {
  if (FOrientation == toHorizontal) return QRect(AAlong, AAcross, AAlongLen, AAcrossLen);
  // Along is measured from the bottom, so the top is height - along - length and across becomes x:
  // height 500, along 120, length 10 give a top of 370.
  return QRect(AAcross, height() - AAlong - AAlongLen, AAcrossLen, AAlongLen);
}

QRect TTrackBar2::ThumbRect(int AValue) const {
  // The thumb is centred on the tick point: with FThumbSize = 20 a rectangle starts 20 / 2 - 5 = 5
  // past the offset and is 10 long, so its middle is at 10, where TickPosition puts the tick.
  const int along = Offset(AValue) + (FThumbSize / 2 - ThumbOffset());
  // Centred across the bar, rounding down: across 50 and a thumb of 17 give 25 - 8 = 17.
  const int across = AcrossLength() / 2 - ThumbAcross() / 2;
  return Place(along, across, ThumbAlong(), ThumbAcross());
}

QRect TTrackBar2::HitRect(int AValue) const {
  // A user-drawn thumb has no hit area, so a click on it jumps or steps instead of starting a
  // drag.
  return FThumbStyle == tsUserDrawn ? QRect() : ThumbRect(AValue);
}

QRect TTrackBar2::TrackRect() const {
  // The track starts half a thumb in, where a thumb at FMin is centred, and is one thumb shorter
  // than the bar.
  const int start = FThumbSize / 2;
  const int across = AcrossLength() / 2 - FTrackSize / 2;
  // FTrackSize / 2 * 2 makes the thickness even, 5 becoming 4, so it lies symmetrically about the
  // across midpoint.
  return Place(start, across, AlongLength() - FThumbSize, FTrackSize / 2 * 2);
}

int TTrackBar2::TickPosition(int AValue) const {
  // The same along point ThumbRect centres a thumb on, returned as x, or as y counted from the top
  // for vertical bars.
  const int along = Offset(AValue) + FThumbSize / 2;
  return FOrientation == toHorizontal ? along : height() - along;
}

int TTrackBar2::ValueAt(const QPoint& APoint) const {
  const long long range = (long long)FMax - FMin;
  if (range <= 0 || Usable() <= 0) return FMin;
  // The inverse of Offset after removing ThumbOffset, left unclamped for the setters: along 125,
  // ThumbOffset 5, FMin 0, range 100 and Usable() 480 give 120 * 100 / 480 = 25.
  return int(FMin + ((long long)AlongOf(APoint) - ThumbOffset()) * range / Usable());
}

std::string TTrackBar2::PointerThumbName() const {
  // Size code, then tip direction, then THUMB: a small horizontal pointer with ticks at
  // bottom-right gives SMDOWNTHUMB.
  if (!PointerThumb()) return "";
  const char* size = FThumbStyle == tsSmallPointer    ? "SM"
                     : FThumbStyle == tsMediumPointer ? "MED"
                                                      : "LG";
  const char* direction = FOrientation == toHorizontal
                              ? (FTickOrientation == toBottomRight ? "DOWN" : "UP")
                              : (FTickOrientation == toBottomRight ? "RIGHT" : "LEFT");
  return std::string(size) + direction + "THUMB";
}

// The pointer pictures are drawn here: a body with a tip toward the ticks.
void TTrackBar2::MakePointerPicture() {
  if (!PointerThumb()) {
    FPointer = QImage();
    return;
  }
  // Along sizes of 11, 15 or 21 pixels, with across = along * 8 / 5, giving 17, 24 or 33.
  const int along = FThumbStyle == tsSmallPointer ? 11 : FThumbStyle == tsMediumPointer ? 15 : 21;
  const int across = along * 8 / 5;
  QImage up(along, across, QImage::Format_ARGB32_Premultiplied);
  up.fill(Qt::transparent);
  {
    QPainter p(&up);
    const int tip = along / 2;
    // The shape points up: a tip at the top centre, slanting out to the sides at height along / 2,
    // then a rectangular body down to the bottom.
    const QPolygon shape({QPoint(tip, 0), QPoint(along - 1, tip), QPoint(along - 1, across - 1),
                          QPoint(0, across - 1), QPoint(0, tip)});
    p.setPen(Qt::black);
    p.setBrush(FThumbColor);
    p.drawPolygon(shape);
  }
  const bool towardEnd = FTickOrientation == toBottomRight;
  if (FOrientation == toHorizontal) {
    // Flipped top to bottom when the ticks are below, so the tip faces the ticks.
    FPointer = towardEnd ? up.mirrored(false, true) : up;
  } else {
    // Rotating by -90 turns the upward tip to the left; ticks on the right mirror it to point
    // right.
    QImage left = up.transformed(QTransform().rotate(-90));
    FPointer = towardEnd ? left.mirrored(true, false) : left;
  }
  // FThumbSize becomes the picture's along length, 15 for a medium pointer, overriding any
  // SetThumbSize value while a pointer style is set.
  FThumbSize = FOrientation == toHorizontal ? FPointer.width() : FPointer.height();
}

void TTrackBar2::Changed() {
  // Runs only when a setter actually changed a position; OnChange fires before the repaint is
  // queued.
  if (OnChange) OnChange(this);
  update();
}

void TTrackBar2::SetMin(int AValue) {
  FMin = AValue;
  // Positions are pulled up to the new minimum; FMax is not checked against it.
  if (FPositionL < FMin) FPositionL = FMin;
  if (FPositionU < FMin) FPositionU = FMin;
  update();
}

void TTrackBar2::SetMax(int AValue) {
  FMax = AValue;
  if (FPositionU > FMax) FPositionU = FMax;
  // A lower thumb past the end would be drawn outside the track.
  if (FPositionL > FMax) FPositionL = FMax;
  update();
}

void TTrackBar2::SetPositionL(int AValue) {
  if (AValue == FPositionL) return;
  // With two thumbs the lower one stays strictly below the upper: L = 10, U = 20 and a request of
  // 25 give 19, and that case skips the min and max clamp.
  if (FSecondThumb && AValue >= FPositionU)
    AValue = FPositionU - 1;
  else if (AValue > FMax)
    AValue = FMax;
  else if (AValue < FMin)
    AValue = FMin;
  if (AValue == FPositionL) return;  // held by a limit: nothing changed
  FPositionL = AValue;
  Changed();
}

void TTrackBar2::SetPositionU(int AValue) {
  if (AValue == FPositionU) return;
  // Clamped to FMax first, then kept above the lower thumb even without a second thumb: L = 10 and
  // a request of 5 give 11.
  if (AValue > FMax)
    AValue = FMax;
  else if (FPositionL >= AValue)
    AValue = FPositionL + 1;
  if (AValue == FPositionU) return;
  FPositionU = AValue;
  Changed();
}

void TTrackBar2::SetOrientation(TOrientation AValue) {
  if (AValue == FOrientation) return;
  FOrientation = AValue;
  const bool wide = width() > height();
  // A bar whose shape disagrees with the new orientation swaps its sides, 500 x 50 becoming 50 x
  // 500; a square bar is left as is.
  if ((FOrientation == toHorizontal) != wide && width() != height()) resize(height(), width());
  // The pointer picture's rotation depends on orientation, so it is rebuilt.
  MakePointerPicture();
  update();
}

void TTrackBar2::SetTrackSize(int AValue) {
  FTrackSize = AValue;
  update();
}

void TTrackBar2::SetTrackStyle(TTrackStyle AValue) {
  FTrackStyle = AValue;
  update();
}

void TTrackBar2::SetTrackColor(const QColor& AValue) {
  FTrackColor = AValue;
  update();
}

void TTrackBar2::SetTickSize(int AValue) {
  FTickSize = AValue;
  update();
}

void TTrackBar2::SetTickStyle(TTickStyle AValue) {
  FTickStyle = AValue;
  // Line ticks switch to black, replacing any earlier colour; a colour set with SetTickColor is
  // kept only if it comes afterward.
  if (AValue == tiLine) FTickColor = Qt::black;
  update();
}

void TTrackBar2::SetTickColor(const QColor& AValue) {
  FTickColor = AValue;
  update();
}

void TTrackBar2::SetTickOrientation(TTickOrientation AValue) {
  FTickOrientation = AValue;
  // Pointer tips face the ticks, so the picture is redrawn for the new side.
  MakePointerPicture();
  update();
}

void TTrackBar2::SetTickInterval(int AValue) {
  FTickInterval = AValue;
  update();
}

void TTrackBar2::SetThumbSize(int AValue) {
  // Negative sizes become 0; for pointer styles MakePointerPicture then overwrites the value.
  FThumbSize = std::max(AValue, 0);
  MakePointerPicture();
  update();
}

void TTrackBar2::SetThumbStyle(TThumbStyle AValue) {
  FThumbStyle = AValue;
  MakePointerPicture();
  update();
}

void TTrackBar2::SetThumbColor(const QColor& AValue) {
  FThumbColor = AValue;
  // The fill colour is painted into the pointer picture, so the picture is rebuilt.
  MakePointerPicture();
  update();
}

void TTrackBar2::SetSecondThumb(bool AValue) {
  FSecondThumb = AValue;
  update();
}

void TTrackBar2::SetDitherThumb(bool AValue) {
  FDitherThumb = AValue;
  update();
}

void TTrackBar2::SetCtl3D(bool AValue) {
  // Only switching 3D on restyles: the track becomes lowered and flat or lowered rectangle thumbs
  // become raised; switching it off changes just the flag.
  if (AValue && !FCtl3D) {
    FTrackStyle = trLowered;
    if (FThumbStyle == tsRectangle || FThumbStyle == tsLoweredRectangle)
      FThumbStyle = tsRaisedRectangle;
  }
  FCtl3D = AValue;
  update();
}

void TTrackBar2::keyPressEvent(QKeyEvent* AEvent) {
  int step = 0;
  switch (AEvent->key()) {
    case Qt::Key_PageUp:
      step = FLargeChange;
      break;
    case Qt::Key_PageDown:
      step = -FLargeChange;
      break;
    case Qt::Key_Left:
    case Qt::Key_Down:
      step = -FSmallChange;
      break;
    case Qt::Key_Up:
    case Qt::Key_Right:
      step = FSmallChange;
      break;
    default:
      QWidget::keyPressEvent(AEvent);
      return;
  }
  // Shift moves the upper thumb when there is one; otherwise the lower thumb moves, and the
  // setters clamp the result.
  if (FSecondThumb && (AEvent->modifiers() & Qt::ShiftModifier))
    SetPositionU(FPositionU + step);
  else
    SetPositionL(FPositionL + step);
  AEvent->accept();
}

void TTrackBar2::mousePressEvent(QMouseEvent* AEvent) {
  if (AEvent->button() == Qt::LeftButton) {
    // Clicking takes focus so the keys work afterward.
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = AEvent->position().toPoint();
    const int along = AlongOf(pos);
    bool upper = false;
    // The click goes to whichever thumb is on its side of the gap's midpoint, measured along the
    // bar with vertical spans flipped as in AlongOf.
    if (FSecondThumb) {
      // Midpoint between the lower thumb's far edge and the upper thumb's near edge.
      const auto span = [&](const QRect& r) {
        return FOrientation == toHorizontal
                   ? std::pair(r.left(), r.left() + r.width())
                   : std::pair(height() - r.top() - r.height(), height() - r.top());
      };
      const QRect lowerHit = HitRect(FPositionL), upperHit = HitRect(FPositionU);
      // A user-drawn thumb's null hit rectangle counts as 0, so with user-drawn thumbs the
      // midpoint is 0 and any click past the bar's start goes to the upper thumb.
      const int lowerEnd = lowerHit.isNull() ? 0 : span(lowerHit).second;
      const int upperStart = upperHit.isNull() ? 0 : span(upperHit).first;
      upper = along > (lowerEnd + upperStart) / 2;
    }
    const int value = upper ? FPositionU : FPositionL;
    const QRect hit = HitRect(value);
    // A click on the chosen thumb starts dragging it; anywhere else the thumb jumps or steps.
    if (!hit.isNull() && hit.contains(pos)) {
      (upper ? FTrackingU : FTrackingL) = true;
    } else {
      int target = ValueAt(pos);
      if (AEvent->modifiers() & Qt::ShiftModifier) {
        // One small step toward the pointer; nothing when it lies within the thumb.
        const QRect r = ThumbRect(value);
        const int start = FOrientation == toHorizontal ? r.left() : height() - r.top() - r.height();
        const int end = start + ThumbAlong();
        // Before the thumb subtracts FSmallChange and after it adds: value 40 and small change 1
        // with a click before the thumb give 39.
        target = along < start ? value - FSmallChange : along >= end ? value + FSmallChange : value;
      }
      if (upper)
        SetPositionU(target);
      else
        SetPositionL(target);
    }
  }
  if (OnMouseDown) OnMouseDown(this, AEvent);
}

void TTrackBar2::mouseMoveEvent(QMouseEvent* AEvent) {
  const QPoint pos = AEvent->position().toPoint();
  // Only the thumb grabbed at press has its flag set, so only it follows the pointer.
  if (FTrackingL) SetPositionL(ValueAt(pos));
  if (FTrackingU) SetPositionU(ValueAt(pos));
  if (OnMouseMove) OnMouseMove(this, AEvent);
}

void TTrackBar2::mouseReleaseEvent(QMouseEvent* AEvent) {
  // Both flags clear on a left release, ending any drag.
  if (AEvent->button() == Qt::LeftButton) FTrackingL = FTrackingU = false;
  if (OnMouseUp) OnMouseUp(this, AEvent);
}

void TTrackBar2::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // FCanvas points at the painter only while OnPaint runs; that drawing lies under the track,
  // ticks and thumbs painted after it.
  FCanvas = &painter;
  if (OnPaint) OnPaint(this);
  FCanvas = nullptr;
  PaintTrack(painter);
  PaintTicks(painter);
  PaintThumb(painter, FPositionL);
  if (FSecondThumb) {
    PaintThumb(painter, FPositionU);
    // A black line across the track marks the midpoint of the gap between the thumbs.
    const QRect l = ThumbRect(FPositionL), u = ThumbRect(FPositionU), t = TrackRect();
    painter.setPen(Qt::black);
    if (FOrientation == toHorizontal) {
      // Horizontal: midway between the lower thumb's right edge plus one and the upper thumb's
      // left edge.
      const int x = (l.left() + l.width() + u.left()) / 2;
      painter.drawLine(x, t.top(), x, t.bottom());
    } else {
      // Vertical: midway between the lower thumb's top and the upper thumb's bottom edge plus one,
      // since the upper thumb sits higher.
      const int y = (l.top() + u.top() + u.height()) / 2;
      painter.drawLine(t.left(), y, t.right(), y);
    }
  }
}

void TTrackBar2::PaintTrack(QPainter& APainter) {
  if (FTrackStyle == trUserDrawn) {
    // User-drawn tracks are left wholly to OnDrawTrack; no rectangle is filled.
    if (OnDrawTrack) OnDrawTrack(this, APainter);
    return;
  }
  const QRect r = TrackRect();
  if (isEnabled())
    APainter.fillRect(r, FTrackColor);
  else
    APainter.fillRect(r, DitherBrush(FTrackColor));
  if (FTrackStyle == trRaised || FTrackStyle == trLowered)
    Bevel(APainter, r, FTrackStyle == trRaised);
}

void TTrackBar2::PaintTicks(QPainter& APainter) {
  const int step = std::max(FTickInterval, 1);  // a zero step would never reach Max
  std::vector<int> sides;
  // Tick rows lie 2 pixels in from the top or left edge and 2 pixels in from the opposite edge; a
  // one-sided orientation drops the other row.
  if (FTickOrientation != toBottomRight) sides.push_back(2);
  if (FTickOrientation != toTopLeft) sides.push_back(AcrossLength() - FTickSize - 2);
  // v is 64-bit so adding the step past FMax cannot overflow; FMin 0, FMax 100 and interval 25
  // give ticks at 0, 25, 50, 75 and 100.
  for (long long v = FMin; v <= FMax; v += step) {
    const int along = Offset(int(v)) + FThumbSize / 2;
    for (int across : sides) {
      if (FTickStyle == tiUserDrawn) {
        // User-drawn ticks get only the widget point of the tick, taken from a zero-sized placed
        // rectangle.
        const QRect at = Place(along, across, 0, 0);
        if (OnDrawTick) OnDrawTick(this, APainter, at.x(), at.y(), int(v));
        continue;
      }
      if (FTickStyle == tiLine) {
        // A line tick is 1 pixel along and FTickSize across.
        APainter.fillRect(Place(along, across, 1, FTickSize), FTickColor);
        continue;
      }
      // Square ticks are centred on the tick point, filled, then outlined for tiSquare or
      // bevelled, raised only for tiRaisedSquare.
      const QRect square = Place(along - FTickSize / 2, across, FTickSize, FTickSize);
      APainter.fillRect(square, FTickColor);
      if (FTickStyle == tiSquare) {
        APainter.setPen(Qt::black);
        APainter.setBrush(Qt::NoBrush);
        APainter.drawRect(square.adjusted(0, 0, -1, -1));
      } else {
        Bevel(APainter, square, FTickStyle == tiRaisedSquare);
      }
    }
  }
}

void TTrackBar2::PaintThumb(QPainter& APainter, int AValue) {
  const QRect r = ThumbRect(AValue);
  if (FThumbStyle == tsUserDrawn) {
    // OnDrawThumb gets the top-left of the computed thumb rectangle.
    if (OnDrawThumb) OnDrawThumb(this, APainter, r.x(), r.y());
    return;
  }
  const bool dither = !isEnabled() && FDitherThumb;
  if (PointerThumb()) {
    APainter.drawImage(r.topLeft(), FPointer);
    if (dither) {
      QImage mask = FPointer;
      QPainter p(&mask);
      // SourceAtop paints the checker only where the copied picture is opaque, so the overlay
      // keeps the pointer's shape.
      p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
      p.fillRect(mask.rect(), DitherBrush(FThumbColor));
      p.end();
      APainter.drawImage(r.topLeft(), mask);
    }
    return;
  }
  if (dither)
    APainter.fillRect(r, DitherBrush(FThumbColor));
  else
    APainter.fillRect(r, FThumbColor);
  // tsRectangle gets a 1-pixel black outline; any other style here gets a bevel, raised only for
  // tsRaisedRectangle.
  if (FThumbStyle == tsRectangle) {
    APainter.setPen(Qt::black);
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(r.adjusted(0, 0, -1, -1));
  } else {
    Bevel(APainter, r, FThumbStyle == tsRaisedRectangle);
  }
}

}  // namespace tovi
