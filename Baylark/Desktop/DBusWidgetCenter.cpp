/*
 * Broadcasts a widget kind as a D-Bus signal on the connection it was given, and does nothing when
 * that connection is down.
 */
#include "DBusWidgetCenter.h"

#include <QDBusMessage>

#include "WidgetReload.h"

namespace baylark {

DBusWidgetCenter::DBusWidgetCenter(QDBusConnection connection)
    : connection_(std::move(connection)) {}

void DBusWidgetCenter::reloadTimelines(const std::string &kind) {
  if (!connection_.isConnected())
    return;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(widgetReload::objectPath),
                                                   QString::fromLatin1(widgetReload::interfaceName),
                                                   QString::fromLatin1(widgetReload::signalName));
  signal << QString::fromStdString(kind);
  // A signal has no reply, so send() only queues it and nothing here waits for a listener.
  connection_.send(signal);
}

} // namespace baylark
