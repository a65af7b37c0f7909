#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "AppModel.h"
#include "ItemInsights.h"
#include "Kit/Palette.h"
#include "Kit/Wording.h"
#include "ScanTree.h"

namespace baylark {

// The category screen ("Free Up Space" for every category at once): its header, its cards of
// rule groups and their item rows, from the model's groups and Collector.

// The collected nodes, made once per change of the Collector, so a card asks a set and never
// searches the Collector for each of its nodes.
using CollectedSet = std::unordered_set<int>;
CollectedSet collectedSet(const std::vector<int> &collector);

struct CategoryHeader {
  std::string symbol;
  Rgb badge;
  std::string title;
  // "%@ found · %@ safe to remove right away", led on a category's screen by the figure its
  // sidebar row shows, everything the scan sorted into the category: "%@ in this category · ".
  std::string found;
  bool showsGoalMenu = false;
  bool showsGhostCard = false;
  bool addAllSafeEnabled = false;
  bool empty = false;       // no group: the empty state stands under the header
  bool goalEnabled = false; // a group Baylark offers to remove: something a goal could take
  bool operator==(const CategoryHeader &) const = default;
};
// `category` none is every category: the reclaim screen. The amounts are groupTotals' (the
// model's reclaimable() is the same safe figure); `categoryBytes` is the category's total.
CategoryHeader categoryHeader(std::optional<StorageCategory> category,
                              const std::vector<SmartGroup> &groups, const TextContext &text,
                              std::optional<uint64_t> categoryBytes = std::nullopt);

struct CategoryEmptyState {
  std::string title;
  std::string symbol;
  std::string detail;
};
// The empty state of a category's screen, or of Free Up Space (no category).
CategoryEmptyState categoryEmptyState(std::optional<StorageCategory> category,
                                      const TextContext &text);

// "Add All Safe Items": every node of the safe groups Baylark offers to remove, in list order;
// collectMany keeps those already collected as they are.
std::vector<int> safeNodes(const std::vector<SmartGroup> &groups);

// One item of the goal menu: its title and the goal in bytes (decimal gigabytes).
struct GoalChoice {
  std::string title;
  uint64_t bytes = 0;
  bool operator==(const GoalChoice &) const = default;
};
std::vector<GoalChoice> goalChoices(const TextContext &text);
struct GoalMenu {
  std::string title;
  std::string symbol;
  std::string tooltip;
};
GoalMenu goalMenu(const TextContext &text);

// A collect button, of a group or of one item.
struct CollectButton {
  std::string symbol;
  bool accent = false; // the collected green, else the secondary text colour
  double scale = 1;
  std::string tooltip;
  std::string accessibleName;
  bool operator==(const CollectButton &) const = default;
};

struct GroupCard {
  std::string ruleID; // the card's identity (SmartGroup::key): expansion follows the rule
  std::string title;
  std::string explain; // empty without one
  // What to do instead, for a group whose rule only explains: why its items are blocked, unless
  // the explanation says it already; for a group held back for review, why. Empty otherwise.
  std::string howTo;
  Safety safety = Safety::safe;
  // The verdict's chip; not on a card that only explains (no button, nothing to review here).
  bool showsSafety = true;
  std::string symbol;
  Rgb tint;
  std::string bytes;
  std::string itemCount;    // "%lld items" from two nodes up, else empty
  bool collectable = false; // offersRemoval: the collect button shows
  bool allCollected = false;
  CollectButton collect;
  std::string expandAccessibleName;
  bool operator==(const GroupCard &) const = default;
};
// Every node of the group is in the Collector.
bool allCollected(const SmartGroup &group, const CollectedSet &collected);
GroupCard groupCard(const SmartGroup &group, const CollectedSet &collected, bool expanded,
                    const TextContext &text);
// The card's howTo from the verdict of the group's largest node (one verdict per group).
std::string groupHowTo(const SmartGroup &group, const std::string &explain,
                       const std::function<Removal(int)> &verdictOf);

struct ItemRow {
  int node = 0;
  std::string insightLine; // display name and subtitle; empty without an insight's name
  std::string path;        // "~" for the home folder, on one line
  std::string date;
  bool lastUsed = false; // the date is the insight's last use ("clock", "Last used")
  std::string size;
  bool collectable = false; // trash and collect shown: the group's offersRemoval
  bool collected = false;
  CollectButton collect;
  bool operator==(const ItemRow &) const = default;
};
inline constexpr size_t itemRowLimit = 50;
using InsightOf = std::function<std::optional<ItemInsight>(int node)>;
// The rows of the group's largest nodes, at most itemRowLimit.
std::vector<ItemRow> itemRows(const SmartGroup &group, const ScanTree &tree,
                              const InsightOf &insight, const CollectedSet &collected, int64_t now,
                              const std::string &home, const TextContext &text);

// Everything the screen shows for the model's current groups and Collector: the header, one
// card per group in the model's order, and the item rows of the expanded cards. What the screen
// computes again whenever the Collector, the tree or the matches change.
struct CategoryScreen {
  CategoryHeader header;
  std::vector<GroupCard> cards;
  std::vector<std::vector<ItemRow>> rows; // per card; empty unless expanded
};
CategoryScreen categoryScreen(const AppModel &model, std::optional<StorageCategory> category,
                              const std::set<std::string> &expanded, int64_t now,
                              const TextContext &text);

} // namespace baylark
