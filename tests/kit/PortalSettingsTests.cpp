/*
 * These tests read desktop settings from a fake portal served on a session bus. Each case fills
 * the fake's values, builds a new PortalSettings and compares its optional fields. A setting that
 * is not served, or has the wrong type, must come out as absent and not as a default.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusVariant>
#include <QMap>
#include <QObject>

#include "FakePortal.h"
#include "Kit/PortalSettings.h"
#include "support/SessionBus.h"

using baylark::PortalSettings;

namespace {

using bltest::FakePortal;
const QString portalService = FakePortal::service;
const QString portalPath = FakePortal::path;

class PortalSettingsTest : public bltest::SessionBusTest {
protected:
  // Tests call this themselves, so one that needs a bus without the portal just leaves it out.
  void serve() { serveOnBus(&portal, portalPath, portalService); }

  FakePortal portal;
};

TEST_F(PortalSettingsTest, ReadsEveryKeyThePortalKnows) {
  const struct {
    // Each key is the settings namespace and the key name, joined by a space.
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
    // The values go in before the object is built, because the results are checked straight after
    // construction.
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
