#include "support/ManualExecutor.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace bltest {

namespace {

thread_local bool inDetachedWork = false;

// Marks the calling thread as running detached work for one job.
struct DetachedScope {
  explicit DetachedScope(bool detached) : outer(inDetachedWork) { inDetachedWork = detached; }
  ~DetachedScope() { inDetachedWork = outer; }
  const bool outer;
};

} // namespace

bool ManualExecutor::runningDetached() { return inDetachedWork; }

ManualExecutor::ManualExecutor(Work work) : work_(work) {}

ManualExecutor::~ManualExecutor() {
  // A detached job's captures may hold the last reference, released on its own thread once the
  // job is done with this executor: that thread cannot join itself.
  for (std::thread &thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();
    else
      thread.join();
  }
}

void ManualExecutor::discardPending() {
  std::deque<Job> main;
  std::multimap<std::pair<double, uint64_t>, Job> timers;
  std::multimap<std::pair<int, uint64_t>, Job> detached;
  {
    std::lock_guard lock(lock_);
    main.swap(main_);
    timers.swap(timers_);
    detached.swap(detached_);
  }
  // The jobs are destroyed here, outside the lock: their captures may post again.
}

void ManualExecutor::post(Job job) {
  std::lock_guard lock(lock_);
  main_.push_back(std::move(job));
  changed_.notify_all();
}

void ManualExecutor::postAfter(double seconds, Job job) {
  std::lock_guard lock(lock_);
  timers_.emplace(std::make_pair(now_ + std::max(0.0, seconds), sequence_++), std::move(job));
  changed_.notify_all();
}

void ManualExecutor::detach(baylark::TaskPriority priority, Job job) {
  std::lock_guard lock(lock_);
  if (work_ == Work::inlined) {
    detached_.emplace(std::make_pair(static_cast<int>(priority), sequence_++), std::move(job));
    return;
  }
  ++running_;
  threads_.emplace_back([this, job = std::move(job)] {
    {
      const DetachedScope scope(true);
      job();
    }
    std::lock_guard done(lock_);
    --running_;
    changed_.notify_all();
  });
}

double ManualExecutor::now() const {
  std::lock_guard lock(lock_);
  return now_;
}

double ManualExecutor::wallClock() const { return startWallClock + now(); }

size_t ManualExecutor::pendingTimers() const {
  std::lock_guard lock(lock_);
  return timers_.size();
}

// Runs the next job that is ready, if any, with the lock released while it runs.
bool ManualExecutor::runOne(std::unique_lock<std::mutex> &lock) {
  Job job;
  bool detached = false;
  if (!main_.empty()) {
    job = std::move(main_.front());
    main_.pop_front();
  } else if (!timers_.empty() && timers_.begin()->first.first <= now_) {
    job = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
  } else if (!detached_.empty()) {
    job = std::move(detached_.begin()->second);
    detached_.erase(detached_.begin());
    detached = true;
  } else {
    return false;
  }
  lock.unlock();
  {
    const DetachedScope scope(detached);
    job();
  }
  lock.lock();
  return true;
}

int ManualExecutor::runUntilIdle() {
  int count = 0;
  std::unique_lock lock(lock_);
  for (;;) {
    if (runOne(lock)) {
      ++count;
      continue;
    }
    if (running_ == 0)
      return count;
    // Workers are still busy: wait for what they post or for them to finish.
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] {
          return !main_.empty() || running_ == 0 ||
                 (!timers_.empty() && timers_.begin()->first.first <= now_);
        }))
      throw std::runtime_error("a detached job did not finish within 60 s");
  }
}

void ManualExecutor::advance(double seconds) {
  const double target = now() + std::max(0.0, seconds);
  runUntilIdle();
  for (;;) {
    {
      std::lock_guard lock(lock_);
      if (timers_.empty() || timers_.begin()->first.first > target)
        break;
      now_ = std::max(now_, timers_.begin()->first.first);
    }
    runUntilIdle();
  }
  {
    std::lock_guard lock(lock_);
    now_ = target;
  }
  runUntilIdle();
}

bool ManualExecutor::runUntil(const std::function<bool()> &done, double realSeconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
  for (;;) {
    runUntilIdle();
    if (done())
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return !main_.empty(); });
  }
}

} // namespace bltest
