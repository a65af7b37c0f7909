#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "LongJob.h"

namespace baylark {

// How urgent detached work is. Work of a higher priority is started first when workers are
// short; the order of the cases is the order of urgency. `blocking` is work that mostly waits on
// something outside the process (a tool's run, a wake step, an eviction's settling): it gets a
// thread of its own, so that no other work ever waits behind it.
enum class TaskPriority { userInitiated, utility, background, blocking };

// A cooperative cancel flag shared by a task and whoever may cancel it; copies share one flag.
// Cancelling is safe from any thread and cannot be undone.
class CancelToken {
public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { flag_->store(true); }
  bool isCancelled() const { return flag_->load(); }
  // The same question as the core's long jobs take it.
  CancelTest test() const {
    return [flag = flag_] { return flag->load(); };
  }
  // The same flag, i.e. the same task.
  bool operator==(const CancelToken &other) const { return flag_ == other.flag_; }

private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// The handle of one started task, as the model keeps it in a field: equal only to itself (and
// its copies), and the way to cancel the task.
class TaskHandle {
public:
  TaskHandle() = default;
  explicit TaskHandle(CancelToken token) : token_(std::move(token)) {}
  void cancel() const { token_.cancel(); }
  bool isCancelled() const { return token_.isCancelled(); }
  const CancelToken &token() const { return token_; }
  bool operator==(const TaskHandle &other) const { return token_ == other.token_; }

private:
  CancelToken token_;
};

// The model's one port to threads and time. Every wait, timer and background job of the model
// goes through it, so that tests run the model in virtual time (tests/support/ManualExecutor).
//
// Guarantees of every implementation:
// - post: the job runs on the main thread, after every job posted before it from the same
//   thread. Safe to call from any thread.
// - postAfter: the job runs on the main thread once `seconds` (negative counts as 0) have
//   passed on now(); jobs due at the same time run in the order they were posted. Safe from any
//   thread.
// - detach: the job runs off the main thread (production) and may run at the same time as
//   other detached jobs; it must not touch the model, only hand results back with post.
// - now: monotonic seconds from an arbitrary origin; wallClock: seconds since 1970 (UTC).
// - The executor outlives every job given to it, and no job owns it: a job holds it by pointer,
//   never by a shared pointer, so it is never destroyed on one of its own threads. Its owner
//   stops its workers (stopWorkers) before main returns, and destroys it only after the model.
class Executor {
public:
  using Job = std::function<void()>;

  virtual ~Executor() = default;
  virtual void post(Job job) = 0;
  virtual void postAfter(double seconds, Job job) = 0;
  virtual void detach(TaskPriority priority, Job job) = 0;
  virtual double now() const = 0;
  virtual double wallClock() const = 0;
  // Waits for the detached jobs under way (cancel them first) and drops those not started;
  // from then on detach runs nothing. Main thread, once the event loop has ended: no worker
  // outlives it. Nothing to stop where no thread of its own runs jobs.
  virtual void stopWorkers() {}

  // Runs `work(token)` detached, then `done(result)` (or `done()` for void work) on the main
  // thread unless the task was cancelled by then. The work should poll the token and return
  // early; a cancelled task's result is dropped without a call. Both must be copyable; `done`
  // captures a QPointer rather than a raw model pointer when the model may go first.
  template <class Work, class Done> TaskHandle run(TaskPriority priority, Work work, Done done);

  // `job` on the main thread after `seconds`, unless the handle was cancelled by then.
  TaskHandle after(double seconds, Job job);
};

template <class Work, class Done>
TaskHandle Executor::run(TaskPriority priority, Work work, Done done) {
  CancelToken token;
  detach(priority, [this, token, work = std::move(work), done = std::move(done)]() mutable {
    using Result = std::invoke_result_t<Work &, const CancelToken &>;
    if constexpr (std::is_void_v<Result>) {
      work(token);
      post([token, done = std::move(done)]() mutable {
        if (!token.isCancelled())
          done();
      });
    } else {
      Result result = work(token);
      post([token, done = std::move(done), result = std::move(result)]() mutable {
        if (!token.isCancelled())
          done(std::move(result));
      });
    }
  });
  return TaskHandle(token);
}

inline TaskHandle Executor::after(double seconds, Job job) {
  CancelToken token;
  postAfter(seconds, [token, job = std::move(job)] {
    if (!token.isCancelled())
      job();
  });
  return TaskHandle(token);
}

// A view's delayed job on an executor, as a pair of plain functions: run `job` after `seconds`;
// the returned function cancels it. Nothing at all without an executor.
using DelayedJobs = std::function<std::function<void()>(double, std::function<void()>)>;
inline DelayedJobs delayedJobs(Executor *executor) {
  if (!executor)
    return {};
  return [executor](double seconds, std::function<void()> job) -> std::function<void()> {
    const TaskHandle handle = executor->after(seconds, std::move(job));
    return [handle] { handle.cancel(); };
  };
}

} // namespace baylark
