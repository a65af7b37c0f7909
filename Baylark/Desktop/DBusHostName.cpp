/*
 * Reads one property from the system bus with a blocking call, and turns a missing bus, a failed
 * call or a value of another type into an empty optional.
 */
#include "DBusHostName.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

namespace baylark {

std::optional<std::string> hostnamedPrettyName() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected())
    return std::nullopt;
  QDBusInterface properties("org.freedesktop.hostname1", "/org/freedesktop/hostname1",
                            "org.freedesktop.DBus.Properties", bus);
  // The caller waits inside call(), so this bounds how long it can be held up.
  properties.setTimeout(500);
  const QDBusReply<QDBusVariant> reply =
      properties.call("Get", "org.freedesktop.hostname1", "PrettyHostname");
  if (!reply.isValid())
    return std::nullopt;
  const QVariant value = reply.value().variant();
  if (value.typeId() != QMetaType::QString)
    return std::nullopt;
  return value.toString().toStdString();
}

} // namespace baylark
