// Lays out a large scan tree and prints the times, to check the layout stays well inside one
// 16 ms frame. Without a path it builds a 1,000,000-file tree in a temp folder (10 x 10 x 10
// folders of 1,000 files, one file in ten holding data) and removes it afterwards.
//
// Usage: treemap-bench [PATH] [--size WIDTHxHEIGHT] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "DiskScanner.h"
#include "TreemapLayout.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool buildTree(const std::string &root) {
  const char payload[300] = {'x'};
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 10; ++b)
      for (int c = 0; c < 10; ++c) {
        const std::string leaf =
            root + "/a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c);
        std::filesystem::create_directories(leaf);
        for (int i = 0; i < 1000; ++i) {
          const std::string path = leaf + "/file-" + std::to_string(i) + ".dat";
          const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
          if (fd < 0) {
            std::perror(path.c_str());
            return false;
          }
          // Sizes vary so that the sorted orders are not trivial.
          if (i % 10 == 0 && ::write(fd, payload, 1 + (i * 7 + a + b + c) % 300) < 0)
            std::perror(path.c_str());
          ::close(fd);
        }
      }
  return true;
}

struct Timing {
  double first = 0, median = 0, worst = 0;
  size_t cells = 0;
};

Timing measure(const baylark::ScanTree &tree, int node, baylark::TreemapRect rect, int runs) {
  const baylark::TreemapLayout layout;
  Timing timing;
  auto start = Clock::now();
  timing.cells = layout.layout(tree, node, rect).size();
  timing.first = millisecondsSince(start);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    start = Clock::now();
    const auto cells = layout.layout(tree, node, rect);
    times.push_back(millisecondsSince(start));
  }
  std::sort(times.begin(), times.end());
  timing.median = times[times.size() / 2];
  timing.worst = times.back();
  return timing;
}

int largestChild(const baylark::ScanTree &tree, int node) {
  const auto children = tree.sortedChildren(node);
  return children.empty() ? node : children.front();
}

} // namespace

int main(int argc, char **argv) {
  std::string path;
  double width = 1600, height = 1000;
  int runs = 21;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
      std::sscanf(argv[++i], "%lfx%lf", &width, &height);
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else
      path = argv[i];
  }

  std::string generated;
  if (path.empty()) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/treemap-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    generated = path = pattern;
    const auto start = Clock::now();
    if (!buildTree(path))
      return 1;
    std::fprintf(stderr, "built the tree in %.1f s\n", millisecondsSince(start) / 1000);
  }

  int status = 0;
  try {
    auto start = Clock::now();
    const auto tree = baylark::DiskScanner::scan(path, 4);
    const double scanMs = millisecondsSince(start);
    const baylark::TreemapRect rect{0, 0, width, height};
    const int zoom = largestChild(*tree, 0);
    const int leaf = largestChild(*tree, largestChild(*tree, zoom));
    const Timing root = measure(*tree, 0, rect, runs);
    const Timing folder = measure(*tree, zoom, rect, runs);
    const Timing leafFolder = measure(*tree, leaf, rect, runs);
    std::printf("{\"nodes\": %d, \"scan_ms\": %.1f, \"rect\": \"%gx%g\", \"runs\": %d,\n",
                tree->count(), scanMs, width, height, runs);
    const auto print = [](const char *name, const std::string &where, const Timing &t, bool last) {
      std::printf(" \"%s\": {\"path\": \"%s\", \"cells\": %zu, \"first_ms\": %.3f, "
                  "\"median_ms\": %.3f, \"worst_ms\": %.3f}%s\n",
                  name, where.c_str(), t.cells, t.first, t.median, t.worst, last ? "}" : ",");
    };
    print("root", tree->path(0), root, false);
    print("zoomed", tree->path(zoom), folder, false);
    print("zoomed_leaf", tree->path(leaf), leafFolder, true);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "treemap-bench: %s\n", error.what());
    status = 1;
  }
  if (!generated.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(generated, ignored);
  }
  return status;
}
