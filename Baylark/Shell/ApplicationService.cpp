#include "ApplicationService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace baylark::shell {

namespace {
// A link longer than this is no link of ours; it is dropped before it reaches the model.
constexpr qsizetype maxLinkLength = 8192;
// A forwarded launch waits this long for the running process.
constexpr int forwardTimeoutMs = 5000;
} // namespace

ApplicationService::ApplicationService(std::function<void()> activate,
                                       std::function<void(const QString &)> open, QObject *parent)
    : QObject(parent), activate_(std::move(activate)), open_(std::move(open)) {}

bool ApplicationService::registerOn(QDBusConnection connection) {
  if (!connection.isConnected())
    return false;
  if (!connection.registerObject(QString::fromLatin1(objectPath), this,
                                 QDBusConnection::ExportAllSlots))
    return false;
  // Never queue behind or replace the running instance: a second process must learn at once
  // that it is the second.
  const auto reply = connection.interface()->registerService(
      QString::fromLatin1(busName), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
    return true;
  connection.unregisterObject(QString::fromLatin1(objectPath));
  return false;
}

QStringList ApplicationService::linksOf(const QStringList &arguments) {
  QStringList links;
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (!arguments[i].startsWith(QLatin1String("--")) && !arguments[i].isEmpty())
      links.push_back(arguments[i]);
  return links;
}

bool ApplicationService::forward(QDBusConnection connection, const QStringList &links) {
  if (!connection.isConnected())
    return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(busName), QString::fromLatin1(objectPath), QString::fromLatin1(interface),
      links.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
  if (links.isEmpty())
    call << QVariantMap();
  else
    call << links << QVariantMap();
  const QDBusMessage reply = connection.call(call, QDBus::Block, forwardTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void ApplicationService::Activate(const QVariantMap &) {
  if (activate_)
    activate_();
}

void ApplicationService::Open(const QStringList &uris, const QVariantMap &) {
  if (activate_)
    activate_();
  if (!open_)
    return;
  for (const QString &uri : uris)
    if (uri.size() <= maxLinkLength)
      open_(uri);
}

// The application declares no actions; a named action only brings the window forward.
void ApplicationService::ActivateAction(const QString &, const QVariantList &,
                                        const QVariantMap &) {
  if (activate_)
    activate_();
}

} // namespace baylark::shell
