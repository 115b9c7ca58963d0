/*
 * Draws the watermark editor model's composed picture over a checkerboard, scaled to fit the
 * widget, and lets the mouse pick, move and resize the selected layer. Layer rectangles are kept
 * in frame pixels; FitRect sets the one scale and offset that both ToBitmap and ToView use. A
 * press records the pointer and the layer's rectangle. Each move then rebuilds the rectangle from
 * those two values and the pointer's offset, and hands the result to the model. The
 * OnLayerPressed, OnPlaced and OnPointerMoved callbacks tell the owner what happened.
 */
#include "editing/windows/watermark_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace tovi {

namespace {
constexpr int kSquare = 13;     // checkerboard squares
constexpr double kHandle = 5;   // handle squares
constexpr double kMinSide = 2;  // smallest layer side in frame pixels
using M = TWatermarkEditorModel;
}  // namespace

TWmLayerView::TWmLayerView(TWatermarkEditorModel& AModel, QWidget* AParent)
    : QWidget(AParent), FModel(AModel) {
  setMouseTracking(true);
  setObjectName("imgView");
}

// At least 1×1, so FitRect never divides by zero before a frame size is known.
QSize TWmLayerView::BitmapSize() const {
  return QSize(std::max(FModel.FrameWidth(), 1), std::max(FModel.FrameHeight(), 1));
}

// One scale, the smaller of the two ratios, fits the whole picture and centres it. For example, a
// 400×300 view showing a 1920×1080 frame gets scale 0.2083, a 400×225 rectangle and a top of 37.5.
QRectF TWmLayerView::FitRect() const {
  const QSizeF b = BitmapSize();
  const double scale = std::min(width() / b.width(), height() / b.height());
  const QSizeF s = b * scale;
  return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

QPointF TWmLayerView::ToBitmap(const QPointF& AViewPoint) const {
  const QRectF fit = FitRect();
  // The scale is the same on both axes, so the width alone gives it. This inverts ToView.
  const double scale = fit.width() / BitmapSize().width();
  return (AViewPoint - fit.topLeft()) / scale;
}

QRectF TWmLayerView::ToView(const QRectF& ABitmapRect) const {
  const QRectF fit = FitRect();
  const double scale = fit.width() / BitmapSize().width();
  return QRectF(fit.topLeft() + ABitmapRect.topLeft() * scale, ABitmapRect.size() * scale);
}

TWmLayerView::THandle TWmLayerView::HandleAt(const QPointF& AViewPoint) const {
  const TWmLayer* layer = FModel.SelectedLayer();
  if (!layer) return M::hNone;
  const QRectF r = ToView(layer->Location);
  const QPointF c = r.center();
  // Tested corners first, then sides, then the inside.
  const std::pair<M::THandle, QPointF> handles[] = {
      {M::hTopLeft, r.topLeft()},       {M::hBottomRight, r.bottomRight()},
      {M::hBottomLeft, r.bottomLeft()}, {M::hTopRight, r.topRight()},
      {M::hLeft, {r.left(), c.y()}},    {M::hRight, {r.right(), c.y()}},
      {M::hTop, {c.x(), r.top()}},      {M::hBottom, {c.x(), r.bottom()}}};
  // A point hits a handle when it is within kHandle/2+1 (3.5 px) of it on both axes. Corners are
  // tested before sides, so a corner wins when a small layer's handles overlap.
  for (const auto& [code, at] : handles)
    if (std::abs(AViewPoint.x() - at.x()) <= kHandle / 2 + 1 &&
        std::abs(AViewPoint.y() - at.y()) <= kHandle / 2 + 1)
      return code;
  return r.contains(AViewPoint) ? M::hMove : M::hNone;
}

void TWmLayerView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // 13 px squares are grey where the row and column have the same parity and white elsewhere.
  for (int row = 0; row * kSquare < height(); ++row)
    for (int col = 0; col * kSquare < width(); ++col)
      p.fillRect(col * kSquare, row * kSquare, kSquare, kSquare,
                 (col % 2) == (row % 2) ? QColor(0xB0, 0xB0, 0xB0) : QColor(Qt::white));
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(FitRect(), FModel.Compose());
  if (const TWmLayer* layer = FModel.SelectedLayer()) {
    const QRectF r = ToView(layer->Location);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(r);
    const QPointF c = r.center();
    // Black handle squares, kHandle wide, are centred on each corner and each side's midpoint.
    for (const QPointF& at :
         {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), QPointF(r.left(), c.y()),
          QPointF(r.right(), c.y()), QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom())})
      p.fillRect(QRectF(at - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle)),
                 Qt::black);
  }
}

