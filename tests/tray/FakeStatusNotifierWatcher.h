#pragma once
#include <QObject>
#include <QStringList>
#include <QThread>
#include <mutex>

namespace bltest {

// The watcher's bus object; it lives, answers and dies on the watcher's own thread.
class StatusNotifierWatcherObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const;

public slots:
  void RegisterStatusNotifierItem(const QString &service);
  void RegisterStatusNotifierHost(const QString &) {}

signals:
  void StatusNotifierItemRegistered(const QString &service);
  void StatusNotifierItemUnregistered(const QString &service);
  void StatusNotifierHostRegistered();

private:
  mutable std::mutex lock_;
  QStringList items_;
};

// The desktop's tray host as the session bus shows it: org.kde.StatusNotifierWatcher with a host
// registered, remembering the items that register. It answers from a thread and a bus connection
// of its own, so the application's blocking calls to it on the main thread get their replies.
class FakeStatusNotifierWatcher {
public:
  FakeStatusNotifierWatcher();
  ~FakeStatusNotifierWatcher();

  // Takes the watcher's name on the session bus; false when it cannot.
  bool start();
  // Gives the name up, as a tray host that quits.
  void stop();
  QStringList items() const;
  // The host's click on a registered item: Activate on the item's own bus name and path, sent
  // on the caller's session bus connection without waiting for the answer.
  static void activate(const QString &item, int x, int y);

private:
  QThread thread_;
  QObject *context_ = nullptr;
  StatusNotifierWatcherObject *object_ = nullptr;
};

} // namespace bltest
