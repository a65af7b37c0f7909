#pragma once
#include <QGuiApplication>

#include "support/AnimationClock.h"

namespace bltest {

// The test program's one GUI application, made on first use and kept for the process (Qt allows
// one). "offscreen" draws without a display; no platform keeps the display the test runs in.
inline QGuiApplication *guiApplication(const char *platform = "offscreen") {
  if (auto *existing = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return existing;
  if (platform)
    qputenv("QT_QPA_PLATFORM", platform);
  static int argc = 1;
  static char name[] = "baylark-tests";
  static char *argv[] = {name, nullptr};
  auto *application = new QGuiApplication(argc, argv);
  AnimationClock::instance();
  return application;
}

} // namespace bltest
