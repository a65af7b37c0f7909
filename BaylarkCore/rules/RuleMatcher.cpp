/*
 * Decides which nodes of a scanned tree each rule claims. match has sweepMatches gather the
 * candidates of all folder-name and file-extension rules, in one walk per distinct root, and asks
 * directMatches for the path and children rules. Both pass their candidates through ageFiltered.
 * match then takes the rules in catalog order, with one byte of flags per node, and turns
 * overlapping candidate lists into claims that never nest. Guarded nodes and Trash folders must be
 * flagged before the first claim, since a claim is not revisited.
 */
#include "RuleMatcher.h"

#include <algorithm>
#include <fnmatch.h>
#include <limits>
#include <unordered_map>

#include "RemovalGuard.h"
#include "Text.h"
#include "TrashFolders.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

constexpr int64_t secondsPerDay = 86'400;

// Case-insensitive (ASCII) comparison in which digit runs compare by value; no locale.
int compareNumericCaseless(std::string_view x, std::string_view y) {
  // No number is ever built, so a digit run of any length is fine. For "v1.10" against "v1.9" the
  // names agree up to the dot, then the runs "10" and "9" differ in length and the longer one is
  // the larger.
  std::size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    if (text::isAsciiDigit(x[i]) && text::isAsciiDigit(y[j])) {
      std::size_t iEnd = i, jEnd = j;
      while (iEnd < x.size() && text::isAsciiDigit(x[iEnd]))
        ++iEnd;
      while (jEnd < y.size() && text::isAsciiDigit(y[jEnd]))
        ++jEnd;
      // Leading zeros go, but the last digit stays, so "000" becomes "0" and "007" equals "7".
      // Only after this does a longer run mean a larger number.
      while (i + 1 < iEnd && x[i] == '0')
        ++i;
      while (j + 1 < jEnd && y[j] == '0')
        ++j;
      if (iEnd - i != jEnd - j)
        return iEnd - i < jEnd - j ? -1 : 1;
      if (const int c = x.substr(i, iEnd - i).compare(y.substr(j, jEnd - j)); c != 0)
        return c < 0 ? -1 : 1;
      i = iEnd;
      j = jEnd;
      continue;
    }
    const auto cx = static_cast<unsigned char>(text::asciiLowercased(x[i])),
               cy = static_cast<unsigned char>(text::asciiLowercased(y[j]));
    if (cx != cy)
      return cx < cy ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < x.size())
    return 1;
  if (j < y.size())
    return -1;
  return 0;
}

struct ViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Everything the sweep needs for one root string as written in the rules.
struct RootWork {
  std::vector<const RuleMatcher::DirSpec *> dirs;
  std::vector<const RuleMatcher::FileSpec *> files;
};

// Rule indices switched off for a subtree. Sets are shared by id between stack entries and a
// new one is made only when an exclusion adds to it.
class BlockedSets {
public:
  BlockedSets() : sets_(1) {}
  bool contains(uint32_t set, int64_t index) const {
    const auto &s = sets_[set];
    return std::find(s.begin(), s.end(), index) != s.end();
  }
  uint32_t adding(uint32_t set, const std::vector<int64_t> &indices) {
    // Works on a copy: a set never changes once made, because entries still on the walk's stack
    // hold its id and must not lose a rule through an exclusion in another branch. When nothing is
    // added, the old id is returned and nothing is stored.
    std::vector<int64_t> grown = sets_[set];
    for (int64_t index : indices)
      if (std::find(grown.begin(), grown.end(), index) == grown.end())
        grown.push_back(index);
    if (grown.size() == sets_[set].size())
      return set;
    sets_.push_back(std::move(grown));
    return static_cast<uint32_t>(sets_.size() - 1);
  }

private:
  std::vector<std::vector<int64_t>> sets_;
};

} // namespace

