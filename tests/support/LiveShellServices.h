#pragma once
#include <QDateTime>
#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>

#include "AppModel.h"
#include "Prefs.h"
#include "QtExecutor.h"
#include "Shell.h"
#include "StorageMonitor.h"
#include "Updates.h"

namespace bltest {

// What a window test's Shell hands its presenters, made as the application makes them: a
// monitor over the live services of the test's home (or the MonitorEnv given), no update
// controller, this user's autostart entry and the wall clock. Outlives the Shell it is handed to.
struct LiveShellServices {
  LiveShellServices()
      : LiveShellServices(baylark::MonitorEnv::system(std::make_shared<baylark::QtExecutor>(),
                                                      std::make_shared<baylark::Prefs>())) {}
  explicit LiveShellServices(baylark::MonitorEnv env) : monitor(std::move(env)) {}

  baylark::StorageMonitor monitor;
  baylark::Updates updates{nullptr};
  baylark::shell::ShellServices services{monitor, updates, baylark::LoginItem::system(), [] {
                                           return QDateTime::currentMSecsSinceEpoch() / 1000.0;
                                         }};
};

// The application's main window over `model`, made as the application makes it with the live
// services (not shown yet); `window` is null when its QML did not load. Outlived by the model.
struct LiveShellWindow {
  explicit LiveShellWindow(baylark::AppModel &model)
      : shell(model, services.services, "en_US.UTF-8"), window(shell.openMainWindow(engine)) {}

  QQmlEngine engine;
  LiveShellServices services;
  baylark::shell::Shell shell;
  QQuickWindow *window;
};

} // namespace bltest
