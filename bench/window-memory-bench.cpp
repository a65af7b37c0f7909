// The application window's resident size over repeated scans: the Shell's real window over the
// live model scans a folder again and again and prints the resident set after each scan, then
// the first beside the last and the growth over the rescans after the first. Run under a display
// (tests/support/with-xvfb):
//   tests/support/with-xvfb build/bench/window-memory-bench [--files N] [FOLDER] [SCANS]
// Without FOLDER it makes a fixture of N small files (150,000 by default, about /usr's count on
// a desktop) in folders of 100 in a temp folder. Home, settings and the Trash live in a temp
// folder, never the user's own.
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchWindow.h"
#include "Prefs.h"
#include "ScratchHome.h"

using namespace baylark;

namespace {

// What the program holds of malloc's memory (in use, small and mmapped blocks), beside what it
// keeps resident: the gap is freed memory malloc has not handed back.
double heapInUseMegabytes() {
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / 1e6;
#else
  return 0;
#endif
}

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

void makeFixture(const std::filesystem::path &root, int files) {
  for (int folder = 0; folder * 100 < files; ++folder)
    for (int item = 0; item < 100 && folder * 100 + item < files; ++item) {
      const std::filesystem::path path =
          root / ("folder" + std::to_string(folder)) / ("file" + std::to_string(item) + ".txt");
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << std::string(static_cast<size_t>(100 + item * 37), 'x');
    }
}

} // namespace

int main(int argc, char **argv) {
  const auto scratch = useScratchHome("memory");
  if (!scratch)
    return 1;
  int files = 150'000;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() >= 2 && arguments[0] == "--files") {
    files = std::max(1, std::atoi(arguments[1].c_str()));
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  std::filesystem::path folder =
      !arguments.empty() ? std::filesystem::path(arguments[0]) : *scratch / "fixture";
  // The first scan and ten rescans by default.
  const int scans = arguments.size() > 1 ? std::max(2, std::atoi(arguments[1].c_str())) : 11;
  if (arguments.empty())
    makeFixture(folder, files);

  QApplication application(argc, argv);
  Prefs().setHasSeenWelcome(true);
  double first = 0, last = 0;
  {
    BenchWindow bench;
    if (!bench.show())
      return 1;
    AppModel &model = bench.model;
    if (!QTest::qWaitForWindowExposed(bench.window) ||
        !QTest::qWaitFor([&] { return model.phase() == Phase::home(); }, 10000)) {
      std::fprintf(stderr, "the window never showed its home screen\n");
      return 1;
    }
    for (int scan = 1; scan <= scans; ++scan) {
      model.scan(ScanTarget::folder(folder.string()), scan > 1);
      // A small folder can be scanned before this looks.
      static_cast<void>(
          QTest::qWaitFor([&] { return model.phase().kind() == Phase::Kind::scanning; }, 5000));
      if (!QTest::qWaitFor([&] { return model.phase() == Phase::ready(); }, 120000)) {
        std::fprintf(stderr, "scan %d did not finish\n", scan);
        return 1;
      }
      QTest::qWait(800); // the map's frame and the animations settle
      const double resident = residentMegabytes();
      std::printf("after scan %2d: %.1f MB resident, %.1f MB of the heap in use\n", scan, resident,
                  heapInUseMegabytes());
      std::fflush(stdout);
      if (scan == 1)
        first = resident;
      last = resident;
    }
    // Under a heap profiler: end with everything still held, so what the rescans kept shows as
    // not freed (compare a run of 2 scans with one of 11).
    if (std::getenv("BL_MEMORY_BENCH_KEEP")) {
      std::fflush(stdout);
      std::_Exit(0);
    }
  }
  std::printf("after the first scan %.1f MB, after %d rescans %.1f MB: %+.1f %%\n", first,
              scans - 1, last, 100.0 * (last - first) / first);

  std::filesystem::remove_all(*scratch);
  return 0;
}
