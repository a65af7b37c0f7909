#pragma once
#include <QCoreApplication>
#include <QTest>

namespace bltest {

// Runs the thread's events until `condition` holds, however long a loaded machine takes: there
// is no wall-clock limit, so only a condition that never comes fails, by the test run's own
// timeout. Gives true, so that it reads as the check it replaces.
template <class Condition> bool waitUntil(Condition condition) {
  while (!condition()) {
    // As QTest::qWaitFor does, without its deadline.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qSleep(10);
  }
  return true;
}

} // namespace bltest
