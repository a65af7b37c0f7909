// Duplicate analysis of a tree: time, groups and a listing of the groups for comparison.
// Usage: clone-analysis-bench ROOT [MINIMUM_BYTES] [GROUPS_OUT]
#include "CloneAnalysis.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace baylark::CloneDedupe;

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [MINIMUM_BYTES] [GROUPS_OUT]\n", argv[0]);
    return 2;
  }
  const uint64_t minimum = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : defaultMinimumBytes;
  const auto start = std::chrono::steady_clock::now();
  // Seconds at which each phase began, for the note.
  std::vector<std::pair<Progress::Phase, double>> phases;
  const DedupeReport report = scan({argv[1]}, minimum, {}, {}, [&](const Progress &p) {
    if (phases.empty() || phases.back().first != p.phase)
      phases.emplace_back(
          p.phase, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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
  for (const auto &[phase, at] : phases)
    std::printf("  %s from %.3f s\n", rawValue(phase).c_str(), at);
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
