#pragma once
#include <QApplication>
#include <QQuickItem>

#include "support/GuiApplication.h"
#include "support/ShownItems.h"

namespace bltest {

// The test program's one application for the real window: a QApplication, since the window's
// library links Qt Widgets (the tray's menu, the folder dialog) and QTest's key events then take
// the application for one. Runs on the display the test was started in, or on `platform`.
inline QGuiApplication *widgetsApplication(const char *platform = nullptr) {
  return testApplication<QApplication>(platform);
}

} // namespace bltest
