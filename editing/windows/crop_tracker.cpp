/*
 * A child widget laid over the picture as the crop rectangle. The user drags it by its eight
 * 5-pixel handles or its inside, and the arrow keys are passed to the owner. A press stores the
 * handle under the pointer in FMode and the pointer in parent coordinates. Each move then resizes
 * or moves the widget by the pointer's change since the previous move, keeping at least 10 pixels
 * per side, and calls OnDragged so the owner can correct the bounds. Release sets FMode back to 9,
 * meaning no drag.
 */
#include "editing/windows/crop_tracker.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace tovi {

namespace {
// The smallest width or height a drag can leave.
constexpr int kMinSize = 10;
// Side length of each square handle, in pixels.
constexpr int kHandle = 5;
}  // namespace

TCropTracker::TCropTracker(QWidget* AParent) : QWidget(AParent) {
  setObjectName("trkCrop");
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  resize(65, 65);
}

int TCropTracker::HandleAt(QPoint APoint) const {
  const int w = width(), h = height();
  // Middle handles start three pixels before the centre; in a 65-pixel box, mw is 30 and the
  // handle spans 30..34 around pixel 32.
  const int mw = (w + 1) / 2 - 3, mh = (h + 1) / 2 - 3;
  const auto in = [&](int AX, int AY) {
    return APoint.x() >= AX && APoint.x() < AX + kHandle && APoint.y() >= AY &&
           APoint.y() < AY + kHandle;
  };
  // Codes are 0 left, 1 right, 2 top, 3 bottom, 4 top-left, 5 top-right, 6 bottom-left and 7
  // bottom-right, matching the cases in mouseMoveEvent. Corners are tested first, so where handles
  // overlap in a small box a corner wins.
  const struct {
    int Code, X, Y;
  } handles[] = {{4, 0, 0},  {7, w - 5, h - 5}, {6, 0, h - 5}, {5, w - 5, 0},
                 {0, 0, mh}, {1, w - 5, mh},    {2, mw, 0},    {3, mw, h - 5}};
  for (const auto& hd : handles)
    if (in(hd.X, hd.Y)) return hd.Code;
  // Points inside the two-pixel margin move the whole rectangle (8); the rest of the border ring
  // is 9, which moves nothing.
  if (APoint.x() >= 2 && APoint.x() < w - 2 && APoint.y() >= 2 && APoint.y() < h - 2) return 8;
  return 9;
}

void TCropTracker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(Qt::white, 1, Qt::DotLine));
  // XOR with white inverts what lies beneath, so the dotted frame shows over both light and dark
  // pictures.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // The frame is inset two pixels, running through the middle of the handles.
  p.drawRect(2, 2, width() - 5, height() - 5);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const int w = width(), h = height();
  const int mw = (w + 1) / 2 - 3, mh = (h + 1) / 2 - 3;
  for (QPoint at : {QPoint(0, 0), QPoint(w - 5, 0), QPoint(0, h - 5), QPoint(w - 5, h - 5),
                    QPoint(0, mh), QPoint(w - 5, mh), QPoint(mw, 0), QPoint(mw, h - 5)})
    p.fillRect(QRect(at, QSize(kHandle, kHandle)), Qt::black);
}

void TCropTracker::mousePressEvent(QMouseEvent* AEvent) {
  // Focus is taken on any press, so the arrow keys reach this widget afterwards.
  setFocus();
  if (AEvent->button() != Qt::LeftButton) return;
  FMode = HandleAt(AEvent->position().toPoint());
  FPress = mapToParent(AEvent->position().toPoint());
  FPressBounds = geometry();
  // OnPress is told whether this drag moves the rectangle (8) or resizes it.
  if (OnPress) OnPress(FMode == 8);
}

void TCropTracker::mouseMoveEvent(QMouseEvent* AEvent) {
  // Only a left-button drag that began on a handle or on the inside changes the bounds.
  if (!(AEvent->buttons() & Qt::LeftButton) || FMode == 9) return;
  const QPoint at = mapToParent(AEvent->position().toPoint());
  const int dx = at.x() - FPress.x(), dy = at.y() - FPress.y();
  int l = x(), t = y(), w = width(), h = height();
  // At the minimum size the left and top edges may still move outwards (dx or dy <= 0) but not
  // inwards, so the opposite edge does not creep.
  const bool canLeft = w > kMinSize || dx <= 0, canTop = h > kMinSize || dy <= 0;
  switch (FMode) {
    case 0:
      if (canLeft) l += dx, w -= dx;
      break;
    case 1:
      w += dx;
      break;
    case 2:
      if (canTop) t += dy, h -= dy;
      break;
    case 3:
      h += dy;
      break;
    case 4:
      if (canLeft) l += dx, w -= dx;
      if (canTop) t += dy, h -= dy;
      break;
    case 5:
      if (canTop) t += dy, h -= dy;
      w += dx;
      break;
    case 6:
      if (canLeft) l += dx, w -= dx;
      h += dy;
      break;
    case 7:
      w += dx, h += dy;
      break;
    case 8:
      l += dx, t += dy;
      break;
  }
  FPress = at;  // changes are relative to the last pointer position
  // Shrinking from the right or bottom is limited here instead: a width of 12 with dx -5 gives 7,
  // which is set as 10.
  setGeometry(l, t, std::max(w, kMinSize), std::max(h, kMinSize));
  if (OnDragged) OnDragged();
}

void TCropTracker::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (AEvent->button() != Qt::LeftButton) return;
  FMode = 9;
  if (OnRelease) OnRelease();
}

void TCropTracker::keyPressEvent(QKeyEvent* AEvent) {
  const int k = AEvent->key();
  // Left and right become dx -1 and 1, and up and down become dy -1 and 1. Other keys get
  // QWidget's default handling.
  if (k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down) {
    if (OnArrow)
      OnArrow(k == Qt::Key_Left    ? -1
              : k == Qt::Key_Right ? 1
                                   : 0,
              k == Qt::Key_Up     ? -1
              : k == Qt::Key_Down ? 1
                                  : 0);
    return;
  }
  QWidget::keyPressEvent(AEvent);
}

}  // namespace tovi
