// The model's scan road on a real folder: time from scan to ready beside the walk alone,
// relayout per pass at two map sizes, and the search of a 3-letter query. Prints one line per
// measure (median of the runs). Settings go to a temp folder, never the user's own.
#include <QCoreApplication>
#include <QSizeF>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AppModel.h"
#include "DiskScanner.h"

using namespace baylark;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scanroad-bench PATH [RUNS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char scratch[] = "/tmp/scanroad-bench-XXXXXX";
  if (!mkdtemp(scratch))
    return 1;
  setenv("XDG_CONFIG_HOME", scratch, 1);
  setenv("XDG_DATA_HOME", scratch, 1);
  QCoreApplication app(argc, argv);

  std::vector<double> walk, ready;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const auto tree = DiskScanner::scan(path, 4);
    walk.push_back(seconds(start));
  }
  ModelEnv env = ModelEnv::system({"scanroad-bench"});
  AppModel model(env);
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    QObject::connect(&model, &AppModel::phaseChanged, &app, [&] {
      if (model.phase().kind() == Phase::Kind::ready || model.phase().kind() == Phase::Kind::failed)
        app.quit();
    });
    model.scan(ScanTarget::folder(path), false);
    app.exec();
    ready.push_back(seconds(start));
    QObject::disconnect(&model, &AppModel::phaseChanged, &app, nullptr);
  }
  std::printf("nodes %d\n", model.tree() ? model.tree()->count() : 0);
  std::printf("walk alone %.3f s, scan to ready %.3f s (ratio %.2f, analysis share %.0f%%)\n",
              median(walk), median(ready), median(ready) / median(walk),
              100 * (median(ready) - median(walk)) / median(ready));

  for (const QSizeF size : {QSizeF(1600, 1000), QSizeF(3840, 2160)}) {
    model.setMapSize(size);
    std::vector<double> passes;
    for (int i = 0; i < 20; ++i) {
      const auto start = Clock::now();
      model.relayout(false);
      passes.push_back(seconds(start));
    }
    std::printf("relayout %gx%g: %.2f ms per pass, %zu cells\n", size.width(), size.height(),
                1000 * median(passes), model.cells().size());
  }
  std::vector<double> searches;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const auto hits = model.tree()->search("abc", AppModel::searchLimit);
    searches.push_back(seconds(start));
  }
  std::printf("search of a 3-letter query (after the 0.12 s debounce): %.2f ms\n",
              1000 * median(searches));
  return 0;
}
