/*
 * Repeatedly probes for full disk access and moves the welcome on. Each watch has one AccessLoop,
 * shared between the model and the callbacks it schedules. Starting a watch stops the previous
 * loop, and a stopped loop may still probe once more but schedules no further sleep.
 */
#include "AppModel.h"
#include "Prefs.h"

namespace baylark {

struct AppModel::AccessLoop {
  bool stopped = false;
  std::optional<TaskHandle> sleep;
};

void AppModel::getStarted() {
  env_.prefs->setHasSeenWelcome(true);
  finishWelcome();
}

void AppModel::startAccessWatch() {
  if (accessLoop_) {
    accessLoop_->stopped = true;
    if (accessLoop_->sleep)
      accessLoop_->sleep->cancel();
  }
  auto loop = std::make_shared<AccessLoop>();
  accessLoop_ = loop;
  const QPointer<AppModel> self(this);
  loop->sleep = env_.executor->after(accessProbeInterval, [self, loop] {
    if (self)
      self->probeAccess(loop);
  });
}

void AppModel::stopAccessWatch() {
  const std::shared_ptr<AccessLoop> loop = std::move(accessLoop_);
  accessLoop_.reset();
  if (!loop || loop->stopped)
    return;
  loop->stopped = true;
  if (loop->sleep)
    loop->sleep->cancel();
  // An interrupted sleep still ends in a probe.
  const QPointer<AppModel> self(this);
  env_.executor->post([self, loop] {
    if (self)
      self->probeAccess(loop);
  });
}

void AppModel::probeAccess(const std::shared_ptr<AccessLoop> &loop) {
  if (env_.access->hasFullDiskAccess()) {
    setHasFullDiskAccess(true);
    if (phase_.kind() == Phase::Kind::needsAccess)
      accessGranted();
  }
  // Checked only after the probe, so a stop made while accessGranted() runs also keeps the next
  // sleep from being scheduled.
  if (loop->stopped)
    return;
  const QPointer<AppModel> self(this);
  loop->sleep = env_.executor->after(accessProbeInterval, [self, loop] {
    if (self)
      self->probeAccess(loop);
  });
}

} // namespace baylark
