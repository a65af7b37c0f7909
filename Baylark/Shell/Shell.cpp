#include "Shell.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "Kit/QuickTheme.h"
#include "NotificationCenter.h"
#include "Prefs.h"
#include "RenderLoop.h"
#include "WindowPlacement.h"
#include <QtQml/qqmlextensionplugin.h>

// The screens of the explore and home modules, hosted by the window.
Q_IMPORT_QML_PLUGIN(Baylark_SharedPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_ExplorePlugin)
Q_IMPORT_QML_PLUGIN(Baylark_HomePlugin)
Q_IMPORT_QML_PLUGIN(Baylark_StoragePlugin)
Q_IMPORT_QML_PLUGIN(Baylark_SearchPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_TrayPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_TreemapPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_CleanupPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_TrendsPlugin)

namespace baylark::shell {

namespace {

// The kit reads the application's own preferences.
class StoredKitPreferences final : public KitPreferences {
public:
  explicit StoredKitPreferences(std::shared_ptr<Prefs> prefs) : prefs_(std::move(prefs)) {}
  std::string appearance() const override { return std::string(rawValue(prefs_->appearance())); }
  bool playSounds() const override { return prefs_->playSounds(); }

private:
  std::shared_ptr<Prefs> prefs_;
};

const QUrl iconSource(QStringLiteral("qrc:/baylark/app/baylark.svg"));

// The screen a window opens on: the one under the pointer, else the primary one.
QScreen *screenUnderPointer() {
  if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
    return screen;
  return QGuiApplication::primaryScreen();
}

FrameMargins frameOf(const QWindow &window) {
  const QMargins margins = window.frameMargins();
  return {margins.left(), margins.top(), margins.right(), margins.bottom()};
}

// The window's first size and place on its screen, fitted to the screen's free area.
void fitToScreen(QWindow &window) {
  const QScreen *screen = window.screen() ? window.screen() : screenUnderPointer();
  if (!screen)
    return;
  window.setGeometry(firstWindowGeometry(window.size(), window.minimumSize(),
                                         screen->availableGeometry(), frameOf(window)));
}

} // namespace

void Shell::followStoredAppearance(const std::shared_ptr<Prefs> &prefs) {
  QuickTheme::instance()->setPreferences(std::make_shared<StoredKitPreferences>(prefs));
  QObject::connect(prefs.get(), &Prefs::appearanceChanged, QuickTheme::instance(),
                   &QuickTheme::apply, Qt::UniqueConnection);
}

Shell::Shell(AppModel &model, const ShellServices &services, std::string locale, QObject *parent)
    : QObject(parent), model_(&model), windowModel_(model, services, std::move(locale)),
      settings_(model, services.updates, windowModel_.monitorSwitches()),
      tray_(model, services.monitor, services.clock) {
  // Before any window: the loop is chosen with the first.
  chooseRenderLoop();
  if (const auto center = services.monitor.notificationCenter())
    handleClicksOf(*center);
  connect(&tray_, &TrayPresenter::mainWindowRequested, this, &Shell::frontMainWindow);
  connect(&tray_, &TrayPresenter::quitRequested, qApp, &QCoreApplication::quit,
          Qt::QueuedConnection);
  connect(&windowModel_, &WindowModel::settingsRequested, this,
          [this](int tab) { openSettingsWindow(tab); });
  // The desktop style of Qt Quick Controls, unless the user chose another one.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
#if defined(__GLIBC__)
  // Blocks of 64 KiB and more (a tree's arrays, a layout's cells) come straight from mmap and go
  // back whole when freed. glibc would otherwise raise that limit after the first such free and
  // carve later ones from the arenas, where each rescan of a large tree left its holes: a
  // /usr-sized tree grew 17 % over ten rescans, against 4 % with the limit held.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
  // A scan builds its tree on worker threads, in their own malloc arenas; once the old tree is
  // freed, glibc keeps those pages, and each scan cycle left megabytes resident. Hand them back
  // once the window has let go of the old tree (its views drop it on their next frame).
  trimTimer_.setSingleShot(true);
  trimTimer_.setInterval(std::chrono::milliseconds(300));
  connect(&trimTimer_, &QTimer::timeout, this, &Shell::releaseFreedMemory);
  connect(&model, &AppModel::treeChanged, &trimTimer_, qOverload<>(&QTimer::start));
}

void Shell::releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

Shell::~Shell() {
  if (trayPanel_)
    delete trayPanel_.data();
  if (trayIcon_)
    delete trayIcon_.data();
  if (settingsWindow_)
    delete settingsWindow_.data();
  if (window_)
    delete window_.data();
}

namespace {

// One of the shell's own windows, its presenter and the icon given; null (with the errors
// logged) when the QML does not load.
QQuickWindow *makeWindow(QQmlEngine &engine, const char *url, QObject *presenter) {
  QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
  // A component that failed to load must not be asked to create (Qt crashes on it).
  QObject *object = component.isError()
                        ? nullptr
                        : component.createWithInitialProperties(
                              {{QStringLiteral("presenter"), QVariant::fromValue(presenter)},
                               {QStringLiteral("iconSource"), iconSource}});
  if (!object)
    for (const QQmlError &error : component.errors())
      qWarning().noquote() << error.toString();
  auto *window = qobject_cast<QQuickWindow *>(object);
  if (object && !window)
    delete object;
  return window;
}

} // namespace

QQuickWindow *Shell::openMainWindow(QQmlEngine &engine) {
  if (window_)
    return window_;
  engine_ = &engine;
  // The menu's Quit (Qt.quit()) quits as the tray's does: an engine that never loaded a file
  // itself has nothing listening to its quit().
  connect(&engine, &QQmlEngine::quit, &tray_, &TrayPresenter::quit, Qt::UniqueConnection);
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Baylark/Shell/qml/Main.qml")));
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
  if (QScreen *screen = screenUnderPointer())
    window_->setScreen(screen);
  fitToScreen(*window_);
  connect(
      window_, &QQuickWindow::frameSwapped, this,
      [this] {
        windowDrawn_ = true;
        // The window manager's frame is known once the window shows: fit again with it when the
        // framed window does not lie in the free area.
        if (const QScreen *screen = window_->screen();
            screen && !screen->availableGeometry().contains(window_->frameGeometry()))
          fitToScreen(*window_);
        preparePanelWhenIdle();
      },
      Qt::SingleShotConnection);
  return window_;
}

QQuickWindow *Shell::openSettingsWindow(int tab) {
  if (tab >= 0)
    settings_.setCurrentTab(tab);
  if (!settingsWindow_ && engine_)
    settingsWindow_ =
        makeWindow(*engine_, "qrc:/qt/qml/Baylark/Settings/SettingsWindow.qml", &settings_);
  if (!settingsWindow_)
    return nullptr;
  // The view states are read again each time the window comes up, not while it shows; it comes
  // up centred on the main window.
  if (!settingsWindow_->isVisible()) {
    settings_.reload();
    placeSettingsWindow();
  }
  settingsWindow_->show();
  settingsWindow_->raise();
  settingsWindow_->requestActivate();
  return settingsWindow_;
}

bool Shell::trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool Shell::trayShown() const { return trayIcon_ && trayIcon_->isVisible(); }

void Shell::startTray() {
  if (trayStarted_)
    return;
  trayStarted_ = true;
  trayIcon_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/baylark/app/baylark.svg")), this);
  trayIcon_->setToolTip(QStringLiteral("Baylark"));
  // Some trays show only the menu: it repeats the panel's commands.
  trayMenu_ = std::make_unique<QMenu>();
  const auto add = [this](const char *english, auto action) {
    QObject::connect(
        trayMenu_->addAction(QString::fromStdString(model_->textContext().text(english))),
        &QAction::triggered, this, action);
  };
  add("Open Baylark", [this] { tray_.openMain(QStringLiteral("explore")); });
  add("Free Up Space…", [this] { tray_.openMain(QStringLiteral("reclaim")); });
  add("Storage Weather…", [this] { tray_.openMain(QStringLiteral("trends")); });
  add("Rescan", [this] { tray_.rescan(); });
  trayMenu_->addSeparator();
  add("Settings…", [this] { openSettingsWindow(); });
  trayMenu_->addSeparator();
  add("Quit Baylark", [this] { tray_.quit(); });
  trayIcon_->setContextMenu(trayMenu_.get());
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
              openTrayPanel(QCursor::pos());
          });
  connect(model_->env().prefs.get(), &Prefs::showMenuBarItemChanged, this, &Shell::followTray);
  // The tray's host coming and going (a panel restarting, a session without one).
  auto *watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                          QDBusConnection::sessionBus(),
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
    // Qt learns of the new host on its own bus signal; look once that has been seen.
    QMetaObject::invokeMethod(this, &Shell::followTray, Qt::QueuedConnection);
  });
  followTray();
}

