/*
 * Turns the storage units of one content into a group: which file stays, which ones are worth
 * replacing and how many bytes that frees. makeGroup values each unit through unitReclaimable,
 * sorts by that value and takes the keeper from the front. A unit is judged by its first member,
 * so none may come in with an empty member list. The other functions put their lists into a
 * repeatable order.
 */
#include "CloneKeeper.h"

#include <algorithm>
#include <iterator>

namespace baylark::CloneDedupe {

uint64_t unitReclaimable(const Unit &unit) {
  const DuplicateFile &first = unit.members.front();
  if (unit.isFamily) {
    // A clone of the family outside the candidates keeps the storage alive.
    const bool allMembersHere =
        unit.refCount >= 1 && unit.refCount <= static_cast<int64_t>(unit.members.size());
    // With two members here and a refCount of 3, one clone lies elsewhere and replacing both frees
    // nothing. With a refCount of 2 the shared blocks are freed once, hence one member's allocated
    // size and not the sum.
    return allMembersHere ? first.allocated : 0;
  }
  // Blocks shared with other files stay in use, so only the private part counts where it is known.
  return first.privateBytes ? std::min(first.allocated, *first.privateBytes) : first.allocated;
}

void sortFamilyMembers(std::vector<DuplicateFile> &members) {
  std::stable_sort(members.begin(), members.end(), [](const auto &a, const auto &b) {
    if (a.created != b.created)
      return a.created < b.created;
    return a.path < b.path;
  });
}

std::optional<DuplicateGroup> makeGroup(std::vector<Unit> units, const std::string &sha256) {
  if (units.empty())
    return std::nullopt;
  std::vector<std::pair<uint64_t, Unit>> valued;
  // std::move is only a cast here: the unit is emptied inside emplace_back, after unitReclaimable
  // has returned.
  for (auto &unit : units)
    valued.emplace_back(unitReclaimable(unit), std::move(unit));
  std::stable_sort(valued.begin(), valued.end(), [](const auto &a, const auto &b) {
    if (a.first != b.first)
      return a.first < b.first;
    const DuplicateFile &x = a.second.members.front(), &y = b.second.members.front();
    if (x.created != y.created)
      return x.created < y.created;
    return x.path < y.path;
  });
  DuplicateGroup group;
  Unit &first = valued.front().second;
  group.keeper = std::move(first.members.front());
  group.alreadyShared.assign(std::make_move_iterator(first.members.begin() + 1),
                             std::make_move_iterator(first.members.end()));
  for (size_t i = 1; i < valued.size(); ++i) {
    auto &[reclaimable, unit] = valued[i];
    auto &list = reclaimable > 0 ? group.duplicates : group.alreadyShared;
    list.insert(list.end(), std::make_move_iterator(unit.members.begin()),
                std::make_move_iterator(unit.members.end()));
    // Added once per unit, not per member: units worth 0, 4096 and 8192 bytes give 12288, the
    // first being the keeper's.
    group.reclaimableBytes += reclaimable;
  }
  if (group.duplicates.empty())
    return std::nullopt;
  const auto byPath = [](const auto &a, const auto &b) { return a.path < b.path; };
  std::stable_sort(group.duplicates.begin(), group.duplicates.end(), byPath);
  std::stable_sort(group.alreadyShared.begin(), group.alreadyShared.end(), byPath);
  group.id = std::to_string(group.keeper.stamp.device) + "-" + sha256;
  group.sha256 = sha256;
  group.size = group.keeper.stamp.size;
  return group;
}

void sortGroups(std::vector<DuplicateGroup> &groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) {
    if (a.reclaimableBytes != b.reclaimableBytes)
      return a.reclaimableBytes > b.reclaimableBytes;
    return a.id < b.id;
  });
}

void sortHashingQueue(std::vector<Unit> &units) {
  std::stable_sort(units.begin(), units.end(), [](const Unit &a, const Unit &b) {
    return a.members.front().stamp.size > b.members.front().stamp.size;
  });
}

} // namespace baylark::CloneDedupe
