/*
 * Keeps the update settings and the can-check flag as properties over an optional controller. The
 * two settings are read once at construction, and later writes go out to the controller through
 * one shared helper. The flag travels the other way, from the controller's report through the
 * event queue to setCanCheck.
 */
#include "Updates.h"

#include <QCoreApplication>
#include <QPointer>

#include "Kit/QuickBinding.h"

namespace baylark {

Updates::Updates(std::unique_ptr<UpdateController> controller, QObject *parent)
    : QObject(parent), controller_(std::move(controller)) {
  if (!controller_)
    return;
  automaticChecks_ = controller_->automaticallyChecks();
  automaticInstalls_ = controller_->automaticallyDownloads();
  // The report may come on any thread; the flag changes only on this object's thread.
  const QPointer<Updates> self(this);
  // The first report comes at once, yet canCheck stays false until the event loop delivers the
  // queued call. A report that outlives this object finds self null there and is dropped.
  controller_->observeCanCheck([self](bool can) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, can] {
          if (self)
            self->setCanCheck(can);
        },
        Qt::QueuedConnection);
  });
}

Updates::~Updates() = default;

void Updates::setCanCheck(bool can) {
  assignProperty(this, canCheck_, can, &Updates::canCheckChanged);
}

void Updates::setAutomaticChecks(bool on) {
  writeAutomatic(automaticChecks_, on, &UpdateController::setAutomaticallyChecks,
                 &Updates::automaticChecksChanged);
}

void Updates::setAutomaticInstalls(bool on) {
  writeAutomatic(automaticInstalls_, on, &UpdateController::setAutomaticallyDownloads,
                 &Updates::automaticInstallsChanged);
}

void Updates::writeAutomatic(bool &stored, bool on, void (UpdateController::*write)(bool),
                             void (Updates::*changed)()) {
  // Compared before the assignment, because stored is the member itself and its old value is lost
  // after it.
  const bool differs = stored != on;
  stored = on;
  // Written through every time, an unchanged value too.
  if (controller_)
    (controller_.get()->*write)(stored);
  if (differs)
    emit(this->*changed)();
}

void Updates::checkForUpdates() {
  if (controller_)
    controller_->checkForUpdates();
}

} // namespace baylark
