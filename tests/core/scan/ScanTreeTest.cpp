/*
 * Writes small folders to disk, scans them with DiskScanner and checks the resulting ScanTree:
 * lookup by path, names, search, orders, removal, moves and totals. Tests get a node's index from
 * find, child or childRange and pass it to later calls; index 0 is the root. Where exact sizes
 * matter, setSize overwrites records after the scan, and the totals of the folders above stay as
 * scanned unless a test sets them too. A tree does not follow later changes on disk, so the move
 * test scans a second time to have something to compare with.
 */
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "DiskScanner.h"
#include "ScanTree.h"
#include "support/TempDir.h"

using baylark::DiskScanner;
using baylark::ScanTree;
using bltest::TempDir;
using bltest::writeFile;

namespace {

std::shared_ptr<ScanTree> scan(const std::string &path) { return DiskScanner::scan(path, 2); }

// Fixture sizes are set on the records directly, since allocated sizes come in whole blocks.
void setSize(ScanTree &tree, int index, uint64_t size) {
  // The cast is needed because raw hands out a const reference. Only this record's size changes;
  // the sizes of the folders above it do not follow.
  const_cast<bl_node &>(tree.raw(index)).size = size;
}

TEST(ScanTree, KindFromRawValue) {
  EXPECT_EQ(ScanTree::kindFromRawValue(0), ScanTree::Kind::file);
  // 3 still maps to a kind and 4 gives an empty optional, so the upper bound lies between them.
  EXPECT_EQ(ScanTree::kindFromRawValue(3), ScanTree::Kind::other);
  EXPECT_FALSE(ScanTree::kindFromRawValue(4).has_value());
}

TEST(ScanTree, NodeFlagsSetAlgebra) {
  using F = ScanTree::NodeFlags;
  const F a{F::removed, F::sparse};
  const F b{F::sparse, F::error};
  // Two single bits, 0x1000 and 0x20, joined. This pins the numeric values of the flags, which the
  // set comparisons below would not notice changing.
  EXPECT_EQ(a.rawValue, 0x1020u);
  EXPECT_EQ(a.unionWith(b), (F{F::removed, F::sparse, F::error}));
  EXPECT_EQ(a.intersection(b), F{F::sparse});
  EXPECT_EQ(a.symmetricDifference(b), (F{F::removed, F::error}));
  EXPECT_EQ(a.subtracting(b), F{F::removed});
  EXPECT_TRUE(F{F::sparse}.isSubset(a));
  EXPECT_TRUE(F{F::dataless}.isDisjoint(a));
  // Step by step c holds mountPoint, then mountPoint and firmlink, then firmlink alone.
  F c;
  c.insert(F::mountPoint);
  c.update(F{F::firmlink});
  c.remove(F::mountPoint);
  EXPECT_EQ(c, F{F::firmlink});
}

TEST(ScanTree, NamesWithOddBytesRoundTripThroughPathAndFind) {
  TempDir dir;
  // A Linux file name is a string of bytes in which only the slash and NUL are barred, so a line
  // break or invalid UTF-8 can occur. path has to give back the very bytes on disk, or find could
  // not lead from it to the same index.
  const std::string names[] = {"with space", "new\nline", "bad\xFF\xFEutf8", "caf\xC3\xA9"};
  for (const auto &name : names)
    writeFile(dir / ("sub/" + name), "content");
  auto tree = scan(dir.path());
  const int sub = *tree->find(dir / "sub");
  for (const auto &name : names) {
    const auto index = tree->child(sub, name);
    ASSERT_TRUE(index.has_value()) << name;
    EXPECT_EQ(tree->path(*index), dir / ("sub/" + name));
    EXPECT_EQ(tree->find(tree->path(*index)), index);
  }
  // name gives text for display: each of the two invalid bytes turns into one U+FFFD (EF BF BD),
  // while valid UTF-8 passes unchanged. A path must therefore not be put together from name, since
  // for such a file it would lead nowhere.
  EXPECT_EQ(tree->name(*tree->child(sub, "bad\xFF\xFEutf8")), "bad\xEF\xBF\xBD\xEF\xBF\xBDutf8");
  EXPECT_EQ(tree->name(*tree->child(sub, "caf\xC3\xA9")), "caf\xC3\xA9");
}

TEST(ScanTree, PathAndFindRules) {
  TempDir dir;
  writeFile(dir / "Down/a/file", "x");
  // "Down" is also the start of "Downloads", so a lookup that only compared the beginning of the
  // string would take this folder for part of the tree.
  writeFile(dir / "Downloads/other", "x");
  auto tree = scan(dir / "Down");
  const std::string root = dir / "Down";
  EXPECT_EQ(tree->path(0), root);
  EXPECT_EQ(tree->find(root), 0);
  // Extra slashes do not matter to find, whether at the end or doubled in the middle, and path
  // gives the tidy form back.
  EXPECT_EQ(tree->find(root + "/"), 0);
  const auto a = tree->find(root + "//a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(tree->path(*a), root + "/a");
  EXPECT_EQ(tree->find(root + "/a/file/"), tree->child(*a, "file"));
  EXPECT_FALSE(tree->find(dir / "Downloads").has_value());
  EXPECT_FALSE(tree->find(dir / "Downloads/other").has_value());
  EXPECT_FALSE(tree->find(root + "/missing").has_value());
  EXPECT_FALSE(tree->find("relative").has_value());
}

TEST(ScanTree, PathUnderTheFileSystemRootHasOneSlash) {
  // Walk "/" with every top-level folder excluded, so only the first level is read.
  std::vector<std::string> exclusions;
  for (const auto &entry : std::filesystem::directory_iterator("/"))
    exclusions.push_back(entry.path().string());
  auto tree = DiskScanner::scan("/", 2, exclusions);
  // The root's path already ends in a slash. Joining it to a child's name in the usual way would
  // give "//tmp".
  EXPECT_EQ(tree->path(0), "/");
  EXPECT_EQ(tree->name(0), "/");
  // /tmp is among the exclusions and still has a node: an excluded folder is listed in its parent,
  // and only its contents are left unread.
  const auto tmp = tree->find("/tmp");
  ASSERT_TRUE(tmp.has_value());
  EXPECT_EQ(tree->path(*tmp), "/tmp");
  EXPECT_EQ(tree->find("/"), 0);
}

TEST(ScanTree, FileExtensionTable) {
  struct Case {
    const char *name, *extension;
  };
  // The extension is what follows the last dot, in lower case. It is empty when there is no dot,
  // when the only dot starts the name and when nothing follows the dot. The last two rows mark the
  // length limit: 15 letters (A to O) still count, 16 (A to P) give none.
  const Case cases[] = {
      {"Photo.JPG", "jpg"},
      {".zshrc", ""},
      {"archive.", ""},
      {"a.b.tar", "tar"},
      {"README", ""},
      {"Makefile.", ""},
      {".gitignore", ""},
      {"x.tar.GZ", "gz"},
      {"a", ""},
      {"n.ABCDEFGHIJKLMNO", "abcdefghijklmno"},
      {"n.ABCDEFGHIJKLMNOP", ""},
  };
  TempDir dir;
  for (const auto &c : cases)
    writeFile(dir / c.name, "x");
  auto tree = scan(dir.path());
  for (const auto &c : cases)
    EXPECT_EQ(tree->fileExtension(*tree->child(0, c.name)), c.extension) << c.name;
}

TEST(ScanTree, SearchSkipsEmptyFilesButKeepsDirectories) {
  TempDir dir;
  writeFile(dir / "docs/Report.PDF", "not empty");
  writeFile(dir / "docs/a.pdf", "");
  bltest::makeDirs(dir / "pdfs");
  writeFile(dir / "other.txt", "x");
  auto tree = scan(dir.path());
  // The blanks and the tab around the query are trimmed, which leaves "pdf". a.pdf matches by name
  // but is empty and so left out, while the folder pdfs is found with nothing in it.
  const auto found = tree->search("  pdf\t", 10);
  std::set<std::string> names;
  for (int i : found)
    names.insert(tree->name(i));
  EXPECT_EQ(names, (std::set<std::string>{"Report.PDF", "pdfs"}));
  // Blanks alone trim to an empty query, which finds nothing instead of matching every name.
  EXPECT_TRUE(tree->search("   ", 10).empty());
  EXPECT_TRUE(tree->search("pdf", 0).empty());
  EXPECT_EQ(tree->search("pdf", 1).size(), 1u);
}

TEST(ScanTree, SearchIgnoresLetterCaseInEveryScriptButNotAccents) {
  // UTF-8 spelled out: "Über.pdf", "été.mov", "café", "ΣΟΦΙΑ.txt", a name that is not UTF-8,
  // and "Kelvin.txt" with the Kelvin sign.
  const std::string uber = "\303\234ber.pdf", ete = "\303\251t\303\251.mov", cafe = "caf\303\251";
  const std::string sophia = "\316\243\316\237\316\246\316\231\316\221.txt";
  const std::string invalid = "bad\377\376name.txt";
  const std::string kelvin = "\342\204\252elvin.txt"; // the Kelvin sign, lower-cased "k"
  TempDir dir;
  for (const std::string &name :
       {uber, ete, cafe, std::string("Report.PDF"), sophia, invalid, kelvin})
    writeFile(dir / name, "x");
  auto tree = scan(dir.path());
  using Names = std::set<std::string>;
  // The expected names follow from folding letter case and keeping accents: "e" finds Über.pdf
  // through its "ber", but not été.mov or café. The Kelvin sign takes three bytes (E2 84 AA) and
  // folds to the single byte "k", so a name can change its length when folded, and a search that
  // compares the original bytes one by one would miss it.
  const struct {
    const char *query;
    Names found;
  } cases[] = {
      {"\303\274ber", {uber}},                      // "über"
      {"\303\234BER", {uber}},                      // "ÜBER"
      {"\303\211T\303\211", {ete}},                 // "ÉTÉ"
      {"\303\211", {ete, cafe}},                    // "É"
      {"e", {uber, "Report.PDF", invalid, kelvin}}, // never "é"
      {"\317\203\316\277\317\206", {sophia}},       // "σοφ"
      {"report.pdf", {"Report.PDF"}},
      {"PDF", {uber, "Report.PDF"}},
      {"rEpOrT", {"Report.PDF"}},
      {"NAME", {invalid}},
      {"KELVIN", {kelvin}}, // an ASCII query, a name whose letter folds into ASCII
      {"\377", {invalid}},  // a byte that is not UTF-8 matches only itself
      {"\376", {invalid}},
      {"zzz", {}},
  };
  for (const auto &c : cases) {
    Names names;
    // The names are compared as stored bytes. name would replace the invalid bytes with U+FFFD,
    // and the result could not equal the file name written above.
    for (int i : tree->search(c.query, 10))
      names.insert(std::string(tree->nameBytes(i)));
    EXPECT_EQ(names, c.found) << c.query;
  }
}

TEST(ScanTree, SearchOrdersBySizeAndStopsWhenCancelled) {
  TempDir dir;
  // The number of files must stay above 32,767, or the search would be over before the second
  // cancel check below.
  for (int i = 0; i < 40000; i++)
    writeFile(dir / ("hit" + std::to_string(i)), "x");
  auto tree = scan(dir.path());
  EXPECT_EQ(tree->search("hit", 100000).size(), 40000u);
  int calls = 0;
  // The callback answers false once and then true. The search then ends before it looks at node
  // 32,768 and returns the hits collected so far, not an empty list.
  const auto partial = tree->search("hit", 100000, [&] { return ++calls == 2; });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(partial.size(), 32767u); // indices 1 .. 32,767 were visited
  // This size, and the 1 << 20 given to nodes 7 and 9 below, lie far above what a one-byte file
  // occupies. The other hits stay tied, so 1 and 2 come next in the order.
  setSize(*tree, 5, 1 << 30);
  EXPECT_EQ(tree->search("HIT", 1).front(), 5);
  // A limit keeps the head of the whole order: largest first, tree order among equal sizes.
  setSize(*tree, 9, 1 << 20);
  setSize(*tree, 7, 1 << 20);
  const auto all = tree->search("hit", 100000);
  ASSERT_EQ(all.size(), 40000u);
  EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + 5), (std::vector<int>{5, 7, 9, 1, 2}));
  // The limit may only cut the finished order. A search that stopped after its first five hits
  // would return nodes 1 to 5 and miss 7 and 9.
  EXPECT_EQ(tree->search("hit", 5), std::vector<int>(all.begin(), all.begin() + 5));
}

