// The watermark editor's layered view: the current frame fitted into the view over a
// checkerboard, the layers over it in list order, and a selection frame with eight handles that
// moves and resizes the selected layer (symmetrically about its centre while Ctrl is held).
#pragma once

#include <QWidget>
#include <functional>

#include "editing/watermark_editor_model.h"

namespace tovi {

class TWmLayerView : public QWidget {
 public:
  using THandle = TWatermarkEditorModel::THandle;

  TWmLayerView(TWatermarkEditorModel& AModel, QWidget* AParent = nullptr);

  // Where the source frame is drawn, and conversions between view and frame pixels.
  QRectF FitRect() const;
  QPointF ToBitmap(const QPointF& AViewPoint) const;
  QRectF ToView(const QRectF& ABitmapRect) const;
  // The handle of the selection frame under a view point.
  THandle HandleAt(const QPointF& AViewPoint) const;

  std::function<void(int ARow)> OnLayerPressed;  // a layer was pressed: select its row
  std::function<void()> OnPlaced;                // the selected layer moved or resized
  std::function<void()> OnPointerMoved;          // the pointer moved over the view

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;

 private:
  QSize BitmapSize() const;

  TWatermarkEditorModel& FModel;
  THandle FDrag = TWatermarkEditorModel::hNone;
  QPointF FPress;     // frame pixels
  QRectF FPressRect;  // the layer's place at the press
};

}  // namespace tovi
