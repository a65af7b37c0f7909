/*
 * Keeps three desktop settings in step with the settings portal on the session bus. The
 * constructor subscribes to changes and then calls refresh, which asks for the current values.
 * Answers and live changes both go through apply, which writes settings_, but only a live change
 * emits changed(). A setting that cannot be read ends up absent rather than keeping its earlier
 * value.
 */
#include "Kit/PortalSettings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <array>
#include <utility>
#include <vector>

namespace baylark {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceSpace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
// The desktop's own namespaces, which the portal passes through.
const QString interfaceSpace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");
const QString soundSpace = QStringLiteral("org.gnome.desktop.sound");
const QString eventSoundsKey = QStringLiteral("event-sounds");
// A missing or hung portal must not hold up the first window.
constexpr int callTimeoutMs = 500;

QVariant unwrapped(QVariant value) {
  // Takes off one variant layer per pass, four at the most; a value wrapped deeper comes back
  // still wrapped, and the readers then find no plain number or bool in it.
  for (int depth = 0; depth < 4; ++depth) {
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
      value = value.value<QDBusVariant>().variant();
    else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
      const auto argument = value.value<QDBusArgument>();
      // Only a variant can be extracted into QDBusVariant, so an argument of another type leaves
      // the loop and is returned as it is.
      if (argument.currentType() != QDBusArgument::VariantType)
        break;
      QDBusVariant inner;
      argument >> inner;
      value = inner.variant();
    } else
      break;
  }
  return value;
}

} // namespace

PortalSettings::PortalSettings(QObject *parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Qt D-Bus finds the slot's argument types by name, and QDBusVariant has a name only once it
  // is registered: before this, the connection failed and every live change went unheard.
  qRegisterMetaType<QDBusVariant>();
  if (bus.isConnected() &&
      !bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                   SLOT(onSettingChanged(QString, QString, QDBusVariant))))
    qWarning("The desktop's setting changes cannot be followed: %s",
             qPrintable(bus.lastError().message()));
  // Subscribing comes first, so a change made while the first values are being read is still
  // heard.
  refresh();
}

void PortalSettings::refresh() {
  // The three questions go out together: one round trip, and a hung portal costs one time-out.
  const std::array<std::pair<QString, QString>, 3> keys{{{appearanceSpace, colorSchemeKey},
                                                         {interfaceSpace, animationsKey},
                                                         {soundSpace, eventSoundsKey}}};
  QDBusConnection bus = QDBusConnection::sessionBus();
  std::vector<QDBusPendingCall> calls;
  if (bus.isConnected())
    for (const auto &[space, key] : keys) {
      QDBusMessage call =
          QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
      call << space << key;
      calls.push_back(bus.asyncCall(call, callTimeoutMs));
    }
  // Runs over the keys, not the calls: without a bus calls is empty, and each setting is applied
  // with an invalid variant, which clears it.
  for (size_t i = 0; i < keys.size(); ++i) {
    QVariant value;
    if (i < calls.size()) {
      // Blocks the calling thread. All the calls are already sent, so their time-outs run side by
      // side instead of adding up.
      calls[i].waitForFinished();
      const QDBusMessage reply = calls[i].reply();
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        value = reply.arguments().constFirst();
    }
    apply(keys[i].first, keys[i].second, value);
  }
}

std::optional<uint32_t> PortalSettings::readUnsigned(const QVariant &value) {
  const QVariant plain = unwrapped(value);
  bool ok = false;
  const uint number = plain.toUInt(&ok);
  // toUInt also converts a bool or a numeric string, so ok alone would let true pass as 1.
  if (!ok || plain.typeId() == QMetaType::Bool || plain.typeId() == QMetaType::QString)
    return std::nullopt;
  return number;
}

std::optional<bool> PortalSettings::readBool(const QVariant &value) {
  const QVariant plain = unwrapped(value);
  // The type must match exactly, since toBool would also turn numbers and strings into an answer.
  if (plain.typeId() != QMetaType::Bool)
    return std::nullopt;
  return plain.toBool();
}

void PortalSettings::onSettingChanged(const QString &space, const QString &key,
                                      const QDBusVariant &value) {
  if (apply(space, key, value.variant()))
    emit changed();
}

// The result tells whether the key is one of the three followed here, not whether its value
// differs, so a repeated value still leads to changed().
bool PortalSettings::apply(const QString &space, const QString &key, const QVariant &value) {
  if (space == appearanceSpace && key == colorSchemeKey)
    settings_.colorScheme = readUnsigned(value);
  else if (space == interfaceSpace && key == animationsKey)
    settings_.enableAnimations = readBool(value);
  else if (space == soundSpace && key == eventSoundsKey)
    settings_.eventSounds = readBool(value);
  else
    return false;
  return true;
}

} // namespace baylark
