#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <map>
#include <string>

#include "NotificationCenter.h"

namespace baylark {

// Notifications through org.freedesktop.Notifications. Every call is asynchronous, so a slow or
// hung server never blocks the main thread; a missing or failing server drops the notification
// quietly. The body is escaped when the server reads markup. A notification carries the
// "default" action (a click) and an "Open" button; a later one with the same identifier
// replaces it on screen. A click is honoured only for an id this center was given and only
// when the signal comes from the server that gave it.
class DBusNotificationCenter final : public QObject, public NotificationCenter {
  Q_OBJECT

public:
  static constexpr char service[] = "org.freedesktop.Notifications";
  static constexpr char path[] = "/org/freedesktop/Notifications";
  static constexpr char appName[] = "Baylark";

  explicit DBusNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
                                  QObject *parent = nullptr);

  void add(const NotificationRequest &request) override;
  void requestAuthorization(std::function<void(bool granted)> done) override;
  void setLinkHandler(std::function<void(const std::string &link)> handler) override;

  // The body as sent to a server with or without the "body-markup" capability.
  static QString bodyFor(const std::string &body, bool serverReadsMarkup);

private slots:
  void onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
  void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
  struct Shown {
    std::string identifier;
    std::string link;
    QString server; // the unique bus name that issued the id
  };

  void notify(const NotificationRequest &request, bool serverReadsMarkup);

  QDBusConnection connection_;
  std::function<void(const std::string &)> linkHandler_;
  std::map<uint, Shown> shown_;                // server id -> what it shows
  std::map<std::string, uint> idOfIdentifier_; // for replaces-id
};

} // namespace baylark
