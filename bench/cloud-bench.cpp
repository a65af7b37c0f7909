// The Keep in the Cloud screen's evaluation: 10 roots of 200,000 items each, every root's
// summary, the visibility rules and the order by evictable bytes (goal under 30 ms), beside the
// same figures with a summary computed at every use (each card, each visibility test and both
// sides of every comparison of the sort). Median of the runs (first argument, default 9).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "CloudFigures.h"

using namespace baylark;

namespace {

constexpr double now = 1'800'000'000;
constexpr int rootCount = 10;
constexpr int itemsPerRoot = 200'000;

// iCloud Drive, four app folders and five provider folders; items spread over 40 top folders
// and the root, with sizes and last uses from a fixed generator.
void makeRoots(std::vector<CloudRoot> &roots, CloudScanTable &scans) {
  unsigned seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int r = 0; r < rootCount; ++r) {
    CloudRoot root;
    root.url = "/home/bench/Library/cloud-" + std::to_string(r);
    root.name = "Root " + std::to_string(r);
    root.provider = r < 5 ? CloudProvider::iCloud : CloudProvider::dropbox;
    root.kind = {r == 0  ? CloudRoot::Kind::Case::iCloudDrive
                 : r < 5 ? CloudRoot::Kind::Case::iCloudAppData
                         : CloudRoot::Kind::Case::fileProvider,
                 "bench." + std::to_string(r)};
    std::vector<CloudItem> items;
    items.reserve(itemsPerRoot);
    for (int i = 0; i < itemsPerRoot; ++i) {
      const unsigned folder = next() % 41;
      const std::string relative =
          (folder == 40 ? std::string() : "Folder " + std::to_string(folder) + "/") + "item-" +
          std::to_string(i);
      const unsigned state = next() % 20;
      items.push_back(
          {root.url + "/" + relative, relative, static_cast<int64_t>(4096 + next() % 4'000'000),
           now - static_cast<double>(next() % 800) * 86'400 - static_cast<double>(next() % 86'400),
           false,
           state == 0   ? CloudItem::State::waitingForUpload
           : state == 1 ? CloudItem::State::conflict
                        : CloudItem::State::evictable});
    }
    scans.emplace(root.url, CloudScan(root, std::move(items), itemsPerRoot, 0, 0, 0, 0));
    roots.push_back(std::move(root));
  }
}

// The figures as the screen's description reads literally: a summary at every use.
size_t perUseEvaluation(const std::vector<CloudRoot> &roots, const CloudScanTable &scans,
                        int unusedFor) {
  const auto summary = [&](const CloudRoot &root) -> std::optional<CloudSummary> {
    const auto scan = scans.find(root.id());
    if (scan == scans.end())
      return std::nullopt;
    return scan->second.summary(filterDays(unusedFor), now, summaryFolderLimit, summaryFileLimit);
  };
  std::vector<const CloudRoot *> visible;
  for (const CloudRoot &root : roots) {
    const auto found = summary(root);
    if (found ? root.kind.kind != CloudRoot::Kind::Case::iCloudAppData ||
                    found->evictableBytes > appFolderMinimum - 1
              : root.kind.kind == CloudRoot::Kind::Case::iCloudDrive)
      visible.push_back(&root);
  }
  std::stable_sort(visible.begin(), visible.end(), [&](const CloudRoot *a, const CloudRoot *b) {
    const auto sa = summary(*a), sb = summary(*b);
    return (sa ? sa->evictableBytes : 0) > (sb ? sb->evictableBytes : 0);
  });
  size_t cards = 0;
  for (const CloudRoot *root : visible)
    cards += summary(*root) ? 1 : 0;
  return cards;
}

} // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<CloudRoot> roots;
  CloudScanTable scans;
  makeRoots(roots, scans);
  std::printf("%d roots x %d items, median of %d runs\n", rootCount, itemsPerRoot, runs);
  for (const int days : cloudFilterChoices()) {
    size_t listed = 0, perUseListed = 0;
    const double once =
        median(runs, [&] { listed = evaluateCloud(roots, scans, days, now).visible.size(); });
    const double perUse =
        median(runs, [&] { perUseListed = perUseEvaluation(roots, scans, days); });
    std::printf("filter %3d days: one evaluation %8.2f ms (%zu roots listed)   "
                "summary per use %8.2f ms (%zu)\n",
                days, once, listed, perUse, perUseListed);
  }
  return 0;
}
