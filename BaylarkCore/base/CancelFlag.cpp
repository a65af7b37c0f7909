/*
 * One mutex guards the flag, and the caller's test runs after its release, so it may call set().
 */
#include "CancelFlag.h"

namespace baylark {

void CancelFlag::set() {
  std::lock_guard guard(lock_);
  value_ = true;
}

bool CancelFlag::isSet() const {
  std::lock_guard guard(lock_);
  return value_;
}

bool CancelFlag::isSetOrCancelled(const CancelTest &isCancelled) const {
  if (isSet())
    return true;
  return cancelRequested(isCancelled);
}

} // namespace baylark
