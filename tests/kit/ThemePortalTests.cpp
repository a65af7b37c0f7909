#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QTest>

#include "Kit/QuickTheme.h"
#include "support/FixedPreferences.h"
#include "support/GuiApplication.h"

using baylark::QuickTheme;

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The desktop's settings portal on the private bus: it answers the colour scheme it holds and
// tells a change as the real one does, with SettingChanged.
class FakePortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
  uint colorScheme = 2; // light

  void change(uint scheme) {
    colorScheme = scheme;
    QDBusMessage signal =
        QDBusMessage::createSignal(portalPath, portalInterface, QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
    QDBusConnection::sessionBus().send(signal);
  }

public slots:
  QDBusVariant Read(const QString &space, const QString &key) {
    if (space != QStringLiteral("org.freedesktop.appearance") ||
        key != QStringLiteral("color-scheme")) {
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), "no such key");
      return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme))));
  }
};

} // namespace

// A live change of the desktop's colour scheme flips the theme while the appearance choice is
// "system"; a fixed choice stays as it is.
TEST(ThemePortal, ALiveChangeOfTheColourSchemeFlipsTheSystemAppearance) {
  bltest::guiApplication();
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    GTEST_SKIP() << "no session bus: run under dbus-run-session";
  FakePortal portal;
  ASSERT_TRUE(bus.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(portalService));
  // The theme first reads the portal now, as the application does at launch.
  QuickTheme *theme = QuickTheme::instance();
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
    portal.change(step.scheme);
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme->dark() == step.dark; }, 5000));
  }
  bus.unregisterObject(portalPath);
  bus.unregisterService(portalService);
}

#include "ThemePortalTests.moc"
