#pragma once
#include <QGuiApplication>

#include "support/AnimationClock.h"

namespace bltest {

// The test program's one application, an `App`, made on first use and kept for the process (Qt
// allows one): on `platform`, or with none on the display the test runs in.
template <class App> QGuiApplication *testApplication(const char *platform) {
  if (auto *existing = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return existing;
  if (platform)
    qputenv("QT_QPA_PLATFORM", platform);
  static int argc = 1;
  static char name[] = "baylark-tests";
  static char *argv[] = {name, nullptr};
  auto *application = new App(argc, argv);
  AnimationClock::instance();
  return application;
}

// The test program's one GUI application, made on first use and kept for the process (Qt allows
// one). "offscreen" draws without a display; no platform keeps the display the test runs in.
inline QGuiApplication *guiApplication(const char *platform = "offscreen") {
  return testApplication<QGuiApplication>(platform);
}

} // namespace bltest
