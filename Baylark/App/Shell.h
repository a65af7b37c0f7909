#pragma once
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>

#include "AppModel.h"
#include "WindowModel.h"

class QQmlEngine;
namespace baylark {
class NotificationCenter;
}

namespace baylark::shell {

// A program that opens the window links BaylarkShellplugin and imports both QML modules once:
//   Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
//   Q_IMPORT_QML_PLUGIN(Baylark_AppPlugin)
// The main window of the application over the one model: it loads the window's QML with its
// WindowModel, and brings it forward for a second launch or a notification click. Main thread.
class Shell final : public QObject {
  Q_OBJECT
public:
  // The window's object name; the window is found by it.
  static constexpr char mainWindowName[] = "main";

  Shell(AppModel &model, std::string locale, QObject *parent = nullptr);
  ~Shell() override;

  // Loads the main window into `engine` (the kit's and the window's QML modules), before it
  // shows; nothing when the QML fails to load (the errors go to the engine's warnings).
  QQuickWindow *openMainWindow(QQmlEngine &engine);
  QQuickWindow *mainWindow() const { return window_; }
  WindowModel &windowModel() { return windowModel_; }

  // Shows the main window, un-minimised, raised and active.
  void frontMainWindow();
  // A link from another launch or a notification: the window comes forward and the model
  // decides whether and where to go.
  void openLink(const QString &url);
  // A click on one of the application's notifications opens its link here.
  void handleClicksOf(NotificationCenter &center);

private:
  // Returns the heap pages that the last tree left free to the system.
  void releaseFreedMemory();

  QPointer<AppModel> model_;
  WindowModel windowModel_;
  QPointer<QQuickWindow> window_;
  QTimer trimTimer_;
};

} // namespace baylark::shell
