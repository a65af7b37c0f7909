/*
 * Asks the desktop's file manager over D-Bus to select a file, and hands the path to the fallback
 * when the bus is not connected or the call returns an error.
 */
#include "DBusFileViewer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include "ModelEnv.h"

namespace baylark {

DBusFileViewer::DBusFileViewer(QDBusConnection connection, Fallback fallback)
    : connection_(std::move(connection)),
      fallback_(fallback ? std::move(fallback) : Fallback(openContainingFolder)) {}

void DBusFileViewer::reveal(const std::string &file) const {
  // Only absolute paths are accepted; an empty or relative one is dropped without the fallback.
  if (file.empty() || file.front() != '/')
    return;
  if (!connection_.isConnected()) {
    fallback_(file);
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                     QString::fromLatin1(service), QStringLiteral("ShowItems"));
  // The URI is ASCII whatever bytes the name holds; no startup id.
  call << QStringList{QString::fromStdString(fileURI(file))} << QString();
  auto *watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call));
  // The lambda holds copies of the fallback and path, so the reply can arrive after this viewer is
  // destroyed. The watcher has no parent and must delete itself.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                   [fallback = fallback_, file](QDBusPendingCallWatcher *done) {
                     if (done->isError())
                       fallback(file);
                     done->deleteLater();
                   });
}

} // namespace baylark
