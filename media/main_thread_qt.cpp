/*
 * Connects the main-thread queue to Qt: Wake posts a queued invocation to the application so its
 * event loop drains pending calls, and Process pumps Qt's events during sliced waits.
 */
#include "media/main_thread_qt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "media/main_thread.h"

namespace tovi {

void InstallQtMainThreadHooks() {
  SetMainThread();
  // QPointer becomes null once the application is destroyed, so Wake then does nothing.
  QPointer<QCoreApplication> app = QCoreApplication::instance();
  SetMainThreadHooks({
      [app] {
        if (app)
          QMetaObject::invokeMethod(app, [] { RunPendingMainThreadCalls(); },
                                    Qt::QueuedConnection);
      },
      [] {
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
      },
  });
}

}  // namespace tovi
