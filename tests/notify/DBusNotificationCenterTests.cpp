/*
 * Runs the notification center against a fake notification server that lives in the same process
 * but has its own connection to the session bus. A post goes out as a Notify call, the server
 * answers with an id, and an ActionInvoked signal with that id brings the post's link to the link
 * handler. All of this is asynchronous, so the tests wait for what should happen, and call
 * settle() before they check that something did not. A further connection plays a stranger who
 * sends the same signals.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

#include "DBusNotificationCenter.h"
#include "Notifier.h"
#include "Prefs.h"
#include "support/BusDelivery.h"
#include "support/WaitUntil.h"

using baylark::DBusNotificationCenter;
using baylark::NotificationRequest;

namespace {

// A notification server of our own on the private bus, recording what it is sent.
class FakeServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
  // The fields stand in the order of Notify's parameters, because Notify fills them by position.
  struct Call {
    QString app;
    uint replaces = 0;
    QString icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
  };
  QList<Call> calls;
  QStringList capabilities{"body", "actions"};
  bool refuse = false;
  // The first notification gets 41. A test can read here which id was given out last.
  uint lastId = 40;

public slots:
  QStringList GetCapabilities() { return capabilities; }
  QString GetServerInformation(QString &vendor, QString &version, QString &specVersion) {
    vendor = "tests";
    version = "1";
    specVersion = "1.2";
    return "fake";
  }
  uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
              const QString &body, const QStringList &actions, const QVariantMap &hints,
              int timeout) {
    // A refused call is not recorded in calls. The error is the reply, so the 0 returned after it
    // is not sent.
    if (refuse) {
      sendErrorReply(QDBusError::Failed, "refused");
      return 0;
    }
    calls.push_back({app, replaces, icon, summary, body, actions, hints, timeout});
    // A replacement keeps the id it names and uses up no new one.
    return replaces != 0 ? replaces : ++lastId;
  }
  void CloseNotification(uint) {}
};

class DBusNotificationCenterTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected())
      GTEST_SKIP() << "no session bus: run under dbus-run-session";
    std::remove(baylark::Prefs::filePath().c_str());
    // The texts are compared word for word, figures included, so the locale has to be fixed.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    center = std::make_unique<DBusNotificationCenter>(QDBusConnection::sessionBus());
    center->setLinkHandler([this](const std::string &link) { links.push_back(link); });
  }
  // This runs even when SetUp has skipped the test; center is then still null and registered
  // false.
  void TearDown() override {
    center.reset();
    if (registered) {
      server().unregisterService(DBusNotificationCenter::service);
      server().unregisterObject(DBusNotificationCenter::path);
    }
    QDBusConnection::disconnectFromBus("server");
    QDBusConnection::disconnectFromBus("intruder");
    unsetenv("LC_ALL");
  }

  // Opens the connection on first use and later returns the same one by its name, until TearDown
  // closes it.
  QDBusConnection server() {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, "server");
  }
  // Whatever is in flight between the center, the server and an intruder has been handled: for
  // checks that something did not happen.
  void settle() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnection intruder =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "intruder");
    // The order matters: once the calls are with the server, the second step also covers the
    // answers they caused.
    EXPECT_TRUE(bltest::delivered(bus, server())); // the center's calls are with the server
    EXPECT_TRUE(bltest::delivered(server(), bus)); // its answers and signals with the center
    EXPECT_TRUE(bltest::delivered(intruder, bus));
  }
  void startServer() {
    QDBusConnection connection = server();
    // The object comes before the name, so whoever sees the service appear finds it ready to
    // answer.
    ASSERT_TRUE(connection.registerObject(DBusNotificationCenter::path, &fake,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(connection.registerService(DBusNotificationCenter::service));
    registered = true;
  }
  // The second argument is the action key for ActionInvoked and a numeric reason for
  // NotificationClosed; it is sent with the type it holds.
  static void emitFrom(QDBusConnection connection, const char *name, uint id,
                       const QVariant &second) {
    QDBusMessage signal = QDBusMessage::createSignal(
        DBusNotificationCenter::path, DBusNotificationCenter::service, QString::fromLatin1(name));
    signal << id << second;
    connection.send(signal);
  }

  FakeServer fake;
  bool registered = false;
  std::unique_ptr<DBusNotificationCenter> center;
  std::vector<std::string> links;
};

TEST_F(DBusNotificationCenterTest, ServerReceivesExactNotificationAndAClickRoutesItsLink) {
  startServer();
  auto prefs = std::make_shared<baylark::Prefs>();
  prefs->setNotificationsEnabled(true);
  // The fixture owns the center, so the shared pointer gets a deleter that does nothing; otherwise
  // the center would be deleted twice.
  baylark::Notifier notifier(prefs,
                             std::shared_ptr<baylark::NotificationCenter>(
                                 center.get(), [](baylark::NotificationCenter *) {}),
                             [] { return int64_t{1'797'235'200}; });
  // The folder's name holds markup characters, and 10,000,000,000 bytes must come out as 10 GB.
  notifier.runawayGrowth("/home/t/<b>&x", 10'000'000'000);
  ASSERT_TRUE(bltest::waitUntil([&] { return fake.calls.size() == 1; }));
  const FakeServer::Call &call = fake.calls[0];
  EXPECT_EQ(call.app, "Baylark");
  EXPECT_EQ(call.replaces, 0u);
  EXPECT_EQ(call.icon, "app.baylark.Baylark");
  EXPECT_EQ(call.summary, "<b>&x grew by 10 GB today"); // the summary is never markup
  EXPECT_EQ(call.body,
            QString::fromUtf8("That\u2019s unusually fast. Open Baylark to see what\u2019s "
                              "inside."));
  // Actions come in pairs of key and label, so these are two actions that are both called Open.
  EXPECT_EQ(call.actions, (QStringList{"default", "Open", "open", "Open"}));
  EXPECT_EQ(call.hints, (QVariantMap{{"desktop-entry", "app.baylark.Baylark"}}));
  EXPECT_EQ(call.timeout, -1);

  emitFrom(server(), "ActionInvoked", fake.lastId, QStringLiteral("default"));
  ASSERT_TRUE(bltest::waitUntil([&] { return links.size() == 1; }));
  EXPECT_EQ(links[0], "baylark://trends");
  // The first click did not use up the id: the other action still leads to the link.
  emitFrom(server(), "ActionInvoked", fake.lastId, QStringLiteral("open"));
  ASSERT_TRUE(bltest::waitUntil([&] { return links.size() == 2; }));
}

TEST_F(DBusNotificationCenterTest, ClicksFromOthersOrForOtherIdsAreIgnored) {
  startServer();
  center->add({"low-space", "T", "B", "baylark://reclaim", "baylark"});
  ASSERT_TRUE(bltest::waitUntil([&] { return fake.calls.size() == 1; }));
  settle(); // the reply with the id is in
  QDBusConnection intruder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "intruder");
  // Right id and action, but the wrong sender. The next two signals come from the server and are
  // wrong in the id and in the action.
  emitFrom(intruder, "ActionInvoked", fake.lastId, QStringLiteral("default"));
  emitFrom(server(), "ActionInvoked", fake.lastId + 7, QStringLiteral("default"));
  emitFrom(server(), "ActionInvoked", fake.lastId, QStringLiteral("other"));
  settle();
  EXPECT_TRUE(links.empty());
  // Once closed, the id means nothing any more.
  emitFrom(server(), "NotificationClosed", fake.lastId, 2u);
  // From the right sender with a known action, so only the closing can make it fail.
  emitFrom(server(), "ActionInvoked", fake.lastId, QStringLiteral("default"));
  settle();
  EXPECT_TRUE(links.empty());
}

TEST_F(DBusNotificationCenterTest, BodyIsEscapedOnlyForAMarkupServer) {
  EXPECT_EQ(DBusNotificationCenter::bodyFor("<b>&x", false), "<b>&x");
  // Set before the server starts, so the center cannot have seen the shorter list.
  fake.capabilities.push_back("body-markup");
  startServer();
  center->add({"x", "T <b>", "<b>&x", "baylark://trends", "baylark"});
  ASSERT_TRUE(bltest::waitUntil([&] { return fake.calls.size() == 1; }));
  // Only the body is escaped; the summary goes out as it is even to this server.
  EXPECT_EQ(fake.calls[0].summary, "T <b>");
  EXPECT_EQ(fake.calls[0].body, "&lt;b&gt;&amp;x");
}

TEST_F(DBusNotificationCenterTest, SameIdentifierReplacesTheShownNotification) {
  startServer();
  center->add({"low-space", "T", "B", "baylark://reclaim", "baylark"});
  ASSERT_TRUE(bltest::waitUntil([&] { return fake.calls.size() == 1; }));
  // The id 41 must be back before the same identifier is posted again, or there would be nothing
  // to replace.
  settle();
  center->add({"weekly", "T", "B", "baylark://reclaim", "baylark"});
  ASSERT_TRUE(bltest::waitUntil([&] { return fake.calls.size() == 2; }));
  center->add({"low-space", "T2", "B", "baylark://reclaim", "baylark"});
  ASSERT_TRUE(bltest::waitUntil([&] { return fake.calls.size() == 3; }));
  EXPECT_EQ(fake.calls[1].replaces, 0u);
  // The other identifier came in between and got 42, so the id is remembered for each identifier
  // and not just for the last post.
  EXPECT_EQ(fake.calls[2].replaces, 41u);
}

TEST_F(DBusNotificationCenterTest, FailingServerDropsQuietlyAndLaterPostsWork) {
  startServer();
  fake.refuse = true;
  center->add({"low-space", "T", "B", "baylark://reclaim", "baylark"});
  settle();
  // A refused post has no id, and 0 must not be taken for one.
  emitFrom(server(), "ActionInvoked", 0, QStringLiteral("default"));
  settle();
  EXPECT_TRUE(links.empty());
  fake.refuse = false;
  center->add({"low-space", "T", "B", "baylark://reclaim", "baylark"});
  ASSERT_TRUE(bltest::waitUntil([&] { return fake.calls.size() == 1; }));
  // The refused post left nothing behind under this identifier, so the new one replaces nothing.
  EXPECT_EQ(fake.calls[0].replaces, 0u);
}

TEST_F(DBusNotificationCenterTest, PermissionIsGrantedWhenAServerAnswers) {
  std::optional<bool> granted;
  center->add({"low-space", "T", "B", "baylark://reclaim", "baylark"}); // nobody to take it
  // Nobody owns the service name yet, so the answer is no. This holds only while no other
  // notification server runs on the bus.
  center->requestAuthorization([&](bool answer) { granted = answer; });
  ASSERT_TRUE(bltest::waitUntil([&] { return granted.has_value(); }));
  EXPECT_FALSE(*granted);
  startServer();
  // Cleared so that the next wait cannot end on the earlier answer.
  granted.reset();
  center->requestAuthorization([&](bool answer) { granted = answer; });
  ASSERT_TRUE(bltest::waitUntil([&] { return granted.has_value(); }));
  EXPECT_TRUE(*granted);
  settle();
  EXPECT_TRUE(fake.calls.empty()); // the first post was dropped, not queued
}

} // namespace

#include "DBusNotificationCenterTests.moc"
