/*
 * Checks which symbol and category nodeIcon() picks for a node of a small scanned tree. A rule's
 * claim comes first, then the category of the folder or file, and without a categorizer a plain
 * folder.
 */
#include <gtest/gtest.h>

#include "Kit/NodeIcon.h"
#include "Kit/RuleSymbol.h"
#include "support/TreeBuilder.h"

using namespace baylark;

TEST(NodeIcon, ClaimThenFolderOrFileCategoryThenFolder) {
  const auto tree = bltest::buildTree(
      "/scan", {bltest::file("cache/x/a.png", 10), bltest::file("photos/a.png", 9000),
                bltest::file("photos/b.txt", 10), bltest::file("notes.txt", 10)});
  const int cache = *tree->find("/scan/cache");
  Rule rule;
  rule.id = "cache.thumbnails";
  rule.category = "cache.user";
  rule.safety = Safety::safe;
  const Categorizer categorizer(tree, {RuleMatch{rule, static_cast<uint32_t>(cache)}});
  // The first file lies two levels below the claimed folder and still takes the rule's icon. The
  // photos folder is media because 9000 bytes of picture outweigh 10 of text.
  const struct {
    const char *path;
    ItemIcon icon;
  } cases[] = {
      {"/scan/cache/x/a.png", {std::string(symbol(rule)), forRuleCategory(rule.category)}},
      {"/scan/photos", {std::string(symbol(StorageCategory::media)), StorageCategory::media}},
      {"/scan/notes.txt",
       {std::string(symbol(StorageCategory::documents)), StorageCategory::documents}},
  };
  for (const auto &c : cases) {
    const int node = *tree->find(c.path);
    EXPECT_EQ(nodeIcon(&categorizer, node, tree->isDirectory(node)), c.icon) << c.path;
    EXPECT_EQ(nodeIcon(nullptr, node, tree->isDirectory(node)),
              (ItemIcon{"folder.fill", StorageCategory::other}));
  }
  // A file's own category, not a guess from the folder it sits in: the kind decides.
  const int photos = *tree->find("/scan/photos");
  // Passing false for a folder shows that the flag picks the lookup, not the tree: the answer is
  // category() for that node.
  EXPECT_EQ(nodeIcon(&categorizer, photos, false).category, categorizer.category(photos));
}
