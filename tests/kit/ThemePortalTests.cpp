#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTest>

#include "FakePortal.h"
#include "Kit/QuickTheme.h"
#include "support/FixedPreferences.h"
#include "support/GuiApplication.h"
#include "support/WaitUntil.h"

using baylark::QuickTheme;

// A live change of the desktop's colour scheme flips the theme while the appearance choice is
// "system"; a fixed choice stays as it is.
TEST(ThemePortal, ALiveChangeOfTheColourSchemeFlipsTheSystemAppearance) {
  bltest::guiApplication();
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    GTEST_SKIP() << "no session bus: run under dbus-run-session";
  bltest::FakePortal portal;
  const QString colorScheme = QStringLiteral("color-scheme");
  const QString appearance = QStringLiteral("org.freedesktop.appearance");
  portal.values[appearance + QLatin1Char(' ') + colorScheme] = QVariant::fromValue(uint(2));
  ASSERT_TRUE(bus.registerObject(portal.path, &portal, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(portal.service));
  // The theme first reads the portal now, as the application does at launch.
  QuickTheme *theme = QuickTheme::instance();
  // Qt D-Bus subscribes to the portal's signal from its own thread: a change sent before that
  // stands goes unheard. The steps start once one has been heard.
  theme->setPreferences(std::make_shared<bltest::FixedPreferences>("system"));
  bltest::waitUntil([&] {
    portal.change(appearance, colorScheme, QVariant::fromValue(uint(1)));
    return theme->dark();
  });
  const struct {
    const char *choice;
    uint scheme;
    bool dark;
  } steps[] = {
      {"system", 2, false}, {"system", 1, true}, {"system", 2, false}, {"system", 1, true},
      {"light", 1, false},  {"light", 2, false}, {"dark", 2, true},    {"system", 0, false},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(testing::Message() << step.choice << " " << step.scheme);
    theme->setPreferences(std::make_shared<bltest::FixedPreferences>(step.choice));
    portal.change(appearance, colorScheme, QVariant::fromValue(step.scheme));
    EXPECT_TRUE(bltest::waitUntil([&] { return theme->dark() == step.dark; }));
  }
  bus.unregisterObject(portal.path);
  bus.unregisterService(portal.service);
}
