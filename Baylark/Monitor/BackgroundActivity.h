#pragma once
#include <functional>
#include <memory>
#include <string>

#include "Executor.h"

namespace baylark {

// A repeating background job, scheduled in-process. Its due time is a wall-clock time checked
// on a coarse tick of the executor, so a laptop that slept past it runs the job once soon after
// waking (the executor's timers do not count the time asleep). The job reports when it is
// finished; the next run falls due `interval` after that and never overlaps the last. A tick
// never exceeds the tolerance, which is how late a run may start. Main thread.
class BackgroundActivity {
public:
  struct Spec {
    std::string identifier;
    double interval = 0;
    double tolerance = 0;
    TaskPriority priority = TaskPriority::utility;
  };
  // Gets the completion to call once the work is done (from the main thread).
  using Job = std::function<void(std::function<void()> finished)>;

  // `wallClock` gives seconds since 1970. The first run falls due one interval from now.
  BackgroundActivity(std::shared_ptr<Executor> executor, std::function<double()> wallClock,
                     Spec spec, Job job);
  ~BackgroundActivity(); // stops the ticks
  BackgroundActivity(const BackgroundActivity &) = delete;
  BackgroundActivity &operator=(const BackgroundActivity &) = delete;

  const Spec &spec() const;
  double nextDue() const;
  bool isRunning() const;
  // The executor's tick length: at most a minute, never more than the tolerance.
  double tick() const;

private:
  struct State;
  std::shared_ptr<State> state_;
};

} // namespace baylark
