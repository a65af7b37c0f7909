#pragma once
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "AppModel.h"
#include "support/LiveShellServices.h"

// The window's QML modules: a bench that includes this opens the application's window.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_ShellPlugin)

// The application's main window as the program opens it, over the live model and monitor with
// this machine's services; `window` is null when its QML did not load.
struct BenchWindow {
  baylark::AppModel model{baylark::ModelEnv::system({"baylark"})};
  bltest::LiveShellWindow live{model};
  baylark::shell::Shell &shell = live.shell;
  QQuickWindow *window = live.window;

  // Shows the window; false when its QML did not load.
  bool show() {
    if (!window)
      return false;
    window->show();
    return true;
  }
};
