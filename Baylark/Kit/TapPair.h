#pragma once
#include <functional>

namespace baylark {

// Tells a single click from a double click the way the desktop does: a single click counts only
// once the double-click interval has passed without a second click, and a double click wins
// (its own second release is not a single click). The wait goes through the caller's scheduler,
// so tests run it in virtual time.
class TapPair {
public:
  using Job = std::function<void()>;
  using Cancel = std::function<void()>;
  // Runs `job` after `seconds` unless the returned function was called first.
  using Scheduler = std::function<Cancel(double seconds, Job job)>;

  TapPair() = default;
  TapPair(const TapPair &) = delete;
  TapPair &operator=(const TapPair &) = delete;
  ~TapPair() { cancel(); }

  // A left-button release: `single` runs after `interval` unless a double click comes first.
  void release(const Scheduler &scheduler, double interval, Job single);
  // The second press of a double click: the waiting single click is dropped.
  void doubleClick();
  void cancel();

private:
  Cancel pending_;
  bool secondClick_ = false;
};

} // namespace baylark
