/*
 * Carries jobs across threads: post queues one under the mutex and then adds to the eventfd's
 * counter, which makes the notifier call run, and run empties the queue.
 */
#include "JobInbox.h"

#include <QSocketNotifier>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace baylark {

JobInbox::JobInbox() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  wake_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
  QObject::connect(wake_.get(), &QSocketNotifier::activated, wake_.get(), [this] { run(); });
}

JobInbox::~JobInbox() {
  // The notifier goes before its descriptor is closed, so the event loop never watches a closed or
  // reused number.
  wake_.reset();
  if (wakeFd_ >= 0)
    ::close(wakeFd_);
}

void JobInbox::post(std::function<void()> job) {
  {
    std::lock_guard guard(lock_);
    jobs_.push_back(std::move(job));
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void JobInbox::run() {
  uint64_t count = 0;
  // One read sets the counter back to zero, so several posts can share one wake-up; hence the loop
  // drains the queue.
  [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard guard(lock_);
      if (jobs_.empty())
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with the lock released, so a job may itself call post.
    job();
  }
}

} // namespace baylark
