// The splash window: a borderless picture in the middle of the screen, shown for at least
// two seconds and closed at the first timer tick at which the main window is showing.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

namespace tovi {

class TfrmCover : public QWidget {
  Q_OBJECT

 public:
  static constexpr int Period = 2000;  // milliseconds

  explicit TfrmCover(QWidget* AMainWindow);
  const QImage& Picture() const { return FPicture; }
  QTimer& Timer() { return FTimer; }

 public slots:
  void tmrCloseTimer();

 protected:
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  QWidget* FMainWindow;
  QImage FPicture;
  QTimer FTimer;
};

}  // namespace tovi
