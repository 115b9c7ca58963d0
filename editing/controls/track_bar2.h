// An owner-painted track bar with a lower thumb and an optional upper thumb. Track, ticks and
// thumbs are painted in one of several styles or handed to the owner's drawing events.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>
#include <functional>
#include <string>

namespace tovi {

enum TOrientation { toHorizontal, toVertical };
enum TTrackStyle { trUserDrawn, trFlat, trRaised, trLowered };
enum TTickStyle { tiUserDrawn, tiLine, tiSquare, tiRaisedSquare, tiLoweredSquare };
enum TTickOrientation { toTopLeft, toBottomRight, toBoth };
enum TThumbStyle {
  tsUserDrawn,
  tsRectangle,
  tsRaisedRectangle,
  tsLoweredRectangle,
  tsSmallPointer,
  tsMediumPointer,
  tsLargePointer
};

class TTrackBar2 : public QWidget {
 public:
  using TNotifyEvent = std::function<void(TTrackBar2* Sender)>;
  using TDrawTrackEvent = std::function<void(TTrackBar2* Sender, QPainter& Canvas)>;
  using TDrawThumbEvent = std::function<void(TTrackBar2* Sender, QPainter& Canvas, int X, int Y)>;
  using TDrawTickEvent =
      std::function<void(TTrackBar2* Sender, QPainter& Canvas, int X, int Y, int Position)>;
  using TMouseEvent = std::function<void(TTrackBar2* Sender, QMouseEvent* Event)>;

  explicit TTrackBar2(QWidget* AParent = nullptr);

  int Min() const { return FMin; }
  void SetMin(int AValue);
  int Max() const { return FMax; }
  void SetMax(int AValue);
  int PositionL() const { return FPositionL; }
  void SetPositionL(int AValue);
  int PositionU() const { return FPositionU; }
  void SetPositionU(int AValue);
  int SmallChange() const { return FSmallChange; }
  void SetSmallChange(int AValue) { FSmallChange = AValue; }
  int LargeChange() const { return FLargeChange; }
  void SetLargeChange(int AValue) { FLargeChange = AValue; }
  TOrientation Orientation() const { return FOrientation; }
  // Swaps width and height when the shape does not match the new orientation.
  void SetOrientation(TOrientation AValue);
  int TrackSize() const { return FTrackSize; }
  void SetTrackSize(int AValue);
  TTrackStyle TrackStyle() const { return FTrackStyle; }
  void SetTrackStyle(TTrackStyle AValue);
  QColor TrackColor() const { return FTrackColor; }
  void SetTrackColor(const QColor& AValue);
  int TickSize() const { return FTickSize; }
  void SetTickSize(int AValue);
  TTickStyle TickStyle() const { return FTickStyle; }
  // tiLine also sets TickColor to black.
  void SetTickStyle(TTickStyle AValue);
  QColor TickColor() const { return FTickColor; }
  void SetTickColor(const QColor& AValue);
  TTickOrientation TickOrientation() const { return FTickOrientation; }
  void SetTickOrientation(TTickOrientation AValue);
  int TickInterval() const { return FTickInterval; }
  void SetTickInterval(int AValue);
  int ThumbSize() const { return FThumbSize; }
  void SetThumbSize(int AValue);
  TThumbStyle ThumbStyle() const { return FThumbStyle; }
  // A pointer style sets ThumbSize to its picture's length along the bar.
  void SetThumbStyle(TThumbStyle AValue);
  QColor ThumbColor() const { return FThumbColor; }
  void SetThumbColor(const QColor& AValue);
  bool SecondThumb() const { return FSecondThumb; }
  void SetSecondThumb(bool AValue);
  bool DitherThumb() const { return FDitherThumb; }
  void SetDitherThumb(bool AValue);
  bool Ctl3D() const { return FCtl3D; }
  // Switching the 3-D look on lowers the track and raises rectangle thumbs.
  void SetCtl3D(bool AValue);
  bool TrackingL() const { return FTrackingL; }
  bool TrackingU() const { return FTrackingU; }

  // Geometry, in the control's coordinates.
  QRect ThumbRectL() const { return ThumbRect(FPositionL); }
  QRect ThumbRectU() const { return ThumbRect(FPositionU); }
  QRect TrackRect() const;
  // The value under a point (before the position rules are applied).
  int ValueAt(const QPoint& APoint) const;
  // The x (horizontal) or y (vertical) of the tick for a value.
  int TickPosition(int AValue) const;
  // Resource name of the pointer thumb picture, such as "SMUPTHUMB"; empty for other styles.
  std::string PointerThumbName() const;

  TNotifyEvent OnChange;
  TNotifyEvent OnPaint;  // before anything else is painted; the painter is PaintCanvas()
  TDrawTrackEvent OnDrawTrack;
  TDrawThumbEvent OnDrawThumb;
  TDrawTickEvent OnDrawTick;
  TMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;

  // The painter of the paint under way (for OnPaint), else nullptr.
  QPainter* PaintCanvas() const { return FCanvas; }

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;

 private:
  bool RectangleThumb() const;
  bool PointerThumb() const;
  int ThumbOffset() const;
  int AlongLength() const;
  int AcrossLength() const;
  int ThumbAlong() const;   // thumb length along the bar
  int ThumbAcross() const;  // thumb height across it
  int Usable() const { return AlongLength() - FThumbSize; }
  int Offset(int AValue) const;  // U x (v - Min) / R
  int AlongOf(const QPoint& APoint) const;
  QRect Place(int AAlong, int AAcross, int AAlongLen, int AAcrossLen) const;
  QRect ThumbRect(int AValue) const;
  QRect HitRect(int AValue) const;  // empty when the owner draws the thumbs
  void MakePointerPicture();
  void Changed();
  void PaintTrack(QPainter& APainter);
  void PaintTicks(QPainter& APainter);
  void PaintThumb(QPainter& APainter, int AValue);

  int FMin = 0, FMax = 20, FPositionL = 0, FPositionU = 10;
  int FSmallChange = 1, FLargeChange = 2;
  TOrientation FOrientation = toHorizontal;
  int FTrackSize = 10;
  TTrackStyle FTrackStyle = trLowered;
  QColor FTrackColor = Qt::white;
  int FTickSize = 6;
  TTickStyle FTickStyle = tiRaisedSquare;
  QColor FTickColor;
  TTickOrientation FTickOrientation = toBoth;
  int FTickInterval = 1;
  int FThumbSize = 20;
  TThumbStyle FThumbStyle = tsRaisedRectangle;
  QColor FThumbColor;
  bool FSecondThumb = false;
  bool FDitherThumb = true;
  bool FCtl3D = true;
  bool FTrackingL = false, FTrackingU = false;
  QImage FPointer;  // pointer styles: the thumb picture, transparent outside the pointer
  QPainter* FCanvas = nullptr;
};

}  // namespace tovi
