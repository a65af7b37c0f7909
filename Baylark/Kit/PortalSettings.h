#pragma once
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

#include "Kit/Appearance.h"

namespace baylark {

// The desktop's appearance, animation and sound settings as the xdg-desktop-portal's Settings
// interface tells them (org.freedesktop.appearance color-scheme, and the desktop's
// enable-animations and event-sounds keys), followed as they change. Each is absent when no
// portal answers or the desktop does not publish it. Main thread.
class PortalSettings : public QObject {
  Q_OBJECT
public:
  explicit PortalSettings(QObject *parent = nullptr);

  // Reads every setting again (the keys asked at once, waited for with one short time-out).
  void refresh();
  // Without the toolkit's palette: the caller adds its lightness.
  const DesktopSettings &settings() const { return settings_; }

  // One value of a portal answer (the variant may be nested in further variants).
  static std::optional<uint32_t> readUnsigned(const QVariant &value);
  static std::optional<bool> readBool(const QVariant &value);

signals:
  void changed();

private slots:
  void onSettingChanged(const QString &space, const QString &key, const QDBusVariant &value);

private:
  DesktopSettings settings_;
  bool apply(const QString &space, const QString &key, const QVariant &value);
};

} // namespace baylark
