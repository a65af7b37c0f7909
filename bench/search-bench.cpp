// The name search over a generated tree of NODES nodes (default 5,000,000), no disk touched:
//  - the search of an ASCII query by ScanTree::search against the ASCII-only fold it replaced
//    (kept below as the baseline), median of alternating runs;
//  - a six-letter query typed into the model one key every 0.15 s (longer than the 0.12 s
//    debounce, so each prefix starts a search): the time from the last key to the presenter's
//    rows, and the longest stall of the main thread meanwhile (a 1 ms timer's largest gap, less
//    1 ms).
// Settings go to a temp folder, never the user's own.
// Usage: search-bench [NODES] [QUERY]   (QUERY: six letters, default "photos", whose last key
// narrows the hits of "photo", so new rows come after it)
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AppModel.h"
#include "BenchTiming.h"
#include "ScanTree.h"
#include "ScratchHome.h"
#include "SearchPresenter.h"
#include "Text.h"
#include "support/ArrangeModel.h"
#include "walker_internal.h"

using namespace baylark;

namespace {

// Folders of 200 entries; names of common shapes, one stem in ten outside ASCII.
std::shared_ptr<ScanTree> generatedTree(uint32_t count) {
  static const char *stems[] = {"report", "IMG_",   "holiday",     "invoice",
                                "notes",  "Backup", "\303\234ber", "build",
                                "cache",  "photo",  "project",     "\303\251t\303\251",
                                "data",   "Thesis", "track",       "video",
                                "README", "setup",  "Photos",      "archive"};
  static const char *extensions[] = {".pdf", ".JPG", ".mov", ".txt", ".tar.gz", ".json", ".o"};
  constexpr uint32_t fanout = 200;
  std::vector<bl_node> nodes(count);
  std::string names;
  names.reserve(static_cast<size_t>(count) * 16);
  const auto name = [&](bl_node &n, const std::string &text) {
    n.name_off = static_cast<uint32_t>(names.size());
    n.name_len = static_cast<uint16_t>(text.size());
    names += text;
    names.push_back('\0');
  };
  // Breadth-first: node i's children are fanout*i+1 ... while they exist; folders are the nodes
  // that have children.
  for (uint32_t i = 0; i < count; ++i) {
    bl_node &n = nodes[i];
    n.parent = i == 0 ? BL_NO_PARENT : (i - 1) / fanout;
    const uint64_t first = static_cast<uint64_t>(i) * fanout + 1;
    const bool folder = first < count;
    n.kind = folder ? BL_KIND_DIRECTORY : BL_KIND_FILE;
    if (folder) {
      n.child_start = static_cast<uint32_t>(first);
      n.child_count = static_cast<uint32_t>(std::min<uint64_t>(fanout, count - first));
      name(n, i == 0 ? "bench" : "folder-" + std::to_string(i));
    } else {
      const uint32_t mix = i * 2654435761u;
      name(n, std::string(stems[mix % 20]) + "-" + std::to_string(i) + extensions[(mix >> 8) % 7]);
      n.items = 1;
      n.size = n.logical = 4096 * (1 + mix % 1000);
    }
  }
  for (uint32_t i = count; i-- > 1;) {
    nodes[nodes[i].parent].size += nodes[i].size;
    nodes[nodes[i].parent].logical += nodes[i].logical;
    nodes[nodes[i].parent].items += nodes[i].items;
  }
  bl_scan *scan = bl_scan_create("/bench", 1);
  if (!scan || bl_scan_load(scan, nodes.data(), count, names.data(), names.size()) != 0) {
    std::fprintf(stderr, "cannot build the tree\n");
    std::exit(1);
  }
  return std::make_shared<ScanTree>(scan);
}

// The search as it was before letter case was folded in every script: ASCII letters only.
size_t asciiFoldSearch(const ScanTree &tree, std::string_view query, size_t limit) {
  const std::string needle = text::asciiLowercased(query);
  const auto contains = [&](std::string_view haystack) {
    if (needle.size() > haystack.size())
      return false;
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
      if (text::asciiLowercased(haystack[i]) != needle[0])
        continue;
      size_t j = 1;
      while (j < needle.size() && text::asciiLowercased(haystack[i + j]) == needle[j])
        ++j;
      if (j == needle.size())
        return true;
    }
    return false;
  };
  std::vector<std::pair<uint64_t, int>> matches;
  for (int i = 1; i < tree.count(); ++i) {
    const bl_node &n = tree.raw(i);
    if ((ScanTree::liveFlags(n) & BL_FLAG_REMOVED) ||
        (n.kind != BL_KIND_DIRECTORY && ScanTree::liveSize(n) == 0))
      continue;
    if (contains(tree.nameBytes(i)))
      matches.emplace_back(ScanTree::liveSize(n), i);
  }
  const size_t kept = std::min(matches.size(), limit);
  std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(kept),
                    matches.end(), [](const auto &a, const auto &b) {
                      return a.first != b.first ? a.first > b.first : a.second < b.second;
                    });
  return kept;
}

} // namespace

