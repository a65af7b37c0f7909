#pragma once
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QObject>

namespace bltest {

// A settings portal of our own on the private bus: it knows some keys and refuses the others,
// as a portal does for a desktop that does not publish them, and tells a change as the real one
// does, with SettingChanged.
class FakePortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
  static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
  static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

  QMap<QString, QVariant> values; // "namespace key" -> value

  void change(const QString &space, const QString &key, const QVariant &value) {
    values[space + QLatin1Char(' ') + key] = value;
    QDBusMessage signal = QDBusMessage::createSignal(
        path, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << space << key << QVariant::fromValue(QDBusVariant(value));
    QDBusConnection::sessionBus().send(signal);
  }

public slots:
  QDBusVariant Read(const QString &space, const QString &key) {
    const auto found = values.constFind(space + QLatin1Char(' ') + key);
    if (found == values.constEnd()) {
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), "no such key");
      return {};
    }
    // The portal wraps the value in a variant of its own.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
  }
};

} // namespace bltest
