/*
 * Runs a job again and again by comparing the wall clock with a stored due time on each tick. The
 * state lives in a shared object that ticks and completions reach only through weak pointers, so
 * either may arrive after the owner is gone and then does nothing.
 */
#include "BackgroundActivity.h"

#include <algorithm>

namespace baylark {

namespace {

constexpr double longestTick = 60;

} // namespace

struct BackgroundActivity::State {
  std::shared_ptr<Executor> executor;
  std::function<double()> wallClock;
  Spec spec;
  Job job;
  double tick = longestTick;
  double nextDue = 0;
  bool running = false;
  bool stopped = false;

  // Each tick arms the next only after its check, so one chain of ticks exists per activity.
  static void arm(const std::shared_ptr<State> &state) {
    std::weak_ptr<State> weak = state;
    state->executor->postAfter(state->tick, [weak] {
      if (const auto self = weak.lock(); self && !self->stopped) {
        self->check();
        arm(self);
      }
    });
  }

  void check() {
    if (running)
      return;
    const double now = wallClock();
    // A clock set back would otherwise hold the job off for as long as it went back.
    if (nextDue - now > spec.interval)
      nextDue = now + spec.interval;
    if (now < nextDue)
      return;
    // Set before the job is called, since the job may finish within the call. A job that never
    // reports keeps this true and blocks later runs.
    running = true;
    std::weak_ptr<State> weak = weakSelf;
    // Shared by all copies of the completion, so a second report cannot end a later run.
    auto reported = std::make_shared<bool>(false);
    job([weak, reported] {
      const auto self = weak.lock();
      if (!self || *reported)
        return;
      *reported = true;
      self->running = false;
      self->nextDue = self->wallClock() + self->spec.interval;
    });
  }

  std::weak_ptr<State> weakSelf;
};

BackgroundActivity::BackgroundActivity(std::shared_ptr<Executor> executor,
                                       std::function<double()> wallClock, Spec spec, Job job)
    : state_(std::make_shared<State>()) {
  state_->executor = std::move(executor);
  state_->wallClock = std::move(wallClock);
  state_->spec = std::move(spec);
  state_->job = std::move(job);
  // A tolerance of 10 gives a tick of 10, one of 300 a tick of 60; zero or less keeps 60.
  if (state_->spec.tolerance > 0)
    state_->tick = std::min(longestTick, state_->spec.tolerance);
  state_->nextDue = state_->wallClock() + state_->spec.interval;
  state_->weakSelf = state_;
  State::arm(state_);
}

BackgroundActivity::~BackgroundActivity() { state_->stopped = true; }

const BackgroundActivity::Spec &BackgroundActivity::spec() const { return state_->spec; }
double BackgroundActivity::nextDue() const { return state_->nextDue; }
bool BackgroundActivity::isRunning() const { return state_->running; }
double BackgroundActivity::tick() const { return state_->tick; }

} // namespace baylark
