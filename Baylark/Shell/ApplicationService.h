#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace baylark::shell {

// One Baylark per user session: the first process owns the application's bus name and serves
// org.freedesktop.Application on it; a later launch hands its links (or a plain activation) to
// that process and exits. Main thread.
class ApplicationService final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
  // The desktop-file id, as the freedesktop activation rules want the bus name.
  static constexpr char busName[] = "app.baylark.Baylark";
  static constexpr char objectPath[] = "/app/baylark/Baylark";
  static constexpr char interface[] = "org.freedesktop.Application";

  ApplicationService(std::function<void()> activate, std::function<void(const QString &url)> open,
                     QObject *parent = nullptr);

  // Serves the interface and takes the name; false when another process holds the name (or the
  // bus refuses), and then nothing stays registered.
  bool registerOn(QDBusConnection connection);

  // The links among a launch's arguments: every argument after the program that is not an
  // option ("--..."); a link is handed over as given, the model judges it.
  static QStringList linksOf(const QStringList &arguments);
  // A later launch: Open(links) when there are links, else Activate, on the process holding the
  // name. True when that process answered.
  static bool forward(QDBusConnection connection, const QStringList &links);

public slots:
  void Activate(const QVariantMap &platformData);
  void Open(const QStringList &uris, const QVariantMap &platformData);
  void ActivateAction(const QString &actionName, const QVariantList &parameter,
                      const QVariantMap &platformData);

private:
  std::function<void()> activate_;
  std::function<void(const QString &)> open_;
};

} // namespace baylark::shell
