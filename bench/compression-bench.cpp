// Compression engine benchmark, run by hand (see compression-bench.sh).
//   compression-bench analyze ROOT...   the analysis walk: files per second, candidates, saving
//   compression-bench compress ROOT     analysis, then a run over its candidates: MB/s, saving
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CompressionAnalysis.h"
#include "CompressionRun.h"

using namespace baylark::TransparentCompression;

namespace {

// Seconds since 1970 as analyze() takes them, hence the system clock; the durations printed come
// from the plan and the result, not from here.
double now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A duration of zero prints a rate of 0 instead of dividing by it; 12,000 files in 3 s give 4000
// files/s.
void printPlan(const CompressionPlan &plan) {
  std::printf("analysis: %lld files examined in %.2f s = %.0f files/s\n",
              static_cast<long long>(plan.filesExamined), plan.duration,
              plan.duration > 0 ? static_cast<double>(plan.filesExamined) / plan.duration : 0.0);
  std::printf("  candidates %zu, allocated %.1f MB, estimated saving %.1f MB\n",
              plan.candidates.size(), static_cast<double>(plan.allocatedBytes) / 1e6,
              static_cast<double>(plan.estimatedSavedBytes) / 1e6);
  // The std::string copy gives %s a terminated text, and it lives until the printf call is over.
  for (const auto &[reason, count] : plan.skippedFiles)
    std::printf("  skipped file  %-18s %lld\n", std::string(rawValue(reason)).c_str(),
                static_cast<long long>(count));
  for (const auto &[reason, count] : plan.skippedFolders)
    std::printf("  skipped folder %-17s %lld\n", std::string(rawValue(reason)).c_str(),
                static_cast<long long>(count));
}

} // namespace

int main(int argc, char **argv) {
  // The count is tested first, so argv[1] is compared only when it exists.
  if (argc < 3 || (std::strcmp(argv[1], "analyze") != 0 && std::strcmp(argv[1], "compress") != 0)) {
    std::fprintf(stderr, "usage: %s analyze|compress ROOT...\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> roots(argv + 2, argv + argc);
  // Answers the engine's question whether to stop: both stages run to their end.
  const auto never = [] { return false; };
  const CompressionPlan plan = analyze(roots, 0, {}, now(), never, {});
  printPlan(plan);
  // Only the two checked words get this far, so this ends an analyze run before any file is
  // rewritten.
  if (std::strcmp(argv[1], "compress") != 0)
    return 0;

  const CompressionResult result = runOnCandidates(plan.candidates, never, {});
  // Throughput counts the logical bytes of succeeded files only: 500,000,000 bytes in 4 s print as
  // 125.0 MB/s.
  int64_t logical = 0;
  for (const FileResult &file : result.succeeded())
    logical += file.logicalBytes;
  std::printf("run: %zu compressed, %zu skipped, %zu failed in %.2f s\n", result.succeeded().size(),
              result.skipped().size(), result.failed().size(), result.duration);
  std::printf("  %.1f MB rewritten = %.1f MB/s, saved %.1f MB on disk\n",
              static_cast<double>(logical) / 1e6,
              result.duration > 0 ? static_cast<double>(logical) / 1e6 / result.duration : 0.0,
              static_cast<double>(result.savedBytes()) / 1e6);
  // Failures are listed but leave the exit status at 0.
  for (const FileResult &file : result.failed())
    std::printf("  failed %s: %s\n", file.path.c_str(), file.message.value_or("").c_str());
  return 0;
}
