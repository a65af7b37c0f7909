/*
 * Checks what the inspector shows for one selected node: the split size line, the buttons with
 * their states and tooltips, the fact rows, the icon and safety text, and the side of the map the
 * panel takes. The functions get plain values or a small tree, so no test depends on another. The
 * current time is passed in, which keeps the date texts fixed.
 */
#include <gtest/gtest.h>

#include "InspectorFigures.h"
#include "Kit/RuleSymbol.h"
#include "support/Removals.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;

namespace {

Removal trash() { return {Removal::Trash{}}; }
Removal blocked(std::string reason) { return {Removal::Blocked{std::move(reason)}}; }
// The button label shows only the last part of the path: /usr/bin/docker is expected as "Remove
// with docker". The sentence becomes the tooltip.
Removal command(std::string tool, std::vector<std::string> arguments, bool permanent = false) {
  return bltest::commandRemoval("/usr/bin/" + tool, std::move(arguments), permanent,
                                "Removes it with its tool.");
}

} // namespace

TEST(SizeLine, SplitsTheNumberFromItsUnit) {
  // A word with a digit is the number, or else the first word. Words equal to it are dropped and
  // the rest form the unit. Both kinds of no-break space must split words as a plain space does,
  // or "2,000 PB" would stay one word.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"1.5 GB", "1.5", "GB"},
      {"999 bytes", "999", "bytes"},
      {"2,000\u00a0PB", "2,000", "PB"}, // no-break space
      {"1,5\u202fkB", "1,5", "kB"},     // narrow no-break space
      {"  12   MB  ", "12", "MB"},
      {"GB 3", "3", "GB"},       // the number need not come first
      {"Zero KB", "Zero", "KB"}, // no digit: the first word
      {"", "", ""},
      {" \u00a0 ", "", ""},
      {"1 1 GB", "1", "GB"}, // every word equal to the number is left out
  };
  for (const auto &[text, number, unit] : cases)
    EXPECT_EQ(splitSizeLine(text), (SizeLine{number, unit})) << text;
}

TEST(InspectorControls, TheDisableAndTooltipMatrix) {
  struct Case {
    const char *name;
    Removal verdict;
    std::optional<Safety> safety;
    bool collected;
    InspectorControl primary;
    InspectorControl collector;
  };
  const InspectorControl add{"Add to Collector", "tray.and.arrow.down", false, ""};
  const InspectorControl addDisabled{"Add to Collector", "tray.and.arrow.down", true, ""};
  const InspectorControl takeOut{"Remove from Collector", "minus.circle", false, ""};
  // A blocked removal or a keep claim disables the primary button. Blocked shows its own reason,
  // trash under keep shows the offload sentence, and a command shows its own sentence whether
  // disabled or not. Of these, only keep disables adding to the collector; taking out stays
  // enabled even then, so an item collected earlier can still leave.
  const std::vector<Case> cases = {
      {"trash, no claim", trash(), std::nullopt, false, {"Move to Trash", "trash", false, ""}, add},
      {"trash, safe", trash(), Safety::safe, false, {"Move to Trash", "trash", false, ""}, add},
      {"trash, review, collected",
       trash(),
       Safety::review,
       true,
       {"Move to Trash", "trash", false, ""},
       takeOut},
      {"trash, keep",
       trash(),
       Safety::keep,
       false,
       {"Move to Trash", "trash", true, "This is your data: offload it instead."},
       addDisabled},
      {"trash, keep, collected",
       trash(),
       Safety::keep,
       true,
       {"Move to Trash", "trash", true, "This is your data: offload it instead."},
       takeOut},
      {"blocked",
       blocked("Remove it from its own app."),
       Safety::review,
       false,
       {"Move to Trash", "trash", true, "Remove it from its own app."},
       add},
      {"command",
       command("docker", {"image", "prune"}),
       Safety::safe,
       false,
       {"Remove with docker", "wand.and.rays", false, "Removes it with its tool."},
       add},
      {"command, keep",
       command("docker", {}),
       Safety::keep,
       false,
       {"Remove with docker", "wand.and.rays", true, "Removes it with its tool."},
       addDisabled},
  };
  for (const Case &c : cases) {
    const InspectorControls controls = inspectorControls(c.verdict, c.safety, c.collected, true);
    EXPECT_EQ(controls.primary, c.primary) << c.name;
    EXPECT_EQ(controls.collector, c.collector) << c.name;
    EXPECT_FALSE(controls.reveal.disabled);
    EXPECT_EQ(controls.openOrZoom.label, "Zoom In");
    // Offload is expected to be the same in each case: disabled, whatever the verdict or claim.
    EXPECT_EQ(controls.offload,
              (InspectorControl{"Offload to External Drive", "externaldrive.badge.plus", true,
                                "Coming in version 1.1"}))
        << c.name;
  }
  // Only the last argument differs from the first case, and it turns "Zoom In" into "Open".
  EXPECT_EQ(inspectorControls(trash(), std::nullopt, false, false).openOrZoom.label, "Open");
  EXPECT_EQ(inspectorControls(trash(), std::nullopt, false, false).reveal.label, "Reveal in Files");
}

