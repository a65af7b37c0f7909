#include "AppModel.h"

#include "CloudEviction.h"

namespace baylark {

namespace {

// How long an eviction waits for the local bytes to go, seconds.
constexpr double evictionSettle = 5;

const auto neverCancelled = [] { return false; };

} // namespace

void AppModel::refreshCloud() {
  if (cloudScanning_)
    return;
  setCloudScanning(true);
  auto work = [home = env_.user->homeFolder(), source = env_.ubiquity](const CancelToken &) {
    return CloudFiles::discoverRoots(home, *source);
  };
  auto found = [self = QPointer<AppModel>(this)](std::vector<CloudRoot> roots) {
    if (!self)
      return;
    // Former scans stay shown until their roots are scanned again.
    self->setCloudRoots(roots);
    self->scanNextCloudRoot(std::move(roots), 0);
  };
  env_.executor->run(TaskPriority::userInitiated, std::move(work), std::move(found));
}

void AppModel::scanNextCloudRoot(std::vector<CloudRoot> roots, size_t next) {
  if (next >= roots.size()) {
    setCloudScanning(false);
    return;
  }
  const CloudRoot root = roots[next];
  // A load yields to an eviction and its rescan, which the user waits for.
  scanCloudRoot(root, TaskPriority::utility,
                [self = QPointer<AppModel>(this), roots = std::move(roots), next] {
                  if (self)
                    self->scanNextCloudRoot(roots, next + 1);
                });
}

void AppModel::scanCloudRoot(const CloudRoot &root, TaskPriority priority,
                             std::function<void()> done) {
  // The number is taken when the scan starts: a scan that began earlier never overwrites the
  // result of one that began later (a load's scan against an eviction's rescan).
  const uint64_t sequence = ++cloudScanSequence_;
  auto work = [root, source = env_.ubiquity, scan = env_.scanCloudRoot](const CancelToken &) {
    return scan(root, *source);
  };
  auto store = [self = QPointer<AppModel>(this), path = root.id(), sequence,
                done = std::move(done)](std::optional<CloudScan> scan) {
    if (!self)
      return;
    if (scan)
      self->storeCloudScan(path, sequence, std::move(*scan));
    if (done)
      done();
  };
  env_.executor->run(priority, std::move(work), std::move(store));
}

void AppModel::storeCloudScan(const std::string &path, uint64_t sequence, CloudScan scan) {
  uint64_t &stored = cloudScanSequences_[path];
  if (sequence <= stored)
    return;
  stored = sequence;
  cloudScans_.insert_or_assign(path, std::move(scan));
  emit cloudScansChanged();
}

Toast AppModel::cloudEvictionToast(const EvictionResult &result, CloudProvider provider) const {
  const uint64_t freed = result.freedBytes > 0 ? static_cast<uint64_t>(result.freedBytes) : 0;
  std::vector<QString> parts{
      localizedText("%@ freed \u00B7 files stay in %@",
                    {textContext().bytes(freed), baylark::displayName(provider)})};
  const int waiting = result.waitingForUploadCount();
  if (waiting >= 1)
    parts.push_back(localizedText("%lld kept until uploaded", {std::to_string(waiting)}));
  const int failed = result.failedCount();
  if (failed >= 1)
    parts.push_back(localizedText("%lld failed", {std::to_string(failed)}));
  // Nothing freed and something refused is a failure; nothing freed for another reason (all
  // still uploading) or freed with refusals is partial.
  ToastSeverity severity = ToastSeverity::partial;
  if (freed >= 1 && failed == 0)
    severity = ToastSeverity::success;
  else if (freed == 0 && failed >= 1)
    severity = ToastSeverity::failure;
  return {joinedToast(parts), severity};
}

void AppModel::evictCloudItems(const std::vector<std::string> &urls, const CloudRoot &root) {
  const std::string path = root.id();
  // An empty selection is no eviction; a root already evicting has its buttons disabled, and a
  // second run over the same items would only race the first.
  if (urls.empty() || cloudEvicting_.count(path))
    return;
  PathSet evicting = cloudEvicting_;
  evicting.insert(path);
  setCloudEvicting(std::move(evicting));
  auto work = [urls, inspector = env_.cloudInspector, evictor = env_.cloudEvictor,
               clock = env_.cloudClock](const CancelToken &) {
    return CloudFiles::evict(urls, *inspector, *evictor, evictionSettle, neverCancelled, *clock);
  };
  auto report = [self = QPointer<AppModel>(this), root](EvictionResult result) {
    if (!self)
      return;
    self->showToast(self->cloudEvictionToast(result, root.provider));
    if (result.freedBytes >= 1 && self->env_.performHaptic)
      self->env_.performHaptic();
    // The rescan's result, or its failure, ends the run alike.
    self->scanCloudRoot(root, TaskPriority::userInitiated, [self, path = root.id()] {
      if (!self)
        return;
      if (self->env_.desktop.takeStorageSample)
        self->env_.desktop.takeStorageSample();
      PathSet evicting = self->cloudEvicting_;
      evicting.erase(path);
      self->setCloudEvicting(std::move(evicting));
    });
  };
  // An eviction mostly waits for the provider to settle: it runs on a thread of its own.
  env_.executor->run(TaskPriority::blocking, std::move(work), std::move(report));
}

} // namespace baylark