void Shell::followTray() {
  if (!trayIcon_)
    return;
  const bool shown = model_->env().prefs->showMenuBarItem() && trayAvailable();
  trayIcon_->setVisible(shown);
  QGuiApplication::setQuitOnLastWindowClosed(!shown);
  if (shown)
    preparePanelWhenIdle();
  if (!shown) {
    if (trayPanel_)
      trayPanel_->close();
    // Never a process the user cannot reach: without an icon a window shows.
    const bool windowShows =
        (window_ && window_->isVisible()) || (settingsWindow_ && settingsWindow_->isVisible());
    if (!windowShows && window_ && !holdWindow_)
      frontMainWindow();
  }
}

void Shell::holdWindowForTray(double seconds) {
  holdWindow_ = true;
  const QPointer<Shell> self(this);
  model_->env().executor->postAfter(seconds, [self] {
    if (!self)
      return;
    self->holdWindow_ = false;
    self->followTray();
  });
}

void Shell::prepareTrayPanel() {
  if (!trayPanel_ && engine_)
    trayPanel_ = makeWindow(*engine_, "qrc:/qt/qml/Baylark/Tray/TrayPanel.qml", &tray_);
}

void Shell::placeSettingsWindow() {
  const QScreen *screen =
      window_ && window_->isVisible() ? window_->screen() : screenUnderPointer();
  if (!screen)
    return;
  // Its own frame is unknown before it first shows: the main window's is the same manager's.
  const FrameMargins frame = frameOf(window_ ? *window_ : *settingsWindow_);
  const QRect area = screen->availableGeometry();
  const QRect owner = window_ && window_->isVisible() ? window_->frameGeometry() : area;
  settingsWindow_->setGeometry(centredOn(owner, settingsWindow_->size(), area, frame));
  if (settingsPlaced_)
    return;
  settingsPlaced_ = true;
  // Its height follows the tab shown: a taller tab moves it up rather than below the screen.
  connect(settingsWindow_, &QWindow::heightChanged, this, [this] {
    if (!settingsWindow_ || !settingsWindow_->isVisible() || !settingsWindow_->screen())
      return;
    const QRect kept =
        keptInArea(settingsWindow_->geometry(), settingsWindow_->screen()->availableGeometry(),
                   frameOf(*settingsWindow_));
    if (kept.topLeft() != settingsWindow_->position())
      settingsWindow_->setPosition(kept.topLeft());
  });
}

