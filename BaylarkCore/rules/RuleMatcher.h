#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "RemovalGuard.h"
#include "Rule.h"
#include "ScanTree.h"

namespace baylark {

// Which nodes of a finished scan each rule claims. A node goes to the first rule in catalog
// order that reaches it, and claimed nodes never nest. Build one per analysis; every call only
// reads the tree, so any number of matchers may run at once.
class RuleMatcher {
public:
  struct DirSpec {
    int64_t index = 0;
    Rule::AnywhereSpec spec;
    std::unordered_set<int> excluded;
  };
  struct FileSpec {
    int64_t index = 0;
    Rule::FilesSpec spec;
    std::unordered_set<int> excluded;
    std::unordered_set<std::string> exts;
  };

  // `home` expands "~"; `now` (seconds since 1970) is the reference of the age limits; `guard`
  // (the application's one) says which places no rule may claim: without one, none of the places
  // it would be asked about is claimed.
  RuleMatcher(RuleCatalog catalog, std::string home, int64_t now,
              std::shared_ptr<const RemovalGuard> guard);

  const RuleCatalog &catalog() const { return catalog_; }
  const std::string &home() const { return home_; }
  int64_t now() const { return now_; }

  // Nothing strictly inside a Trash folder is claimed: its contents are the Trash's.
  std::vector<RuleMatch> match(const ScanTree &tree) const;
  // Candidates of every anywhere and files rule (an entry, maybe empty, for each of them).
  std::map<int64_t, std::vector<int>> sweepMatches(const ScanTree &tree) const;
  // Candidates of one path or children rule; empty for the other kinds.
  std::vector<int> directMatches(const Rule &rule, const ScanTree &tree) const;
  std::optional<int> locate(const std::string &path, const ScanTree &tree) const;
  // Absent list: the default "~/Library" and the Trash folders (TrashFolders::all: the home
  // trash, ~/.Trash, and ".Trash" and ".Trash-<uid>" at the top of the scan root and of every
  // mount point in the tree); paths not in the tree are ignored.
  std::unordered_set<int> excludedNodes(const std::optional<std::vector<std::string>> &paths,
                                        const ScanTree &tree) const;
  // Nodes no rule may claim: the scan root and what the removal guard refuses a claim of (the
  // home folder and every folder holding it as spelled or with links resolved, a link on its
  // spelling, "/" and its entries, mount points).
  std::vector<int> guardedNodes(const ScanTree &tree) const;
  // keepNewest order: names case-insensitively with numbers by value, higher first; equal
  // names by later modification.
  static bool newerFirst(int a, int b, const ScanTree &tree);

private:
  RuleCatalog catalog_;
  std::string home_;
  int64_t now_;
  std::shared_ptr<const RemovalGuard> guard_;

  std::vector<int> ageFiltered(const Rule &rule, std::vector<int> nodes,
                               const ScanTree &tree) const;
};

// The latest modification among a node's siblings, else the node's own (seconds since 1970).
int64_t newestSiblingModification(const ScanTree &tree, int node);

} // namespace baylark
