#pragma once
#include <QApplication>
#include <QQuickItem>

namespace bltest {

// The test program's one application for the real window: a QApplication, since the window's
// library links Qt Widgets (the tray's menu, the folder dialog) and QTest's key events then take
// the application for one. Runs on the display the test was started in.
inline QGuiApplication *widgetsApplication() {
  if (auto *existing = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return existing;
  static int argc = 1;
  static char name[] = "baylark-tests";
  static char *argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

// An item by its object name below `root` (delegates included).
inline QQuickItem *findItem(QQuickItem *root, const QString &name) {
  if (root->objectName() == name)
    return root;
  for (QQuickItem *child : root->childItems())
    if (QQuickItem *found = findItem(child, name))
      return found;
  return nullptr;
}

} // namespace bltest
