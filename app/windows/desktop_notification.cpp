/*
 * Sends a Notify call to the freedesktop notification service over the session D-Bus and returns
 * whether the message was queued. Nothing is sent when the bus or the service is missing.
 */
#include "app/windows/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace tovi {

bool NotifyDesktop(const std::string& ATitle, const std::string& ABody) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QString service = "org.freedesktop.Notifications";
  if (!bus.interface() || !bus.interface()->isServiceRegistered(service).value()) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(service, "/org/freedesktop/Notifications", service, "Notify");
  // The arguments follow Notify's signature: app name, replace id 0 (a new notification), icon,
  // summary, body, no actions, no hints, and timeout -1 for the server's default.
  call << QString("Tovi Video Converter") << uint(0) << QString("tovi")
       << QString::fromStdString(ATitle) << QString::fromStdString(ABody) << QStringList()
       << QVariantMap() << int(-1);
  // Not waited for: a slow notification service must not hold the window.
  return bus.send(call);
}

}  // namespace tovi
