/*
 * Runs jobs in three ways: posted ones go to the inbox main_, detached ones wait in the ordered
 * map work_ until a pool thread takes the first, and blocking ones get a thread each. The queue,
 * the blocking list and stopping_ are shared under workLock_, which is released before a pool job
 * runs, so a job may itself detach more. Once stopping_ is set, detach drops what it is given.
 */
#include "QtExecutor.h"

#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace baylark {

QtExecutor::QtExecutor(int workers) : context_(std::make_unique<QObject>()) {
  if (workers <= 0)
    workers = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
  for (int i = 0; i < workers; ++i)
    workers_.emplace_back([this] { work(); });
}

QtExecutor::~QtExecutor() { stopWorkers(); }

void QtExecutor::stopWorkers() {
  std::deque<Job> dropped; // destroyed after the lock: a job's captures may post
  {
    std::lock_guard lock(workLock_);
    stopping_ = true;
    for (auto &[order, job] : work_)
      dropped.push_back(std::move(job));
    work_.clear();
  }
  dropped.clear();
  workReady_.notify_all();
  for (std::thread &worker : workers_)
    worker.join();
  workers_.clear();
  // The list is taken under the lock but joined without it: a blocking job that calls detach needs
  // workLock_ to finish, and joining while holding it would deadlock.
  std::unique_lock lock(workLock_);
  auto blocking = std::move(blocking_);
  lock.unlock();
  for (auto &[thread, ended] : blocking)
    thread.join();
}

void QtExecutor::post(Job job) { main_.post(std::move(job)); }

void QtExecutor::postAfter(double seconds, Job job) {
  // Rounded up so the timer does not fire early: 0.0101 s becomes 11 ms. Negative delays count as
  // 0.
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
  if (priority == TaskPriority::blocking) {
    startBlocking(std::move(job));
    return;
  }
  {
    std::lock_guard lock(workLock_);
    if (stopping_)
      return;
    // Keys sort by priority value, then by arrival: (0, 12) runs before (1, 7), and that before
    // (1, 9).
    work_.emplace(std::make_pair(static_cast<int>(priority), sequence_++), std::move(job));
  }
  workReady_.notify_one();
}

void QtExecutor::startBlocking(Job job) {
  std::lock_guard lock(workLock_);
  if (stopping_)
    return;
  // The threads of jobs that ended are joined here, so they never pile up.
  std::erase_if(blocking_, [](auto &entry) {
    // Joining only threads whose flag is set keeps the wait under workLock_ short: their job has
    // already returned.
    if (!entry.second->load())
      return false;
    entry.first.join();
    return true;
  });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  blocking_.emplace_back(std::thread([job = std::move(job), ended] {
                           job();
                           ended->store(true);
                         }),
                         ended);
}

void QtExecutor::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(workLock_);
      workReady_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      if (stopping_)
        return;
      job = std::move(work_.begin()->second);
      work_.erase(work_.begin());
    }
    job();
  }
}

double QtExecutor::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double QtExecutor::wallClock() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace baylark
