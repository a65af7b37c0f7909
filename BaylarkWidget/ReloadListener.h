#pragma once
#include <QDBusConnection>
#include <QObject>

namespace baylark::widget {

// Listens on the session bus for the application's request to read the snapshot again. Only
// the storage kind counts; the request carries no data, so any sender may ask for a re-read.
class ReloadListener : public QObject {
  Q_OBJECT
public:
  explicit ReloadListener(QDBusConnection bus = QDBusConnection::sessionBus(),
                          QObject *parent = nullptr);
  bool isListening() const { return listening_; }

signals:
  void reloadRequested();

private slots:
  void onReloadTimelines(const QString &kind);

private:
  bool listening_ = false;
};

} // namespace baylark::widget