RuleMatcher::RuleMatcher(RuleCatalog catalog, std::string home, int64_t now,
                         std::shared_ptr<const RemovalGuard> guard)
    : catalog_(std::move(catalog)), home_(std::move(home)), now_(now), guard_(std::move(guard)) {}

std::optional<int> RuleMatcher::locate(const std::string &path, const ScanTree &tree) const {
  // A path has one form here (no data-volume alias), so one lookup.
  return tree.find(paths::expandTilde(path, home_));
}

std::unordered_set<int>
RuleMatcher::excludedNodes(const std::optional<std::vector<std::string>> &paths,
                           const ScanTree &tree) const {
  // A list given by the rule replaces the defaults altogether, so an empty list excludes nothing,
  // not even the Library folder.
  std::unordered_set<int> nodes;
  if (paths) {
    for (const auto &path : *paths)
      if (const auto node = locate(path, tree))
        nodes.insert(*node);
    return nodes;
  }
  if (const auto library = locate("~/Library", tree))
    nodes.insert(*library);
  // Other users' trashes on a volume are no one's space to free either.
  for (const int trash : TrashFolders(tree, home_).all())
    nodes.insert(trash);
  return nodes;
}

std::vector<int> RuleMatcher::guardedNodes(const ScanTree &tree) const {
  const std::string root = tree.rootPath();
  const std::string realRoot = realPath(root).value_or(root);
  // The same folder under the name it was scanned by, for a path under either spelling.
  const auto inTree = [&](const std::string &path) -> std::optional<int> {
    // Tries the scan root as written, then with links resolved. A hit under the second is
    // rewritten to the first, the spelling used for the lookup: with root /data linked to /mnt/d,
    // the path /mnt/d/x is looked up as /data/x.
    for (const std::string &base : {root, realRoot}) {
      if (path == base)
        return 0;
      const std::string prefix = base == "/" ? base : base + "/";
      if (path.starts_with(prefix))
        return tree.find(root == "/" ? "/" + path.substr(prefix.size())
                                     : root + "/" + path.substr(prefix.size()));
    }
    return std::nullopt;
  };
  // The guard refuses a claim only of the home folder and what holds it (a link on its written
  // spelling too), of "/" and its entries, and of mount points: those nodes are found here and
  // each is put to the guard.
  std::vector<int> candidates;
  const std::string &home = guard_ ? guard_->home() : home_;
  for (const auto &spelling : {std::optional<std::string>(home), realPath(home)}) {
    // Climbs from the home folder to "/", so /home/ana also yields /home. A home that cannot be
    // resolved gives an empty string and no steps.
    for (std::string prefix = spelling.value_or(""); !prefix.empty();
         prefix = parentFolder(prefix)) {
      if (const auto n = inTree(prefix))
        candidates.push_back(*n);
      if (prefix == "/")
        break;
    }
  }
  if (const auto slash = inTree("/")) {
    candidates.push_back(*slash);
    for (int child : tree.childRange(*slash))
      candidates.push_back(child);
  }
  for (int n = 1; n < tree.count(); ++n)
    if (tree.raw(n).flags & BL_FLAG_MOUNT_POINT)
      candidates.push_back(n);
  // Node 0, the scan root, is listed whatever the guard says. The list may hold a node twice,
  // which does no harm because match only sets a flag with it.
  std::vector<int> nodes{0};
  for (const int n : candidates)
    if (!guard_ ||
        guard_->check(RemovalGuard::placeOf(tree, n, realRoot), RemovalGuard::Scope::claim))
      nodes.push_back(n);
  return nodes;
}

bool RuleMatcher::newerFirst(int a, int b, const ScanTree &tree) {
  const int order = compareNumericCaseless(tree.nameBytes(a), tree.nameBytes(b));
  if (order != 0)
    return order > 0;
  return tree.raw(a).mtime > tree.raw(b).mtime;
}

