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
  // The volumes are read again beside it: the sidebar's figure and the screen's are one reading.
  auto work = [compute = env_.reconcile, volumes = env_.volumes, path = startup.path,
               scanned](const CancelToken &) {
    ReconciliationResult result = compute(path, scanned);
    return std::make_pair(std::move(result), volumes->mountedVolumes());
  };
  auto apply = [self = QPointer<AppModel>(this)](
                   std::pair<ReconciliationResult, std::vector<VolumeInfo>> read) {
    if (!self)
      return;
    auto &[result, volumes] = read;
    self->updateVolumes(std::move(volumes));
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
