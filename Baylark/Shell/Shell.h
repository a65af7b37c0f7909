#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <string>

#include "AppModel.h"
#include "SettingsPresenter.h"
#include "TrayPresenter.h"
#include "WindowModel.h"

class QQmlEngine;
class QMenu;
namespace baylark {
class NotificationCenter;
}

namespace baylark::shell {

// A program that opens the window links BaylarkShellplugin and imports both QML modules once:
//   Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
//   Q_IMPORT_QML_PLUGIN(Baylark_ShellPlugin)
// The main window of the application over the one model: it loads the window's QML with its
// WindowModel, and brings it forward for a second launch or a notification click. Main thread.
class Shell final : public QObject {
  Q_OBJECT
public:
  // The window's object name; the window is found by it.
  static constexpr char mainWindowName[] = "main";

  // Hands the model and `services` to every presenter of the window, the settings and the tray.
  Shell(AppModel &model, const ShellServices &services, std::string locale,
        QObject *parent = nullptr);
  ~Shell() override;

  // Loads the main window into `engine` (the kit's and the window's QML modules), before it
  // shows; nothing when the QML fails to load (the errors go to the engine's warnings).
  QQuickWindow *openMainWindow(QQmlEngine &engine);
  QQuickWindow *mainWindow() const { return window_; }
  WindowModel &windowModel() { return windowModel_; }
  SettingsPresenter &settingsPresenter() { return settings_; }

  // The settings window, made on first use in the main window's engine; a second open fronts
  // it. `tab` selects General (0), Exclusions (1) or About (2); -1 keeps the last one.
  QQuickWindow *openSettingsWindow(int tab = -1);
  QQuickWindow *settingsWindow() const { return settingsWindow_; }

  // The appearance saved in `prefs` applies now and again whenever it is stored through them, in
  // every window.
  static void followStoredAppearance(const std::shared_ptr<Prefs> &prefs);

  // The system tray: the icon shows while "showMenuBarItem" holds and a tray exists, and
  // follows both at once. While it shows, closing the windows keeps the process; otherwise
  // closing the last one quits, and a tray that goes away while no window shows brings the main
  // window back. Call once, after openMainWindow.
  void startTray();
  bool trayShown() const;
  TrayPresenter &trayPresenter() { return tray_; }
  // The panel at `where` (the pointer), kept on its screen.
  QQuickWindow *openTrayPanel(QPoint where);
  QQuickWindow *trayPanel() const { return trayPanel_; }
  QSystemTrayIcon *trayIcon() const { return trayIcon_; }
  // A login launch: no window shows while the tray may still be starting, up to `seconds`
  // (through the model's executor); after that, without an icon, the main window shows.
  void holdWindowForTray(double seconds);
  // Whether a tray takes items now (a StatusNotifierWatcher or an X tray).
  static bool trayAvailable();

  // Shows the main window, un-minimised, raised and active.
  void frontMainWindow();
  // A link from another launch or a notification: the window comes forward and the model
  // decides whether and where to go.
  void openLink(const QString &url);
  // A click on one of the application's notifications opens its link here (the monitor's
  // center is followed from the start).
  void handleClicksOf(NotificationCenter &center);

private:
  // Returns the heap pages that the last tree left free to the system.
  void releaseFreedMemory();

  QPointer<AppModel> model_;
  WindowModel windowModel_;
  SettingsPresenter settings_;
  QPointer<QQmlEngine> engine_;
  QPointer<QQuickWindow> window_;
  QPointer<QQuickWindow> settingsWindow_;
  TrayPresenter tray_;
  QPointer<QSystemTrayIcon> trayIcon_;
  std::unique_ptr<QMenu> trayMenu_;
  QPointer<QQuickWindow> trayPanel_;
  bool trayStarted_ = false;
  bool settingsPlaced_ = false;
  bool windowDrawn_ = false;
  bool holdWindow_ = false;

  void followTray();
  // Centres the settings window on the main window, inside the screen's free area.
  void placeSettingsWindow();
  void prepareTrayPanel();
  void preparePanelWhenIdle();
  QTimer trimTimer_;
};

} // namespace baylark::shell
