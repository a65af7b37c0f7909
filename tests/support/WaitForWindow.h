#pragma once
#include <QTest>
#include <QWindow>
#include <limits>

namespace bltest {

// Qt's waits for a window to show or take the focus, without their five-second limit: a loaded
// machine may take longer, and a window that never comes fails by the test run's own timeout.
inline bool windowExposed(QWindow *window) {
  return QTest::qWaitForWindowExposed(window, std::numeric_limits<int>::max());
}

inline bool windowActive(QWindow *window) {
  return QTest::qWaitForWindowActive(window, std::numeric_limits<int>::max());
}

} // namespace bltest
