#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

#include "AppModel.h"
#include "ApplicationService.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/WaitUntil.h"

using namespace baylark;
using namespace baylark::shell;

// Runs on a private session bus (dbus-run-session): the test process plays the running Baylark
// and starts the real executable as the later launch.
namespace {

struct Received {
  int activations = 0;
  QStringList links;
};

// The program's environment: offscreen, and in a sanitizer build without the leak check at exit
// (the desktop libraries' own lifetime allocations are not what these tests look at).
QProcessEnvironment programEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  return environment;
}

// A later launch of the real program with these arguments, once it has ended: its exit code (-1:
// it crashed).
int launch(const QStringList &arguments) {
  QProcess process;
  process.setProcessEnvironment(programEnvironment());
  process.start(QStringLiteral(BL_BAYLARK), arguments);
  // The first process must keep answering while the second one waits for it.
  bltest::waitUntil([&] { return process.state() == QProcess::NotRunning; });
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class ApplicationServiceTest : public ::testing::Test {
protected:
  ~ApplicationServiceTest() override {
    QDBusConnection::sessionBus().unregisterObject(
        QString::fromLatin1(ApplicationService::objectPath));
    QDBusConnection::sessionBus().interface()->unregisterService(
        QString::fromLatin1(ApplicationService::busName));
  }
  Received received;
  ApplicationService service{[this] { ++received.activations; },
                             [this](const QString &link) { received.links.push_back(link); }};
};

} // namespace

TEST(ApplicationServiceLinks, LinksAreTheArgumentsThatAreNoOptions) {
  EXPECT_EQ(ApplicationService::linksOf({"baylark"}), QStringList());
  EXPECT_EQ(ApplicationService::linksOf({"baylark", "--autostart", "baylark://trends"}),
            QStringList{"baylark://trends"});
  EXPECT_EQ(ApplicationService::linksOf({"baylark", "--scan=/x", "", "a b", "x"}),
            (QStringList{"a b", "x"}));
}

TEST_F(ApplicationServiceTest, TheFirstProcessTakesTheNameAndASecondCannot) {
  ASSERT_TRUE(service.registerOn(QDBusConnection::sessionBus()));
  QDBusConnection other =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
  ApplicationService second({}, {});
  EXPECT_FALSE(second.registerOn(other));
  QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

TEST_F(ApplicationServiceTest, ALaterLaunchHandsItsLinkOverAndEnds) {
  ASSERT_TRUE(service.registerOn(QDBusConnection::sessionBus()));
  EXPECT_EQ(launch({QStringLiteral("baylark://trends")}), 0);
  EXPECT_EQ(received.links, QStringList{"baylark://trends"});
  EXPECT_EQ(received.activations, 1);
}

TEST_F(ApplicationServiceTest, ALaterLaunchWithoutLinksOnlyActivates) {
  ASSERT_TRUE(service.registerOn(QDBusConnection::sessionBus()));
  EXPECT_EQ(launch({}), 0);
  // A login launch while Baylark runs changes nothing: it ends without asking for anything.
  EXPECT_EQ(launch({QStringLiteral("--autostart")}), 0);
  EXPECT_EQ(received.activations, 1);
  EXPECT_TRUE(received.links.isEmpty());
}

TEST_F(ApplicationServiceTest, GarbageArgumentsReachTheModelWhichIgnoresThem) {
  bltest::FakeModelEnv fakes;
  AppModel model(fakes.env());
  bltest::arrange(model).setPhase(Phase::home());
  ApplicationService routed([] {},
                            [&](const QString &link) {
                              received.links.push_back(link);
                              model.handleURL(link);
                            });
  ASSERT_TRUE(routed.registerOn(QDBusConnection::sessionBus()));
  const QString huge = QStringLiteral("baylark://") + QString(20000, QLatin1Char('t'));
  EXPECT_EQ(launch({QStringLiteral("--nonsense=\x01"), QStringLiteral("http://trends"),
                    QStringLiteral("baylark://tr%65nds"), QStringLiteral("\xff\xfe"), huge}),
            0);
  // The over-long link never reaches the model; the others do and change nothing.
  EXPECT_EQ(received.links.size(), 3);
  EXPECT_EQ(model.phase(), Phase::home());
  EXPECT_EQ(model.screen(), Screen(Screen::Kind::explore));
  EXPECT_EQ(launch({QStringLiteral("baylark://trends")}), 0);
  EXPECT_EQ(model.screen(), Screen(Screen::Kind::trends));
  routed.disconnect();
  QDBusConnection::sessionBus().unregisterObject(
      QString::fromLatin1(ApplicationService::objectPath));
}

TEST_F(ApplicationServiceTest, WithoutARunningInstanceTheLaunchRunsItsOwnWindow) {
  // No service registered here: the launched program becomes the first instance itself and
  // keeps running (it is stopped after a moment).
  QProcess process;
  process.setProcessEnvironment(programEnvironment());
  process.start(QStringLiteral(BL_BAYLARK), {QStringLiteral("--limited")});
  ASSERT_TRUE(process.waitForStarted());
  EXPECT_TRUE(bltest::waitUntil([] {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(ApplicationService::busName));
  }));
  EXPECT_EQ(process.state(), QProcess::Running);
  // A second launch now goes to that process and ends.
  EXPECT_EQ(launch({QStringLiteral("baylark://trends")}), 0);
  EXPECT_EQ(process.state(), QProcess::Running);
  process.terminate();
  process.waitForFinished(10000);
}
