// A rectangle the user moves and resizes by its inside and eight handles, laid over a picture
// (the crop rectangle). It paints only its dotted outline and handles; the parent shows through.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

namespace tovi {

enum THandleCode {
  hcLeft = 0,
  hcRight = 1,
  hcTop = 2,
  hcBottom = 3,
  hcTopLeft = 4,
  hcTopRight = 5,
  hcBottomLeft = 6,
  hcBottomRight = 7,
  hcMove = 8,
  hcNone = 9
};

class TCustomRectTracker : public QWidget {
 public:
  // TrackRect: the inner rectangle in the parent's coordinates.
  using TTrackerEvent = std::function<void(TCustomRectTracker* Sender, const QRect& TrackRect)>;
  using TMouseEvent = std::function<void(TCustomRectTracker* Sender, QMouseEvent* Event)>;

  static constexpr int MinSize = 10;
  static constexpr int HandleSize = 5;

  explicit TCustomRectTracker(QWidget* AParent = nullptr);

  // (left + 2, top + 2) to (left + width - 2, top + height - 2), right and bottom exclusive.
  QRect GetTrackRect() const;
  // The handle under a point in the tracker's own coordinates.
  THandleCode HandleAt(const QPoint& APoint) const;
  THandleCode DragMode() const { return FDragMode; }

  // Places the tracker 5 pixels outside AControl; later the control follows the tracker, 5 pixels
  // inside it. The tracker itself is refused; a control that goes away drops the association.
  QWidget* AcControl() const { return FAcControl; }
  void SetAcControl(QWidget* AControl);

  TTrackerEvent OnChange;
  TMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void moveEvent(QMoveEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;

 private:
  QRect HandleRect(THandleCode ACode) const;
  void SetBoundsLimited(int ALeft, int ATop, int AWidth, int AHeight);
  void PlaceControl();

  THandleCode FDragMode = hcNone;
  QPoint FPress;
  QRect FPressBounds;
  QPointer<QWidget> FAcControl;
};

class TRectTracker : public TCustomRectTracker {
 public:
  using TCustomRectTracker::TCustomRectTracker;
};

}  // namespace tovi
