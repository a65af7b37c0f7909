// Analysis, then replacement of every duplicate under ROOT: files per second, MB/s, bytes freed.
// Usage: clone-replace-bench ROOT
#include "CloneAnalysis.h"
#include "CloneReplace.h"

#include <chrono>
#include <cstdio>

using namespace baylark::CloneDedupe;

// Times the two stages apart: the analysis by the duration the report carries, the replacement by
// a steady clock around replace() alone, which works on the groups the analysis found.
int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
    return 2;
  }
  // The 1 is the least file size in bytes, so small files take part too.
  const DedupeReport report = scan({argv[1]}, 1);
  uint64_t files = 0, bytes = 0;
  // Planned work: a group of size 1,000,000 with 3 duplicates adds 3 files and 3,000,000 bytes.
  for (const auto &group : report.groups) {
    files += group.duplicates.size();
    bytes += group.size * group.duplicates.size();
  }
  std::printf("analysis %.3f s: %zu groups, %llu duplicates, %llu bytes\n", report.duration,
              report.groups.size(), static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(bytes));
  const auto start = std::chrono::steady_clock::now();
  // False turns the in-use check off, so its cost stays out of the time.
  const DedupeResult result = replace(report.groups, false, {});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Both rates divide the planned totals, with skipped and failed files still counted in them.
  std::printf("replacement %.3f s: %d replaced, %d skipped, %d failed; %.0f files/s, %.1f MB/s; "
              "estimated %llu, measured %lld bytes freed\n",
              seconds, result.replacedCount(), result.skippedCount(), result.failedCount(),
              static_cast<double>(files) / seconds, static_cast<double>(bytes) / 1e6 / seconds,
              static_cast<unsigned long long>(result.estimatedFreedBytes),
              static_cast<long long>(result.measuredFreedBytes));
  return 0;
}
