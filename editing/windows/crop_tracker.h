// The crop rectangle laid over the picture: a dotted frame with eight handles that the user
// moves or resizes; the owner corrects it after every change.
#pragma once

#include <QWidget>
#include <functional>

namespace tovi {

class TCropTracker : public QWidget {
 public:
  explicit TCropTracker(QWidget* AParent);

  // Handle under a point in the tracker's own coordinates: 0..7 sides and corners, 8 inside,
  // 9 none.
  int HandleAt(QPoint APoint) const;

  std::function<void(bool AMove)> OnPress;
  std::function<void()> OnDragged;  // after every change of the bounds by the mouse
  std::function<void()> OnRelease;
  std::function<void(int ADx, int ADy)> OnArrow;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;

 private:
  int FMode = 9;
  QPoint FPress;  // in parent coordinates
  QRect FPressBounds;
};

}  // namespace tovi
