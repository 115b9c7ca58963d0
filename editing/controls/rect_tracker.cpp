/*
 * Lets the user drag a rectangle over its parent: a press picks a handle with HandleAt, each mouse
 * move reshapes the widget through SetBoundsLimited, and the release reports the inner rectangle
 * through OnChange if the geometry differs from the press. Every geometry change, whether by move
 * or resize event or by SetBoundsLimited, calls PlaceControl, which keeps an associated control 5
 * pixels inside the tracker and maps between parents when they differ. Handle rectangles are
 * computed from the current size on each call, so hit testing, cursors and painting agree after
 * every resize.
 */
#include "editing/controls/rect_tracker.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace tovi {

TCustomRectTracker::TCustomRectTracker(QWidget* AParent) : QWidget(AParent) {
  setMouseTracking(true);  // the cursor follows the handles also when no button is down
  // With no system background, the outline and handles drawn in paintEvent are all the widget
  // draws.
  setAttribute(Qt::WA_NoSystemBackground);
  resize(65, 65);
}

QRect TCustomRectTracker::GetTrackRect() const {
  const QRect b = geometry();
  // Inset by 2 on every side, so a 65 x 65 tracker at (10, 10) yields (12, 12, 61, 61) in parent
  // coordinates.
  return QRect(b.x() + 2, b.y() + 2, b.width() - 4, b.height() - 4);
}

QRect TCustomRectTracker::HandleRect(THandleCode ACode) const {
  const int w = width(), h = height();
  // Edge handles start 3 pixels before the midpoint: for w = 65, mw = 33 - 3 = 30, so the 5-pixel
  // handle spans 30 to 34 around the centre column 32.
  const int mw = (w + 1) / 2 - 3, mh = (h + 1) / 2 - 3;
  const int s = HandleSize;
  switch (ACode) {
    case hcLeft:
      return QRect(0, mh, s, s);
    case hcRight:
      return QRect(w - s, mh, s, s);
    case hcTop:
      return QRect(mw, 0, s, s);
    case hcBottom:
      return QRect(mw, h - s, s, s);
    case hcTopLeft:
      return QRect(0, 0, s, s);
    case hcTopRight:
      return QRect(w - s, 0, s, s);
    case hcBottomLeft:
      return QRect(0, h - s, s, s);
    case hcBottomRight:
      return QRect(w - s, h - s, s, s);
    case hcMove:
      // The inside, inset 2 like GetTrackRect but in the tracker's own coordinates; it overlaps
      // every handle, so HandleAt tests it last.
      return QRect(2, 2, w - 4, h - 4);
    default:
      return QRect();
  }
}

THandleCode TCustomRectTracker::HandleAt(const QPoint& APoint) const {
  // Corners come before edges because they overlap in a small tracker: at w = 10, mw = 2, so the
  // top handle (2 to 6) shares columns 2 to 4 with the top-left one (0 to 4).
  for (THandleCode code : {hcTopLeft, hcBottomRight, hcBottomLeft, hcTopRight, hcLeft, hcRight,
                           hcTop, hcBottom, hcMove})
    if (HandleRect(code).contains(APoint)) return code;
  // Points in the 2-pixel border that lie outside every handle hit nothing, so pressing there
  // starts no drag.
  return hcNone;
}

void TCustomRectTracker::SetAcControl(QWidget* AControl) {
  if (AControl == this) return;
  FAcControl = AControl;
  if (!AControl) return;
  QRect r = AControl->geometry();
  // The control's top-left is mapped into the tracker's parent only when the parents differ and
  // both exist; otherwise its coordinates are used unchanged.
  if (AControl->parentWidget() != parentWidget() && AControl->parentWidget() && parentWidget())
    r.moveTopLeft(parentWidget()->mapFrom(AControl->parentWidget(), r.topLeft()));
  // FAcControl is already set here, so any move or resize events this causes reach PlaceControl
  // with the new control.
  setGeometry(r.adjusted(-5, -5, 5, 5));
}

void TCustomRectTracker::PlaceControl() {
  if (!FAcControl) return;  // gone: the association is dropped
  // The inverse of SetAcControl: the tracker's geometry shrunk by 5 on each side, mapped back into
  // the control's parent when the parents differ.
  QRect r = geometry().adjusted(5, 5, -5, -5);
  if (FAcControl->parentWidget() != parentWidget() && FAcControl->parentWidget() && parentWidget())
    r.moveTopLeft(FAcControl->parentWidget()->mapFrom(parentWidget(), r.topLeft()));
  FAcControl->setGeometry(r);
}

void TCustomRectTracker::moveEvent(QMoveEvent* AEvent) {
  QWidget::moveEvent(AEvent);
  PlaceControl();
}

void TCustomRectTracker::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  PlaceControl();
}

void TCustomRectTracker::SetBoundsLimited(int ALeft, int ATop, int AWidth, int AHeight) {
  // Width and height below MinSize are raised to it while the position is taken as given, so left
  // and top drags clamp their delta beforehand to keep the opposite edge in place.
  setGeometry(ALeft, ATop, std::max(AWidth, int(MinSize)), std::max(AHeight, int(MinSize)));
  PlaceControl();  // a hidden tracker gets no move or resize events
}

