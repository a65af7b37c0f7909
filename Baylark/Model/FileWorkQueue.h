#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "Executor.h"

namespace baylark {

// The model's file work (Trash moves, restores, record files, comparisons) off the main thread,
// one job after another: a job starts only when the one submitted before it has ended, and the
// results reach the main thread in the order the jobs were submitted. So a large batch never
// freezes the window, and two batches never interleave their moves or their toasts.
class FileWorkQueue {
public:
  // `afterEach` runs on the main thread after the `done` of every job.
  explicit FileWorkQueue(std::shared_ptr<Executor> executor, std::function<void()> afterEach = {})
      : executor_(std::move(executor)), state_(std::make_shared<State>()),
        afterEach_(std::make_shared<std::function<void()>>(std::move(afterEach))) {}

  // Runs `work()` off the main thread after every job submitted before it, then `done(result)`
  // (or `done()`) and afterEach on the main thread. Both must be copyable; `done` guards a model
  // that may be gone with a QPointer.
  template <class Work, class Done> void submit(Work work, Done done);

  // Jobs submitted and not yet handed back. Main thread.
  int pending() const { return *inFlight_; }

private:
  struct State {
    std::mutex lock;
    std::deque<std::function<void()>> jobs;
    bool draining = false;
  };
  void enqueue(std::function<void()> job);

  std::shared_ptr<Executor> executor_;
  std::shared_ptr<State> state_;
  std::shared_ptr<int> inFlight_ = std::make_shared<int>(0); // touched on the main thread only
  std::shared_ptr<const std::function<void()>> afterEach_;
};

template <class Work, class Done> void FileWorkQueue::submit(Work work, Done done) {
  ++*inFlight_;
  Executor *executor = executor_.get();
  enqueue([executor, inFlight = inFlight_, after = afterEach_, work = std::move(work),
           done = std::move(done)]() mutable {
    using Result = std::invoke_result_t<Work &>;
    if constexpr (std::is_void_v<Result>) {
      work();
      executor->post([inFlight, after, done = std::move(done)]() mutable {
        --*inFlight;
        done();
        if (*after)
          (*after)();
      });
    } else {
      Result result = work();
      executor->post(
          [inFlight, after, done = std::move(done), result = std::move(result)]() mutable {
            --*inFlight;
            done(std::move(result));
            if (*after)
              (*after)();
          });
    }
  });
}

inline void FileWorkQueue::enqueue(std::function<void()> job) {
  {
    std::lock_guard guard(state_->lock);
    state_->jobs.push_back(std::move(job));
    if (state_->draining)
      return;
    state_->draining = true;
  }
  // One drain at a time takes the jobs in order; it ends when it finds the queue empty.
  executor_->detach(TaskPriority::userInitiated, [state = state_] {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard guard(state->lock);
        if (state->jobs.empty()) {
          state->draining = false;
          return;
        }
        next = std::move(state->jobs.front());
        state->jobs.pop_front();
      }
      next();
    }
  });
}

} // namespace baylark
