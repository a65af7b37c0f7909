// The model's derived lists on a large synthetic scan: smartGroups over 100,000 rule matches
// and interactiveCells over 25,000 cells, per call, computed afresh (as before memoising) and
// memoised. Median of the runs. Settings go to a temp folder, never the user's own.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AppModel.h"
#include "BenchTiming.h"
#include "BenchTree.h"
#include "ScratchHome.h"
#include "support/ArrangeModel.h"

using namespace baylark;

namespace {

// Each run yields one sample of both kinds: the first call has to compute its list, and the
// second, with nothing changed in between, finds the memo the first one left. Anything that
// touched the model between the two calls would spoil the memoised figure.
template <class Call> void measure(AppModel &model, const char *name, int runs, Call call) {
  std::vector<double> fresh, memo;
  for (int i = 0; i < runs; ++i) {
    bltest::arrange(model).setTree(model.tree()); // drops the memos without changing anything
    auto start = Clock::now();
    call();
    fresh.push_back(milliseconds(start));
    start = Clock::now();
    call();
    memo.push_back(milliseconds(start));
  }
  std::printf("%s: %.3f ms per call computed, %.6f ms memoised\n", name, median(fresh),
              median(memo));
}

} // namespace

int main(int argc, char **argv) {
  // Text that is not a number parses as 0 and is raised to 1, so the medians have at least one
  // sample.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  if (!useScratchSettings("nav-bench"))
    return 1;
  QCoreApplication app(argc, argv);

  const int files = 100000;
  const auto tree = syntheticTree(files);
  const char *categories[] = {"dev.node", "ai.models", "caches.app", "system.logs", "apple.mail"};
  std::vector<RuleMatch> matches;
  matches.reserve(files);
  std::vector<Rule> rules(500);
  // 5 and 3 share no factor, so the 500 rules cover all 15 pairs of category and safety; rule 7
  // gets caches.app and safety value 1.
  for (int r = 0; r < 500; ++r) {
    rules[r].id = "rule." + std::to_string(r);
    rules[r].category = categories[r % 5];
    rules[r].safety = static_cast<Safety>(r % 3);
  }
  // Only files are matched, and rules repeat every 500 nodes: files 7 and 507 both fall to rule 7.
  for (int node = 0; node < tree->count(); ++node)
    if (!tree->isDirectory(node))
      matches.push_back({rules[node % 500], node});

  AppModel model(ModelEnv::system({"nav-bench"}));
  bltest::arrange(model).setTree(tree).setMatches(matches).setCategorizer(
      std::make_shared<Categorizer>(tree, matches));
  std::vector<TreemapCell> cells;
  // Node indexes skip the root and wrap at the tree's end, which needs a tree of at least two
  // nodes. The integer division makes rows of 200: cell 450 sits at x 50, y 2.
  for (int i = 0; i < 25000; ++i)
    cells.push_back({1 + i % (tree->count() - 1),
                     TreemapRect{double(i % 200), double(i / 200), 5, 5}, i % 3, false, 0});
  bltest::arrange(model).setCells(cells);

  std::printf("%zu matches over %d nodes, %zu cells\n", matches.size(), tree->count(),
              cells.size());
  measure(model, "smartGroups(all)", runs, [&] { return model.smartGroups(std::nullopt).size(); });
  measure(model, "smartGroups(developer)", runs,
          [&] { return model.smartGroups(StorageCategory::developer).size(); });
  measure(model, "interactiveCells", runs, [&] { return model.interactiveCells().size(); });
  return 0;
}
