/*
 * Sends notifications in two asynchronous steps: it asks the server's capabilities to decide on
 * escaping, then sends the notification and records the id from the reply. Two maps share that
 * state: one leads from a server id to the link and issuer, the other from an identifier to its
 * latest id, so that a later request can replace it. Clicks and closings come back as signals and
 * are matched against the first map.
 */
#include "DBusNotificationCenter.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "AppScanner.h"

namespace baylark {

namespace {

// In the notification protocol, an expiry of -1 leaves the display time to the server.
constexpr int serverDecidesTimeout = -1;

QString text(const char *latin) { return QString::fromLatin1(latin); }

QDBusMessage methodCall(const char *method) {
  return QDBusMessage::createMethodCall(text(DBusNotificationCenter::service),
                                        text(DBusNotificationCenter::path),
                                        text(DBusNotificationCenter::service), text(method));
}

} // namespace

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection, QObject *parent)
    : QObject(parent), connection_(std::move(connection)) {
  // Qt delivers these only from the current owner of the name; the slots check the issuer too.
  connection_.connect(text(service), text(path), text(service), QStringLiteral("ActionInvoked"),
                      this, SLOT(onActionInvoked(uint, QString, QDBusMessage)));
  connection_.connect(text(service), text(path), text(service),
                      QStringLiteral("NotificationClosed"), this,
                      SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

// Without escaping, a body such as "a < b" would be parsed as markup; a server that shows plain
// text would instead display "&lt;" literally.
QString DBusNotificationCenter::bodyFor(const std::string &body, bool serverReadsMarkup) {
  const QString plain = QString::fromStdString(body);
  return serverReadsMarkup ? plain.toHtmlEscaped() : plain;
}

void DBusNotificationCenter::add(const NotificationRequest &request) {
  if (!connection_.isConnected())
    return;
  // Capabilities are asked for each notification, so the answer comes from the server present now.
  // The watcher is a child of this object, so no reply is handled after its destruction.
  auto *watcher =
      new QDBusPendingCallWatcher(connection_.asyncCall(methodCall("GetCapabilities")), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, request](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            const QDBusPendingReply<QStringList> reply = *call;
            if (reply.isError())
              return; // no notification server: dropped quietly
            notify(request, reply.value().contains(QStringLiteral("body-markup")));
          });
}

void DBusNotificationCenter::notify(const NotificationRequest &request, bool serverReadsMarkup) {
  const auto previous = idOfIdentifier_.find(request.identifier);
  // Zero asks the server for a new notification; server ids are never zero.
  const uint replaces = previous == idOfIdentifier_.end() ? 0 : previous->second;
  QDBusMessage message = methodCall("Notify");
  // Actions are a flat list of key and label pairs; onActionInvoked() accepts these same two keys.
  const QStringList actions{QStringLiteral("default"), QStringLiteral("Open"),
                            QStringLiteral("open"), QStringLiteral("Open")};
  const QVariantMap hints{{QStringLiteral("desktop-entry"), text(AppScanner::ownDesktopFileId)}};
  message << text(appName) << replaces << text(AppScanner::ownDesktopFileId)
          << QString::fromStdString(request.title) << bodyFor(request.body, serverReadsMarkup)
          << actions << hints << serverDecidesTimeout;
  auto *watcher = new QDBusPendingCallWatcher(connection_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, request, replaces](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            const QDBusPendingReply<uint> reply = *call;
            if (reply.isError())
              return;
            const uint id = reply.value();
            // The server may answer with another id: if 7 was to be replaced and 9 comes back, 7
            // is forgotten, and a late signal for it finds nothing.
            if (replaces != 0 && replaces != id)
              shown_.erase(replaces);
            // The reply's sender is the server's unique bus name, which the signal slots compare
            // with the sender of each signal.
            shown_[id] = {request.identifier, request.link, reply.reply().service()};
            idOfIdentifier_[request.identifier] = id;
          });
}

void DBusNotificationCenter::requestAuthorization(std::function<void(bool granted)> done) {
  if (!connection_.isConnected()) {
    done(false);
    return;
  }
  auto *watcher =
      new QDBusPendingCallWatcher(connection_.asyncCall(methodCall("GetServerInformation")), this);
  // The desktop has no permission prompt here; a server that answers counts as granted. The
  // callback runs later, from the event loop, but at once when the bus is not connected.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [done = std::move(done)](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            done(!call->isError());
          });
}

void DBusNotificationCenter::setLinkHandler(std::function<void(const std::string &link)> handler) {
  linkHandler_ = std::move(handler);
}

void DBusNotificationCenter::onActionInvoked(uint id, const QString &actionKey,
                                             const QDBusMessage &message) {
  const auto found = shown_.find(id);
  if (found == shown_.end() || found->second.server != message.service())
    return;
  if (actionKey != QStringLiteral("default") && actionKey != QStringLiteral("open"))
    return;
  if (linkHandler_)
    linkHandler_(found->second.link);
}

void DBusNotificationCenter::onNotificationClosed(uint id, uint, const QDBusMessage &message) {
  const auto found = shown_.find(id);
  if (found == shown_.end() || found->second.server != message.service())
    return;
  // The identifier may already point to a newer id. If two requests with one identifier were sent
  // before either reply, giving 7 and then 8, closing 7 must leave the mapping to 8.
  if (const auto mapped = idOfIdentifier_.find(found->second.identifier);
      mapped != idOfIdentifier_.end() && mapped->second == id)
    idOfIdentifier_.erase(mapped);
  shown_.erase(found);
}

} // namespace baylark
