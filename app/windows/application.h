// The application object: an exception that reaches the event loop is shown to the user and
// the program goes on.
#pragma once

#include <QApplication>
#include <exception>

namespace tovi {

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* AReceiver, QEvent* AEvent) override;
  // Shows the exception in a box with the application title as caption.
  static void ShowException(const std::exception& AError);
};

}  // namespace tovi