TEST(FactRows, RowsFollowTheKindAndTheFlags) {
  const int64_t now = 1700000000;
  ScanTree::Node folder;
  folder.kind = ScanTree::Kind::directory;
  folder.logical = 1500;
  folder.items = 1234;
  folder.modified = now - 86400;
  // With no last use given, its row is left out. A change exactly 86,400 seconds before now reads
  // as yesterday.
  const std::vector<FactRow> plain = factRows(folder, StorageCategory::other, std::nullopt, now);
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[0], (FactRow{"Logical size", "1.5 kB"}));
  EXPECT_EQ(plain[1], (FactRow{"Files", "1,234"}));
  EXPECT_EQ(plain[2].label, "Category");
  EXPECT_EQ(plain[3], (FactRow{"Last modified", "yesterday"}));

  ScanTree::Node file;
  file.kind = ScanTree::Kind::file;
  file.modified = now;
  file.flags = ScanTree::NodeFlags{ScanTree::NodeFlags::sharesBlocks, ScanTree::NodeFlags::dataless,
                                   ScanTree::NodeFlags::unreadable};
  std::vector<std::string> labels;
  // A file has no "Files" row, and a known last use goes before the modification date. The three
  // flags add the last three rows.
  for (const FactRow &row : factRows(file, StorageCategory::media, now - 3 * 86400, now))
    labels.push_back(row.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Logical size", "Category", "Last used",
                                              "Last modified", "APFS clone", "iCloud", "Access"}));
}

TEST(InspectorIcons, AClaimedAncestorGivesItsRuleSymbolAndCategory) {
  const auto tree = bltest::buildTree(
      "/home/bob", {bltest::file("node_modules/x/y.png", 4000), bltest::file("photo.png", 2000)});
  const int claimed = *tree->find("/home/bob/node_modules");
  const int inside = *tree->find("/home/bob/node_modules/x/y.png");
  const Rule rule = bltest::makeRule("dev.node_modules", Safety::keep);
  const Categorizer categorizer(tree, {RuleMatch{rule, claimed}});
  // The image lies two levels below the claimed folder, yet both its symbol and its category come
  // from the rule, not from its own type.
  const ItemIcon expected{std::string(symbol(rule)), forRuleCategory(rule.category)};
  EXPECT_EQ(itemIcon(&categorizer, inside), expected);
  EXPECT_EQ(inspectorIcon(&categorizer, tree->node(inside)), expected);
  // Without a categorizer the fallback is a folder symbol and the category other, even though this
  // node is a file.
  EXPECT_EQ(itemIcon(nullptr, inside), (ItemIcon{"folder.fill", StorageCategory::other}));
  EXPECT_EQ(inspectorIcon(nullptr, tree->node(0)),
            (ItemIcon{"folder.fill", StorageCategory::other}));
  EXPECT_EQ(nodeCategory(nullptr, tree->node(0)), StorageCategory::other);
  EXPECT_EQ(safetyText(Safety::safe), "Safe to remove");
  EXPECT_EQ(safetyText(Safety::review), "Review first");
  EXPECT_EQ(safetyText(Safety::keep), "Your data");
}

// The inspector stands at the map's trailing corner unless it covers more of the selected cell
// there than at the leading one.
TEST(InspectorSide, TheInspectorKeepsTheSelectedCellInSight) {
  const double mapWidth = 1000;
  // The panel spans x 686 to 986 here and, mirrored, 14 to 314 at the leading side. The wide cell
  // from 300 to 1000 has 300 points of its width covered at the trailing side but 14 at the
  // leading one, so the panel moves. Equal cover, including none, keeps it trailing.
  const TreemapRect trailing{686, 14, 300, 400}; // 14 points in from the trailing edge
  const struct {
    const char *name;
    TreemapRect cell;
    bool leading;
  } cases[] = {
      {"a cell under the trailing corner", {800, 100, 120, 80}, true},
      {"a cell at the leading side", {20, 100, 120, 80}, false},
      {"a cell below the panel", {800, 500, 120, 80}, false},
      {"a wide cell covered more at the trailing end", {300, 0, 700, 300}, true},
      {"a cell covered alike on both sides", {0, 0, 1000, 200}, false},
      {"a cell between the two corners", {400, 100, 200, 200}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inspectorOnLeadingSide(c.cell, trailing, mapWidth), c.leading);
  }
}
