/*
 * Checks over a real session bus that a timeline reload arrives as a signal with the widget's
 * kind, and that a missing bus is tolerated. A second connection plays the widget, so the signal
 * travels through the bus.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

#include "DBusWidgetCenter.h"
#include "WidgetReload.h"
#include "support/WaitUntil.h"

namespace {

class ReloadListener : public QObject {
  Q_OBJECT
public:
  QStringList kinds;
  QStringList senders;
public slots:
  // QtDBus fills a trailing QDBusMessage parameter itself, which is how the sender's bus name gets
  // here.
  void reload(const QString &kind, const QDBusMessage &message) {
    kinds.push_back(kind);
    senders.push_back(message.service());
  }
};

TEST(DBusWidgetCenterTest, ReloadIsOneSignalCarryingTheKind) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    GTEST_SKIP() << "no session bus: run under dbus-run-session";
  QDBusConnection widget = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "widget");
  ReloadListener listener;
  // The empty service name accepts the signal from any sender; who sent it is checked below.
  ASSERT_TRUE(widget.connect(
      QString(), baylark::widgetReload::objectPath, baylark::widgetReload::interfaceName,
      baylark::widgetReload::signalName, &listener, SLOT(reload(QString, QDBusMessage))));
  baylark::DBusWidgetCenter center(bus);
  center.reloadTimelines(baylark::widgetReload::storageKind);
  ASSERT_TRUE(bltest::waitUntil([&] { return !listener.kinds.isEmpty(); }));
  EXPECT_EQ(listener.kinds, QStringList{"app.baylark.storage"});
  EXPECT_EQ(listener.senders.front(), bus.baseService());
  QDBusConnection::disconnectFromBus("widget");
}

TEST(DBusWidgetCenterTest, NoBusIsNoError) {
  // No connection has this name, so the object is a disconnected one and the call only has to
  // return.
  baylark::DBusWidgetCenter center(QDBusConnection(QStringLiteral("never connected")));
  center.reloadTimelines(baylark::widgetReload::storageKind);
}

} // namespace

#include "DBusWidgetCenterTests.moc"
