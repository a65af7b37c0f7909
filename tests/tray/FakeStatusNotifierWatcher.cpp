/*
 * Plays the tray watcher on the session bus from a thread with its own event loop. Starting,
 * stopping and reading the items each run a lambda on that thread through the context object and
 * block until it is done, so the bus object's pointer is touched only there. Calling them from
 * that thread itself would deadlock.
 */
#include "FakeStatusNotifierWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace bltest {

namespace {
// The key by which stop() finds the connection that start() opened, separate from the default
// session bus connection.
const QString connectionName = QStringLiteral("fake-status-notifier-watcher");
}

QStringList StatusNotifierWatcherObject::items() const {
  std::lock_guard guard(lock_);
  return items_;
}

void StatusNotifierWatcherObject::RegisterStatusNotifierItem(const QString &service) {
  {
    std::lock_guard guard(lock_);
    items_.append(service);
  }
  // Emitted after the lock is released, so a directly connected slot can call items() without
  // deadlocking.
  emit StatusNotifierItemRegistered(service);
}

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher() {
  thread_.start();
  context_ = new QObject;
  context_->moveToThread(&thread_);
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
  // The order matters: both blocking calls need the event loop still running, and the thread must
  // have finished before its QThread is destroyed.
  stop();
  QMetaObject::invokeMethod(
      context_, [this] { delete context_; }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

bool FakeStatusNotifierWatcher::start() {
  bool registered = false;
  QMetaObject::invokeMethod(
      context_,
      [this, &registered] {
        // Created inside the lambda so that it belongs to the watcher's thread.
        object_ = new StatusNotifierWatcherObject;
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        // The object goes up before the name, so a client that sees the name finds the object
        // there. The first failure ends the chain.
        registered =
            bus.isConnected() &&
            bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), object_,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                   QDBusConnection::ExportAllProperties) &&
            bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
      },
      Qt::BlockingQueuedConnection);
  return registered;
}

void FakeStatusNotifierWatcher::stop() {
  QMetaObject::invokeMethod(
      context_,
      [this] {
        // Lets the destructor stop again after an explicit stop, or without any start.
        if (!object_)
          return;
        QDBusConnection bus(connectionName);
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        delete object_;
        object_ = nullptr;
      },
      Qt::BlockingQueuedConnection);
}

QStringList FakeStatusNotifierWatcher::items() const {
  QStringList list;
  QMetaObject::invokeMethod(
      context_, [this, &list] { list = object_ ? object_->items() : QStringList(); },
      Qt::BlockingQueuedConnection);
  return list;
}

void FakeStatusNotifierWatcher::activate(const QString &registered, int x, int y) {
  // Registered as "name/path", or as the bare name with the usual path.
  QString item = registered;
  QString path = QStringLiteral("/StatusNotifierItem");
  // ":1.42/StatusNotifierItem" splits into the bus name ":1.42" and the path
  // "/StatusNotifierItem". The path is taken first, as the next line cuts it off.
  if (const qsizetype slash = item.indexOf(QLatin1Char('/')); slash > 0) {
    path = item.mid(slash);
    item = item.left(slash);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      item, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
  call << x << y;
  QDBusConnection::sessionBus().asyncCall(call);
}

} // namespace bltest
