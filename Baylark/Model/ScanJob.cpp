/*
 * Runs one disk walk that another thread can cancel: run prepares the exclusions, stores the
 * scanner under lock_, then walks without the lock so that cancel can reach it.
 */
#include "ScanJob.h"

#include <unordered_set>

#include "platform/FileSystem.h"

namespace baylark {

std::vector<std::string> withRealPaths(const std::vector<std::string> &exclusions) {
  std::vector<std::string> list;
  std::unordered_set<std::string> listed;
  for (const std::string &exclusion : exclusions)
    for (const std::optional<std::string> &form : {std::optional(exclusion), realPath(exclusion)})
      if (form && listed.insert(*form).second)
        list.push_back(*form);
  return list;
}

std::shared_ptr<ScanTree> DiskScanJob::run(const OnProgress<ScanProgress> &onProgress) {
  const std::vector<std::string> exclusions =
      exclusions_ ? exclusions_() : std::vector<std::string>();
  auto scanner = std::make_unique<DiskScanner>(path_, threads_, withRealPaths(exclusions));
  // Stays valid after the move below, since scanner_ then owns the walker.
  DiskScanner *walk = scanner.get();
  {
    std::lock_guard guard(lock_);
    // A cancel that came before scanner_ was set left only this flag.
    if (cancelled_)
      throw ScanError::cancelled();
    scanner_ = std::move(scanner);
  }
  return walk->run(onProgress);
}

void DiskScanJob::cancel() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
  if (scanner_)
    scanner_->cancel();
}

} // namespace baylark
