/*
 * Runs real scans over small temporary folders and checks the tree, the progress counts and the
 * errors that come back, then the measuring of a single path by allocatedBytesAtPath. A scanner is
 * built for a root, may be given limits or cancelled, and is then run; failures arrive as a
 * ScanError whose kind tells them apart. Expected sizes come from the blocks the test helper
 * reports for the same files, so they don't depend on how the file system allocates. Files with
 * several hard links are covered in both parts, since their space may count only once.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "DiskScanner.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"
#include "walker_internal.h"

using baylark::allocatedBytesAtPath;
using baylark::DiskScanner;
using baylark::ScanError;
using bltest::TempDir;
using bltest::writeFile;

namespace {

TEST(DiskScanner, MissingRootFailsWithItsExactText) {
  TempDir dir;
  const std::string gone = dir / "Gone";
  try {
    DiskScanner::scan(gone, 4);
    FAIL() << "expected a ScanError";
  } catch (const ScanError &error) {
    EXPECT_EQ(error.kind(), ScanError::Kind::cannotRead);
    // The code is the errno of the failed read: 2 is ENOENT, which also supplies the words after
    // the path.
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.path(), gone);
    EXPECT_EQ(error.description(), "Cannot read " + gone + ": No such file or directory");
  }
}

TEST(DiskScanner, ErrorTexts) {
  EXPECT_STREQ(ScanError::cancelled().what(), "Scan cancelled");
  // The text is built from the path and number alone, so the path needn't exist.
  EXPECT_EQ(ScanError::cannotRead("/Volumes/Gone", 2).description(),
            "Cannot read /Volumes/Gone: No such file or directory");
  EXPECT_EQ(ScanError::cannotRead("/x", 13).description(), "Cannot read /x: Permission denied");
}

TEST(DiskScanner, CancelBeforeRunFailsAsCancelled) {
  TempDir dir;
  writeFile(dir / "a/b", "x");
  DiskScanner scanner(dir.path(), 4);
  // A cancel given before the run must still hold once it starts: run throws and no folder is
  // counted.
  scanner.cancel();
  try {
    scanner.run();
    FAIL();
  } catch (const ScanError &error) {
    EXPECT_EQ(error.kind(), ScanError::Kind::cancelled);
  }
  EXPECT_EQ(scanner.progress().directories, 0u);
}

TEST(DiskScanner, FileRootGivesOneNode) {
  TempDir dir;
  writeFile(dir / "single", "abc");
  auto tree = DiskScanner::scan(dir / "single", 2);
  EXPECT_EQ(tree->count(), 1);
  EXPECT_EQ(tree->root().kind, baylark::ScanTree::Kind::file);
}

TEST(DiskScanner, TreeOutlivesTheScannerAndReportsProgress) {
  TempDir dir;
  for (int i = 0; i < 50; i++)
    writeFile(dir / ("d/f" + std::to_string(i)), "data");
  std::shared_ptr<baylark::ScanTree> tree;
  std::atomic<int> reports{0};
  baylark::ScanProgress last;
  {
    // The excluded path doesn't exist, and naming it must not disturb the scan.
    DiskScanner scanner(dir.path(), 4, {dir / "excluded"});
    tree = scanner.run([&](const baylark::ScanProgress &p) {
      reports++;
      last = p;
    });
    EXPECT_EQ(scanner.progress().files, 50u);
    // Progress counts one folder although the tree holds two, the root and "d".
    EXPECT_EQ(scanner.progress().directories, 1u);
  }
  EXPECT_GE(reports.load(), 1); // the first report comes at once
  // Read after the scanner is destroyed: 50 files, "d" and the root make 52 nodes, while the
  // root's items count only the 50 files.
  EXPECT_EQ(tree->count(), 52);
  EXPECT_EQ(tree->root().items, 50);
  EXPECT_EQ(tree->rootPath(), dir.path());
  EXPECT_GE(tree->duration(), 0.0);
}

TEST(DiskScanner, LimitsBecomeTheirOwnErrors) {
  TempDir dir;
  for (int i = 0; i < 30; i++)
    writeFile(dir / ("f" + std::to_string(i)), "x");
  DiskScanner scanner(dir.path(), 2);
  // Limits go in through the handle before the run; thirty files exceed the 10 set here.
  bl_scan_set_limits(scanner.handle(), 10, UINT32_MAX);
  try {
    scanner.run();
    FAIL();
  } catch (const ScanError &error) {
    EXPECT_EQ(error.kind(), ScanError::Kind::tooLarge);
    EXPECT_EQ(error.path(), dir.path());
  }
  EXPECT_EQ(ScanError::outOfMemory("/x").description(), "Cannot scan /x: not enough memory");
}

TEST(AllocatedBytesAtPath, Cases) {
  TempDir dir;
  writeFile(dir / "one", "1");
  writeFile(dir / "folder/big", std::string(300000, 'b'));
  // A second name for the same file: the folder's expected size below includes "big" once.
  ASSERT_EQ(link((dir / "folder/big").c_str(), (dir / "folder/again").c_str()), 0);
  writeFile(dir / "folder/sub/small", "s");
  bltest::makeDirs(dir / "empty");
  ASSERT_EQ(symlink((dir / "folder").c_str(), (dir / "link").c_str()), 0);

  EXPECT_EQ(allocatedBytesAtPath(dir / "one"), bltest::allocatedBytes(dir / "one"));
  EXPECT_GT(allocatedBytesAtPath(dir / "one"), 0u);
  EXPECT_EQ(allocatedBytesAtPath(dir / "folder"),
            bltest::allocatedBytes(dir / "folder/big") +
                bltest::allocatedBytes(dir / "folder/sub/small"));
  EXPECT_EQ(allocatedBytesAtPath(dir / "link"), bltest::allocatedBytes(dir / "link"));
  // Folders add nothing for themselves, so a known 0 must stay distinct from the nullopt of a
  // missing path.
  EXPECT_EQ(allocatedBytesAtPath(dir / "empty"), 0u) << "an empty folder is known to be 0";
  EXPECT_EQ(allocatedBytesAtPath(dir / "missing"), std::nullopt) << "unknown, not 0 bytes";
}

TEST(AllocatedBytesAtPath, AFolderReadInPartIsOfUnknownSize) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  writeFile(dir / "app/readable", std::string(20000, 'r'));
  writeFile(dir / "app/closed/hidden", std::string(90000, 'h'));
  ::chmod((dir / "app").c_str(), 0755);
  ::chmod((dir / "app/closed").c_str(), 0700);
  const std::string app = dir / "app";
  const auto answer = bltest::asNobody([&] {
    // The second operand is an optional used as a truth value: it asks whether a size is known,
    // not whether it is above 0.
    return allocatedBytesAtPath(app) == std::nullopt && allocatedBytesAtPath(app + "/readable");
  });
  // No answer means the user couldn't be changed; root would read the closed folder anyway and
  // prove nothing.
  if (!answer)
    GTEST_SKIP() << "needs root to drop to the user nobody";
  EXPECT_TRUE(*answer)
      << "a walk that missed a folder gives no size; a readable file still has one";
}

} // namespace

TEST(DiskScanner, EachHardLinkedFileBelongsToItsFirstLinkInPathOrderInEveryScan) {
  TempDir dir;
  // Forty files in "z", each linked into "m" and "a/deep": three folders share them.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i);
    // Each file has its own size, from 8192 bytes for f0 to 167936 for f39, so the largest files
    // are well defined.
    writeFile(dir / ("z/" + name), std::string(8192 + 4096 * i, 'h'));
    bltest::makeDirs(dir / "m");
    bltest::makeDirs(dir / "a/deep");
    ASSERT_EQ(link((dir / ("z/" + name)).c_str(), (dir / ("m/" + name)).c_str()), 0);
    ASSERT_EQ(link((dir / ("z/" + name)).c_str(), (dir / ("a/deep/" + name)).c_str()), 0);
  }
  uint64_t shared = 0;
  for (int i = 0; i < 40; ++i)
    shared += bltest::allocatedBytes(dir / ("z/f" + std::to_string(i)));

  // Repeated so that an owner that varied from scan to scan would show up.
  for (int scan = 0; scan < 10; ++scan) {
    SCOPED_TRACE("scan " + std::to_string(scan));
    const auto tree = DiskScanner::scan(dir.path(), 4);
    const auto size = [&](const std::string &relative) {
      return tree->node(*tree->find(dir / relative)).size;
    };
    // "a/deep" sorts before "m" and "z", so it carries all the bytes, even though the files were
    // first created in "z".
    EXPECT_EQ(size("a"), shared);
    EXPECT_EQ(size("m"), 0u);
    EXPECT_EQ(size("z"), 0u);
    EXPECT_EQ(tree->node(0).size, shared);
    const int f3 = *tree->find(dir / "a/deep/f3");
    EXPECT_FALSE(tree->node(f3).flags.contains(baylark::ScanTree::NodeFlags::hardLinkDuplicate));
    EXPECT_TRUE(tree->node(*tree->find(dir / "z/f3"))
                    .flags.contains(baylark::ScanTree::NodeFlags::hardLinkDuplicate));
    // The duplicates in "m" and "z" have the same lengths but must not appear among the largest.
    for (const int largest : tree->largestFiles(0, 5))
      EXPECT_TRUE(tree->path(largest).starts_with(dir / "a/deep/")) << tree->path(largest);
  }
}
