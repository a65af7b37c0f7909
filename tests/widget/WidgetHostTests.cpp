/*
 * These tests run a real WidgetHost with its window inside the test process and watch what it
 * shows. Input reaches it from outside, as a rewritten snapshot file, a D-Bus signal or a mouse
 * click. Its effects are then read from the model, the reload counter or the list of opened URLs.
 * Since the host reacts through the Qt event loop, a test has to poll with eventually() after each
 * change instead of checking at once.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "Kit/QuickTheme.h"
#include "WidgetHost.h"
#include "WidgetReload.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "support/GuiApplication.h"
#include "support/TempDir.h"

// Static QML plugins must be imported by name, or the linker may drop them and their QML modules
// are not found.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_WidgetPlugin)

using namespace baylark;
using namespace baylark::widget;

namespace {

// The closing brace must stay the last character: withAppearance inserts its field just before it.
std::string snapshotWithFree(uint64_t free) {
  return R"({"updated":"2026-06-09T10:00:00Z","volumeName":"Computer","total":1000,"free":)" +
         std::to_string(free) + R"(,"history":[]})";
}

// Runs the event loop until the condition holds; the bound is generous for loaded sanitizer runs.
bool eventually(const std::function<bool()> &condition) {
  QDeadlineTimer deadline(10000);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    // File notices, D-Bus messages and input are delivered only while events are processed, so a
    // plain sleep here would never make the condition true.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class Host : public testing::Test {
protected:
  static void SetUpTestSuite() { app = bltest::guiApplication(); }
  // Cleared before as well as after, so files left by an interrupted run cannot give a test a
  // snapshot it did not write.
  void SetUp() override { bltest::removeTree(folder()); }
  void TearDown() override { bltest::removeTree(folder()); }

  static std::string folder() { return paths::xdgDataHome() + "/QZ3TEAM7KX.app.baylark.shared"; }
  static void replaceSnapshot(const std::string &content) {
    paths::makeFolders(folder());
    // A failed ASSERT leaves only this helper; the calling test carries on and fails later in its
    // own wait.
    ASSERT_EQ(writeFileAtomically(StorageSnapshot::fileLocation(), content), 0);
  }

  // Both callbacks capture the fixture, so the host must be gone before the fixture is. The fixed
  // clock keeps delays independent of when the test runs.
  std::unique_ptr<WidgetHost> makeHost() {
    auto host = std::make_unique<WidgetHost>(Family::medium,
                                             StorageProvider(
                                                 [this] {
                                                   ++reloads;
                                                   return int64_t(1'781'000'000);
                                                 },
                                                 [] { return std::string("Computer"); }),
                                             [this](const QUrl &url) { opened.push_back(url); });
    // EXPECT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(host->show());
    return host;
  }
  // Empty until a snapshot is loaded; an empty optional equals no number, so callers can poll it
  // from the start.
  static std::optional<uint64_t> shownFree(WidgetHost &host) {
    const auto &snapshot = host.model().entry().snapshot;
    return snapshot ? std::optional(snapshot->free) : std::nullopt;
  }

  int reloads = 0;
  std::vector<QUrl> opened;
  static inline QGuiApplication *app = nullptr;
};

TEST_F(Host, StartsWithATimelineAndAsksAgainAfterHalfAnHour) {
  auto host = makeHost();
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(host->model().layout(), StorageWidgetModel::Shown::EmptyWide);
  // In milliseconds: 30 * 60 * 1000.
  EXPECT_EQ(host->reloadDelay(), 1'800'000);
}

TEST_F(Host, AnAtomicRewriteUpdatesTheWindow) {
  auto host = makeHost(); // before the folder exists
  replaceSnapshot(snapshotWithFree(100));
  EXPECT_TRUE(eventually([&] { return shownFree(*host) == 100u; }));
  EXPECT_EQ(host->model().layout(), StorageWidgetModel::Shown::Medium);
  // A second rewrite shows that the host still notices changes after the first file was replaced.
  replaceSnapshot(snapshotWithFree(200));
  EXPECT_TRUE(eventually([&] { return shownFree(*host) == 200u; }));
  replaceSnapshot("{}");
  EXPECT_TRUE(
      eventually([&] { return host->model().layout() == StorageWidgetModel::Shown::EmptyWide; }));
}

TEST_F(Host, TheReloadSignalUpdatesTheWindow) {
  auto host = makeHost();
  ASSERT_TRUE(host->listensForReloads()) << "needs a session bus (dbus-run-session)";
  // A second, named connection makes the signal cross the bus as it would from another process.
  QDBusConnection sender =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("application"));
  ASSERT_TRUE(sender.isConnected());
  const auto request = [&](const char *kind) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(widgetReload::objectPath),
                                   QString::fromLatin1(widgetReload::interfaceName),
                                   QString::fromLatin1(widgetReload::signalName));
    signal << QString::fromLatin1(kind);
    ASSERT_TRUE(sender.send(signal));
  };
  // Every reload reads the provider's clock once, so its reads count the timelines asked for.
  const int before = reloads;
  // Sent first on purpose: the bus keeps one sender's order, so once the storage request is
  // answered this one has already been delivered.
  request("app.baylark.other");
  request(widgetReload::storageKind);
  EXPECT_TRUE(eventually([&] { return reloads > before; }));
  EXPECT_EQ(reloads, before + 1) << "another kind asks for nothing";
  QDBusConnection::disconnectFromBus(QStringLiteral("application"));
}

// The widget looks as the application's window does: the appearance the application wrote in
// the snapshot, over a desktop that asks for light, and the desktop's own without one.
TEST_F(Host, TheApplicationsAppearanceSettingIsTheWidgets) {
  QuickTheme &theme = *QuickTheme::instance();
  theme.setDesktopSource([] { return DesktopSettings{2u, 0.9, true, true}; }); // light
  const auto withAppearance = [](const char *choice) {
    std::string text = snapshotWithFree(100);
    // Turns ...,"history":[]} into ...,"history":[],"appearance":"dark"}.
    text.insert(text.size() - 1, std::string(R"(,"appearance":")") + choice + "\"");
    return text;
  };
  auto host = makeHost();
  EXPECT_FALSE(host->model().dark());
  replaceSnapshot(withAppearance("dark"));
  EXPECT_TRUE(eventually([&] { return host->model().dark(); })) << "set to Dark";
  EXPECT_TRUE(theme.dark()) << "the kit's colours too";
  EXPECT_TRUE(host->window()->grabWindow().save(BL_TEST_BINARY_DIR "/widget-host-app-dark.png"));
  replaceSnapshot(withAppearance("light"));
  EXPECT_TRUE(eventually([&] { return !host->model().dark(); }));
  EXPECT_TRUE(host->window()->grabWindow().save(BL_TEST_BINARY_DIR "/widget-host-app-light.png"));
  // Back to dark first, so that the light result below can come only from the desktop.
  replaceSnapshot(withAppearance("dark"));
  EXPECT_TRUE(eventually([&] { return host->model().dark(); }));
  replaceSnapshot(snapshotWithFree(300)); // an earlier version's: the desktop decides
  // The free value changes from 100 to 300 to show that the new file has been read before the
  // appearance is checked.
  EXPECT_TRUE(eventually([&] { return shownFree(*host) == 300u; }));
  EXPECT_FALSE(host->model().dark());
  // The theme is shared by the whole process: the host goes first, then the theme's source and
  // preferences are reset for later tests.
  host.reset();
  theme.setDesktopSource({});
  theme.setPreferences(nullptr);
}

TEST_F(Host, AClickOpensTheTrendsScreen) {
  auto host = makeHost();
  QTest::mouseClick(host->window(), Qt::LeftButton, {}, QPoint(100, 80));
  EXPECT_TRUE(eventually([&] { return !opened.empty(); }));
  // Guards the index below and also fails if one click opens the URL twice.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("baylark://trends"));
}

} // namespace