void TCustomRectTracker::mousePressEvent(QMouseEvent* AEvent) {
  if (AEvent->button() == Qt::LeftButton) {
    // The bounds at press let the release tell whether the drag changed anything.
    FPressBounds = geometry();
    // FPress is in the tracker's own coordinates; each move measures its delta from it.
    FPress = AEvent->position().toPoint();
    FDragMode = HandleAt(FPress);
  }
  // The callback runs for every button, after any drag state has been set.
  if (OnMouseDown) OnMouseDown(this, AEvent);
}

void TCustomRectTracker::mouseMoveEvent(QMouseEvent* AEvent) {
  const QPoint pos = AEvent->position().toPoint();
  // Because FPress is kept in step with the tracker's geometry, dx and dy are the change since the
  // last applied move, not since the press.
  int dx = pos.x() - FPress.x(), dy = pos.y() - FPress.y();
  const int l = x(), t = y(), w = width(), h = height();
  // A left or top edge stops where the minimum size is reached, so the opposite edge stays put.
  const int leftDx = std::min(dx, w - MinSize), topDy = std::min(dy, h - MinSize);
  // Once a side is at MinSize only an outward drag (delta of zero or less) moves it; an inward one
  // is ignored rather than shifting the tracker.
  const bool leftFree = w > MinSize || dx <= 0, topFree = h > MinSize || dy <= 0;
  // A right or bottom edge follows the pointer by what it could move.
  const auto follow = [&](bool AX, bool AY) {
    // The origin stays for these drags, so the local press point must move with the edge: with w =
    // 40 and dx = -35 the width clamps to 10, FPress.x drops by 30, and the pointer lies 5 past
    // the edge.
    if (AX) FPress.rx() += width() - w;
    if (AY) FPress.ry() += height() - h;
  };
  // Left, top and move drags need no follow: the origin moves with the pointer, so the pointer
  // keeps its local position.
  switch (FDragMode) {
    case hcLeft:
      if (leftFree) SetBoundsLimited(l + leftDx, t, w - leftDx, h);
      break;
    case hcRight:
      SetBoundsLimited(l, t, w + dx, h);
      follow(true, false);
      break;
    case hcTop:
      if (topFree) SetBoundsLimited(l, t + topDy, w, h - topDy);
      break;
    case hcBottom:
      SetBoundsLimited(l, t, w, h + dy);
      follow(false, true);
      break;
    case hcTopLeft:
      if (leftFree) {
        if (topFree)
          SetBoundsLimited(l + leftDx, t + topDy, w - leftDx, h - topDy);
        else
          SetBoundsLimited(l + leftDx, t, w - leftDx, h);
      } else if (topFree) {
        SetBoundsLimited(l, t + topDy, w, h - topDy);
      }
      break;
    case hcTopRight:
      if (topFree)
        SetBoundsLimited(l, t + topDy, w + dx, h - topDy);
      else
        SetBoundsLimited(l, t, w + dx, h);
      follow(true, false);
      break;
    case hcBottomLeft:
      if (leftFree)
        SetBoundsLimited(l + leftDx, t, w - leftDx, h + dy);
      else
        SetBoundsLimited(l, t, w, h + dy);
      follow(false, true);
      break;
    case hcBottomRight:
      SetBoundsLimited(l, t, w + dx, h + dy);
      follow(true, true);
      break;
    case hcMove:
      SetBoundsLimited(l + dx, t + dy, w, h);
      break;
    // With hcNone, a move with no drag only updates the cursor below.
    default:
      break;
  }
  // The pointer's place in the tracker after the change, for the cursor.
  const QPoint now = pos - (geometry().topLeft() - QPoint(l, t));
  switch (HandleAt(now)) {
    case hcLeft:
    case hcRight:
      setCursor(Qt::SizeHorCursor);
      break;
    case hcTop:
    case hcBottom:
      setCursor(Qt::SizeVerCursor);
      break;
    case hcTopLeft:
    case hcBottomRight:
      setCursor(Qt::SizeFDiagCursor);
      break;
    case hcTopRight:
    case hcBottomLeft:
      setCursor(Qt::SizeBDiagCursor);
      break;
    case hcMove:
      setCursor(Qt::SizeAllCursor);
      break;
    default:
      // Outside every handle the cursor falls back to the parent's.
      unsetCursor();
      break;
  }
  if (OnMouseMove) OnMouseMove(this, AEvent);
}

void TCustomRectTracker::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (AEvent->button() == Qt::LeftButton) {
    // A press that hit no handle leaves FDragMode at hcNone and never reports a change.
    const bool dragged = FDragMode != hcNone;
    FDragMode = hcNone;
    // OnChange receives the rectangle inset 2, not the control's rectangle, which is inset 5.
    if (dragged && geometry() != FPressBounds && OnChange) OnChange(this, GetTrackRect());
  }
  if (OnMouseUp) OnMouseUp(this, AEvent);
}

void TCustomRectTracker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The outline inverts what lies under it, so it shows on any picture.
  painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  // A stroked QRect is one pen width larger than the rectangle, so the -1 keeps the outline
  // exactly on the inset area.
  painter.drawRect(QRect(2, 2, width() - 4, height() - 4).adjusted(0, 0, -1, -1));
  // Handles are painted normally, solid black, over the inverted outline.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // The range hcLeft to hcBottomRight covers the eight handles and leaves out hcMove, whose
  // rectangle is the whole inside.
  for (int code = hcLeft; code <= hcBottomRight; ++code)
    painter.fillRect(HandleRect(THandleCode(code)), Qt::black);
}

}  // namespace tovi
