#include "SettingsThread.h"

#include <algorithm>
#include <utility>

#include "SettingsFile.h"

namespace baylark {

SettingsThread::SettingsThread() : SettingsThread(SettingsClock::live()) {}

SettingsThread::SettingsThread(SettingsClock &clock) : clock_(clock) {}

SettingsThread::~SettingsThread() { end(); }

void SettingsThread::start() {
  // While it ends, the thread under way takes what is given; none starts again.
  if (!stopping_ && !thread_.joinable())
    thread_ = std::thread([this] { run(); });
}

void SettingsThread::post(Job job) {
  {
    std::lock_guard guard(lock_);
    if (!ended_) {
      jobs_.push_back(std::move(job));
      start();
      job = nullptr;
    }
  }
  if (job) {
    job();
    return;
  }
  wake_.notify_all();
}

void SettingsThread::postAfter(std::chrono::milliseconds pause, Job job) {
  {
    std::lock_guard guard(lock_);
    if (ended_)
      return;
    timed_.push_back({std::chrono::steady_clock::now() + pause, std::move(job)});
    start();
  }
  wake_.notify_all();
}

void SettingsThread::waitForDone() {
  std::unique_lock guard(lock_);
  idle_.wait(guard, [this] { return jobs_.empty() && !busy_; });
}

void SettingsThread::end() {
  std::thread ending;
  {
    std::lock_guard guard(lock_);
    if (ended_)
      return;
    stopping_ = true;
    ending = std::move(thread_);
  }
  wake_.notify_all();
  if (ending.joinable())
    ending.join();
  std::deque<Job> left;
  {
    std::lock_guard guard(lock_);
    ended_ = true;
    timed_.clear();
    left = std::exchange(jobs_, {});
  }
  // Given while it ended, with no thread to take them.
  for (Job &job : left)
    job();
  idle_.notify_all();
}

bool SettingsThread::ended() {
  std::lock_guard guard(lock_);
  return ended_;
}

void SettingsThread::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // A job whose pause has passed joins the others, in the order of its time.
    std::sort(timed_.begin(), timed_.end(),
              [](const Timed &a, const Timed &b) { return a.due < b.due; });
    while (!stopping_ && !timed_.empty() && timed_.front().due <= now) {
      jobs_.push_back(std::move(timed_.front().job));
      timed_.erase(timed_.begin());
    }
    if (jobs_.empty()) {
      if (stopping_)
        return;
      if (timed_.empty())
        wake_.wait(guard);
      else
        wake_.wait_until(guard, timed_.front().due);
      continue;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    guard.unlock();
    job();
    job = nullptr; // what it holds goes before the job counts as done
    guard.lock();
    busy_ = false;
    idle_.notify_all();
  }
}

} // namespace baylark
