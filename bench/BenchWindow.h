#pragma once
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "AppModel.h"
#include "Shell.h"
#include "support/LiveShellServices.h"

// The window's QML modules: a bench that includes this opens the application's window.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_ShellPlugin)

// The application's main window as the program opens it, over the live model and monitor with
// this machine's services; `window` is null when its QML did not load.
struct BenchWindow {
  baylark::AppModel model{baylark::ModelEnv::system({"baylark"})};
  QQmlEngine engine;
  bltest::LiveShellServices services;
  baylark::shell::Shell shell{model, services.services, "en_US.UTF-8"};
  QQuickWindow *window = shell.openMainWindow(engine);

  // Shows the window; false when its QML did not load.
  bool show() {
    if (!window)
      return false;
    window->show();
    return true;
  }
};
