/*
 * Turns the model's rule groups and Collector into ready-to-draw texts, symbols, colours and flags
 * for one category or for all of them. categoryScreen drives the rest: it reads the groups, builds
 * the header, then a card per group, and item rows for the expanded cards. The Collector is turned
 * into a set once and handed down, so cards and rows agree on what is collected. Nothing is kept
 * between calls: the same model state, expansion, time and text context are worked through afresh.
 */
#include "CategoryFigures.h"

#include <algorithm>

#include "Kit/DisplayNames.h"
#include "Kit/PathDisplay.h"
#include "Kit/RuleSymbol.h"
#include "RemovalVerdict.h"

namespace baylark {

namespace {

// The reclaim screen's badge and every "collected" mark.
constexpr Rgb reclaimGreen{0.18f, 0.75f, 0.61f};
constexpr uint64_t gigabyte = 1'000'000'000;

// "Free %llu GB" keeps its own placeholder, which the text road does not fill.
std::string withCount(std::string pattern, uint64_t count) {
  // The 4 is the length of "%llu". Just the first placeholder is filled, so "Free %llu GB" with 25
  // gives "Free 25 GB"; a translation that lacks it comes back unchanged.
  if (const size_t at = pattern.find("%llu"); at != std::string::npos)
    pattern.replace(at, 4, std::to_string(count));
  return pattern;
}

} // namespace

// Order and duplicates are lost here, so the set answers membership and must not stand in for the
// Collector's own list.
CollectedSet collectedSet(const std::vector<int> &collector) {
  return CollectedSet(collector.begin(), collector.end());
}

CategoryHeader categoryHeader(std::optional<StorageCategory> category,
                              const std::vector<SmartGroup> &groups, const TextContext &text,
                              std::optional<uint64_t> categoryBytes) {
  const GroupTotals totals = groupTotals(groups);
  CategoryHeader header;
  if (category) {
    header.symbol = std::string(symbol(*category));
    header.badge = tint(*category);
    header.title = title(*category, text.languages);
  } else {
    header.symbol = "sparkles";
    header.badge = reclaimGreen;
    header.title = text.text("Free Up Space");
  }
  header.found = text.bytes(totals.total) + text.text(" found \u00B7 ") + text.bytes(totals.safe) +
                 text.text(" safe to remove right away");
  // The sidebar's figure for a category is all it holds, what no rule knows included: said here
  // so that the two figures never read as one that changed.
  if (category && categoryBytes)
    header.found =
        text.format("%@ in this category \u00B7 ", {text.bytes(*categoryBytes)}) + header.found;
  // Both belong to the reclaim screen, where no category is given.
  header.showsGoalMenu = !category;
  header.showsGhostCard = !category;
  // This follows the safe bytes of groupTotals, while the nodes to add come from safeNodes: a
  // change to what counts as safe has to reach both, or the button and its effect drift apart.
  header.addAllSafeEnabled = totals.safe > 0;
  header.empty = groups.empty();
  // A goal picks only what Baylark offers to remove.
  header.goalEnabled = std::any_of(groups.begin(), groups.end(), [](const SmartGroup &group) {
    // A group of zero bytes cannot bring a goal nearer, so it does not enable the menu by itself.
    return offersRemoval(group.rule) && group.bytes > 0;
  });
  return header;
}

CategoryEmptyState categoryEmptyState(std::optional<StorageCategory> category,
                                      const TextContext &text) {
  return {text.text("Nothing to clean here"), "checkmark.seal",
          text.text(category ? "Baylark did not find known space consumers in this category."
                             : "Baylark did not find known space consumers in this scan.")};
}

// Being rated safe is not enough: a group whose rule offers no removal is passed over, so that
// adding everything safe never collects what its own card gives no button for.
std::vector<int> safeNodes(const std::vector<SmartGroup> &groups) {
  std::vector<int> nodes;
  for (const SmartGroup &group : groups)
    if (group.rule.safety == Safety::safe && offersRemoval(group.rule))
      nodes.insert(nodes.end(), group.nodes.begin(), group.nodes.end());
  return nodes;
}

std::vector<GoalChoice> goalChoices(const TextContext &text) {
  std::vector<GoalChoice> choices;
  // The loop variable is 64 bits wide on purpose: 10 * 1'000'000'000 is already past what 32 bits
  // hold.
  for (const uint64_t gigabytes : {10, 25, 50, 100})
    choices.push_back({withCount(text.text("Free %llu GB"), gigabytes), gigabytes * gigabyte});
  return choices;
}

GoalMenu goalMenu(const TextContext &text) {
  return {text.text("Goal"), "scope",
          text.text("Baylark picks the safest items to reach your goal.")};
}

// A group without nodes counts as collected, since no node of it is missing from the set.
bool allCollected(const SmartGroup &group, const CollectedSet &collected) {
  return std::all_of(group.nodes.begin(), group.nodes.end(),
                     [&](int node) { return collected.count(node) > 0; });
}

GroupCard groupCard(const SmartGroup &group, const CollectedSet &collected, bool expanded,
                    const TextContext &text) {
  GroupCard card;
  card.ruleID = group.key();
  card.title = singleLine(group.rule.title.resolve(text.languages));
  if (group.rule.explain)
    card.explain = group.rule.explain->resolve(text.languages);
  card.safety = group.rule.safety;
  // Why its rule's "safe" does not hold here: the projects screen leaves these projects out too.
  if (group.heldBack)
    card.howTo = text.format(countedKey("In a project changed in the last %lld days: its tools "
                                        "may still use it",
                                        "In projects changed in the last %lld days: their tools "
                                        "may still use them",
                                        group.nodes.size()),
                             {std::to_string(ProjectFinder::dormantAfterDays)});
  card.symbol = std::string(symbol(group.rule));
  card.tint = tint(forRuleCategory(group.rule.category));
  card.bytes = text.bytes(group.bytes);
  // A single item gets no count: one node leaves itemCount empty, two give the "items" wording
  // with 2.
  if (group.nodes.size() >= 2)
    card.itemCount = text.format(countedKey("%lld item", "%lld items", group.nodes.size()),
                                 {std::to_string(group.nodes.size())});
  card.collectable = offersRemoval(group.rule);
  // A rule rated keep shows its chip although it has no collect button; other groups without a
  // button show none.
  card.showsSafety = card.collectable || group.rule.safety == Safety::keep;
  // One flag decides symbol, accent, scale, tooltip and accessible name, so the button cannot look
  // collected while it still says "Add".
  card.allCollected = allCollected(group, collected);
  card.collect.symbol = card.allCollected ? "checkmark.circle.fill" : "plus.circle";
  card.collect.accent = card.allCollected;
  card.collect.scale = card.allCollected ? 1.08 : 1.0;
  card.collect.tooltip =
      text.text(card.allCollected ? "Remove from Collector" : "Add to Collector");
  card.collect.accessibleName =
      text.text(card.allCollected ? "Remove all from Collector" : "Add all to Collector");
  card.expandAccessibleName = text.text(expanded ? "Hide Items" : "Show Items");
  return card;
}

// The cheap tests come first, so verdictOf runs at most once, and not at all for a group that
// offers more than an explanation, is rated keep or has no nodes. The emptiness test also guards
// front().
std::string groupHowTo(const SmartGroup &group, const std::string &explain,
                       const std::function<Removal(int)> &verdictOf) {
  if (!onlyExplains(group.rule) || group.rule.safety == Safety::keep || group.nodes.empty())
    return {};
  const Removal verdict = verdictOf(group.nodes.front());
  const std::string *reason = verdict.blockedMessage();
  // The comparison uses the unflattened reason, because the card's explain has not been through
  // singleLine either; flattening first could make equal texts differ and show the same sentence
  // twice.
  if (!reason || *reason == explain)
    return {};
  return singleLine(*reason);
}

std::vector<ItemRow> itemRows(const SmartGroup &group, const ScanTree &tree,
                              const InsightOf &insight, const CollectedSet &collected, int64_t now,
                              const std::string &home, const TextContext &text) {
  std::vector<ItemRow> rows;
  // The limit counts nodes looked at, not rows made: of 60 nodes the first 50 are tried, and if 3
  // of those are outside the tree, 47 rows result.
  const size_t count = std::min(group.nodes.size(), itemRowLimit);
  for (size_t i = 0; i < count; ++i) {
    const int node = group.nodes[i];
    // A node number outside the tree is skipped before it is used as an index below.
    if (node < 0 || node >= tree.count())
      continue;
    ItemRow row;
    row.node = node;
    // An empty InsightOf is allowed and means no insights; calling it untested would throw.
    const std::optional<ItemInsight> found = insight ? insight(node) : std::nullopt;
    if (found && found->displayName) {
      row.insightLine = *found->displayName;
      if (found->subtitle)
        row.insightLine += " \u00B7 " + *found->subtitle;
      row.insightLine = singleLine(row.insightLine);
    }
    row.path = singleLine(displayPath(tree.path(node), home));
    row.lastUsed = found && found->lastUsed;
    // Without a recorded last use the date falls back to the node's modification time, and
    // row.lastUsed tells the screen which of the two it shows.
    const int64_t date = row.lastUsed ? *found->lastUsed : tree.node(node).modified;
    row.date = text.relativeDate(static_cast<double>(date), static_cast<double>(now));
    row.size = text.bytes(tree.size(node));
    row.collectable = offersRemoval(group.rule);
    row.collected = collected.count(node) > 0;
    row.collect.symbol = row.collected ? "checkmark.circle.fill" : "plus.circle";
    row.collect.accessibleName =
        text.text(row.collected ? "Remove from Collector" : "Add to Collector");
    rows.push_back(std::move(row));
  }
  return rows;
}

CategoryScreen categoryScreen(const AppModel &model, std::optional<StorageCategory> category,
                              const std::set<std::string> &expanded, int64_t now,
                              const TextContext &text) {
  const std::vector<SmartGroup> &groups = model.smartGroups(category);
  CategoryScreen screen;
  std::optional<uint64_t> categoryBytes;
  // With no category nothing matches, so categoryBytes stays unset and the header leaves out its
  // leading figure.
  for (const auto &[each, bytes] : model.categoryTotals())
    if (category && each == *category)
      categoryBytes = bytes;
  screen.header = categoryHeader(category, groups, text, categoryBytes);
  const CollectedSet collected = collectedSet(model.collector());
  const std::string home = model.env().user->homeFolder();
  const InsightOf insight = [&](int node) { return model.insight(node); };
  screen.cards.reserve(groups.size());
  // Sized up front so that rows[i] always belongs to cards[i]; a closed card keeps an empty list.
  screen.rows.resize(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    const bool open = expanded.count(groups[i].key()) > 0;
    screen.cards.push_back(groupCard(groups[i], collected, open, text));
    GroupCard &card = screen.cards.back();
    // The held-back reason set by groupCard wins, and no verdict is asked for then. This has to
    // follow groupCard, whose resolved explain is what the verdict's reason is compared with.
    if (card.howTo.empty())
      card.howTo =
          groupHowTo(groups[i], card.explain, [&](int node) { return model.removalVerdict(node); });
    // An expanded card has no rows while the model has no tree.
    if (open && model.tree())
      screen.rows[i] = itemRows(groups[i], *model.tree(), insight, collected, now, home, text);
  }
  return screen;
}

} // namespace baylark
