/*
 * Shows a splash window that paints a skin picture at its own size, centred on the primary screen.
 * Every Period milliseconds it checks the main window and closes once that window is visible.
 */
#include "app/windows/cover_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "app/windows/skin_art.h"

namespace tovi {

TfrmCover::TfrmCover(QWidget* AMainWindow)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), FMainWindow(AMainWindow) {
  setObjectName("frmCover");
  // The splash deletes itself on close, so nothing else has to free it.
  setAttribute(Qt::WA_DeleteOnClose);
  FPicture = SkinPicture("dezivezavazed.jpg");
  setFixedSize(FPicture.size());
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
  FTimer.setInterval(Period);
  connect(&FTimer, &QTimer::timeout, this, &TfrmCover::tmrCloseTimer);
  FTimer.start();
}

void TfrmCover::tmrCloseTimer() {
  if (FMainWindow && FMainWindow->isVisible()) {
    FTimer.stop();
    close();
  }
}

void TfrmCover::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, FPicture);
}

}  // namespace tovi
