/*
 * Catches any standard exception thrown while an event is delivered, shows it in a message box
 * titled with the application's display name, and reports the event as unhandled so the event loop
 * keeps running.
 */
#include "app/windows/application.h"

#include "app/core/error_display.h"
#include "app/windows/qt_message_boxes.h"
#include "engine/ffmpeg_exception.h"

namespace tovi {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* AReceiver, QEvent* AEvent) {
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (const std::exception& e) {
    ShowException(e);
  }
  return false;
}

void TApplication::ShowException(const std::exception& AError) {
  // Engine errors (FFmpegException) get a warning icon; every other exception gets an error icon.
  const bool engine = dynamic_cast<const FFmpegException*>(&AError) != nullptr;
  AppMessageBoxes().Show(ErrorDisplayText(AError.what()), applicationDisplayName().toStdString(),
                         TMsgButtons::mbOk, engine ? TMsgIcon::miWarning : TMsgIcon::miError);
}

}  // namespace tovi
