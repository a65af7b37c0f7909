#include "Updates.h"

#include <QCoreApplication>
#include <QPointer>

namespace baylark {

Updates::Updates(std::unique_ptr<UpdateController> controller, QObject *parent)
    : QObject(parent), controller_(std::move(controller)) {
  if (!controller_)
    return;
  automaticChecks_ = controller_->automaticallyChecks();
  automaticInstalls_ = controller_->automaticallyDownloads();
  // The report may come on any thread; the flag changes only on this object's thread.
  const QPointer<Updates> self(this);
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
  if (canCheck_ == can)
    return;
  canCheck_ = can;
  emit canCheckChanged();
}

void Updates::setAutomaticChecks(bool on) {
  const bool changed = automaticChecks_ != on;
  automaticChecks_ = on;
  // Written through every time, an unchanged value too.
  if (controller_)
    controller_->setAutomaticallyChecks(automaticChecks_);
  if (changed)
    emit automaticChecksChanged();
}

void Updates::setAutomaticInstalls(bool on) {
  const bool changed = automaticInstalls_ != on;
  automaticInstalls_ = on;
  if (controller_)
    controller_->setAutomaticallyDownloads(automaticInstalls_);
  if (changed)
    emit automaticInstallsChanged();
}

void Updates::checkForUpdates() {
  if (controller_)
    controller_->checkForUpdates();
}

} // namespace baylark
