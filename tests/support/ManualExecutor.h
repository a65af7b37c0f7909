#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Executor.h"

namespace bltest {

// The executor of the model's tests: virtual time, and the test's thread is the main thread.
//
// - post and postAfter only queue; nothing runs until the test calls runUntilIdle, advance or
//   runUntil. Main-thread jobs run in posting order; timers run in due order (posting order
//   among equal due times), each with now() equal to its due time.
// - Detached work runs, by default, on the test's thread too, inside those same calls, after
//   the main-thread jobs that are ready and the more urgent work first: a fully deterministic
//   order. With Work::threads it runs on real threads instead (for the thread sanitizer), and
//   runUntilIdle waits until every such job has finished and what it posted has run.
// - now() starts at 0 and moves only through advance(); wallClock() is startWallClock + now().
// - Jobs may be posted from any thread (a scanner's own thread included); runUntil waits for
//   them in real time.
class ManualExecutor final : public baylark::Executor {
public:
  enum class Work { inlined, threads };
  // 2026-12-14T08:00:00Z.
  static constexpr double startWallClock = 1797235200;

  explicit ManualExecutor(Work work = Work::inlined);
  ~ManualExecutor() override; // joins the worker threads

  void post(Job job) override;
  void postAfter(double seconds, Job job) override;
  void detach(baylark::TaskPriority priority, Job job) override;
  double now() const override;
  double wallClock() const override;

  // Runs everything that can run at the current virtual time: main-thread jobs, due timers,
  // detached work (and, with threads, waits for it). Returns the number of jobs run.
  int runUntilIdle();
  // Moves virtual time forward by `seconds`, running each timer that falls due on the way at
  // its due time, each followed by runUntilIdle.
  void advance(double seconds);
  // Runs until `done` holds, waiting in real time (at most `realSeconds`) for jobs that threads
  // outside the executor post. Never moves virtual time. False when the time ran out.
  bool runUntil(const std::function<bool()> &done, double realSeconds = 10);

  // Whether the calling thread is running detached work of a ManualExecutor right now: work the
  // model hands off the main thread sees true, anything it runs on the main thread false.
  static bool runningDetached();

  // Timers not yet run, cancelled ones included.
  size_t pendingTimers() const;
  // Drops every job not yet run. Queued jobs often hold the executor itself, so a test that ends
  // with work pending would otherwise keep it alive for ever.
  void discardPending();

private:
  bool runOne(std::unique_lock<std::mutex> &lock);

  const Work work_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Job> main_;
  std::multimap<std::pair<double, uint64_t>, Job> timers_;
  std::multimap<std::pair<int, uint64_t>, Job> detached_;
  uint64_t sequence_ = 0;
  int running_ = 0;
  double now_ = 0;
  std::vector<std::thread> threads_;
};

} // namespace bltest
