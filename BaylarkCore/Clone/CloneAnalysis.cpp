/*
 * Finds duplicate files either under given paths or in a scan tree that already exists. Both entry
 * points reduce their input to a list of candidates and pass it to findDuplicates through
 * runDetached, together with one set of counters, one progress sink and the start time taken on
 * entry. The walk over the paths therefore reports into the same counters and progress as the
 * comparison after it.
 */
#include "CloneAnalysis.h"

#include "CloneDetection.h"
#include "DiskScanner.h"
#include "Privacy.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <sys/stat.h>

namespace baylark::CloneDedupe {
namespace {

// The root's folder with its links resolved, the root's own name kept: a root that is a link
// stays a link and is not followed.
std::string rootPath(const std::string &given) {
  std::string path = given;
  // A trailing slash would make lstat follow a final link, so "/a/link/" becomes "/a/link" first;
  // "/" itself stays.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || path == "/")
    return realPath(path).value_or(path);
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  // These are not names of their own, so the whole path is resolved instead of its folder.
  if (name == "." || name == "..")
    return realPath(path).value_or(path);
  const auto real = realPath(folder);
  if (!real)
    return path;
  // With "/" as the resolved folder the prefix is empty, giving "/x" and not "//x".
  return (*real == "/" ? "" : *real) + "/" + name;
}

} // namespace

DedupeReport scan(const std::vector<std::string> &roots, uint64_t minimumBytes,
                  const std::vector<std::string> &excluding, CancelTest isCancelled,
                  OnProgress<Progress> progress, CloneSystem &system) {
  const double start = now();
  ProgressSink sink(std::move(progress));
  Counters counters;
  std::vector<std::string> exclusions;
  // These paths limit only the disk walk; the caller's excluding list is applied later, to the
  // candidates.
  if (!Privacy::hasFullDiskAccess())
    exclusions = Privacy::protectedPaths(paths::homeFolder());
  std::vector<Candidate> candidates;
  uint64_t itemsBefore = 0;
  for (const auto &given : roots) {
    // Cancelling here still goes on to findDuplicates, which gets the same test and builds the
    // report.
    if (cancelRequested(isCancelled))
      break;
    const std::string path = rootPath(given);
    struct stat facts {};
    // lstat sees the link itself, so a linked root counts as one skipped item, like a missing one.
    if (::lstat(path.c_str(), &facts) != 0 || S_ISLNK(facts.st_mode)) {
      counters.addSkipped(SkipReason::unreadable, 1);
      continue;
    }
    if (S_ISREG(facts.st_mode)) {
      candidates.push_back({path, std::nullopt});
      continue;
    }
    // Sockets, devices and the like are passed over without being counted.
    if (!S_ISDIR(facts.st_mode))
      continue;
    try {
      DiskScanner scanner(path, 4, exclusions);
      auto tree = scanner.run([&](const ScanProgress &p) {
        if (cancelRequested(isCancelled))
          scanner.cancel();
        // Adds the items of the roots already finished, so after a first root of 500 items the
        // second one's 20th file shows as 520.
        sink.advance([&](Progress &state) { state.filesScanned = itemsBefore + p.files; });
      });
      itemsBefore += static_cast<uint64_t>(tree->root().items);
      auto found = collectCandidates(*tree, 0, minimumBytes, excluding, counters);
      if (candidates.empty())
        candidates = std::move(found);
      else
        candidates.insert(candidates.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
    } catch (const ScanError &) {
      // A root that can't be read or whose scan was cancelled is dropped.
    }
  }
  return runDetached([&] {
    return findDuplicates(system, candidates, minimumBytes, excluding, {}, counters, isCancelled,
                          sink, start);
  });
}

DedupeReport analyze(const ScanTree &tree, int node, uint64_t minimumBytes,
                     const std::vector<std::string> &excluding, CancelTest isCancelled,
                     OnProgress<Progress> progress, CloneSystem &system) {
  const double start = now();
  ProgressSink sink(std::move(progress));
  Counters counters;
  // The lambda holds references to locals and to the tree, so both must stay alive until the work
  // has returned its report.
  return runDetached([&] {
    const auto candidates = collectCandidates(tree, node, minimumBytes, excluding, counters);
    return findDuplicates(system, candidates, minimumBytes, excluding, {}, counters, isCancelled,
                          sink, start);
  });
}

} // namespace baylark::CloneDedupe
