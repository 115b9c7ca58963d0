/*
 * Implements the engine's preview window interface with a stay-on-top Qt tool widget.
 * TQtPreviewWindow owns the widget and copies each bitmap into it with a caption from
 * PreviewCaption. It centres the widget on the primary screen whenever it is not visible and
 * returns false once the user has closed it. InstallQtPreviewWindow registers a factory that makes
 * these windows.
 */
#include "engine/qt/previewer_qt.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "engine/previewer.h"

namespace tovi {

namespace {

class TPreviewWidget final : public QWidget {
 public:
  TPreviewWidget()
      : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                             Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowCloseButtonHint) {
    // The widget paints every pixel itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  bool Closed = false;

  void SetPicture(const TBitmap& ABitmap, const QString& ACaption) {
    // The bitmap's canvas stays locked while its pixels are read and copied.
    std::lock_guard lk(ABitmap.Canvas());
    // A QImage over the bitmap's memory without copying, reading each pixel as blue, green and red
    // bytes.
    const QImage view(ABitmap.Bits(), ABitmap.Width(), ABitmap.Height(), ABitmap.Stride(),
                      QImage::Format_BGR888);
    FImage = view.copy();  // the bitmap is reused for the next picture
    setWindowTitle(ACaption);
    // The window is fixed to the picture's size, so the user cannot resize it away from the
    // picture.
    if (size() != FImage.size()) setFixedSize(FImage.size());
    update();
  }
  const QImage& Image() const { return FImage; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, FImage);
  }
  void closeEvent(QCloseEvent* AEvent) override {
    // Accepted, so the window closes; Closed then makes the next Show return false.
    Closed = true;
    AEvent->accept();
  }
  // A press anywhere in the window drags it, as a press on its caption would.
  void mousePressEvent(QMouseEvent* AEvent) override {
    if (AEvent->button() != Qt::LeftButton) return QWidget::mousePressEvent(AEvent);
    // The press's offset from the frame's corner, kept so the window follows the pointer while
    // dragging.
    FDragOffset = AEvent->globalPosition().toPoint() - frameGeometry().topLeft();
    FDragging = true;
  }
  void mouseMoveEvent(QMouseEvent* AEvent) override {
    if (FDragging && (AEvent->buttons() & Qt::LeftButton))
      move(AEvent->globalPosition().toPoint() - FDragOffset);
  }
  void mouseReleaseEvent(QMouseEvent*) override { FDragging = false; }

 private:
  QImage FImage;
  QPoint FDragOffset;
  bool FDragging = false;
};

class TQtPreviewWindow final : public TPreviewWindow {
 public:
  bool Show(const TBitmap& ABitmap, std::int64_t APTS) override {
    if (FWidget.Closed) return false;
    FWidget.SetPicture(ABitmap, QString::fromStdString(PreviewCaption(APTS)));
    if (!FWidget.isVisible()) {
      // Centred on the screen when it first appears.
      if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), FWidget.size());
        r.moveCenter(screen->availableGeometry().center());
        FWidget.move(r.topLeft());
      }
      FWidget.show();
    }
    return !FWidget.Closed;
  }

 private:
  TPreviewWidget FWidget;
};

}  // namespace

void InstallQtPreviewWindow() {
  RegisterPreviewWindowFactory([] { return std::make_unique<TQtPreviewWindow>(); });
}

}  // namespace tovi
