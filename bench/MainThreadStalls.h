#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

// How long a window's main thread stops answering, for the benches that open the window.

inline double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest gap between two pings of a 16 ms timer on the main thread, from start() on, and
// the most CPU time the main thread spent in one gap: on a loaded machine a gap also holds the
// time the thread waited for a core, the CPU time only the work it did.
class StallProbe {
public:
  struct Stall {
    double wallMs = 0;
    double cpuMs = 0;
  };
  StallProbe() {
    ping_.setInterval(16);
    QObject::connect(&ping_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longest_ = {};
    since_.start();
    cpu_ = threadCpuMs();
    ping_.start();
  }
  // The longest gaps, the one running now included.
  Stall stop() {
    tick();
    ping_.stop();
    return longest_;
  }

private:
  void tick() {
    const double cpu = threadCpuMs();
    longest_.wallMs = std::max(longest_.wallMs, static_cast<double>(since_.nsecsElapsed()) / 1e6);
    longest_.cpuMs = std::max(longest_.cpuMs, cpu - cpu_);
    since_.restart();
    cpu_ = cpu;
  }
  QTimer ping_;
  QElapsedTimer since_;
  double cpu_ = 0;
  Stall longest_;
};

inline void printStall(const char *what, const StallProbe::Stall &stall) {
  std::printf("%s: longest stall %.0f ms (the most main-thread CPU in one stall %.0f ms)\n", what,
              stall.wallMs, stall.cpuMs);
}

// Turns the event loop until `done` holds or `limitMs` passed; false on the limit. Woken at
// least every 5 ms, it sleeps between events: the main thread's CPU time is then its work only.
inline bool turnUntil(const std::function<bool()> &done, int limitMs) {
  QTimer wake;
  wake.start(5);
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > limitMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

inline void turnFor(int ms) {
  turnUntil([] { return false; }, ms);
}