void TWmLayerView::mousePressEvent(QMouseEvent* AEvent) {
  if (AEvent->button() != Qt::LeftButton) return;
  const QPointF at = AEvent->position();
  // A press on the selected layer's handle or inside it drags that layer. Otherwise the topmost
  // visible layer under the pointer is reported to the owner and dragged as a move.
  FDrag = HandleAt(at);
  if (FDrag == M::hNone) {
    // The topmost visible layer under the pointer: rows are drawn in order, so search backwards.
    const QPointF b = ToBitmap(at);
    for (int i = FModel.Count() - 1; i >= 0; --i) {
      const TWmLayer* layer = FModel.Row(i).Layer.get();
      if (layer && layer->Visible.load() && layer->Location.contains(b)) {
        if (OnLayerPressed) OnLayerPressed(i);
        FDrag = M::hMove;
        break;
      }
    }
  }
  if (const TWmLayer* layer = FModel.SelectedLayer(); layer && FDrag != M::hNone) {
    // Each move is measured from this press point and rectangle rather than from the last move.
    FPress = ToBitmap(at);
    FPressRect = layer->Location;
  } else {
    FDrag = M::hNone;
  }
  update();
}

void TWmLayerView::mouseMoveEvent(QMouseEvent* AEvent) {
  const TWmLayer* layer = FModel.SelectedLayer();
  if (FDrag != M::hNone && layer && (AEvent->buttons() & Qt::LeftButton)) {
    const QPointF d = ToBitmap(AEvent->position()) - FPress;
    QRectF r = FPressRect;
    // Each edge is kept at least kMinSide frame pixels from the opposite edge. For example, with
    // left 10, right 100 and d.x 95, the left edge becomes min(105, 98), which is 98.
    const auto left = [&] { r.setLeft(std::min(r.left() + d.x(), r.right() - kMinSide)); };
    const auto right = [&] { r.setRight(std::max(r.right() + d.x(), r.left() + kMinSide)); };
    const auto top = [&] { r.setTop(std::min(r.top() + d.y(), r.bottom() - kMinSide)); };
    const auto bottom = [&] { r.setBottom(std::max(r.bottom() + d.y(), r.top() + kMinSide)); };
    switch (FDrag) {
      case M::hMove:
        r.translate(d);
        break;
      case M::hLeft:
        left();
        break;
      case M::hRight:
        right();
        break;
      case M::hTop:
        top();
        break;
      case M::hBottom:
        bottom();
        break;
      case M::hTopLeft:
        left(), top();
        break;
      case M::hTopRight:
        right(), top();
        break;
      case M::hBottomLeft:
        left(), bottom();
        break;
      case M::hBottomRight:
        right(), bottom();
        break;
      default:
        break;
    }
    // With Ctrl held, the model resizes the rectangle symmetrically about the rectangle recorded
    // at the press.
    if (AEvent->modifiers() & Qt::ControlModifier)
      r = TWatermarkEditorModel::SymmetricResize(FPressRect, r, FDrag);
    // The model first fits the rectangle to the picture, then places the selected layer there.
    FModel.PlaceSelected(FModel.KeptOnPicture(r, FDrag));
    if (OnPlaced) OnPlaced();
    update();
  } else if (layer && OnPointerMoved) {
    OnPointerMoved();
  }
  static const Qt::CursorShape cursors[] = {
      Qt::SizeHorCursor,   Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::SizeVerCursor,
      Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor,
      Qt::SizeAllCursor,   Qt::ArrowCursor};
  // The table is indexed by the handle's value, so its order must follow THandle. HandleAt can
  // return hNone, so hNone's value must also fall inside the table.
  setCursor(cursors[FDrag != M::hNone ? FDrag : HandleAt(AEvent->position())]);
}

void TWmLayerView::mouseReleaseEvent(QMouseEvent* AEvent) {
  // Ends the drag; the cursor changes on the next move.
  if (AEvent->button() == Qt::LeftButton) FDrag = M::hNone;
}

}  // namespace tovi
