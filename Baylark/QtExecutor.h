#pragma once
#include <QThreadPool>
#include <memory>

#include "Executor.h"

class QObject;

namespace baylark {

// The production executor: main-thread jobs are queued calls on Qt's event loop of the thread
// that created it (the main thread), delays are precise single-shot timers, detached jobs run
// on a thread pool of its own whose queue starts the more urgent jobs first. Create it on the
// main thread after the QCoreApplication; its destructor waits for running detached jobs.
class QtExecutor final : public Executor {
public:
  QtExecutor();
  ~QtExecutor() override;

  void post(Job job) override;
  void postAfter(double seconds, Job job) override;
  void detach(TaskPriority priority, Job job) override;
  double now() const override;
  double wallClock() const override;

private:
  std::unique_ptr<QObject> context_;
  QThreadPool pool_;
};

} // namespace baylark
