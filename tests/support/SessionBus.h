#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <gtest/gtest.h>

namespace bltest {

// A suite on the session bus (skipped without one) that may serve one fake of its own there,
// taken off the bus again after each test.
class SessionBusTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected())
      GTEST_SKIP() << "no session bus: run under dbus-run-session";
  }
  void TearDown() override {
    if (!serving_)
      return;
    QDBusConnection::sessionBus().unregisterObject(path_);
    QDBusConnection::sessionBus().unregisterService(service_);
  }
  // Exports `object`'s slots at `path` under the name `service`.
  void serveOnBus(QObject *object, const QString &path, const QString &service) {
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerObject(path, object, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(service));
    path_ = path;
    service_ = service;
    serving_ = true;
  }

private:
  QString path_, service_;
  bool serving_ = false;
};

} // namespace bltest
