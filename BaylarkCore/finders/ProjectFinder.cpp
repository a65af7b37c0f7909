/*
 * Builds projects from a scanned tree in two ways: find() groups matched artefact folders under
 * their parent folder, and hibernatedProjects() looks for record files left in folders. Both load
 * the record from disk, but find() treats it as optional while hibernatedProjects() drops a folder
 * whose record does not load. Activity is measured against a time the caller passes in, and
 * activeArtefacts() uses it to collect the folders of projects still in use.
 */
#include "ProjectFinder.h"

#include <algorithm>
#include <unordered_map>

#include "RuleMatcher.h"

namespace baylark {

uint64_t DevProject::artefactBytes() const {
  uint64_t total = 0;
  for (const Artefact &artefact : artefacts)
    total += artefact.bytes;
  return total;
}

// Exactly 30 days, 2,592,000 seconds, is not yet dormant for days = 30; one second more is. A last
// activity later than `now` gives a negative age and counts as active.
bool DevProject::isDormant(int days, int64_t now) const {
  return static_cast<double>(now - lastActivity) > static_cast<double>(days) * 86400.0;
}

bool DevProject::isActive(int64_t now) const {
  return !isDormant(ProjectFinder::dormantAfterDays, now);
}

std::unordered_set<int> ProjectFinder::activeArtefacts(const std::vector<DevProject> &projects,
                                                       int64_t now) {
  std::unordered_set<int> nodes;
  for (const DevProject &project : projects)
    if (project.isActive(now))
      for (const DevProject::Artefact &artefact : project.artefacts)
        nodes.insert(artefact.node);
  return nodes;
}

std::vector<DevProject> ProjectFinder::find(const ScanTree &tree,
                                            const std::vector<RuleMatch> &matches) {
  // The map has no useful order, so this list remembers when each folder was first seen.
  std::vector<int> folders; // first-match order
  std::unordered_map<int, std::vector<DevProject::Artefact>> groups;
  for (const RuleMatch &match : matches) {
    const int node = static_cast<int>(match.node);
    // A match without a parent has no project folder to belong to.
    const auto parent = tree.parent(node);
    if (!parent)
      continue;
    const auto kind = artefact_kind::classify(match.rule.id, tree.nameBytes(node));
    if (!kind)
      continue;
    // Creates the group on the first artefact of a folder and finds it again afterwards; `added`
    // keeps the folder from being listed twice.
    auto [it, added] = groups.try_emplace(*parent);
    if (added)
      folders.push_back(*parent);
    it->second.push_back({node, *kind, tree.size(node)});
  }

  std::vector<DevProject> projects;
  projects.reserve(folders.size());
  for (int folder : folders) {
    std::vector<DevProject::Artefact> &artefacts = groups[folder];
    DevProject project;
    project.node = folder;
    project.path = tree.path(folder);
    project.road = ScannedPath::of(tree, folder);
    project.name = tree.name(folder);
    // Must run before the sort and the move below: front() is the first matched artefact here, the
    // largest one after sorting, and gone once the vector is moved.
    project.lastActivity = newestSiblingModification(tree, artefacts.front().node);
    // The stable sort keeps artefacts of equal size in match order.
    std::stable_sort(artefacts.begin(), artefacts.end(),
                     [](const auto &a, const auto &b) { return a.bytes > b.bytes; });
    project.artefacts = std::move(artefacts);
    project.hibernated = HibernationRecord::load(project.path);
    projects.push_back(std::move(project));
  }
  // Equal totals go by path, so the list does not change between runs.
  std::sort(projects.begin(), projects.end(), [](const DevProject &a, const DevProject &b) {
    const uint64_t left = a.artefactBytes(), right = b.artefactBytes();
    return left != right ? left > right : a.path < b.path;
  });
  return projects;
}

std::vector<DevProject> ProjectFinder::hibernatedProjects(const ScanTree &tree) {
  std::vector<DevProject> projects;
  const std::string_view fileName = HibernationRecord::fileName;
  for (int index = 0; index < tree.count(); ++index) {
    // Kind and length first: the exact name (which implies the "json" extension) decides.
    if (tree.isDirectory(index) || tree.nameBytes(index).size() != fileName.size())
      continue;
    if (tree.nameBytes(index) != fileName || tree.isRemoved(index))
      continue;
    const auto parent = tree.parent(index);
    if (!parent)
      continue;
    DevProject project;
    project.node = *parent;
    project.path = tree.path(*parent);
    project.road = ScannedPath::of(tree, *parent);
    auto record = HibernationRecord::load(project.path);
    if (!record)
      continue;
    project.name = tree.name(*parent);
    // The project's last change is its files', not the hibernation's: the newest of what stands
    // beside the record, or the record's date when nothing does.
    project.lastActivity = record->date;
    bool besideRecord = false;
    for (const int sibling : tree.childRange(*parent)) {
      // The record's own time is that of the hibernation, so counting it would make the project
      // look recently used.
      if (sibling == index || tree.isRemoved(sibling))
        continue;
      const int64_t modified = tree.raw(sibling).mtime;
      // The first sibling replaces the record's date even if it is older. With a date of 1000 and
      // siblings at 400 and 700, the value goes 1000, 400, 700.
      project.lastActivity = besideRecord ? std::max(project.lastActivity, modified) : modified;
      besideRecord = true;
    }
    project.hibernated = std::move(record);
    projects.push_back(std::move(project));
  }
  return projects;
}

} // namespace baylark
