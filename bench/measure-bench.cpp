// Times the monitor's daily folder measurement (background priority, du-compatible sizes) on
// the folders given, for comparison with `du -s -B1` on the same folders. Run by hand:
//   build/bench/measure-bench /usr/share /usr/lib
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "FolderMeasurer.h"

int main(int argc, char **argv) {
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    std::fprintf(stderr, "usage: measure-bench <folder>...\n");
    return 2;
  }
  baylark::LinuxFolderMeasurer measurer("/");
  const auto start = std::chrono::steady_clock::now();
  const auto sizes = measurer.measure(paths);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const std::string &path : paths) {
    const auto found = sizes.find(path);
    if (found == sizes.end())
      std::printf("%s\tnot measured\n", path.c_str());
    else
      std::printf("%llu\t%s\n", static_cast<unsigned long long>(found->second), path.c_str());
  }
  std::printf("%.3f s\n", seconds);
  return 0;
}
