// The category screen on a large synthetic scan: 100,000 rule matches in 300 rules, 50,000 of
// them safe. Prints the time the screen takes to work out its figures after a change of the
// Collector (goal: under 10 ms), the time of "Add All Safe Items" through the model's many-node
// collect with the Collector notifications it caused (goal: under 100 ms and one), and the same
// done the old way, one collect() per node, beside it. Median of the runs; the one-by-one path
// runs once over its first N safe nodes, 5,000 by default: it is quadratic, and all 50,000 take
// minutes. Settings go to a temp folder.
//
//   category-bench [RUNS] [ONE_BY_ONE_NODES]
#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AppModel.h"
#include "BenchTiming.h"
#include "BenchTree.h"
#include "CategoryFigures.h"
#include "ScratchHome.h"
#include "support/ArrangeModel.h"

using namespace baylark;

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (!useScratchSettings("category-bench"))
    return 1;
  QCoreApplication app(argc, argv);

  const int matchCount = 100000;
  const int ruleCount = 300;
  const auto tree = syntheticTree(matchCount);
  const char *categories[] = {"dev.node", "ai.models", "caches.app", "system.logs", "media.x"};
  std::vector<Rule> rules(ruleCount);
  for (int r = 0; r < ruleCount; ++r) {
    rules[r].id = "rule." + std::to_string(r);
    rules[r].title = LocalizedText::english("Rule " + std::to_string(r));
    rules[r].category = categories[r % 5];
    rules[r].safety = r % 2 == 0 ? Safety::safe : Safety::review; // half the matches are safe
  }
  std::vector<RuleMatch> matches;
  matches.reserve(matchCount);
  int file = 0;
  for (int node = 0; node < tree->count(); ++node)
    if (!tree->isDirectory(node))
      matches.push_back({rules[file++ % ruleCount], static_cast<uint32_t>(node)});

  AppModel model(ModelEnv::system({"category-bench"}));
  bltest::arrange(model).setTree(tree).setMatches(matches).setCategorizer(
      std::make_shared<Categorizer>(tree, matches));
  int notifications = 0;
  QObject::connect(&model, &AppModel::collectorChanged, [&] { ++notifications; });

  const TextContext text;
  const auto &groups = model.smartGroups(std::nullopt);
  const std::vector<int> safe = safeNodes(groups);
  std::printf("%zu matches in %zu groups, %zu safe\n", matches.size(), groups.size(), safe.size());

  // Add All Safe Items, from an empty Collector each run.
  std::vector<double> addAll;
  for (int i = 0; i < runs; ++i) {
    bltest::arrange(model).setCollector({});
    notifications = 0;
    const auto start = Clock::now();
    model.collectMany(safeNodes(model.smartGroups(std::nullopt)));
    addAll.push_back(milliseconds(start));
  }
  std::printf("Add All Safe Items (one pass): %.3f ms, %d Collector notification(s), %zu "
              "collected\n",
              median(addAll), notifications, model.collector().size());

  // The screen after a change: one group in and out again, three cards open, 50,000 collected.
  const std::set<std::string> expanded{groups[0].rule.id, groups[1].rule.id, groups[2].rule.id};
  std::vector<double> figures;
  for (int i = 0; i < runs; ++i) {
    const SmartGroup &toggled = model.smartGroups(std::nullopt)[1 + 2 * (i % 10)];
    if (allCollected(toggled, collectedSet(model.collector())))
      model.uncollectMany(toggled.nodes);
    else
      model.collectMany(toggled.nodes);
    const auto start = Clock::now();
    const CategoryScreen screen = categoryScreen(model, std::nullopt, expanded, 1797000000, text);
    figures.push_back(milliseconds(start));
    if (screen.cards.size() != groups.size())
      return 1;
  }
  std::printf("Screen figures after a Collector change (%zu cards, 3 open): %.3f ms\n",
              groups.size(), median(figures));

  // The old way: collect() once per safe node not yet collected.
  const size_t oneByOne =
      std::min<size_t>(safe.size(), argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5000);
  bltest::arrange(model).setCollector({});
  notifications = 0;
  const auto start = Clock::now();
  for (size_t i = 0; i < oneByOne; ++i) {
    const auto &collector = model.collector();
    if (std::find(collector.begin(), collector.end(), safe[i]) == collector.end())
      model.collect(safe[i]);
  }
  std::printf("Add All Safe Items (one collect per node, %zu nodes): %.3f ms, %d Collector "
              "notification(s)\n",
              oneByOne, milliseconds(start), notifications);
  return 0;
}