TEST(ScanTree, SortedChildrenIsStableAndRecomputedAfterRemoval) {
  TempDir dir;
  for (const char *name : {"a", "b", "c"})
    writeFile(dir / name, "x");
  auto tree = scan(dir.path());
  std::vector<int> children;
  for (int c : tree->childRange(0))
    children.push_back(c);
  setSize(*tree, children[0], 10);
  setSize(*tree, children[1], 10);
  setSize(*tree, children[2], 30);
  // The root's total is set by hand to 10 + 10 + 30, as setSize does not pass sizes upwards.
  // remove takes the child's 30 off this figure, which leaves the 20 checked below.
  setSize(*tree, 0, 50);
  EXPECT_EQ(tree->sortedChildren(0), (std::vector<int>{children[2], children[0], children[1]}));
  tree->remove(children[2]);
  // The removed child falls from first to last place but stays in the list, and find still leads
  // to its node. Callers have to ask isRemoved to tell it from a present one.
  EXPECT_EQ(tree->sortedChildren(0), (std::vector<int>{children[0], children[1], children[2]}));
  EXPECT_EQ(tree->size(0), 20u);
  EXPECT_TRUE(tree->isRemoved(children[2]));
  EXPECT_EQ(tree->find(dir / tree->name(children[2])), children[2]);
}

