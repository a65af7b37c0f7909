#pragma once
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

namespace bltest {

// Every message `from` sent to `to` before now has been handled on this thread: the bus keeps
// one sender's messages in order, `to` answers a ping only after those before it, and what its
// connection queued for this thread is handled next. A wait on that condition, not on a time.
inline bool delivered(QDBusConnection from, const QDBusConnection &to) {
  const QDBusMessage ping = QDBusMessage::createMethodCall(
      to.baseService(), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
      QStringLiteral("Ping"));
  const QDBusMessage answer = from.call(ping);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  return answer.type() == QDBusMessage::ReplyMessage;
}

} // namespace bltest
