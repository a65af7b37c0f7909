#pragma once
#include <mutex>

#include "LongJob.h"

namespace baylark {

// A stop request shared by the threads of one long operation. Set once from any thread (a
// caller's cancel button, a task's cancellation), never cleared.
class CancelFlag {
public:
  void set();
  bool isSet() const;
  // True when set, without calling `isCancelled`; otherwise its answer (called outside the lock).
  bool isSetOrCancelled(const CancelTest &isCancelled) const;

private:
  mutable std::mutex lock_;
  bool value_ = false;
};

} // namespace baylark
