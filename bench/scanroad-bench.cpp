// The model's scan road on a real folder: time from scan to ready beside the walk alone, where
// the analysis spends its time, relayout and the map's figures per pass at two map sizes, the
// search of 3-letter queries and how long a search and a walk take to stop once cancelled. Prints
// one line per measure (median of the runs). Settings go to a temp folder, never the user's own.
#include <QCoreApplication>
#include <QSizeF>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "AppModel.h"
#include "BenchTiming.h"
#include "Categorizer.h"
#include "DiskScanner.h"
#include "MapFigures.h"
#include "ProjectFinder.h"
#include "RuleMatcher.h"
#include "ScratchHome.h"
#include "support/ArrangeModel.h"

using namespace baylark;

namespace {

template <class F> double timed(F &&work) {
  const auto start = Clock::now();
  work();
  return seconds(start);
}

// Starts `work(isCancelled)` on a thread, cancels it after `after` seconds and returns how long
// the work took to return once cancelled.
template <class F> double timeToStop(double after, F &&work) {
  std::atomic<bool> cancelled = false;
  std::atomic<bool> finished = false;
  std::thread worker([&] {
    work(cancelled);
    finished = true;
  });
  std::this_thread::sleep_for(std::chrono::duration<double>(after));
  const auto start = Clock::now();
  cancelled = true;
  while (!finished)
    std::this_thread::yield();
  const double stop = seconds(start);
  worker.join();
  return stop;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scanroad-bench PATH [RUNS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (!useScratchSettings("scanroad-bench"))
    return 1;
  QCoreApplication app(argc, argv);

  ModelEnv env = ModelEnv::system({"scanroad-bench"});
  AppModel model(env);
  // The walk alone and the model's scan in turn, so a drift of the machine's speed falls on both.
  std::vector<double> walk, walked, ready;
  for (int i = 0; i < runs; ++i) {
    walk.push_back(timed([&] { (void)DiskScanner::scan(path, AppModel::scanThreads); }));
    const auto start = Clock::now();
    QObject::connect(&model, &AppModel::phaseChanged, &app, [&] {
      if (model.phase().kind() == Phase::Kind::analyzing)
        walked.push_back(seconds(start));
      if (model.phase().kind() == Phase::Kind::ready || model.phase().kind() == Phase::Kind::failed)
        app.quit();
    });
    model.scan(ScanTarget::folder(path), false);
    app.exec();
    ready.push_back(seconds(start));
    QObject::disconnect(&model, &AppModel::phaseChanged, &app, nullptr);
  }
  if (!model.tree()) {
    std::fprintf(stderr, "the scan did not reach ready\n");
    return 1;
  }
  const std::shared_ptr<ScanTree> tree = model.tree();
  std::printf("nodes %d, catalog rules %zu\n", tree->count(),
              model.catalog() ? model.catalog()->rules.size() : 0);
  std::printf("walk alone %.3f s, scan to ready %.3f s (ratio %.2f, analysis share %.0f%%); "
              "the model's walk ends after %.3f s\n",
              median(walk), median(ready), median(ready) / median(walk),
              100 * (median(ready) - median(walk)) / median(ready), median(walked));

  // The analysis step by step, as the model runs it off the main thread.
  const std::string home = env.user->homeFolder();
  const int64_t now = std::time(nullptr);
  std::vector<RuleMatch> matches;
  std::shared_ptr<Categorizer> categorizer;
  const double matching = timed([&] {
    if (model.catalog())
      matches = RuleMatcher(*model.catalog(), home, now, env.guard).match(*tree);
  });
  const double categorising =
      timed([&] { categorizer = std::make_shared<Categorizer>(tree, matches); });
  const double totalling = timed([&] { (void)categorizer->totals(0); });
  const double projects = timed([&] { (void)ProjectFinder::hibernatedProjects(*tree); });
  const double apps = timed([&] { (void)env.installedAppNames(home); });
  const double programs = timed([&] { (void)env.installedPrograms(home); });
  std::printf("analysis: rules %.3f s (%zu matches), categories %.3f s, totals %.3f s, projects "
              "%.3f s, installed apps %.3f s, installed programs %.3f s\n",
              matching, matches.size(), categorising, totalling, projects, apps, programs);

  for (const QSizeF size : {QSizeF(1600, 1000), QSizeF(3840, 2160)}) {
    bltest::arrange(model).setMapSize(size);
    std::vector<double> passes, figures;
    for (int i = 0; i < 20; ++i) {
      passes.push_back(timed([&] { bltest::arrange(model).relayout(false); }));
      // What the map's view then draws of the layout.
      figures.push_back(
          timed([&] { (void)mapFigures(model.cells(), *tree, *model.categorizer()); }));
    }
    std::printf("relayout %gx%g: %.2f ms per pass and the map's figures %.2f ms, %zu cells\n",
                size.width(), size.height(), 1000 * median(passes), 1000 * median(figures),
                model.cells().size());
  }
  for (const char *query : {"abc", "fil"}) {
    std::vector<double> searches;
    size_t hits = 0;
    for (int i = 0; i < runs; ++i)
      searches.push_back(timed([&] { hits = tree->search(query, AppModel::searchLimit).size(); }));
    std::printf("search of \"%s\" (after the 0.12 s debounce): %.2f ms, %zu hits\n", query,
                1000 * median(searches), hits);
  }
  std::vector<double> searchStops, walkStops;
  for (int i = 0; i < runs; ++i) {
    searchStops.push_back(timeToStop(0.005, [&](const std::atomic<bool> &cancelled) {
      (void)tree->search("abc", AppModel::searchLimit, [&] { return cancelled.load(); });
    }));
    walkStops.push_back(timeToStop(median(walk) / 2, [&](const std::atomic<bool> &cancelled) {
      DiskScanJob job(path, 4, {});
      std::thread canceller([&] {
        while (!cancelled)
          std::this_thread::yield();
        job.cancel();
      });
      try {
        (void)job.run([](const ScanProgress &) {});
      } catch (const ScanError &) {
      }
      canceller.join();
    }));
  }
  std::printf("cancel: search stops in %.3f ms, walk stops in %.3f ms (cancelled half way)\n",
              1000 * median(searchStops), 1000 * median(walkStops));
  return 0;
}