TEST(ScanTree, RemoveIgnoresRootAndOutOfRange) {
  TempDir dir;
  writeFile(dir / "a", "x");
  auto tree = scan(dir.path());
  const uint64_t before = tree->size(0);
  tree->remove(0);
  // count() is the first index past the last node and -1 lies before the first, so both must be
  // turned away before they are used to reach a record.
  tree->remove(tree->count());
  tree->remove(-1);
  EXPECT_EQ(tree->size(0), before);
  EXPECT_FALSE(tree->isRemoved(0));
}

// An item moved to another folder of the tree counts there as a walk after the move finds it:
// the folders it left lose it, those above its new place gain it, their orders follow.
TEST(ScanTree, AMovedItemCountsWhereItNowStandsAsAFreshWalkFindsIt) {
  TempDir dir;
  writeFile(dir / "Downloads/big.iso", std::string(300'000, 'b'));
  writeFile(dir / "Downloads/small.txt", "s");
  writeFile(dir / "Trash/files/old.bin", std::string(100'000, 'o'));
  writeFile(dir / "Trash/files/older.bin", std::string(200'000, 'o'));
  auto tree = scan(dir.path());
  const int files = *tree->find(dir / "Trash/files");
  const int old = *tree->find(dir / "Trash/files/old.bin");
  // Largest first: old.bin with 100,000 bytes comes after older.bin with 200,000.
  EXPECT_EQ(tree->sortedChildren(files).back(), old);
  // move changes only the figures in the tree. The rename repeats the step on disk, so the fresh
  // scan sees the layout that the tree now claims to show.
  tree->move(*tree->find(dir / "Downloads/big.iso"), files);
  std::filesystem::rename(dir / "Downloads/big.iso", dir / "Trash/files/big.iso");
  const auto fresh = scan(dir.path());
  // The empty place is the root. The others are the folder the item left, the parent of its new
  // folder and the new folder itself, so both the loss and the gain are checked on their way up.
  for (const char *place : {"", "/Downloads", "/Trash", "/Trash/files"}) {
    SCOPED_TRACE(place);
    const ScanTree::Node shown = tree->node(*tree->find(dir.path() + place));
    const ScanTree::Node walked = fresh->node(*fresh->find(dir.path() + place));
    EXPECT_EQ(shown.size, walked.size);
    EXPECT_EQ(shown.logical, walked.logical);
    EXPECT_EQ(shown.items, walked.items);
  }
  // The node at the old path is kept and marked as removed, so indices held by callers remain
  // valid.
  EXPECT_TRUE(tree->isRemoved(*tree->find(dir / "Downloads/big.iso")));
  EXPECT_EQ(tree->sortedChildren(files).back(), old) << "the order was made again";

  // A record written beside counts in its folder and above.
  const int trash = *tree->find(dir / "Trash");
  const ScanTree::Node trashBefore = tree->node(trash);
  // The figures after the folder's index are size, logical size and item count. They are looked up
  // in Trash, one level above files, to show that they climb beyond the folder they were added to.
  tree->add(files, 4096, 80, 1);
  EXPECT_EQ(tree->size(trash), trashBefore.size + 4096);
  EXPECT_EQ(tree->node(trash).logical, trashBefore.logical + 80);
  EXPECT_EQ(tree->node(trash).items, trashBefore.items + 1);

  // Moved into a folder inside itself, or into one that is gone: only gone.
  const uint64_t before = tree->size(0);
  const int downloads = *tree->find(dir / "Downloads");
  const uint64_t downloadsSize = tree->size(downloads);
  // small.txt lies inside Downloads, so the target goes away together with what is moved. Nothing
  // is left to count it in, and the root loses the whole size of Downloads.
  tree->move(downloads, *tree->find(dir / "Downloads/small.txt"));
  EXPECT_EQ(tree->size(0), before - downloadsSize);
  const uint64_t trashNow = tree->size(trash);
  const uint64_t oldSize = tree->size(old);
  // Downloads is gone by now, so old.bin is taken out of Trash and gained nowhere. The root is
  // then short of both sizes.
  tree->move(old, downloads);
  EXPECT_TRUE(tree->isRemoved(old));
  EXPECT_EQ(tree->size(trash), trashNow - oldSize);
  EXPECT_EQ(tree->size(0), before - downloadsSize - oldSize);
}

TEST(ScanTree, LargestFilesKeepsTheFirstVisitedOfEqualSizes) {
  TempDir dir;
  for (const char *name : {"five", "nine1", "nine2", "two"})
    writeFile(dir / ("d/" + std::string(name)), "x");
  auto tree = scan(dir.path());
  const int d = *tree->find(dir / "d");
  // Looked up by name, because the order of the indices depends on how the folder was read and
  // need not follow the names.
  const auto five = *tree->child(d, "five"), nine1 = *tree->child(d, "nine1"),
             nine2 = *tree->child(d, "nine2"), two = *tree->child(d, "two");
  setSize(*tree, five, 5);
  setSize(*tree, nine1, 9);
  setSize(*tree, nine2, 9);
  setSize(*tree, two, 2);
  // The limit of 3 drops "two", the smallest. Ties are settled the other way round than in search,
  // which lists equal sizes by rising index.
  const auto largest = tree->largestFiles(0, 3);
  ASSERT_EQ(largest.size(), 3u);
  // Children are visited from the last index to the first.
  const int laterNine = std::max(nine1, nine2), earlierNine = std::min(nine1, nine2);
  EXPECT_EQ(largest, (std::vector<int>{laterNine, earlierNine, five}));
  EXPECT_TRUE(tree->largestFiles(0, 0).empty());
  // Started at a file, the result is that file alone, and a limit above the number of files does
  // no harm.
  EXPECT_EQ(tree->largestFiles(five, 5), std::vector<int>{five});
}

TEST(ScanTree, WalkVisitsParentsFirstAndPrunes) {
  TempDir dir;
  writeFile(dir / "a/x", "1");
  writeFile(dir / "b/y", "1");
  auto tree = scan(dir.path());
  const int a = *tree->find(dir / "a");
  std::vector<int> seen;
  // The return value says whether to go into the node's children. For a it is false: a itself has
  // been seen by then, but its child x is never reached.
  tree->walk(0, [&](int i) {
    seen.push_back(i);
    return i != a;
  });
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.size(), 4u); // root, a (not entered), b, y
  EXPECT_EQ(std::find(seen.begin(), seen.end(), *tree->find(dir / "a/x")), seen.end());
}

TEST(ScanTree, NodeValuesAndStats) {
  TempDir dir;
  writeFile(dir / "f", std::string(5000, 'a'));
  // f and g become two names of one file, which the scan has to recognise as a duplicate.
  ASSERT_EQ(link((dir / "f").c_str(), (dir / "g").c_str()), 0);
  bltest::makeDirs(dir / "e");
  auto tree = scan(dir.path());
  const ScanTree::Node root = tree->root();
  EXPECT_FALSE(root.parent.has_value());
  EXPECT_TRUE(root.isDirectory());
  // childCount takes in the direct entries f, g and e. items is a different figure and comes to 2
  // here, so one cannot replace the other.
  EXPECT_EQ(root.childCount, 3);
  EXPECT_EQ(root.items, 2);
  const ScanTree::Node f = tree->node(*tree->find(dir / "f"));
  EXPECT_EQ(f.parent, 0);
  EXPECT_EQ(f.kind, ScanTree::Kind::file);
  // Both names of the linked file count as files, and one of them also as a duplicate. The two
  // directories are e and the root itself.
  const auto stats = tree->stats();
  EXPECT_EQ(stats.files, 2);
  EXPECT_EQ(stats.directories, 2);
  EXPECT_EQ(stats.hardlinkDuplicates, 1);
  EXPECT_EQ(stats.unreadable, 0);
}

} // namespace
