/*
 * Addresses all main-thread work to one context object, whose thread decides where jobs run and
 * whose destruction drops the ones not yet delivered.
 */
#include "QtExecutor.h"

#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace baylark {

QtExecutor::QtExecutor() : context_(std::make_unique<QObject>()) {}

// A pool job may still call post(), which needs context_, so the pool is drained while that object
// exists.
QtExecutor::~QtExecutor() { pool_.waitForDone(); }

void QtExecutor::post(Job job) {
  QMetaObject::invokeMethod(context_.get(), std::move(job), Qt::QueuedConnection);
}

void QtExecutor::postAfter(double seconds, Job job) {
  // Rounded up so a delay is not cut short: 0.0004 s becomes 1 ms. Negative delays become 0.
  const auto ms = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000));
  // Timers belong to the thread that starts them: start it on the main thread.
  auto start = [this, ms, job = std::move(job)] {
    QTimer::singleShot(ms, Qt::PreciseTimer, context_.get(), job);
  };
  if (QThread::currentThread() == context_->thread())
    start();
  else
    post(std::move(start));
}

void QtExecutor::detach(TaskPriority priority, Job job) {
  // QThreadPool starts higher numbers first.
  const int rank = priority == TaskPriority::userInitiated ? 2
                   : priority == TaskPriority::utility     ? 1
                                                           : 0;
  pool_.start(std::move(job), rank);
}

// A steady clock, so setting the system time does not disturb measured differences; it is no
// calendar date.
double QtExecutor::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double QtExecutor::wallClock() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace baylark
