#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusVariant>
#include <QMap>
#include <QObject>

#include "Kit/PortalSettings.h"

using baylark::PortalSettings;

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A settings portal of our own on the private bus: it knows some keys and refuses the others,
// as a portal does for a desktop that does not publish them.
class FakePortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
  QMap<QString, QVariant> values; // "namespace key" -> value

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

class PortalSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected())
      GTEST_SKIP() << "no session bus: run under dbus-run-session";
  }
  void TearDown() override {
    if (!serving)
      return;
    QDBusConnection::sessionBus().unregisterObject(portalPath);
    QDBusConnection::sessionBus().unregisterService(portalService);
  }
  void serve() {
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(portalService));
    serving = true;
  }

  FakePortal portal;
  bool serving = false;
};

TEST_F(PortalSettingsTest, ReadsEveryKeyThePortalKnows) {
  const struct {
    QMap<QString, QVariant> values;
    std::optional<uint32_t> colorScheme;
    std::optional<bool> animations;
    std::optional<bool> sounds;
  } cases[] = {
      {{{"org.freedesktop.appearance color-scheme", QVariant::fromValue(uint(1))},
        {"org.gnome.desktop.interface enable-animations", false},
        {"org.gnome.desktop.sound event-sounds", true}},
       1u,
       false,
       true},
      {{{"org.freedesktop.appearance color-scheme", QVariant::fromValue(uint(2))}},
       2u,
       std::nullopt,
       std::nullopt},
      {{{"org.gnome.desktop.interface enable-animations", true},
        {"org.freedesktop.appearance color-scheme", QStringLiteral("dark")}},
       std::nullopt,
       true,
       std::nullopt},
      {{}, std::nullopt, std::nullopt, std::nullopt},
  };
  serve();
  for (const auto &c : cases) {
    portal.values = c.values;
    PortalSettings settings;
    EXPECT_EQ(settings.settings().colorScheme, c.colorScheme);
    EXPECT_EQ(settings.settings().enableAnimations, c.animations);
    EXPECT_EQ(settings.settings().eventSounds, c.sounds);
  }
}

TEST_F(PortalSettingsTest, WithoutAPortalEverySettingIsAbsent) {
  PortalSettings settings;
  EXPECT_FALSE(settings.settings().colorScheme);
  EXPECT_FALSE(settings.settings().enableAnimations);
  EXPECT_FALSE(settings.settings().eventSounds);
}

} // namespace

#include "PortalSettingsTests.moc"
