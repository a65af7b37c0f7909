#pragma once
#include <QGuiApplication>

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
  return new QGuiApplication(argc, argv);
}

} // namespace bltest
