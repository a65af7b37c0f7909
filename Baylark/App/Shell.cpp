/*
 * Loads the main window from QML, keeps it until the shell goes, and brings it forward when a link
 * arrives. A notification click runs through handleClicksOf to openLink, which fronts the window
 * before the model gets the link. Window and model are held by guarded pointers, so either may
 * already be gone.
 */
#include "Shell.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include "NotificationCenter.h"
#include <QtQml/qqmlextensionplugin.h>

// The screens of the explore and home modules, hosted by the window.
Q_IMPORT_QML_PLUGIN(Baylark_ExplorePlugin)
Q_IMPORT_QML_PLUGIN(Baylark_HomePlugin)
Q_IMPORT_QML_PLUGIN(Baylark_StoragePlugin)
Q_IMPORT_QML_PLUGIN(Baylark_SearchPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_TreemapPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_CleanupPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_TrendsPlugin)

namespace baylark::shell {

// The style must be set before any QML that imports the controls is loaded, hence here and not in
// openMainWindow.
Shell::Shell(AppModel &model, std::string locale, QObject *parent)
    : QObject(parent), model_(&model), windowModel_(model, std::move(locale)) {
  // The desktop style of Qt Quick Controls, unless the user chose another one.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

Shell::~Shell() {
  // Deleted in the body while windowModel_, which the QML holds as `shell`, still exists; members
  // are destroyed only afterwards.
  if (window_)
    delete window_.data();
}

QQuickWindow *Shell::openMainWindow(QQmlEngine &engine) {
  if (window_)
    return window_;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Baylark/App/qml/Main.qml")));
  QObject *object = component.createWithInitialProperties(
      {{QStringLiteral("shell"), QVariant::fromValue(&windowModel_)}});
  if (!object) {
    for (const QQmlError &error : component.errors())
      qWarning().noquote() << error.toString();
    return nullptr;
  }
  window_ = qobject_cast<QQuickWindow *>(object);
  // A root object that is no window is deleted here, since the caller gets only null.
  if (!window_) {
    delete object;
    return nullptr;
  }
  window_->setObjectName(QString::fromLatin1(mainWindowName));
  return window_;
}

void Shell::frontMainWindow() {
  if (!window_)
    return;
  // Only the minimised flag is cleared, so a maximised window comes back maximised.
  if (window_->windowState() & Qt::WindowMinimized)
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->requestActivate();
}

void Shell::openLink(const QString &url) {
  frontMainWindow();
  if (model_)
    model_->handleURL(url);
}

void Shell::handleClicksOf(NotificationCenter &center) {
  // The handler may outlive this object, so it holds a guarded pointer.
  const QPointer<Shell> self(this);
  center.setLinkHandler([self](const std::string &link) {
    if (self)
      self->openLink(QString::fromStdString(link));
  });
}

} // namespace baylark::shell