void Shell::preparePanelWhenIdle() {
  // The panel is made ahead, so that a click on the icon only shows it; never before the main
  // window's first frame, which a launch waits for (a login launch shows none).
  if (trayShown() && (windowDrawn_ || holdWindow_))
    QTimer::singleShot(0, this, &Shell::prepareTrayPanel);
}

QQuickWindow *Shell::openTrayPanel(QPoint where) {
  prepareTrayPanel();
  if (!trayPanel_)
    return nullptr;
  // The volumes are read again at each opening.
  tray_.refresh();
  // The item's place is unknown: the panel opens at the pointer, kept on its screen.
  const QScreen *screen = QGuiApplication::screenAt(where);
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (screen)
    trayPanel_->setPosition(
        panelAt(where, trayPanel_->size(), screen->availableGeometry()).topLeft());
  else
    trayPanel_->setPosition(where);
  trayPanel_->show();
  trayPanel_->raise();
  trayPanel_->requestActivate();
  // The main window follows the new reading once the panel has drawn (or after a moment, for a
  // panel that draws nothing).
  connect(trayPanel_, &QQuickWindow::frameSwapped, &tray_, &TrayPresenter::handVolumesToModel,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
  QTimer::singleShot(500, &tray_, &TrayPresenter::handVolumesToModel);
  return trayPanel_;
}

void Shell::frontMainWindow() {
  if (!window_)
    return;
  if (window_->windowState() & Qt::WindowMinimized)
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->requestActivate();
  // The start decision the window's appearance makes, made before the caller goes on: a link
  // or the tray's Free Up Space after a login launch finds the model started, not idle.
  windowModel_.mainWindowAppeared();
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
