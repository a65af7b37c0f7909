// The list presentation's cost on one folder of ROWS children (default 1,000,000): the time to
// build its rows, to prepare the name order (off the main thread in the window), and from a
// header click to re-sorted rows for every column and direction; the longest of the main
// thread's steps; and, run under tests/support/with-xvfb, the list view itself over that folder:
// its median and slowest frame while it is flicked. Goals: build under 200 ms, every re-sort
// under 300 ms, no step over 50 ms beyond those, median frame while flicking under 16 ms. The
// model's settings go to a temp folder, never the user's own.
//   list-bench [ROWS]
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AppModel.h"
#include "BenchTiming.h"
#include "ExplorePresenter.h"
#include "ListFigures.h"
#include "ScratchHome.h"
#include "support/ArrangeModel.h"
#include "support/TreeBuilder.h"

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_ExplorePlugin)

using namespace baylark;

namespace {

// The list view over the folder in a window, flicked down a row a frame: its frame times.
void flick(const std::shared_ptr<ScanTree> &tree, int argc, char **argv) {
  if (!useScratchSettings("list-bench"))
    return;
  qputenv("QSG_RENDER_LOOP", "basic");
  QGuiApplication app(argc, argv);
  AppModel model(ModelEnv::system({"list-bench"}));
  bltest::arrange(model)
      .setTree(tree)
      .setCategorizer(std::make_shared<Categorizer>(tree, std::vector<RuleMatch>{}))
      .setPhase(Phase::ready());
  ExplorePresenter presenter(model);
  QQuickView view;
  view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
  view.setInitialProperties({{"presenter", QVariant::fromValue<QObject *>(&presenter)}});
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(1100, 760);
  auto start = Clock::now();
  view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Baylark/Explore/ListModeView.qml")));
  if (!view.rootObject()) {
    std::puts("the list view did not load");
    return;
  }
  view.show();
  auto *table = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("listTable"));
  if (!table) {
    std::puts("no table in the list view");
    return;
  }
  std::vector<double> frames;
  QElapsedTimer timer;
  bool first = true;
  QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
    if (first) {
      std::printf("list view shown in %.1f ms\n", milliseconds(start));
      first = false;
    } else {
      frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    timer.restart();
    // A flick's pace: a few rows further every frame.
    table->setProperty("contentY", table->property("contentY").toDouble() + 90);
  });
  timer.start();
  while (frames.size() < 300)
    QCoreApplication::processEvents();
  std::sort(frames.begin(), frames.end());
  std::printf("frame while flicking: median %.2f ms, slowest %.2f ms (goal: median under 16 ms)\n",
              frames[frames.size() / 2], frames.back());
}

} // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  std::vector<bltest::TreeNode> nodes;
  nodes.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    // Names of mixed case with numbers, sizes and dates in no particular order.
    const std::string name =
        (i % 3 ? "file " : "Photo ") + std::to_string((int64_t(i) * 7919) % count);
    nodes.push_back(bltest::file(name, 4096 * uint64_t(1 + (int64_t(i) * 104729) % 50000),
                                 1700000000 + (int64_t(i) * 15485863) % 100000000));
  }
  const auto tree = bltest::buildTree("/bench", nodes);
  tree->sortedChildren(0); // the map's layout has sorted them before the list opens

  double longest = 0;
  auto start = Clock::now();
  ListRows rows(tree, 0);
  ListOrder order;
  rows.sort(order);
  const double build = milliseconds(start);
  longest = std::max(longest, build);
  std::printf("rows: %d built in %.1f ms (goal: under 200 ms)\n", rows.count(), build);

  start = Clock::now();
  rows.setNameRanks(nameRanks(*tree, rows.children()));
  std::printf("name order prepared in %.1f ms (off the main thread)\n", milliseconds(start));

  for (const ListColumnSpec &column : listColumns()) {
    if (!column.column)
      continue; // the safety chip sorts nothing
    for (int click = 0; click < 2; ++click) {
      start = Clock::now();
      order.click(*column.column);
      rows.sort(order);
      const double sort = milliseconds(start);
      longest = std::max(longest, sort);
      std::printf("%-8s %-10s re-sorted in %.1f ms (goal: under 300 ms)\n", column.title.c_str(),
                  order.primary().ascending ? "ascending" : "descending", sort);
    }
  }
  std::printf("longest main-thread step: %.1f ms\n", longest);
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::puts("no DISPLAY: run under tests/support/with-xvfb for the frames while flicking");
    return 0;
  }
  flick(tree, argc, argv);
  return 0;
}