int main(int argc, char **argv) {
  const long requested = argc > 1 ? std::atol(argv[1]) : 5'000'000;
  const uint32_t count = static_cast<uint32_t>(std::clamp<long>(requested, 2, 50'000'000));
  const std::string query = argc > 2 ? argv[2] : "photos";
  const auto scratch = useScratchSettings("search-bench");
  if (!scratch)
    return 1;
  setenv("XDG_STATE_HOME", scratch->c_str(), 1);
  setenv("XDG_CACHE_HOME", scratch->c_str(), 1);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);

  auto start = Clock::now();
  const auto tree = generatedTree(count);
  std::printf("tree: %d nodes generated in %.0f ms\n", tree->count(), milliseconds(start));

  // Before and after the fold, pair by pair.
  std::vector<double> before, after;
  size_t hitsBefore = 0, hitsAfter = 0;
  for (int round = 0; round < 7; ++round) {
    start = Clock::now();
    hitsBefore = asciiFoldSearch(*tree, query, AppModel::searchLimit);
    before.push_back(milliseconds(start));
    start = Clock::now();
    hitsAfter = tree->search(query, AppModel::searchLimit).size();
    after.push_back(milliseconds(start));
  }
  std::printf("search \"%s\": ASCII fold (before) %.1f ms, Unicode fold (after) %.1f ms, "
              "%+.1f %% (median of 7 pairs; %zu and %zu hits kept)\n",
              query.c_str(), median(before), median(after),
              100 * (median(after) / median(before) - 1), hitsBefore, hitsAfter);

  // Typing into the model, as the field does, with the window's presenter reading the rows.
  AppModel model(ModelEnv::system({"search-bench"}));
  bltest::arrange(model).setTree(tree);
  SearchPresenter presenter(model);
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = 0, longestStall = 0, lastKey = -1, shown = -1;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (lastTick > 0)
      longestStall = std::max(longestStall, now - lastTick - 1'000'000);
    lastTick = now;
  });
  QObject::connect(&presenter, &SearchPresenter::changed, [&] {
    if (lastKey >= 0 && shown < 0 && presenter.rowModel()->rowCount() > 0) {
      shown = clock.nsecsElapsed();
      QTimer::singleShot(50, &app, &QCoreApplication::quit); // a last look at the ticks
    }
  });
  ticker.start(1);
  const QString typed = QString::fromStdString(query);
  for (int i = 1; i <= typed.size(); ++i)
    QTimer::singleShot(150 * i, &app, [&, i] {
      presenter.setQuery(typed.left(i));
      if (i == typed.size())
        lastKey = clock.nsecsElapsed();
    });
  QTimer::singleShot(150 * typed.size() + 20'000, &app, &QCoreApplication::quit);
  app.exec();
  if (shown < 0) {
    std::printf("typing \"%s\": no rows within 20 s\n", query.c_str());
    return 1;
  }
  std::printf("typing \"%s\" one key every 150 ms: rows shown %.1f ms after the last key "
              "(debounce %.0f ms of it), %lld rows; longest main-thread stall %.1f ms\n",
              query.c_str(), (shown - lastKey) / 1e6, AppModel::searchDelay * 1000,
              static_cast<long long>(presenter.rowModel()->rowCount()), longestStall / 1e6);
  return 0;
}
