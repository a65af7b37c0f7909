// Duplicate analysis of a tree: time, groups and a listing of the groups for comparison.
// Usage: clone-analysis-bench ROOT [MINIMUM_BYTES] [GROUPS_OUT]
#include "CloneAnalysis.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace baylark::CloneDedupe;

// Processor seconds (user and system) of the whole process so far.
static double processorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [MINIMUM_BYTES] [GROUPS_OUT]\n", argv[0]);
    return 2;
  }
  const uint64_t minimum = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : defaultMinimumBytes;
  const auto start = std::chrono::steady_clock::now();
  // Seconds (wall and processor) at which each phase began, for the note.
  // The hashing phase is entered twice: head/tail digests, then full digests with a byte total.
  struct Mark {
    std::string phase;
    double wall, processor;
  };
  std::vector<Mark> phases;
  const DedupeReport report = scan({argv[1]}, minimum, {}, {}, [&](const Progress &p) {
    std::string name = rawValue(p.phase);
    if (p.phase == Progress::Phase::hashing && p.bytesTotal > 0)
      name = "full digests";
    if (phases.empty() || phases.back().phase != name)
      phases.push_back(
          {name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
           processorSeconds()});
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  uint64_t files = 0;
  for (const auto &group : report.groups)
    files += group.fileCount();
  std::printf("%.3f s  groups %zu  files in groups %llu  examined %lld  hashed %lld (%llu bytes)  "
              "reclaimable %llu\n",
              seconds, report.groups.size(), static_cast<unsigned long long>(files),
              static_cast<long long>(report.filesExamined),
              static_cast<long long>(report.filesHashed),
              static_cast<unsigned long long>(report.bytesHashed),
              static_cast<unsigned long long>(report.reclaimableBytes));
  for (const auto &mark : phases)
    std::printf("  %s from %.3f s (processor %.3f s)\n", mark.phase.c_str(), mark.wall,
                mark.processor);
  std::printf("  end at %.3f s (processor %.3f s)\n", seconds, processorSeconds());
  if (argc > 3) {
    // One line per group: its paths sorted and joined by tabs; lines sorted.
    std::vector<std::string> lines;
    for (const auto &group : report.groups) {
      auto paths = group.allPaths();
      std::sort(paths.begin(), paths.end());
      std::string line;
      for (const auto &path : paths)
        line += (line.empty() ? "" : "\t") + path;
      lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::ofstream out(argv[3]);
    for (const auto &line : lines)
      out << line << '\n';
  }
  return 0;
}