// Falls back to the node's own time in two cases: the scan root, which has no parent, and an only
// child, for which newest is still at its starting value.
int64_t newestSiblingModification(const ScanTree &tree, int node) {
  const auto parent = tree.parent(node);
  const int64_t own = tree.raw(node).mtime;
  if (!parent)
    return own;
  constexpr int64_t distantPast = std::numeric_limits<int64_t>::min();
  int64_t newest = distantPast;
  for (int sibling : tree.childRange(*parent))
    if (sibling != node)
      newest = std::max(newest, tree.raw(sibling).mtime);
  return newest == distantPast ? own : newest;
}

std::vector<int> RuleMatcher::ageFiltered(const Rule &rule, std::vector<int> nodes,
                                          const ScanTree &tree) const {
  if (!rule.minAgeDays || *rule.minAgeDays <= 0)
    return nodes;
  // The cap keeps the multiplication below from overflowing on a huge limit.
  const int64_t days =
      std::min(*rule.minAgeDays, std::numeric_limits<int64_t>::max() / secondsPerDay);
  // With a limit of 30 days and now at 10,000,000, the cutoff is 10,000,000 - 2,592,000 =
  // 7,408,000. A node from 7,407,999 stays; one from exactly 7,408,000 is dropped, as the test is
  // strict.
  const int64_t cutoff = now_ - days * secondsPerDay;
  // An anywhere rule goes by what lies beside the node: a recent change to a sibling keeps the
  // node out even when it is old itself.
  const bool bySiblings = rule.match.type() == Rule::Match::Type::anywhere;
  std::erase_if(nodes, [&](int n) {
    const int64_t modified = bySiblings ? newestSiblingModification(tree, n) : tree.raw(n).mtime;
    return !(modified < cutoff);
  });
  return nodes;
}

std::vector<int> RuleMatcher::directMatches(const Rule &rule, const ScanTree &tree) const {
  if (const auto *p = rule.match.asPath()) {
    const auto node = locate(p->path, tree);
    if (!node)
      return {};
    return ageFiltered(rule, {*node}, tree);
  }
  const auto *c = rule.match.asChildren();
  if (!c)
    return {};
  const auto parent = locate(c->path, tree);
  if (!parent)
    return {};
  const bool foldersOnly = rule.action.type == Rule::Action::Kind::command;
  std::vector<int> nodes;
  for (int child : tree.sortedChildren(*parent)) {
    const std::string_view name = tree.nameBytes(child);
    if (name.empty() || name.front() == '.' || name == "CACHEDIR.TAG")
      continue;
    if (c->namePattern && fnmatch(c->namePattern->c_str(), std::string(name).c_str(), 0) != 0)
      continue;
    if (foldersOnly && !tree.isDirectory(child))
      continue;
    nodes.push_back(child);
  }
  // Only folders are ranked and returned here. With keepNewest 1 and the folders 3.9, 3.10 and
  // 3.11, the order is 3.11, 3.10, 3.9 and 3.11 is spared. The count is capped at the list's
  // length, so a larger one leaves no candidates.
  if (rule.keepNewest && *rule.keepNewest > 0) {
    std::erase_if(nodes, [&](int n) { return !tree.isDirectory(n); });
    std::stable_sort(nodes.begin(), nodes.end(),
                     [&](int a, int b) { return newerFirst(a, b, tree); });
    const auto spared = static_cast<std::size_t>(
        std::min<int64_t>(*rule.keepNewest, static_cast<int64_t>(nodes.size())));
    nodes.erase(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(spared));
  }
  // Age comes last, so the newest are chosen among all the folders; filtering first would also
  // spare the newest of the old ones.
  return ageFiltered(rule, std::move(nodes), tree);
}

