#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ArtefactKind.h"
#include "HibernationRecord.h"
#include "Rule.h"
#include "ScanTree.h"
#include "ScannedPath.h"
#include "WakeRule.h"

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
  // Seconds since 1970: the newest change of what the project folder holds (a hibernated one's
  // beside its record; the hibernation date when nothing is).
  int64_t lastActivity = 0;
  std::vector<Artefact> artefacts; // largest first
  std::optional<HibernationRecord> hibernated;
  // The project folder as the scan saw it: what hibernation writes its record into, and the
  // folder a wake runs its tools in, only while it is still that folder.
  std::optional<ScannedPath> road{};
  // What this user's journal says of the record (the model fills these in): whether one of its
  // batches moved a folder the record names (else the record came with the folder, from another
  // user or computer, and is only found here), and each folder that a restore brought back
  // beside one of the same name: the record's folder and where it came back.
  bool recordedHere = false;
  std::vector<std::pair<std::string, std::string>> restoredBeside{};
  // What a wake finds of the record's folders and where its tools write, as lookBeforeWake saw
  // them: what wakeOutlook's rule decides by, for the card that says what Wake Up will do.
  WakeFacts wakeFacts{};

  uint64_t artefactBytes() const;
  // More than `days` whole days between the last activity and `now`.
  bool isDormant(int days, int64_t now) const;
  // Worked on within the dormancy window (ProjectFinder::dormantAfterDays) at `now`: its tools
  // may be using its folders, so the Projects screen leaves it out and Free Up Space never calls
  // them safe.
  bool isActive(int64_t now) const;
  bool operator==(const DevProject &) const = default;
};

class ProjectFinder {
public:
  // A project untouched for more than this many days is dormant: only those are offered for
  // hibernation.
  static constexpr int dormantAfterDays = 30;
  // Projects of the matched artefact folders (`matches`: the rule matcher's result over this
  // tree), largest total first, equal totals by path. Last activity is the newest sibling
  // modification of each project's first artefact; each project's record is read from disk.
  static std::vector<DevProject> find(const ScanTree &tree, const std::vector<RuleMatch> &matches);
  // The artefact folders of the projects that are active at `now`.
  static std::unordered_set<int> activeArtefacts(const std::vector<DevProject> &projects,
                                                 int64_t now);
  // Projects whose record file lies in the tree, in index order.
  static std::vector<DevProject> hibernatedProjects(const ScanTree &tree);
};

} // namespace baylark
