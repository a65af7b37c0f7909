#include "Kit/PortalSettings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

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
  for (int depth = 0; depth < 4; ++depth) {
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
      value = value.value<QDBusVariant>().variant();
    else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
      const auto argument = value.value<QDBusArgument>();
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
  if (bus.isConnected())
    bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  refresh();
}

void PortalSettings::refresh() {
  settings_.colorScheme = readUnsigned(read(appearanceSpace, colorSchemeKey));
  settings_.enableAnimations = readBool(read(interfaceSpace, animationsKey));
  settings_.eventSounds = readBool(read(soundSpace, eventSoundsKey));
}

QVariant PortalSettings::read(const QString &space, const QString &key) const {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return {};
  QDBusMessage call =
      QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
  call << space << key;
  const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return {};
  return reply.arguments().constFirst();
}

std::optional<uint32_t> PortalSettings::readUnsigned(const QVariant &value) {
  const QVariant plain = unwrapped(value);
  bool ok = false;
  const uint number = plain.toUInt(&ok);
  if (!ok || plain.typeId() == QMetaType::Bool || plain.typeId() == QMetaType::QString)
    return std::nullopt;
  return number;
}

std::optional<bool> PortalSettings::readBool(const QVariant &value) {
  const QVariant plain = unwrapped(value);
  if (plain.typeId() != QMetaType::Bool)
    return std::nullopt;
  return plain.toBool();
}

void PortalSettings::onSettingChanged(const QString &space, const QString &key,
                                      const QDBusVariant &value) {
  if (apply(space, key, value.variant()))
    emit changed();
}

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
