/*
 * Reads the host's two names, each as an optional that is empty when the source cannot be read, so
 * a caller can fall back from one to the other.
 */
#include "HostName.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <unistd.h>

namespace baylark {

std::optional<std::string> prettyHostName() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected())
    return std::nullopt;
  QDBusInterface properties("org.freedesktop.hostname1", "/org/freedesktop/hostname1",
                            "org.freedesktop.DBus.Properties", bus);
  // The call blocks its caller, so this bounds the wait for a reply.
  properties.setTimeout(500);
  const QDBusReply<QDBusVariant> reply =
      properties.call("Get", "org.freedesktop.hostname1", "PrettyHostname");
  if (!reply.isValid())
    return std::nullopt;
  const QVariant value = reply.value().variant();
  if (value.typeId() != QMetaType::QString)
    return std::nullopt;
  // An unset pretty name may come back as an empty string, which differs from nullopt.
  return value.toString().toStdString();
}

std::optional<std::string> kernelHostName() {
  // The zeroed buffer and the byte held back keep the name terminated even if it is cut.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0)
    return std::nullopt;
  return std::string(name);
}

} // namespace baylark
