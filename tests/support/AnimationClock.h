#pragma once
#include <QAnimationDriver>
#include <QBasicTimer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimerEvent>

namespace bltest {

// The clock of the test program's animations and QML timers. It runs with the wall clock, a
// frame at a time, as the window's own would; a test runs it ahead to the end of what moves, so
// that it waits for the picture at rest on that condition rather than for a guessed time.
class AnimationClock final : public QAnimationDriver {
public:
  // Made and installed with the application, before a window's render loop installs its own.
  static AnimationClock &instance() {
    static AnimationClock *const clock = [] {
      auto *made = new AnimationClock;
      made->install();
      return made;
    }();
    return *clock;
  }

  qint64 elapsed() const override { return (wallStopped_ ? 0 : wall_.elapsed()) + skipped_; }

  // From now on time moves only when the test moves it (`advanceBy`, `run`, `finish`), so that
  // a test can read an animation at the very millisecond it names.
  void stopWallClock() {
    skipped_ = elapsed();
    wallStopped_ = true;
  }
  // Moves the clock `milliseconds` on in one step (animations register through queued calls,
  // which are handled first).
  void advanceBy(qint64 milliseconds) {
    QCoreApplication::processEvents();
    skipped_ += milliseconds;
    advance();
  }

  // Runs every animation on, a frame at a time, until none moves: those that last fewer than
  // `most` milliseconds end; a looping one (a spinner) is left moving.
  void finish(qint64 most = 5000) { run(most, true); }
  // Runs every animation `milliseconds` on, a frame at a time.
  void run(qint64 milliseconds, bool untilStill = false) {
    for (qint64 spent = 0; spent < milliseconds && (!untilStill || isRunning()); spent += frame) {
      skipped_ += frame;
      advance();
      // Qt stops the clock with a queued call once the last animation ends.
      QCoreApplication::processEvents();
    }
  }

protected:
  void start() override {
    QAnimationDriver::start();
    ticker_.start(frame, Qt::PreciseTimer, this);
  }
  void stop() override {
    ticker_.stop();
    QAnimationDriver::stop();
  }
  void timerEvent(QTimerEvent *event) override {
    if (event->timerId() == ticker_.timerId())
      advance();
    else
      QAnimationDriver::timerEvent(event);
  }

private:
  AnimationClock() { wall_.start(); }

  static constexpr int frame = 16; // milliseconds, a frame at 60 Hz
  QElapsedTimer wall_;
  qint64 skipped_ = 0;
  bool wallStopped_ = false;
  QBasicTimer ticker_;
};

} // namespace bltest
