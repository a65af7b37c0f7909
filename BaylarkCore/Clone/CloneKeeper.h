#pragma once
#include <optional>
#include <string>
#include <vector>

#include "CloneDedupe.h"

namespace baylark::CloneDedupe {

// One storage unit of a content group: a single file, or files that share all their blocks.
// It is read through its first member.
struct Unit {
  std::vector<DuplicateFile> members;
  bool isFamily = false;
  int64_t refCount = 1;
};

// Bytes that replacing every member by a clone of the keeper would free.
uint64_t unitReclaimable(const Unit &unit);

// The group of the units of one content, or nothing when only the keeper's unit would free a
// byte. Keeper: the unit that frees least, then the oldest, then the smallest path.
std::optional<DuplicateGroup> makeGroup(std::vector<Unit> units, const std::string &sha256);

// Stable orders: family members (created, path); groups (reclaimable descending, id);
// the hashing queue (representative size descending).
void sortFamilyMembers(std::vector<DuplicateFile> &members);
void sortGroups(std::vector<DuplicateGroup> &groups);
void sortHashingQueue(std::vector<Unit> &units);

} // namespace baylark::CloneDedupe
