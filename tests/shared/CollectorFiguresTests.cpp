/*
 * Pins down what the collector bar and the review sheet show: which icons appear, when the count
 * bumps, and how a removal becomes a chip, badge or warning. The functions get plain values and
 * return their result, so no model or event loop is set up.
 */
#include <gtest/gtest.h>

#include "CollectorFigures.h"
#include "support/Removals.h"

using namespace baylark;

TEST(CollectorBar, TheLastFourIconsInCollectionOrder) {
  const std::vector<std::pair<std::vector<int>, std::vector<int>>> cases = {
      {{}, {}},
      {{7}, {7}},
      {{7, 3, 9}, {7, 3, 9}},
      {{1, 2, 3, 4}, {1, 2, 3, 4}},
      {{1, 2, 3, 4, 5, 6}, {3, 4, 5, 6}},
  };
  // Six items lose the first two and keep their order, giving 3, 4, 5, 6; lists of up to four come
  // back unchanged.
  for (const auto &[collector, icons] : cases)
    EXPECT_EQ(lastIcons(collector), icons);
}

TEST(CollectorBar, OneBumpPerGrowthAndNoneForShrinking) {
  const std::vector<std::tuple<size_t, size_t, bool>> cases = {
      {0, 1, true}, {1, 21, true}, {3, 2, false}, {2, 2, false}, {1, 0, false}};
  // The direction of the change decides, not its size: 1 to 21 gives the same true as 0 to 1, and
  // an equal count gives false.
  for (const auto &[from, to, bump] : cases)
    EXPECT_EQ(bumpsOnChange(from, to), bump) << from << " → " << to;
  EXPECT_EQ(collectorCountText(3), "3 items");
}

TEST(ReviewSheet, TheCommandChipIsTheFirstTwoWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"xcrun simctl delete all", "xcrun simctl"},
      {"brew cleanup", "brew cleanup"},
      {"docker", "docker"},
      {"", ""},
      {"a  b c", "a "}, // split at single blanks: the second word is empty
  };
  for (const auto &[line, chip] : cases)
    EXPECT_EQ(commandChip(line), chip) << line;
}

TEST(ReviewSheet, BadgesAndThePermanentCount) {
  const Removal permanent = bltest::commandRemoval("/usr/bin/xcrun", {"simctl", "delete", "all"},
                                                   true, "Deletes the simulator.");
  const Removal ordinary =
      bltest::commandRemoval("/usr/bin/brew", {"cleanup"}, false, "Deletes the simulator.");
  const Removal skipped{Removal::Blocked{"Remove it from its own app."}};
  const Removal trash{Removal::Trash{}};

  const RemovalBadge badge = removalBadge(permanent);
  EXPECT_EQ(badge.kind, RemovalBadge::Kind::command);
  EXPECT_EQ(badge.chip, "xcrun simctl");
  // The removal's own explanation comes first, followed by the sentence about undoing.
  EXPECT_EQ(badge.tooltip, "Deletes the simulator. Cannot be undone from Baylark.");
  EXPECT_TRUE(badge.permanent);
  EXPECT_FALSE(removalBadge(ordinary).permanent);
  EXPECT_EQ(removalBadge(skipped),
            (RemovalBadge{RemovalBadge::Kind::blocked, "", "Will be skipped", false}));
  // A move to the trash equals a default-constructed badge, so changing a default in RemovalBadge
  // changes what such a row shows.
  EXPECT_EQ(removalBadge(trash), RemovalBadge{});

  const std::vector<Removal> verdicts = {permanent, ordinary, skipped, trash, permanent};
  const auto verdictOf = [&](int node) { return verdicts[static_cast<size_t>(node)]; };
  // Nodes are indexes into the verdicts. Nodes 0 and 4 hold the permanent command, so the whole
  // list gives 2 and the middle three give 0.
  EXPECT_EQ(permanentCount({0, 1, 2, 3, 4}, verdictOf), 2);
  EXPECT_EQ(permanentCount({1, 2, 3}, verdictOf), 0);
  EXPECT_EQ(permanentWarning(2), "2 items are deleted for good by their tool and can’t be undone.");
  EXPECT_EQ(permanentWarning(0), "");
}

TEST(ReviewSheet, FreeingNeedsItemsAndNoRunningRemoval) {
  EXPECT_TRUE(canFreeUp(1, false));
  EXPECT_FALSE(canFreeUp(0, false));
  EXPECT_FALSE(canFreeUp(3, true));
  // Three items and no running removal would allow freeing, so the third argument alone makes this
  // false.
  EXPECT_FALSE(canFreeUp(3, false, true)) << "while the settings cannot be read whole";
  EXPECT_EQ(refusedReason(false), "");
  EXPECT_EQ(refusedReason(true),
            "Baylark cannot read all of its settings: nothing is removed until it can.");
}
