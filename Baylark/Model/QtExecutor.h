#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Executor.h"
#include "JobInbox.h"

class QObject;

namespace baylark {

// The production executor. Main-thread jobs go through a JobInbox of the thread that created the
// executor (the main thread); delays are precise single-shot Qt timers; detached jobs run on
// worker threads of our own that start the more urgent jobs first, and blocking jobs each on a
// thread of their own. Work crosses threads only through our own mutexes (and the inbox's
// eventfd), never inside Qt's event objects, so the thread sanitizer sees every hand-over. Create
// it on the main thread after the QCoreApplication. stopWorkers (and the destructor, on the thread
// that made it) waits for the running detached jobs (blocking ones included) and drops those not
// started yet.
class QtExecutor final : public Executor {
public:
  explicit QtExecutor(int workers = 0); // 0: one per core, at least 2
  ~QtExecutor() override;
  QtExecutor(const QtExecutor &) = delete;
  QtExecutor &operator=(const QtExecutor &) = delete;

  void post(Job job) override;
  void postAfter(double seconds, Job job) override;
  void detach(TaskPriority priority, Job job) override;
  double now() const override;
  double wallClock() const override;
  void stopWorkers() override;

private:
  void work();
  void startBlocking(Job job);

  std::unique_ptr<QObject> context_;
  JobInbox main_;

  std::mutex workLock_;
  std::condition_variable workReady_;
  std::multimap<std::pair<int, uint64_t>, Job> work_;
  uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  // Threads of blocking jobs, each with whether it has ended (joined at the next start).
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> blocking_;
};

} // namespace baylark
