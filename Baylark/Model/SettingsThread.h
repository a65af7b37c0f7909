#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace baylark {

class SettingsClock;

// The settings' own thread, made by whoever makes the settings and handed to them, so that its
// maker ends it: reads and writes of the settings file, one at a time, in the order given; a job
// given with a pause runs once the pause has passed. It carries the clock the settings file is
// read by (how long a read looks, how long a file may be missing). Built of the standard
// library's thread, mutex and condition, which the race detector follows, and not of Qt's pool,
// whose hand-off of a job it cannot see. The thread starts with the first job.
class SettingsThread {
public:
  using Job = std::function<void()>;

  // By the system's clock.
  SettingsThread();
  // By `clock`, which outlives it (a test's).
  explicit SettingsThread(SettingsClock &clock);
  SettingsThread(const SettingsThread &) = delete;
  SettingsThread &operator=(const SettingsThread &) = delete;
  // Ends it (end()).
  ~SettingsThread();

  void post(Job job);
  void postAfter(std::chrono::milliseconds pause, Job job);
  // Until every job given so far without a pause has ended.
  void waitForDone();
  // Runs every job given so far without a pause, drops those still waiting for theirs, and ends
  // the thread. From then on a job given runs at once on the caller's thread, a job with a pause
  // not at all. The application's quit; safe to call again.
  void end();
  bool ended();
  SettingsClock &clock() const { return clock_; }

private:
  struct Timed {
    std::chrono::steady_clock::time_point due;
    Job job;
  };
  void run();
  void start();

  SettingsClock &clock_;
  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::deque<Job> jobs_;
  std::vector<Timed> timed_;
  bool busy_ = false, stopping_ = false, ended_ = false;
  std::thread thread_;
};

} // namespace baylark
