/*
 * Builds small scan trees in memory from lists of relative paths and checks them through the
 * tree's own queries: lookup by path, size roll-up, child order, removal and search. The expected
 * indexes and sizes can be worked out from the list passed to buildTree. Paths it must refuse are
 * tested by catching the failure it reports.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/TreeBuilder.h"

using baylark::ScanTree;
using bltest::buildTree;
using bltest::file;
using bltest::folder;

TEST(TreeBuilder, SizesAreExactAndRollUp) {
  const auto tree =
      buildTree("/home/ada", {file("Documents/a.pdf", 4096, 100),
                              file("Documents/b.pdf", 1000, 300), folder("Documents/Empty"),
                              file("Music/song.flac", 50'000'000, 200), folder("Projects", 4096)});
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->rootPath(), "/home/ada");
  // The root, Documents, Music, Projects, a.pdf, b.pdf, Empty and song.flac: Documents and Music
  // are never listed themselves but come from the paths below them.
  EXPECT_EQ(tree->count(), 8);
  EXPECT_EQ(tree->size(0), 4096u + 1000u + 50'000'000u + 4096u);
  EXPECT_EQ(tree->name(0), "ada");
  const auto documents = tree->find("/home/ada/Documents");
  ASSERT_TRUE(documents);
  EXPECT_TRUE(tree->isDirectory(*documents));
  EXPECT_EQ(tree->size(*documents), 5096u);
  // Documents has three children, but the empty folder does not count as an item. Its date is the
  // newest below it, 300 rather than 100.
  EXPECT_EQ(tree->node(*documents).items, 2);
  EXPECT_EQ(tree->node(*documents).modified, 300);
  const auto song = tree->find("/home/ada/Music/song.flac");
  ASSERT_TRUE(song);
  EXPECT_FALSE(tree->isDirectory(*song));
  EXPECT_EQ(tree->path(*song), "/home/ada/Music/song.flac");
  EXPECT_EQ(tree->parent(*song), tree->find("/home/ada/Music"));
  EXPECT_TRUE(tree->isDirectory(*tree->find("/home/ada/Documents/Empty")));
  EXPECT_EQ(tree->size(*tree->find("/home/ada/Projects")), 4096u);
}

TEST(TreeBuilder, ChildrenAreContiguousInTheOrderNamed) {
  const auto tree = buildTree("/r", {file("b", 1), file("a/x", 5), file("c", 9), file("a/y", 7)});
  ASSERT_TRUE(tree);
  std::vector<std::string> names;
  // The folder "a" takes its place from "a/x", the first path through it, so it stands between b
  // and c; "a/y" joins it later.
  for (int child : tree->childRange(0))
    names.push_back(tree->name(child));
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
  const auto sorted = tree->sortedChildren(0);
  EXPECT_EQ(tree->name(sorted[0]), "a"); // 12 bytes
  EXPECT_EQ(tree->name(sorted[1]), "c");
}

TEST(TreeBuilder, RemovalWorksOnBuiltTrees) {
  const auto tree = buildTree("/r", {file("a/x", 5), file("a/y", 7), file("b", 1)});
  const int a = *tree->find("/r/a");
  // Taking out 7 bytes lowers the folder from 12 to 5 and the root from 13 to 6. The node stays
  // findable, only marked.
  tree->remove(*tree->find("/r/a/y"));
  EXPECT_EQ(tree->size(a), 5u);
  EXPECT_EQ(tree->size(0), 6u);
  EXPECT_TRUE(tree->isRemoved(*tree->find("/r/a/y")));
}

TEST(TreeBuilder, RootAndFlagsAndSearch) {
  const auto tree = buildTree("/", {{"etc/secret", 10, ScanTree::Kind::file,
                                     baylark::ScanTree::NodeFlags::unreadable, 0, 0, -1},
                                    {"link", 0, ScanTree::Kind::symlink, 0, 0, 0, -1}});
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->name(0), "/");
  // Breadth first: the root's children, then the folder's.
  EXPECT_EQ(tree->find("/etc"), 1);
  EXPECT_EQ(tree->find("/link"), 2);
  EXPECT_EQ(tree->find("/etc/secret"), 3);
  EXPECT_TRUE(tree->node(3).flags.contains(ScanTree::NodeFlags::unreadable));
  EXPECT_EQ(tree->node(2).kind, ScanTree::Kind::symlink);
  EXPECT_EQ(tree->search("SECRET", 10), std::vector<int>{3});
}

TEST(TreeBuilder, BadPathsFailTheTest) {
  for (const char *bad : {"", "/abs", "a//b", "a/../b", "./a"}) {
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      EXPECT_FALSE(buildTree("/r", {file(bad, 1)}));
    }
    // Checked outside the inner block, because a failure inside it would go to the array and not
    // to the test.
    EXPECT_EQ(failures.size(), 1) << bad;
  }
}
