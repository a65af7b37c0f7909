#include "AppModel.h"

namespace baylark {

std::optional<uint64_t> AppModel::startupScanned() const {
  // The scan's own figure counts only when it is a scan of the startup disk itself.
  if (target_ == env_.startupTarget() && tree_)
    return tree_->size(0);
  return std::nullopt;
}

void AppModel::reconcileSystemData() {
  const ScanTarget startup = env_.startupTarget();
  const std::optional<uint64_t> scanned = startupScanned();
  auto work = [compute = env_.reconcile, path = startup.path, scanned](const CancelToken &) {
    return compute(path, scanned);
  };
  auto apply = [self = QPointer<AppModel>(this)](ReconciliationResult result) {
    if (!self)
      return;
    if (result.value) {
      self->setReconciliation(std::move(result.value));
      self->setReconciliationError(std::nullopt);
      return;
    }
    // An older explanation stays beside the new error.
    const ReconciliationFailure failure = result.failure.value_or(ReconciliationFailure{});
    self->setReconciliationError(QString::fromStdString(failure.description()));
  };
  env_.executor->run(TaskPriority::userInitiated, std::move(work), std::move(apply));
}

} // namespace baylark
