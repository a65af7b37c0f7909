#pragma once
#include <QDateTime>
#include <memory>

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

} // namespace bltest
