/*
 * Runs one notification through a real bus round trip inside a single process. The server side
 * owns a named connection, while the notification center uses the default session connection, so
 * calls and signals pass between two bus peers. The order matters: the server is registered before
 * the center posts, and the click is sent only after the reply with the notification's id has come
 * back.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>
#include <QtQml/qqmlextensionplugin.h>

#include "AppModel.h"
#include "DBusNotificationCenter.h"
#include "Shell.h"
#include "support/ArrangeModel.h"
#include "support/BusDelivery.h"
#include "support/FakeModelEnv.h"
#include "support/GuiApplication.h"
#include "support/LiveShellServices.h"
#include "support/WaitUntil.h"

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_ShellPlugin)

using namespace baylark;
using namespace baylark::shell;

// On a private session bus (dbus-run-session) with a notification server of the test's own: a
// click on a storage notification brings the minimised window back and routes its link.
namespace {

// The class info sets the interface the slots are exported under; without it Qt would derive a
// name from the class.
class FakeServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
  // Notify increments before returning, so the first notification gets 71, the number the test
  // waits for and clicks.
  uint lastId = 70;

public slots:
  QStringList GetCapabilities() { return {"body", "actions"}; }
  // Over D-Bus the return value is the first output, and the three non-const references follow it
  // in order.
  QString GetServerInformation(QString &vendor, QString &version, QString &specVersion) {
    vendor = "tests";
    version = "1";
    specVersion = "1.2";
    return "fake";
  }
  uint Notify(const QString &, uint, const QString &, const QString &, const QString &,
              const QStringList &, const QVariantMap &, int) {
    return ++lastId;
  }
  void CloseNotification(uint) {}
};

} // namespace

TEST(NotificationClick, TheWindowComesForwardAndTheModelFollowsTheLink) {
  bltest::guiApplication();
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  QDBusConnection server =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("server"));
  FakeServer fake;
  ASSERT_TRUE(
      server.registerObject(DBusNotificationCenter::path, &fake, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(server.registerService(DBusNotificationCenter::service));

  bltest::FakeModelEnv fakes;
  {
    // This inner scope destroys the center, window and model before the server's name and object
    // are withdrawn below.
    AppModel model(fakes.env());
    bltest::LiveShellWindow live(model);
    Shell &shell = live.shell;
    QQuickWindow *window = live.window;
    ASSERT_NE(window, nullptr);
    window->show();
    bltest::arrange(model).setPhase(Phase::home());
    window->showMinimized();
    QCoreApplication::processEvents();

    DBusNotificationCenter center(QDBusConnection::sessionBus());
    shell.handleClicksOf(center);
    NotificationRequest request;
    request.identifier = "low-space";
    request.title = "Your disk is almost full";
    request.body = "1 GB left";
    request.link = "baylark://trends";
    center.add(request);
    // Reaching 71 proves only that the server handled the call, not that its answer has arrived.
    ASSERT_TRUE(bltest::waitUntil([&] { return fake.lastId == 71; }));
    // The reply carrying the id reaches the center.
    ASSERT_TRUE(bltest::delivered(server, QDBusConnection::sessionBus()));

    QDBusMessage click = QDBusMessage::createSignal(
        DBusNotificationCenter::path, DBusNotificationCenter::service, "ActionInvoked");
    // The cast matters: a plain 71 would be marshalled as a signed integer, giving the signal a
    // different signature.
    click << uint(71) << QStringLiteral("default");
    server.send(click);
    EXPECT_TRUE(bltest::waitUntil([&] { return model.screen() == Screen(Screen::Kind::trends); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowStates() & Qt::WindowMinimized);
    fakes.executor->discardPending();
  }
  server.unregisterService(DBusNotificationCenter::service);
  server.unregisterObject(DBusNotificationCenter::path);
  QDBusConnection::disconnectFromBus(QStringLiteral("server"));
}

#include "NotificationClickTests.moc"