std::map<int64_t, std::vector<int>> RuleMatcher::sweepMatches(const ScanTree &tree) const {
  const auto &rules = catalog_.rules;
  std::vector<DirSpec> dirSpecs;
  std::vector<FileSpec> fileSpecs;
  // The default looks through the tree for mount points: once per sweep, not per rule.
  std::optional<std::unordered_set<int>> defaults;
  const auto excluded = [&](const std::optional<std::vector<std::string>> &paths) {
    if (paths)
      return excludedNodes(paths, tree);
    if (!defaults)
      defaults = excludedNodes(std::nullopt, tree);
    return *defaults;
  };
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto &match = rules[i].match;
    if (const auto *a = match.asAnywhere())
      dirSpecs.push_back({static_cast<int64_t>(i), *a, excluded(a->excludeUnder)});
    else if (const auto *f = match.asFiles())
      fileSpecs.push_back({static_cast<int64_t>(i),
                           *f,
                           excluded(f->excludeUnder),
                           {f->extensions.begin(), f->extensions.end()}});
  }

  // Specs are listed under each root they name, in catalog order.
  std::map<std::string, RootWork> roots;
  // Pointers into dirSpecs and fileSpecs are taken from here on, so both must be complete: a later
  // push_back could move their elements.
  for (const auto &d : dirSpecs)
    for (const auto &root : d.spec.roots)
      roots[root].dirs.push_back(&d);
  for (const auto &f : fileSpecs)
    for (const auto &root : f.spec.roots)
      roots[root].files.push_back(&f);

  std::map<int64_t, std::vector<int>> found;
  const std::string treeRoot = tree.rootPath();
  for (const auto &[root, work] : roots) {
    std::optional<int> start = locate(root, tree);
    if (!start) {
      // The scanned folder may lie inside the rule root (a scan of ~/Projects for root "~").
      std::string expanded = paths::expandTilde(root, home_);
      // The slash makes this a test of whole folder names: root /home/an must not take in a scan
      // of /home/ana.
      if (!expanded.empty() && expanded.back() != '/')
        expanded += '/';
      if (treeRoot + "/" == expanded || treeRoot.rfind(expanded, 0) == 0)
        start = 0;
      else
        continue;
    }

    // Both tables keep catalog order within a key, so the first spec that passes below is the
    // earliest rule. That holds for one root only: a node reached from two roots may be a
    // candidate twice or for two rules, and match settles it.
    std::unordered_map<std::string_view, std::vector<const DirSpec *>, ViewHash, std::equal_to<>>
        groups;
    for (const auto *d : work.dirs)
      groups[d->spec.dirName].push_back(d);
    std::unordered_map<std::string, std::vector<const FileSpec *>, ViewHash, std::equal_to<>> byExt;
    for (const auto *f : work.files)
      for (const auto &ext : f->exts)
        byExt[ext].push_back(f);
    // One lookup per directory: node -> every rule index of this root switched off there.
    std::unordered_map<int, std::vector<int64_t>> exclusions;
    for (const auto *d : work.dirs)
      for (int n : d->excluded)
        exclusions[n].push_back(d->index);
    for (const auto *f : work.files)
      for (int n : f->excluded)
        exclusions[n].push_back(f->index);

    BlockedSets blocked;
    std::vector<std::pair<int, uint32_t>> stack{{*start, 0}};
    while (!stack.empty()) {
      auto [n, set] = stack.back();
      stack.pop_back();
      const bl_node &raw = tree.raw(n);
      if (raw.kind == BL_KIND_DIRECTORY) {
        // An exclusion takes effect where the walk enters the folder and passes down to its
        // children by the set id. The walk never looks above its start, so a rule rooted at
        // ~/Library/Caches still works with ~/Library excluded.
        if (!exclusions.empty())
          if (const auto it = exclusions.find(n); it != exclusions.end())
            set = blocked.adding(set, it->second);
        bool recorded = false;
        if (raw.parent != BL_NO_PARENT && !groups.empty()) {
          if (const auto g = groups.find(tree.nameBytes(n)); g != groups.end()) {
            const int parent = static_cast<int>(raw.parent);
            const auto beside = [&](const std::vector<std::string> &names) {
              return std::any_of(names.begin(), names.end(), [&](const std::string &x) {
                return tree.child(parent, x).has_value();
              });
            };
            for (const auto *d : g->second) {
              if (blocked.contains(set, d->index))
                continue;
              // One marker beside the folder is enough, and an empty list asks for none. In the
              // next test an empty list refuses nothing.
              if (!d->spec.siblingMarkers.empty() && !beside(d->spec.siblingMarkers))
                continue;
              if (beside(d->spec.excludeIfSibling))
                continue;
              found[d->index].push_back(n);
              recorded = true;
              break;
            }
          }
        }
        if (recorded)
          continue;
        for (int child : tree.childRange(n))
          stack.emplace_back(child, set);
        continue;
      }
      if (byExt.empty() || raw.size == 0)
        continue;
      const std::string ext = tree.fileExtension(n);
      if (ext.empty())
        continue;
      const auto specs = byExt.find(ext);
      if (specs == byExt.end())
        continue;
      for (const auto *f : specs->second) {
        if (blocked.contains(set, f->index) || f->spec.minBytes > raw.size)
          continue;
        found[f->index].push_back(n);
        break;
      }
    }
  }

  // Age is tested after the walk, so it has no part in which rule a node was recorded for or in
  // whether the walk went into a folder.
  for (auto &[index, nodes] : found)
    nodes = ageFiltered(rules[static_cast<std::size_t>(index)], std::move(nodes), tree);
  for (const auto &d : dirSpecs)
    found.try_emplace(d.index);
  for (const auto &f : fileSpecs)
    found.try_emplace(f.index);
  return found;
}

