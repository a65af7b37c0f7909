/*
 * Keeps at most one single click waiting: release() replaces it, doubleClick() drops it and marks
 * the next release as already spent.
 */
#include "Kit/TapPair.h"

namespace baylark {

void TapPair::release(const Scheduler &scheduler, double interval, Job single) {
  if (secondClick_) {
    secondClick_ = false;
    return;
  }
  cancel();
  if (scheduler)
    pending_ = scheduler(interval, std::move(single));
}

void TapPair::doubleClick() {
  cancel();
  secondClick_ = true;
}

void TapPair::cancel() {
  if (pending_)
    pending_();
  pending_ = nullptr;
}

} // namespace baylark
