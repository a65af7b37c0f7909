#pragma once
#include <QApplication>
#include <QQuickItem>

#include "support/AnimationClock.h"
#include "support/ShownItems.h"

namespace bltest {

// The test program's one application for the real window: a QApplication, since the window's
// library links Qt Widgets (the tray's menu, the folder dialog) and QTest's key events then take
// the application for one. Runs on the display the test was started in, or on `platform`.
inline QGuiApplication *widgetsApplication(const char *platform = nullptr) {
  if (auto *existing = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return existing;
  if (platform)
    qputenv("QT_QPA_PLATFORM", platform);
  static int argc = 1;
  static char name[] = "baylark-tests";
  static char *argv[] = {name, nullptr};
  auto *application = new QApplication(argc, argv);
  AnimationClock::instance();
  return application;
}

} // namespace bltest
