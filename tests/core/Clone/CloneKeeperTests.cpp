/*
 * Checks the decisions taken on records built in memory, without touching a disk: which copy is
 * kept, what replacing the others frees, and how groups, units and family members are ordered. The
 * helpers build records and wrap them in units; makeGroup turns units and a digest into a group,
 * or into nothing when no bytes can be gained.
 */
#include "CloneKeeper.h"

#include <gtest/gtest.h>

namespace {

using namespace baylark::CloneDedupe;

constexpr uint64_t MiB = 1 << 20;

// Hashing the path gives records with different paths different stamps. The stamp's 4 MiB stays
// the same whatever allocation is passed.
DuplicateFile file(const std::string &path, double created, uint64_t allocated,
                   std::optional<uint64_t> privateBytes, int32_t device = 1) {
  DuplicateFile f;
  f.path = path;
  f.stamp = {device, std::hash<std::string>{}(path), 4 * MiB, 0, 0};
  f.allocated = allocated;
  f.privateBytes = privateBytes;
  f.created = created;
  return f;
}

Unit single(DuplicateFile f) { return {{std::move(f)}, false, 1}; }

TEST(CloneKeeper, KeeperChoiceTable) {
  struct Case {
    const char *name;
    std::vector<Unit> units;
    std::optional<std::string> keeper; // nothing: no group
    std::vector<std::string> duplicates, shared;
    uint64_t reclaimable;
  };
  // Replacing a would free nothing and replacing b frees 4 MiB, so a is kept although b is older.
  const DuplicateFile a = file("/v/a", 10, 4 * MiB, 0), b = file("/v/b", 5, 4 * MiB, 4 * MiB);
  Unit family{
      {file("/v/f1", 1, 4 * MiB, 0), file("/v/f2", 2, 4 * MiB, 0), file("/v/f3", 3, 4 * MiB, 0)},
      true,
      3};
  // Five references but three members: two clones lie outside the family, so its blocks stay in
  // use even if all three members are replaced.
  Unit partialFamily = family;
  partialFamily.refCount = 5;
  // Worth decides first, then age, then path. In the second case x counts its 4 MiB allocation and
  // y its 3 MiB of private bytes, so y is kept. A complete family shares one set of blocks, so
  // replacing its three files frees 4 MiB, not 12.
  const std::vector<Case> cases = {
      {"a file sharing everything elsewhere is the keeper",
       {single(b), single(a)},
       "/v/a",
       {"/v/b"},
       {},
       4 * MiB},
      {"without private bytes the allocation counts",
       {single(file("/v/x", 1, 4 * MiB, std::nullopt)), single(file("/v/y", 2, 8 * MiB, 3 * MiB))},
       "/v/y",
       {"/v/x"},
       {},
       4 * MiB},
      {"an older single copy keeps and the family goes",
       {family, single(file("/v/s", 0, 4 * MiB, 4 * MiB))},
       "/v/s",
       {"/v/f1", "/v/f2", "/v/f3"},
       {},
       4 * MiB},
      {"an older family keeps and the single copy goes",
       {single(file("/v/s", 9, 4 * MiB, 4 * MiB)), family},
       "/v/f1",
       {"/v/s"},
       {"/v/f2", "/v/f3"},
       4 * MiB},
      {"a family with clones outside frees nothing",
       {single(file("/v/s", 0, 4 * MiB, 0)), partialFamily},
       std::nullopt,
       {},
       {},
       0},
      {"equal values and dates: the smaller path keeps",
       {single(file("/v/q", 1, 4 * MiB, 4 * MiB)), single(file("/v/p", 1, 4 * MiB, 4 * MiB))},
       "/v/p",
       {"/v/q"},
       {},
       4 * MiB},
      {"a second unit worth nothing gives no group",
       {single(file("/v/p", 1, 4 * MiB, 0)), single(file("/v/q", 1, 4 * MiB, 0))},
       std::nullopt,
       {},
       {},
       0},
  };
  for (const auto &c : cases) {
    const auto group = makeGroup(c.units, std::string(64, 'e'));
    ASSERT_EQ(group.has_value(), c.keeper.has_value()) << c.name;
    if (!group)
      continue;
    EXPECT_EQ(group->keeper.path, *c.keeper) << c.name;
    std::vector<std::string> duplicates, shared;
    for (const auto &f : group->duplicates)
      duplicates.push_back(f.path);
    for (const auto &f : group->alreadyShared)
      shared.push_back(f.path);
    EXPECT_EQ(duplicates, c.duplicates) << c.name;
    EXPECT_EQ(shared, c.shared) << c.name;
    EXPECT_EQ(group->reclaimableBytes, c.reclaimable) << c.name;
    EXPECT_EQ(group->id, "1-" + std::string(64, 'e'));
  }
}

TEST(CloneKeeper, GroupIdsCarryTheSignedDevice) {
  // The device is written as a signed number, hence the leading minus; read as unsigned 32 bits,
  // -3 would become 4294967293.
  const auto group =
      makeGroup({single(file("/v/a", 1, 10, 0, -3)), single(file("/v/b", 2, 10, 10, -3))},
                std::string(64, 'a'));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->id, "-3-" + std::string(64, 'a'));
}

TEST(CloneKeeper, GroupsSortByBytesThenIdAsText) {
  std::vector<DuplicateGroup> groups(3);
  groups[0].id = "5-x";
  groups[0].reclaimableBytes = 10;
  groups[1].id = "17-x";
  groups[1].reclaimableBytes = 10;
  groups[2].id = "9-x";
  groups[2].reclaimableBytes = 20;
  // The two groups of 10 bytes tie, and as text "17-x" comes before "5-x", though 5 is the smaller
  // number.
  sortGroups(groups);
  EXPECT_EQ(groups[0].id, "9-x");
  EXPECT_EQ(groups[1].id, "17-x");
  EXPECT_EQ(groups[2].id, "5-x");
}

TEST(CloneKeeper, HashingQueueLargestFirstStable) {
  auto sized = [](const std::string &path, uint64_t size) {
    DuplicateFile f = file(path, 0, size, size);
    // Overrides the fixed size that file() puts in the stamp, so that the units differ in size.
    f.stamp.size = size;
    return single(f);
  };
  std::vector<Unit> queue = {sized("/a", 1), sized("/b", 9), sized("/c", 1), sized("/d", 9)};
  sortHashingQueue(queue);
  std::vector<std::string> order;
  for (const auto &unit : queue)
    order.push_back(unit.members.front().path);
  // Both files of size 9 come first, and equal sizes keep the order they were queued in.
  EXPECT_EQ(order, (std::vector<std::string>{"/b", "/d", "/a", "/c"}));
}

TEST(CloneKeeper, FamilyMembersByCreationThenPath) {
  std::vector<DuplicateFile> members = {file("/z", 1, 0, 0), file("/y", 1, 0, 0),
                                        file("/x", 0, 0, 0)};
  // /x is oldest with 0; /y and /z tie at 1 and fall back to the path.
  sortFamilyMembers(members);
  EXPECT_EQ(members[0].path, "/x");
  EXPECT_EQ(members[1].path, "/y");
  EXPECT_EQ(members[2].path, "/z");
}

} // namespace
