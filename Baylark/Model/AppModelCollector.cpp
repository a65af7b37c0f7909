/*
 * Decides what may enter the Collector, keeps its list of tree nodes, and groups the rule matches
 * that feed it. Nodes are plain indexes into the current tree, so they are checked with
 * isCurrentNode before the tree is asked about them. Single, bulk and goal-driven collecting each
 * build a new list and hand it over whole through setCollector. The first two share the mayCollect
 * test and the flight animation, while the goal-driven way picks from matches_ by removal verdict.
 * Nothing is deleted here: askToTrash only records a pending node, to be confirmed elsewhere.
 */
#include <QUuid>
#include <algorithm>
#include <unordered_set>

#include "AppModel.h"
#include "Kit/Palette.h"
#include "Kit/RuleSymbol.h"
#include "RemovalVerdict.h"
#include "platform/FileSystem.h"

namespace baylark {

namespace {

// Whether `ancestor` is found walking up from the parent of `node` to the root.
bool liesInside(const ScanTree &tree, int node, int ancestor) {
  // The walk starts at the parent, so a node does not lie inside itself.
  for (auto up = tree.parent(node); up; up = tree.parent(*up))
    if (*up == ancestor)
      return true;
  return false;
}

// The nodes of `matches`, largest first; equal sizes keep the order of the matches.
void sortLargestFirst(const ScanTree &tree, std::vector<int> &nodes) {
  std::stable_sort(nodes.begin(), nodes.end(),
                   [&](int a, int b) { return tree.size(a) > tree.size(b); });
}

} // namespace

// Held-back matches of a rule form a group of their own: rule "x" yields the keys "x" and
// "x@active", so both can be listed side by side.
std::string smartGroupKey(const std::string &ruleID, bool heldBack) {
  return heldBack ? ruleID + "@active" : ruleID;
}

std::string SmartGroup::key() const { return smartGroupKey(rule.id, heldBack); }

// Groups whose rule only explains count in neither sum. The safe sum is part of the total: 5 bytes
// safe and 3 to review give a total of 8 and a safe sum of 5.
GroupTotals groupTotals(const std::vector<SmartGroup> &groups) {
  GroupTotals totals;
  for (const SmartGroup &group : groups) {
    if (onlyExplains(group.rule))
      continue;
    totals.total += group.bytes;
    if (group.rule.safety == Safety::safe)
      totals.safe += group.bytes;
  }
  return totals;
}

// The node is checked first because building TrashFolders dereferences tree_. The other overload
// leaves that check to its caller, which lets collectMany build TrashFolders once for a whole
// batch.
bool AppModel::mayCollect(int node) const {
  return isCurrentNode(node) && mayCollect(node, TrashFolders(*tree_, env_.user->homeFolder()));
}

// True in three cases: the node or an ancestor carries the excluded flag, its path is or lies
// under an excluded folder, or an excluded folder lies inside it. The last case matters because
// taking the node would take that folder along.
bool AppModel::isExcluded(int node) const {
  for (std::optional<int> at = node; at; at = tree_->parent(*at))
    if (tree_->node(*at).flags.contains(ScanTree::NodeFlags::excluded))
      return true;
  const std::vector<std::string> &excluded = excludedFolders();
  if (excluded.empty())
    return false;
  const std::string path = tree_->path(node);
  // For "/home/a/b" this looks up the path itself, then "/home/a", "/home" and "/", where the loop
  // is ended by hand. The binary searches need excludedFolders() to be sorted.
  for (std::string at = path; !at.empty(); at = at == "/" ? std::string() : parentFolder(at))
    if (std::binary_search(excluded.begin(), excluded.end(), at))
      return true;
  const std::string inside = path == "/" ? path : path + "/";
  // In sorted order the first entry not below "/home/a/" is the only one that needs a look: if any
  // entry lies inside the folder, this one does. The trailing slash keeps a sibling such as
  // "/home/ab" from matching.
  const auto next = std::lower_bound(excluded.begin(), excluded.end(), inside);
  return next != excluded.end() && next->starts_with(inside);
}

bool AppModel::mayCollect(int node, const TrashFolders &trashes) const {
  if (isExcluded(node))
    return false;
  // What a keep rule claims is the user's own data: it may leave the Collector, never enter it.
  if (categorizer_)
    if (const RuleMatch *claim = categorizer_->claimOf(node);
        claim && claim->rule.safety == Safety::keep)
      return false;
  // Nor does what the Trash holds already, nor a folder holding the Trash.
  return !trashes.holding(node) && !trashes.holdsHomeTrash(node);
}

// The qualified call reaches the free function; the bare name would find this method again.
Removal AppModel::removalVerdict(int node) const {
  const std::string home = env_.user->homeFolder();
  const VerdictContext context{
      home, env_.user->preferredLanguages(),
      [locate = env_.locateTool, home](const std::string &tool) { return locate(tool, home); },
      env_.guard.get()};
  return baylark::removalVerdict(tree_.get(), categorizer_.get(), node, context);
}

// Entries that are no longer nodes of the current tree add nothing, as their index has no size to
// ask for.
uint64_t AppModel::collectedBytes() const {
  if (!tree_)
    return 0;
  uint64_t total = 0;
  for (int node : collector_)
    if (isCurrentNode(node))
      total += tree_->size(node);
  return total;
}

// Works as a toggle: a node already collected is taken out before mayCollect is asked, so an item
// that has since become excluded can still leave.
void AppModel::collect(int node) {
  if (!tree_ || !isCurrentNode(node))
    return;
  std::vector<int> collector = collector_;
  if (const auto it = std::find(collector.begin(), collector.end(), node); it != collector.end()) {
    collector.erase(it);
    setCollector(std::move(collector));
    return;
  }
  if (!mayCollect(node))
    return;
  // The flight shows even when an ancestor is already collected and the node is not added.
  launchFlight(node);
  // Collecting a folder replaces what was collected beneath it, so an item is not listed both by
  // itself and as part of its folder.
  std::erase_if(collector,
                [&](int item) { return isCurrentNode(item) && liesInside(*tree_, item, node); });
  const bool ancestorCollected = std::any_of(
      collector.begin(), collector.end(), [&](int item) { return liesInside(*tree_, node, item); });
  if (!ancestorCollected)
    collector.push_back(node);
  setCollector(std::move(collector));
}

void AppModel::collectMany(const std::vector<int> &nodes) {
  if (!tree_)
    return;
  // Folding never uncovers anything: a node under a collected one stays under a collected one.
  // So "an ancestor is collected" can be asked of every node that ever was, and what the folders
  // taken in the meantime drop can be dropped once at the end. One mark per node of the tree.
  enum Mark : uint8_t { everCollected = 1, folds = 2 };
  std::vector<uint8_t> marks(static_cast<size_t>(tree_->count()), 0);
  for (const int item : collector_)
    if (isCurrentNode(item))
      marks[item] |= everCollected;
  const auto under = [&](int node, uint8_t mark) {
    for (auto up = tree_->parent(node); up; up = tree_->parent(*up))
      if (marks[*up] & mark)
        return true;
    return false;
  };
  std::vector<int> added;
  bool folded = false;
  const TrashFolders trashes(*tree_, env_.user->homeFolder());
  // With b inside a, the order b, a adds both and the final pass drops b, because a is marked as
  // folding. The order a, b never adds b, as an ancestor is already marked collected. Both leave
  // just a.
  for (const int node : nodes) {
    if (!isCurrentNode(node) || (marks[node] & everCollected) || !mayCollect(node, trashes))
      continue;
    launchFlight(node);
    marks[node] |= folds;
    folded = true;
    if (under(node, everCollected))
      continue;
    marks[node] |= everCollected;
    added.push_back(node);
  }
  if (!folded)
    return;
  std::vector<int> collector = collector_;
  collector.insert(collector.end(), added.begin(), added.end());
  std::erase_if(collector, [&](int item) { return isCurrentNode(item) && under(item, folds); });
  setCollector(std::move(collector));
}

// No check against the tree or mayCollect is made, so outdated or excluded entries can be removed
// too; nodes that are not collected are ignored.
void AppModel::uncollectMany(const std::vector<int> &nodes) {
  const std::unordered_set<int> out(nodes.begin(), nodes.end());
  std::vector<int> collector = collector_;
  std::erase_if(collector, [&](int item) { return out.count(item) > 0; });
  setCollector(std::move(collector));
}

// Purely visual: without a visible map cell for the node, or with reduced motion, it returns and
// collecting goes on unchanged.
void AppModel::launchFlight(int node) {
  if (env_.desktop.reducesMotion())
    return;
  if (screen_.kind != Screen::Kind::explore || viewMode_ != ViewMode::map)
    return;
  const auto cell = std::find_if(cells_.begin(), cells_.end(),
                                 [&](const TreemapCell &c) { return c.node == node; });
  if (cell == cells_.end())
    return;
  // The centre of the cell in global coordinates: a map at x 100 with a cell at 40 that is 20 wide
  // starts the flight at 150.
  const QPointF from(mapGlobalFrame_.x() + cell->rect.x + cell->rect.width / 2,
                     mapGlobalFrame_.y() + cell->rect.y + cell->rect.height / 2);
  StorageCategory category = StorageCategory::other;
  std::string symbolName;
  if (categorizer_) {
    if (const auto claim = categorizer_->claim(node)) {
      category = forRuleCategory(claim->rule.category);
      symbolName = symbol(claim->rule);
    } else {
      category = categorizer_->category(node);
    }
  }
  if (symbolName.empty())
    symbolName = symbol(category);
  Flight flight{QUuid::createUuid(), from, color3(tint(category)), symbolName};
  const QUuid id = flight.id;
  std::vector<Flight> flights = flights_;
  flights.push_back(std::move(flight));
  setFlights(std::move(flights));
  const QPointer<AppModel> self(this);
  // The flight is removed by its id, since other flights may have been added or ended in the
  // meantime. The guarded pointer covers a model destroyed before the timer fires.
  env_.executor->postAfter(flightDuration, [self, id] {
    if (!self)
      return;
    std::vector<Flight> left = self->flights_;
    std::erase_if(left, [&](const Flight &f) { return f.id == id; });
    self->setFlights(std::move(left));
  });
}

void AppModel::askToTrash(int node) {
  // An index of no current tree names nothing that could be confirmed.
  if (!isCurrentNode(node))
    return;
  if (categorizer_)
    if (const auto claim = categorizer_->claim(node); claim && claim->rule.safety == Safety::keep)
      return;
  // What the verdict blocks (the system's own files among them) is not even asked about.
  if (removalVerdict(node).blockedMessage())
    return;
  setPendingTrash(node);
}

void AppModel::openReview() { setShowReview(true); }

void AppModel::closeReview() { setShowReview(false); }

void AppModel::placeCollector(std::optional<QRectF> sceneFrame) {
  setCollectorGlobalFrame(sceneFrame);
}

// Replaces the Collector with a greedy choice: safe matches first, then those to review, each
// largest first, until the goal is reached. For a goal of 10 with safe 6 and 3 and review 4 and 2,
// it takes 6, 3 and 4 and returns 13. The result can also fall short when candidates run out.
uint64_t AppModel::collectForGoal(uint64_t goal) {
  if (!tree_)
    return 0;
  std::vector<const RuleMatch *> safe, review;
  for (const RuleMatch &match : matches_) {
    const int node = static_cast<int>(match.node);
    if (match.rule.safety == Safety::keep || !isCurrentNode(node) || tree_->isRemoved(node) ||
        isExcluded(node))
      continue;
    (match.rule.safety == Safety::safe ? safe : review).push_back(&match);
  }
  const auto largestFirst = [&](const RuleMatch *a, const RuleMatch *b) {
    return tree_->size(static_cast<int>(a->node)) > tree_->size(static_cast<int>(b->node));
  };
  std::stable_sort(safe.begin(), safe.end(), largestFirst);
  std::stable_sort(review.begin(), review.end(), largestFirst);
  std::vector<const RuleMatch *> candidates = std::move(safe);
  candidates.insert(candidates.end(), review.begin(), review.end());

  std::vector<int> selection;
  uint64_t total = 0;
  size_t reviewed = 0;
  for (const RuleMatch *match : candidates) {
    if (total >= goal)
      break;
    const int node = static_cast<int>(match->node);
    const Removal verdict = removalVerdict(node);
    if (verdict.blockedMessage())
      continue;
    // A permanent command is taken only where the rule itself calls the item safe.
    if (const ActionPlan *plan = verdict.command();
        plan && plan->isPermanent && match->rule.safety == Safety::review)
      continue;
    selection.push_back(node);
    total += tree_->size(node);
    reviewed += match->rule.safety == Safety::review;
  }
  // Noted now because the selection is moved away before the answer is needed.
  const bool any = !selection.empty();
  // Told before the Collector changes, so its observers read the outcome with it.
  goalOutcome_ = GoalOutcome{goal, total, reviewed};
  // True only while the observers hear of this change.
  collectorChangeIsLively_ = true;
  setCollector(std::move(selection));
  collectorChangeIsLively_ = false;
  if (any)
    setShowReview(true);
  return total;
}

// The returned reference points into the memo, where key -1 stands for all categories. The groups
// are built from the tree, matches_, heldBack_ and the exclusions, so an entry is only right while
// those stay the same.
const std::vector<SmartGroup> &
AppModel::smartGroups(std::optional<StorageCategory> category) const {
  const int key = category ? static_cast<int>(*category) : -1;
  if (const auto it = smartGroupsMemo_.find(key); it != smartGroupsMemo_.end())
    return it->second;
  std::vector<SmartGroup> groups;
  if (tree_) {
    std::unordered_map<std::string, size_t> groupOfRule;
    for (const RuleMatch &match : matches_) {
      const int node = static_cast<int>(match.node);
      if (!isCurrentNode(node) || isExcluded(node))
        continue;
      if (category && forRuleCategory(match.rule.category) != *category)
        continue;
      const bool held = !heldBack_.empty() && heldBack_.count({match.node, match.rule.id}) > 0;
      // A new key is given the current group count, which is the index the group pushed next will
      // have: with two groups present, the third gets 2.
      const auto [it, added] =
          groupOfRule.try_emplace(smartGroupKey(match.rule.id, held), groups.size());
      if (added)
        groups.push_back(SmartGroup{match.rule, {}, 0, held});
      groups[it->second].nodes.push_back(node);
    }
    for (SmartGroup &group : groups) {
      sortLargestFirst(*tree_, group.nodes);
      for (int node : group.nodes)
        group.bytes += tree_->size(node);
    }
    // Must come after the sizes are summed and after the last use of groupOfRule, since erasing
    // and sorting shift the indexes it holds.
    std::erase_if(groups, [](const SmartGroup &g) { return g.bytes < smartGroupMinimum; });
    std::stable_sort(groups.begin(), groups.end(),
                     [](const SmartGroup &a, const SmartGroup &b) { return a.bytes > b.bytes; });
  }
  return smartGroupsMemo_.emplace(key, std::move(groups)).first->second;
}

} // namespace baylark
