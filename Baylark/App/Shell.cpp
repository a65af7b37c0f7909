#include "Shell.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include "Kit/QuickTheme.h"
#include "NotificationCenter.h"
#include "Prefs.h"
#include <QtQml/qqmlextensionplugin.h>

// The screens of the explore and home modules, hosted by the window.
Q_IMPORT_QML_PLUGIN(Baylark_ExplorePlugin)
Q_IMPORT_QML_PLUGIN(Baylark_HomePlugin)
Q_IMPORT_QML_PLUGIN(Baylark_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_TreemapPlugin)

namespace baylark::shell {

namespace {

// The kit reads the application's own preferences.
class StoredKitPreferences final : public KitPreferences {
public:
  std::string appearance() const override { return std::string(rawValue(Prefs::appearance())); }
  bool playSounds() const override { return Prefs::playSounds(); }
};

const QUrl iconSource(QStringLiteral("qrc:/baylark/app/baylark.svg"));

} // namespace

void Shell::followStoredAppearance() {
  QuickTheme::instance()->setPreferences(std::make_shared<StoredKitPreferences>());
  static const QMetaObject::Connection following =
      QObject::connect(&PrefsEvents::instance(), &PrefsEvents::appearanceChanged,
                       QuickTheme::instance(), &QuickTheme::apply);
}

Shell::Shell(AppModel &model, std::string locale, QObject *parent)
    : QObject(parent), model_(&model), windowModel_(model, std::move(locale)),
      settings_(model, Updates::shared()) {
  connect(&windowModel_, &WindowModel::settingsRequested, this,
          [this](int tab) { openSettingsWindow(tab); });
  // The desktop style of Qt Quick Controls, unless the user chose another one.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

Shell::~Shell() {
  if (settingsWindow_)
    delete settingsWindow_.data();
  if (window_)
    delete window_.data();
}

QQuickWindow *Shell::openMainWindow(QQmlEngine &engine) {
  if (window_)
    return window_;
  engine_ = &engine;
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
  if (!window_) {
    delete object;
    return nullptr;
  }
  window_->setObjectName(QString::fromLatin1(mainWindowName));
  return window_;
}

QQuickWindow *Shell::openSettingsWindow(int tab) {
  if (tab >= 0)
    settings_.setCurrentTab(tab);
  if (!settingsWindow_ && engine_) {
    QQmlComponent component(
        engine_, QUrl(QStringLiteral("qrc:/qt/qml/Baylark/Settings/SettingsWindow.qml")));
    // A component that failed to load must not be asked to create (Qt crashes on it).
    QObject *object = component.isError()
                          ? nullptr
                          : component.createWithInitialProperties(
                                {{QStringLiteral("presenter"), QVariant::fromValue(&settings_)},
                                 {QStringLiteral("iconSource"), iconSource}});
    if (!object)
      for (const QQmlError &error : component.errors())
        qWarning().noquote() << error.toString();
    settingsWindow_ = qobject_cast<QQuickWindow *>(object);
    if (object && !settingsWindow_)
      delete object;
  }
  if (!settingsWindow_)
    return nullptr;
  // The view states are read again each time the window comes up, not while it shows.
  if (!settingsWindow_->isVisible())
    settings_.reload();
  settingsWindow_->show();
  settingsWindow_->raise();
  settingsWindow_->requestActivate();
  return settingsWindow_;
}

void Shell::frontMainWindow() {
  if (!window_)
    return;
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
  const QPointer<Shell> self(this);
  center.setLinkHandler([self](const std::string &link) {
    if (self)
      self->openLink(QString::fromStdString(link));
  });
}

} // namespace baylark::shell
