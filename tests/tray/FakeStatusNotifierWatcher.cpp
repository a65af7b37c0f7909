#include "FakeStatusNotifierWatcher.h"

#include <QDBusConnection>

namespace bltest {

namespace {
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
  emit StatusNotifierItemRegistered(service);
}

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher() {
  thread_.start();
  context_ = new QObject;
  context_->moveToThread(&thread_);
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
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
        object_ = new StatusNotifierWatcherObject;
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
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

} // namespace bltest
