/*
 * Shows the player's picture in a Qt widget. The player, from any thread, hands over a shared
 * bitmap through HostSurfaceChanged; the widget stores it under FLock and queues one repaint on
 * its own thread, where paintEvent draws it. Resizes and showing are passed on to the attached
 * player, and the destructor tells it the host is gone. FLock guards the player pointer, the
 * surface and the repaint flag, because both threads touch them.
 */
#include "player/qt/player_widget.h"

#include <QCloseEvent>
#include <QImage>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include "player/player.h"

namespace tovi {

TPlayerWidget::TPlayerWidget(QWidget* AParent) : QWidget(AParent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  setMinimumSize(16, 16);
}

TPlayerWidget::~TPlayerWidget() {
  // The lock is released before the call, so a call from there back into HostDetach or any other
  // member that takes FLock does not deadlock.
  if (TCustomPlayer* player = AttachedPlayer()) player->HostDestroyed(this);
}

TCustomPlayer* TPlayerWidget::AttachedPlayer() const {
  std::lock_guard lk(FLock);
  return FPlayer;
}

std::shared_ptr<const TBitmap> TPlayerWidget::Surface() const {
  std::lock_guard lk(FLock);
  return FSurface;
}

void TPlayerWidget::HostClientSize(int& AWidth, int& AHeight) {
  AWidth = width();
  AHeight = height();
}

void TPlayerWidget::HostAttach(TCustomPlayer* APlayer) {
  std::lock_guard lk(FLock);
  FPlayer = APlayer;
}

void TPlayerWidget::HostDetach(TCustomPlayer* APlayer) {
  std::lock_guard lk(FLock);
  // Only the player currently attached is cleared, so a late detach from an earlier player leaves
  // a newer one in place.
  if (FPlayer == APlayer) FPlayer = nullptr;
}

void TPlayerWidget::HostSurfaceChanged(std::shared_ptr<const TBitmap> ASurface) {
  {
    std::lock_guard lk(FLock);
    FSurface = std::move(ASurface);
    if (FUpdateQueued) return;  // one repaint covers every change until it runs
    FUpdateQueued = true;
  }
  // Posted to the widget's own thread; dropped by Qt if the widget is gone by then.
  QMetaObject::invokeMethod(
      this,
      [this] {
        {
          std::lock_guard lk(FLock);
          // The flag is cleared before update(), so a surface handed over after this point queues
          // a new repaint instead of being missed.
          FUpdateQueued = false;
        }
        update();
      },
      Qt::QueuedConnection);
}

void TPlayerWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const std::shared_ptr<const TBitmap> surface = Surface();
  // With nothing handed over yet, or an empty bitmap, the whole widget is painted black.
  if (!surface || surface->Width() == 0) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  {
    // The QImage wraps the bitmap's bytes without copying them, so the canvas lock is held until
    // drawing ends. The format reads three bytes per pixel in blue, green, red order, with Stride
    // bytes per row.
    std::lock_guard canvas(surface->Canvas());
    const QImage image(surface->Bits(), surface->Width(), surface->Height(), surface->Stride(),
                       QImage::Format_BGR888);
    painter.drawImage(0, 0, image);
  }
  // Parts of the widget the surface does not cover (while a resize is on its way).
  if (surface->Width() < width())
    painter.fillRect(surface->Width(), 0, width() - surface->Width(), height(), Qt::black);
  if (surface->Height() < height())
    painter.fillRect(0, surface->Height(), width(), height() - surface->Height(), Qt::black);
}

void TPlayerWidget::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  // The player gets the new size at once; until a surface of that size arrives, paintEvent fills
  // the uncovered margins black.
  if (TCustomPlayer* player = AttachedPlayer()) player->HostResized(this, width(), height());
}

void TPlayerWidget::showEvent(QShowEvent* AEvent) {
  QWidget::showEvent(AEvent);
  if (TCustomPlayer* player = AttachedPlayer()) player->HostExposed(this);
}

void TPlayerWidget::mousePressEvent(QMouseEvent* AEvent) {
  // Focus is taken on release as well, before the base handler runs.
  setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(AEvent);
}

void TPlayerWidget::mouseReleaseEvent(QMouseEvent* AEvent) {
  setFocus(Qt::MouseFocusReason);
  QWidget::mouseReleaseEvent(AEvent);
}

void TPlayerWidget::closeEvent(QCloseEvent* AEvent) {
  // The picture area never closes by itself; its window decides.
  if (parentWidget())
    AEvent->ignore();
  else
    QWidget::closeEvent(AEvent);
}

}  // namespace tovi