std::vector<RuleMatch> RuleMatcher::match(const ScanTree &tree) const {
  const auto sweep = sweepMatches(tree);
  enum : uint8_t { claimed = 1, claimedAncestor = 2, guarded = 4, trash = 8 };
  std::vector<uint8_t> state(static_cast<std::size_t>(tree.count()), 0);
  for (int n : guardedNodes(tree))
    state[n] |= guarded;
  // What was thrown away already is the Trash's: a rule may claim a Trash folder whole (to show
  // what emptying it would free), never something inside it.
  for (int n : TrashFolders(tree, home_).all())
    state[n] |= trash;
  std::vector<RuleMatch> result;
  for (std::size_t i = 0; i < catalog_.rules.size(); ++i) {
    const Rule &rule = catalog_.rules[i];
    const auto it = sweep.find(static_cast<int64_t>(i));
    const std::vector<int> candidates = it != sweep.end() ? it->second : directMatches(rule, tree);
    for (int n : candidates) {
      // Either the node is taken or something below it is; claiming it now would nest.
      if (state[n] & (claimed | claimedAncestor))
        continue;
      bool inside = false;
      // The reverse case: looks upward for a claimed folder or a Trash. Guarded folders are not
      // tested here, or nothing under the scan root could ever be claimed.
      for (uint32_t a = tree.raw(n).parent; a != BL_NO_PARENT;
           a = tree.raw(static_cast<int>(a)).parent)
        if (state[a] & (claimed | trash)) {
          inside = true;
          break;
        }
      // Feed rules can name any path: never hand out the scan root, home or what holds it, or
      // a top-level folder of the system.
      if (inside || (state[n] & guarded))
        continue;
      state[n] |= claimed;
      for (uint32_t a = tree.raw(n).parent; a != BL_NO_PARENT;
           a = tree.raw(static_cast<int>(a)).parent) {
        // A marked folder has all its ancestors marked already, so the climb can stop. After
        // /a/b/c is claimed, /a/b and /a are marked; a claim on /a/b/d stops at /a/b, and a later
        // rule for /a is skipped.
        if (state[a] & claimedAncestor)
          break;
        state[a] |= claimedAncestor;
      }
      result.push_back({rule, n});
    }
  }
  return result;
}

} // namespace baylark
