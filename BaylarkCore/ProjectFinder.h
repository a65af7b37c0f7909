#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ArtefactKind.h"
#include "HibernationRecord.h"
#include "ScanTree.h"

namespace baylark {

// A folder that directly holds rebuildable artefact folders, or a hibernation record.
struct DevProject {
  struct Artefact {
    int node = 0;
    ArtefactKind kind = ArtefactKind::other;
    uint64_t bytes = 0; // allocated, as scanned
    bool operator==(const Artefact &) const = default;
  };

  int node = 0;
  std::string path;
  std::string name;
  int64_t lastActivity = 0; // seconds since 1970; the hibernation date for a record's project
  std::vector<Artefact> artefacts; // largest first
  std::optional<HibernationRecord> hibernated;

  uint64_t artefactBytes() const;
  // More than `days` whole days between the last activity and `now`.
  bool isDormant(int days, int64_t now) const;
  bool operator==(const DevProject &) const = default;
};

// The part of a rule match the finder reads: the matched node and the rule's id.
struct ArtefactMatch {
  int node = 0;
  std::string ruleId;
};

// The age reference of a matched folder: the newest modification among its siblings.
using SiblingModification = std::function<int64_t(const ScanTree &, int)>;

class ProjectFinder {
public:
  // Projects of the matched artefact folders, largest total first, equal totals by path.
  // Reads each project's hibernation record from disk.
  static std::vector<DevProject> find(const ScanTree &tree, const std::vector<ArtefactMatch> &matches,
                                      const SiblingModification &siblingModification);
  // Projects whose record file lies in the tree, in index order.
  static std::vector<DevProject> hibernatedProjects(const ScanTree &tree);
};

} // namespace baylark
