#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <liburing.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/AsNobody.h"
#include "support/FixtureTree.h"
#include "support/TempDir.h"
#include "walker_internal.h"

using bltest::childNamed;
using bltest::TempDir;
using bltest::walk;
using bltest::writeFile;

namespace {

void makeFiles(const std::string &dir, int count, const std::string &content = "x") {
  bltest::makeDirs(dir);
  for (int i = 0; i < count; i++)
    writeFile(dir + "/f" + std::to_string(i), content);
}

TEST(Walker, ThreadCountRules) {
  const std::pair<int, int> cases[] = {{0, 8}, {-3, 8}, {4, 4}, {1, 1}, {64, 64}, {100, 64}};
  for (const auto &[requested, expected] : cases) {
    bl_scan *scan = bl_scan_create("/", requested);
    EXPECT_EQ(bl_scan_threads(scan), expected) << requested;
    bl_scan_destroy(scan);
  }
}

TEST(Walker, DestroyOfNullDoesNothing) {
  EXPECT_EXIT(
      {
        bl_scan_destroy(nullptr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Walker, MissingRootReturnsItsErrnoAndRecordsNothing) {
  TempDir dir;
  const int status =
      walk(dir / "gone", 2, [](bl_scan *scan) { EXPECT_EQ(bl_scan_count(scan), 0u); });
  EXPECT_EQ(status, ENOENT);
}

TEST(Walker, FileRootIsOneNode) {
  TempDir dir;
  writeFile(dir / "one.bin", std::string(10000, 'a'));
  const int status = walk(dir / "one.bin", 4, [&](bl_scan *scan) {
    ASSERT_EQ(bl_scan_count(scan), 1u);
    const bl_node &root = bl_scan_nodes(scan)[0];
    EXPECT_EQ(root.kind, BL_KIND_FILE);
    EXPECT_EQ(root.items, 1u);
    EXPECT_EQ(root.size, bltest::allocatedBytes(dir / "one.bin"));
    EXPECT_EQ(root.logical, 10000u);
    EXPECT_EQ(root.parent, BL_NO_PARENT);
    EXPECT_STREQ(bl_scan_names(scan), "one.bin");
  });
  EXPECT_EQ(status, 0);
}

TEST(Walker, RootNamesAndResolution) {
  TempDir dir;
  bltest::makeDirs(dir / "ann");
  walk(dir / "ann/", 2, [&](bl_scan *scan) {
    EXPECT_EQ(std::string(bl_scan_root(scan)), dir / "ann");
    EXPECT_STREQ(bl_scan_names(scan), "ann");
  });
  // The file-system root is named by its whole path; cancel at once so nothing is read.
  bl_scan *scan = bl_scan_create("/", 2);
  bl_scan_cancel(scan);
  EXPECT_EQ(bl_scan_run(scan), BL_STATUS_CANCELLED);
  EXPECT_STREQ(bl_scan_names(scan), "/");
  EXPECT_STREQ(bl_scan_root(scan), "/");
  EXPECT_EQ(bl_scan_count(scan), 1u);
  bl_scan_destroy(scan);
}

TEST(Walker, HardLinksAreCountedOnce) {
  TempDir dir;
  writeFile(dir / "a/big", std::string(1 << 20, 'z'));
  bltest::makeDirs(dir / "b");
  ASSERT_EQ(link((dir / "a/big").c_str(), (dir / "b/again").c_str()), 0);
  const uint64_t one = bltest::allocatedBytes(dir / "a/big");
  walk(dir.path(), 4, [&](bl_scan *scan) {
    const bl_node *nodes = bl_scan_nodes(scan);
    EXPECT_EQ(nodes[0].size, one);
    EXPECT_EQ(nodes[0].logical, 1u << 20);
    EXPECT_EQ(nodes[0].items, 2u);
    const int a = childNamed(scan, 0, "a"), b = childNamed(scan, 0, "b");
    const bl_node &big = nodes[childNamed(scan, a, "big")];
    const bl_node &again = nodes[childNamed(scan, b, "again")];
    EXPECT_EQ((big.flags | again.flags) & BL_FLAG_HARDLINK_DUPLICATE, BL_FLAG_HARDLINK_DUPLICATE);
    EXPECT_EQ(big.size + again.size, one);
    EXPECT_EQ(bl_scan_progress(scan).bytes, one);
  });
}

TEST(Walker, SparseFileIsFlaggedWithItsAllocatedSize) {
  TempDir dir;
  const std::string path = dir / "sparse";
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 50'000'000), 0);
  ASSERT_EQ(pwrite(fd, "x", 1, 1000), 1);
  close(fd);
  walk(dir.path(), 2, [&](bl_scan *scan) {
    const bl_node &n = bl_scan_nodes(scan)[childNamed(scan, 0, "sparse")];
    EXPECT_EQ(n.flags & BL_FLAG_SPARSE, BL_FLAG_SPARSE);
    EXPECT_EQ(n.logical, 50'000'000u);
    EXPECT_EQ(n.size, bltest::allocatedBytes(path));
    EXPECT_LT(n.size, n.logical);
  });
}

TEST(Walker, SymlinkToDirectoryIsRecordedNotFollowed) {
  TempDir dir;
  makeFiles(dir / "real", 3);
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  walk(dir.path(), 2, [&](bl_scan *scan) {
    const bl_node &link = bl_scan_nodes(scan)[childNamed(scan, 0, "link")];
    EXPECT_EQ(link.kind, BL_KIND_SYMLINK);
    EXPECT_EQ(link.child_count, 0u);
    EXPECT_EQ(link.size, bltest::allocatedBytes(dir / "link"));
    EXPECT_EQ(bl_scan_count(scan), 6u); // root, real, 3 files, link
  });
}

TEST(Walker, EmptyDirectoryHasNothing) {
  TempDir dir;
  bltest::makeDirs(dir / "empty");
  walk(dir.path(), 2, [&](bl_scan *scan) {
    const bl_node &n = bl_scan_nodes(scan)[childNamed(scan, 0, "empty")];
    EXPECT_EQ(n.kind, BL_KIND_DIRECTORY);
    EXPECT_EQ(n.child_count, 0u);
    EXPECT_EQ(n.size, 0u);
    EXPECT_EQ(n.items, 0u);
  });
}

TEST(Walker, LargeDirectoryChildrenAreContiguous) {
  TempDir dir;
  makeFiles(dir / "many", 10000);
  makeFiles(dir / "few", 3);
  walk(dir.path(), 8, [&](bl_scan *scan) {
    const bl_node *nodes = bl_scan_nodes(scan);
    const int many = childNamed(scan, 0, "many");
    ASSERT_EQ(nodes[many].child_count, 10000u);
    std::set<std::string> names;
    for (uint32_t i = 0; i < 10000; i++) {
      const bl_node &c = nodes[nodes[many].child_start + i];
      ASSERT_EQ(c.parent, static_cast<uint32_t>(many));
      names.insert(bl_scan_names(scan) + c.name_off);
    }
    EXPECT_EQ(names.size(), 10000u);
    EXPECT_EQ(nodes[many].items, 10000u);
    for (uint32_t i = 1; i < bl_scan_count(scan); i++)
      ASSERT_GT(i, nodes[i].parent);
  });
}

TEST(Walker, ExclusionsCompareWholePathsByteForByte) {
  TempDir dir;
  makeFiles(dir / "keep", 2);
  makeFiles(dir / "skip/inner", 2);
  makeFiles(dir / "slash", 2);
  bl_scan *scan = bl_scan_create(dir.path().c_str(), 2);
  bl_scan_add_exclusion(scan, (dir / "skip").c_str());
  bl_scan_add_exclusion(scan, (dir / "slash/").c_str()); // a trailing slash never matches
  bl_scan_add_exclusion(scan, dir.path().c_str());       // nor does the root itself
  ASSERT_EQ(bl_scan_run(scan), 0);
  const bl_node *nodes = bl_scan_nodes(scan);
  const bl_node &skip = nodes[childNamed(scan, 0, "skip")];
  EXPECT_EQ(skip.flags & BL_FLAG_EXCLUDED, BL_FLAG_EXCLUDED);
  EXPECT_EQ(skip.child_count, 0u);
  EXPECT_EQ(skip.size, 0u);
  const bl_node &slash = nodes[childNamed(scan, 0, "slash")];
  EXPECT_EQ(slash.flags & BL_FLAG_EXCLUDED, 0u);
  EXPECT_EQ(slash.child_count, 2u);
  EXPECT_EQ(nodes[0].items, 4u);
  bl_scan_destroy(scan);
}

// An excluded folder given by identity is skipped under any name that leads to it (here a link
// beside the tree), while its path alone would match nothing.
TEST(Walker, AnExcludedFolderIsSkippedByIdentityWhateverPathReachesIt) {
  TempDir dir;
  makeFiles(dir / "tree/skip/inner", 2);
  makeFiles(dir / "tree/keep", 2);
  ASSERT_EQ(::symlink((dir / "tree/skip").c_str(), (dir / "elsewhere").c_str()), 0);
  bl_scan *scan = bl_scan_create((dir / "tree").c_str(), 2);
  bl_scan_add_excluded_folder(scan, (dir / "elsewhere").c_str());
  bl_scan_add_excluded_folder(scan, (dir / "tree/keep/f0").c_str()); // not a folder: nothing
  ASSERT_EQ(bl_scan_run(scan), 0);
  const bl_node *nodes = bl_scan_nodes(scan);
  const bl_node &skip = nodes[childNamed(scan, 0, "skip")];
  EXPECT_EQ(skip.flags & BL_FLAG_EXCLUDED, BL_FLAG_EXCLUDED);
  EXPECT_EQ(skip.child_count, 0u);
  const bl_node &keep = nodes[childNamed(scan, 0, "keep")];
  EXPECT_EQ(keep.flags & BL_FLAG_EXCLUDED, 0u);
  EXPECT_EQ(keep.child_count, 2u);
  bl_scan_destroy(scan);
}

TEST(Walker, UnreadableDirectoryIsFlaggedAndCounted) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  makeFiles(dir / "open", 2);
  makeFiles(dir / "locked", 2);
  ASSERT_EQ(chmod((dir / "open").c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
  const std::string root = dir.path();
  const auto walkLocked = [&] {
    int failures = 0;
    const int status = walk(root, 2, [&](bl_scan *scan) {
      const bl_node *nodes = bl_scan_nodes(scan);
      const bl_node &locked = nodes[childNamed(scan, 0, "locked")];
      failures += (locked.flags & BL_FLAG_UNREADABLE) == 0;
      failures += locked.child_count != 0;
      failures += bl_scan_progress(scan).errors != 1;
      failures += nodes[childNamed(scan, 0, "open")].child_count != 2;
    });
    return status == 0 && failures == 0;
  };
  // Root reads every folder: walk as nobody in a child; another user is bound by permissions.
  const auto passed = ::geteuid() == 0 ? bltest::asNobody(walkLocked) : walkLocked();
  ASSERT_TRUE(passed) << "could not drop to the user nobody";
  EXPECT_TRUE(*passed);
}

TEST(Walker, SameTotalsWithOneAndSixtyFourThreads) {
  TempDir dir;
  for (int d = 0; d < 20; d++)
    for (int e = 0; e < 5; e++)
      makeFiles(dir / ("d" + std::to_string(d) + "/e" + std::to_string(e)), d + e,
                std::string(static_cast<size_t>(100 * d + e), 'q'));
  ASSERT_EQ(link((dir / "d5/e1/f0").c_str(), (dir / "d6/hard").c_str()), 0);
  auto totals = [&](int threads) {
    std::tuple<uint64_t, uint64_t, uint32_t, uint32_t> t;
    walk(dir.path(), threads, [&](bl_scan *scan) {
      const bl_node &root = bl_scan_nodes(scan)[0];
      t = {root.size, root.logical, root.items, bl_scan_count(scan)};
    });
    return t;
  };
  EXPECT_EQ(totals(1), totals(64));
}

TEST(Walker, DirectoryTimesRollUpToTheNewest) {
  TempDir dir;
  makeFiles(dir / "a/b", 1);
  const timespec old[2] = {{1000, 0}, {1000, 0}};
  const timespec recent[2] = {{2'000'000'000, 0}, {2'000'000'000, 0}};
  utimensat(AT_FDCWD, (dir / "a/b/f0").c_str(), recent, 0);
  utimensat(AT_FDCWD, (dir / "a/b").c_str(), old, 0);
  utimensat(AT_FDCWD, (dir / "a").c_str(), old, 0);
  walk(dir.path(), 2, [&](bl_scan *scan) {
    const bl_node *nodes = bl_scan_nodes(scan);
    const int a = childNamed(scan, 0, "a");
    EXPECT_EQ(nodes[a].mtime, 2'000'000'000);
    EXPECT_EQ(nodes[0].mtime, 2'000'000'000);
    EXPECT_EQ(nodes[childNamed(scan, a, "b")].atime, 1000);
  });
}

TEST(Walker, CancelBeforeRunRecordsOnlyTheRoot) {
  TempDir dir;
  makeFiles(dir / "a", 3);
  bl_scan *scan = bl_scan_create(dir.path().c_str(), 4);
  bl_scan_cancel(scan);
  bl_scan_cancel(scan); // idempotent
  EXPECT_EQ(bl_scan_run(scan), BL_STATUS_CANCELLED);
  EXPECT_EQ(bl_scan_count(scan), 1u);
  bl_scan_destroy(scan);
}

TEST(Walker, CancelWhileOthersIdleEndsPromptly) {
  TempDir dir;
  makeFiles(dir / "flat", 30000);
  bl_scan *scan = bl_scan_create(dir.path().c_str(), 64);
  std::atomic<int> status{-100};
  std::thread runner([&] { status = bl_scan_run(scan); });
  // One worker reads the flat folder; the other 63 wait on an empty queue.
  while (bl_scan_progress(scan).files == 0 && status == -100)
    std::this_thread::yield();
  bl_scan_cancel(scan);
  runner.join();
  EXPECT_EQ(status, BL_STATUS_CANCELLED);
  // The partial tree is rolled up like a complete one.
  const bl_node *nodes = bl_scan_nodes(scan);
  uint32_t files = 0;
  for (uint32_t i = 1; i < bl_scan_count(scan); i++)
    files += nodes[i].kind != BL_KIND_DIRECTORY;
  EXPECT_EQ(nodes[0].items, files);
  bl_scan_destroy(scan);
}

TEST(Walker, CancelAfterTheLastDirectoryStillReportsCancelled) {
  TempDir dir;
  makeFiles(dir / "a", 2);
  ASSERT_EQ(walk(dir.path(), 2), 0);
  // The cancel comes when the last of the two directories has been read and nothing is left:
  // the flag decides, not the work left.
  bl_scan *scan = bl_scan_create(dir.path().c_str(), 2);
  std::atomic<int> read{0};
  bl_scan_set_read_hook(
      scan,
      [](bl_scan *s, void *context) {
        if (++*static_cast<std::atomic<int> *>(context) == 2)
          bl_scan_cancel(s);
      },
      &read);
  EXPECT_EQ(bl_scan_run(scan), BL_STATUS_CANCELLED);
  EXPECT_EQ(read, 2);
  EXPECT_EQ(bl_scan_nodes(scan)[0].items, 2u);
  bl_scan_destroy(scan);
}

TEST(Walker, RemoveSubtractsFromAncestorsAndMarksTheSubtree) {
  TempDir dir;
  makeFiles(dir / "a/b/c/d", 2);
  bl_scan *scan = bl_scan_create(dir.path().c_str(), 2);
  ASSERT_EQ(bl_scan_run(scan), 0);
  bl_node *nodes = bl_scan_nodes(scan);
  const int a = childNamed(scan, 0, "a"), b = childNamed(scan, a, "b"),
            c = childNamed(scan, b, "c"), d = childNamed(scan, c, "d");
  const uint64_t GB = 1'000'000'000;
  nodes[0].size = 100 * GB;
  nodes[a].size = 30 * GB;
  nodes[b].size = 12 * GB;
  nodes[c].size = 10 * GB;
  nodes[d].size = 10 * GB;
  bl_scan_remove(scan, static_cast<uint32_t>(c));
  EXPECT_EQ(nodes[b].size, 2 * GB);
  EXPECT_EQ(nodes[a].size, 20 * GB);
  EXPECT_EQ(nodes[0].size, 90 * GB);
  EXPECT_EQ(nodes[0].items, 0u);
  for (int i : {c, d}) {
    EXPECT_TRUE(nodes[i].flags & BL_FLAG_REMOVED);
    EXPECT_EQ(nodes[i].size, 0u);
  }
  EXPECT_EQ(nodes[nodes[d].child_start].flags & BL_FLAG_REMOVED, BL_FLAG_REMOVED);
  bl_scan_remove(scan, static_cast<uint32_t>(c)); // again: nothing changes
  bl_scan_remove(scan, 0);
  bl_scan_remove(scan, bl_scan_count(scan));
  EXPECT_EQ(nodes[0].size, 90 * GB);
  EXPECT_EQ(nodes[b].size, 2 * GB);
  bl_scan_destroy(scan);
}

TEST(Walker, TooManyNodesEndsWithItsOwnStatus) {
  TempDir dir;
  makeFiles(dir / "a", 50);
  makeFiles(dir / "b", 50);
  for (const auto &[nodes, names] : {std::pair<uint64_t, uint64_t>{40, UINT32_MAX},
                                     std::pair<uint64_t, uint64_t>{UINT32_MAX, 200}}) {
    bl_scan *scan = bl_scan_create(dir.path().c_str(), 2);
    bl_scan_set_limits(scan, nodes, names);
    EXPECT_EQ(bl_scan_run(scan), BL_STATUS_TOO_LARGE);
    EXPECT_LE(bl_scan_count(scan), nodes);
    bl_scan_destroy(scan);
  }
}

TEST(Walker, ExhaustedMemoryEndsWithItsOwnStatus) {
  TempDir dir;
  makeFiles(dir / "flat", 66000, "");
  bl_scan *scan = bl_scan_create(dir.path().c_str(), 2);
  // The node array starts at 4 MiB; growing past 65,536 nodes is refused.
  bl_scan_set_allocation_limit(scan, 65536 * sizeof(bl_node));
  EXPECT_EQ(bl_scan_run(scan), BL_STATUS_OUT_OF_MEMORY);
  bl_scan_destroy(scan);
}

// A chain of `depth` folders, each name 20 bytes, with a 1 MiB file at the bottom: its path
// passes PATH_MAX long before the end, so only relative opens reach it.
class DeepChain {
public:
  static constexpr int depth = 250;
  explicit DeepChain(const std::string &root) : root_(root) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < depth; level++) {
      mkdirat(fd, name(level).c_str(), 0700);
      const int next = openat(fd, name(level).c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    const int file = openat(fd, "deep-file", O_CREAT | O_WRONLY, 0600);
    const std::string mib(1 << 20, 'd');
    ok_ = fd >= 0 && file >= 0 && write(file, mib.data(), mib.size()) == ssize_t(mib.size());
    close(file);
    close(fd);
  }
  // Removed from the inside, since its paths are too long for ordinary calls.
  ~DeepChain() {
    std::vector<int> chain{open(root_.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int level = 0; level < depth; level++)
      chain.push_back(openat(chain.back(), name(level).c_str(), O_RDONLY | O_DIRECTORY));
    unlinkat(chain.back(), "deep-file", 0);
    for (int level = depth; level > 0; level--) {
      close(chain[level]);
      unlinkat(chain[level - 1], name(level - 1).c_str(), AT_REMOVEDIR);
    }
    close(chain[0]);
  }
  bool ok() const { return ok_; }
  static std::string name(int level) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "level-%03d-xxxxxxxxxx", level);
    return buffer;
  }

private:
  std::string root_;
  bool ok_ = false;
};

// What du counts for the deep file, in bytes; 0 when du is missing or does not list it.
uint64_t duBytesOfDeepFile(const std::string &root) {
  const std::string command = "du -a -B1 '" + root + "' 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return 0;
  uint64_t bytes = 0;
  std::string line;
  for (int c; (c = fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (line.ends_with("/deep-file"))
      bytes = std::strtoull(line.c_str(), nullptr, 10);
    line.clear();
  }
  pclose(pipe);
  return bytes;
}

TEST(Walker, FolderDeeperThanPathMaxIsCountedAsDuCountsIt) {
  TempDir dir;
  const DeepChain chain(dir.path());
  ASSERT_TRUE(chain.ok());
  const uint64_t duBytes = duBytesOfDeepFile(dir.path());
  ASSERT_GE(duBytes, 1u << 20);
  // The default, and no held descriptors at all: each folder then opens down from the root.
  for (const int budget : {-1, 0}) {
    bl_scan *scan = bl_scan_create(dir.path().c_str(), 4);
    if (budget >= 0)
      bl_scan_set_descriptor_budget(scan, budget);
    ASSERT_EQ(bl_scan_run(scan), 0) << budget;
    const bl_node *nodes = bl_scan_nodes(scan);
    EXPECT_EQ(bl_scan_progress(scan).errors, 0u) << budget;
    EXPECT_EQ(bl_scan_progress(scan).directories, uint64_t(DeepChain::depth)) << budget;
    EXPECT_EQ(nodes[0].items, 1u) << budget;
    EXPECT_EQ(nodes[0].size, duBytes) << budget;
    EXPECT_EQ(nodes[0].logical, 1u << 20) << budget;
    int at = 0;
    for (int level = 0; level < DeepChain::depth && at >= 0; level++)
      at = childNamed(scan, static_cast<uint32_t>(at), DeepChain::name(level));
    ASSERT_GE(at, 0) << budget;
    const int file = childNamed(scan, static_cast<uint32_t>(at), "deep-file");
    ASSERT_GE(file, 0) << budget;
    EXPECT_EQ(nodes[file].size, duBytes) << budget;
    bl_scan_destroy(scan);
  }
}

TEST(Walker, ExclusionDeeperThanPathMaxIsHonoured) {
  TempDir dir;
  const DeepChain chain(dir.path());
  ASSERT_TRUE(chain.ok());
  std::string excluded = dir.path();
  for (int level = 0; level < DeepChain::depth; level++)
    excluded += "/" + DeepChain::name(level);
  bl_scan *scan = bl_scan_create(dir.path().c_str(), 2);
  bl_scan_add_exclusion(scan, excluded.c_str());
  ASSERT_EQ(bl_scan_run(scan), 0);
  EXPECT_EQ(bl_scan_nodes(scan)[0].items, 0u);
  EXPECT_EQ(bl_scan_nodes(scan)[0].size, 0u);
  EXPECT_EQ(bl_scan_progress(scan).directories, uint64_t(DeepChain::depth));
  bl_scan_destroy(scan);
}

bool ringAvailable() {
  io_uring ring{};
  if (io_uring_queue_init(2, &ring, 0) != 0)
    return false;
  io_uring_queue_exit(&ring);
  return true;
}

// Every node of a walk by its path, with everything the walk found about it.
std::map<std::string, std::string> snapshot(bl_scan *scan) {
  std::map<std::string, std::string> nodes;
  const bl_node *all = bl_scan_nodes(scan);
  const char *names = bl_scan_names(scan);
  for (uint32_t i = 0; i < bl_scan_count(scan); i++) {
    std::string path;
    for (uint32_t at = i; at != BL_NO_PARENT; at = all[at].parent)
      path = "/" + std::string(names + all[at].name_off, all[at].name_len) + path;
    const bl_node &n = all[i];
    nodes[path] = std::to_string(n.kind) + " " + std::to_string(n.flags) + " " +
                  std::to_string(n.size) + " " + std::to_string(n.logical) + " " +
                  std::to_string(n.mtime) + " " + std::to_string(n.atime) + " " +
                  std::to_string(n.items) + " " + std::to_string(n.child_count);
  }
  return nodes;
}

// Folders larger and smaller than a ring's depth, hard links, a sparse file, a link, a FIFO.
void makeMixedTree(const TempDir &dir) {
  for (int i = 0; i < 300; i++)
    writeFile(dir / ("many/f" + std::to_string(i)), std::string(static_cast<size_t>(i * 37), 'm'));
  for (int d = 0; d < 6; d++)
    makeFiles(dir / ("nest/d" + std::to_string(d) + "/e"), d, std::string(5000, 'n'));
  makeFiles(dir / "one", 1);
  bltest::makeDirs(dir / "empty");
  ASSERT_EQ(link((dir / "many/f10").c_str(), (dir / "one/hard").c_str()), 0);
  const int fd = open((dir / "nest/sparse").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_EQ(ftruncate(fd, 10'000'000), 0);
  close(fd);
  ASSERT_EQ(symlink("many", (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "nest/fifo").c_str(), 0600), 0);
  // The first read of a new folder sets its access time (relatime); later walks then agree.
  walk(dir.path(), 1);
}

// Each folder's children by name, in the order of the node array.
std::map<std::string, std::vector<std::string>> childOrder(bl_scan *scan) {
  std::map<std::string, std::vector<std::string>> order;
  const bl_node *all = bl_scan_nodes(scan);
  const char *names = bl_scan_names(scan);
  const auto name = [&](uint32_t i) {
    return std::string(names + all[i].name_off, all[i].name_len);
  };
  for (uint32_t i = 0; i < bl_scan_count(scan); i++) {
    std::string path;
    for (uint32_t at = i; at != BL_NO_PARENT; at = all[at].parent)
      path = "/" + name(at) + path;
    auto &children = order[path];
    for (uint32_t c = 0; c < all[i].child_count; c++)
      children.push_back(name(all[i].child_start + c));
  }
  return order;
}

struct IoWalk {
  std::map<std::string, std::string> nodes;
  std::map<std::string, std::vector<std::string>> order;
  std::string root;
  uint64_t throughRing = 0;
  uint64_t readAhead = 0;
  uint64_t fetched = 0;    // folders the deep queue's I/O threads read
  uint32_t inFlight = ~0u; // requests under way once the walk is over
  uint64_t batched = 0;    // entries of folders with more than one, which go through a ring
  int status = -1;
};

IoWalk walkWith(const std::string &root, int mode, int threads, uint64_t ringFailure = 0) {
  IoWalk result;
  bl_scan *scan = bl_scan_create(root.c_str(), threads);
  bl_scan_set_io_mode(scan, mode);
  if (ringFailure)
    bl_scan_set_ring_failure(scan, ringFailure);
  result.status = bl_scan_run(scan);
  result.nodes = snapshot(scan);
  result.order = childOrder(scan);
  result.throughRing = bl_scan_ring_stats(scan);
  result.readAhead = bl_scan_read_ahead_stats(scan);
  result.fetched = bl_scan_fetch_stats(scan);
  result.inFlight = bl_scan_in_flight(scan);
  const bl_node *nodes = bl_scan_nodes(scan);
  for (uint32_t i = 0; i < bl_scan_count(scan); i++)
    result.batched += nodes[i].child_count > 1 ? nodes[i].child_count : 0;
  result.root = result.nodes.begin()->second;
  bl_scan_destroy(scan);
  return result;
}

int openDescriptors() {
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    count++;
  }
  return count;
}

TEST(WalkerRing, GivesTheSameTreeAsPlainStatx) {
  if (!ringAvailable())
    GTEST_SKIP() << "io_uring is not available here";
  TempDir dir;
  makeMixedTree(dir);
  const IoWalk plain = walkWith(dir.path(), BL_IO_SYNC, 1);
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.throughRing, 0u);
  EXPECT_EQ(plain.readAhead, 0u);
  const IoWalk ring = walkWith(dir.path(), BL_IO_RING, 1);
  ASSERT_EQ(ring.status, 0);
  EXPECT_EQ(ring.nodes, plain.nodes);
  // Every entry of a folder with several goes through the ring, except where getdents hands a
  // folder over in pieces (it may) and a piece holds one name: that one is read with plain statx.
  EXPECT_LE(ring.throughRing, ring.batched);
  EXPECT_GE(ring.throughRing, ring.batched * 9 / 10);
  // The root's other subfolders wait in the queue while the first is read: read ahead.
  EXPECT_GE(ring.readAhead, 3u);
  // A warm cache: the automatic mode reads the small folders with plain statx.
  const IoWalk automatic = walkWith(dir.path(), BL_IO_AUTO, 1);
  ASSERT_EQ(automatic.status, 0);
  EXPECT_EQ(automatic.nodes, plain.nodes);
  EXPECT_LE(automatic.throughRing, 300u);
  // With several workers the hard link may be found first in either folder: compare totals.
  for (const int mode : {BL_IO_RING, BL_IO_AUTO}) {
    const IoWalk many = walkWith(dir.path(), mode, 4);
    EXPECT_EQ(many.root, plain.root) << mode;
    EXPECT_EQ(many.nodes.size(), plain.nodes.size()) << mode;
  }
}

TEST(WalkerRing, RingThatBreaksMidWalkLosesNoEntry) {
  if (!ringAvailable())
    GTEST_SKIP() << "io_uring is not available here";
  TempDir dir;
  makeMixedTree(dir);
  const IoWalk plain = walkWith(dir.path(), BL_IO_SYNC, 1);
  const int descriptors = openDescriptors();
  // One worker sends the root's five entries (requests 1-5), then reads its other subfolders
  // ahead while it reads the first (6-8). The ring breaks at the first submit, at the submit of
  // those read-aheads, at the next submit while they may still be in the kernel, inside the big
  // folder's window, and late in the walk.
  for (const uint64_t after : {1u, 7u, 9u, 129u, 310u}) {
    const IoWalk broken = walkWith(dir.path(), BL_IO_RING, 1, after);
    EXPECT_EQ(broken.status, 0) << after;
    EXPECT_EQ(broken.nodes, plain.nodes) << after;
    EXPECT_LT(broken.throughRing, after + 1) << after;
    EXPECT_EQ(openDescriptors(), descriptors) << after;
    const IoWalk many = walkWith(dir.path(), BL_IO_RING, 4, after);
    EXPECT_EQ(many.status, 0) << after;
    EXPECT_EQ(many.root, plain.root) << after;
    EXPECT_EQ(many.nodes.size(), plain.nodes.size()) << after;
    EXPECT_EQ(openDescriptors(), descriptors) << after;
  }
}

// A sandbox that refuses io_uring_setup, as a seccomp profile or a kernel without it does.
bool refuseRings(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xffff)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(WalkerRing, WithoutIoUringEveryModeReadsWithPlainStatx) {
  TempDir dir;
  makeMixedTree(dir);
  const IoWalk plain = walkWith(dir.path(), BL_IO_SYNC, 1);
  ASSERT_EQ(plain.status, 0);
  for (const int error : {ENOSYS, EPERM}) {
    EXPECT_EXIT(
        {
          if (!refuseRings(error)) {
            std::fprintf(stderr, "no seccomp filter\n");
            std::exit(2);
          }
          int failures = 0;
          for (const int mode : {BL_IO_RING, BL_IO_AUTO}) {
            const IoWalk walked = walkWith(dir.path(), mode, 1);
            failures += walked.status != 0 || walked.nodes != plain.nodes;
            failures += walked.throughRing != 0 || walked.readAhead != 0;
          }
          std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "")
        << error;
  }
}

TEST(WalkerRing, ReadAheadOpensNothingItFinds) {
  if (!ringAvailable())
    GTEST_SKIP() << "io_uring is not available here";
  TempDir dir;
  // The name the read-ahead looks up, present as a file, a FIFO and a link to /dev/zero.
  const std::string name = "/.baylark-read-ahead";
  for (const char *folder : {"file", "fifo", "link"})
    makeFiles(dir / folder, 3);
  writeFile(dir / "file" + name, "here");
  ASSERT_EQ(mkfifo((dir / "fifo" + name).c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "link" + name).c_str()), 0);
  walk(dir.path(), 1);
  const IoWalk plain = walkWith(dir.path(), BL_IO_SYNC, 1);
  const int descriptors = openDescriptors();
  const IoWalk ring = walkWith(dir.path(), BL_IO_RING, 1);
  ASSERT_EQ(ring.status, 0);
  EXPECT_EQ(ring.nodes, plain.nodes);
  EXPECT_GE(ring.readAhead, 2u);
  EXPECT_EQ(openDescriptors(), descriptors);
}

TEST(WalkerRing, FolderThatChangesDuringTheWalkIsFlaggedEitherWay) {
  struct Change {
    std::string from, to;
    bool link = false;
    bool done = false;
  };
  // Moved away, or swapped for a link to a sibling, once the root is read and "b" is queued.
  for (const bool link : {false, true}) {
    for (const int mode : {BL_IO_SYNC, BL_IO_RING}) {
      TempDir dir, away;
      makeFiles(dir / "a", 40);
      makeFiles(dir / "b", 40);
      makeFiles(dir / "c", 40);
      bl_scan *scan = bl_scan_create(dir.path().c_str(), 1);
      bl_scan_set_io_mode(scan, mode);
      Change change{dir / "b", away / "b", link};
      bl_scan_set_read_hook(
          scan,
          [](bl_scan *, void *context) {
            auto *c = static_cast<Change *>(context);
            if (c->done)
              return;
            c->done = rename(c->from.c_str(), c->to.c_str()) == 0;
            if (c->done && c->link)
              c->done = symlink("a", c->from.c_str()) == 0;
          },
          &change);
      ASSERT_EQ(bl_scan_run(scan), 0) << mode;
      ASSERT_TRUE(change.done) << mode;
      const bl_node *nodes = bl_scan_nodes(scan);
      const bl_node &b = nodes[childNamed(scan, 0, "b")];
      EXPECT_EQ(b.flags & BL_FLAG_UNREADABLE, BL_FLAG_UNREADABLE) << mode << link;
      EXPECT_EQ(b.child_count, 0u) << mode << link;
      EXPECT_EQ(bl_scan_progress(scan).errors, 1u) << mode << link;
      EXPECT_EQ(nodes[childNamed(scan, 0, "a")].child_count, 40u) << mode << link;
      EXPECT_EQ(nodes[childNamed(scan, 0, "c")].child_count, 40u) << mode << link;
      EXPECT_EQ(nodes[0].items, 80u) << mode << link;
      bl_scan_destroy(scan);
    }
  }
}

// What a hostile disk holds: odd bytes in names, a name of NAME_MAX bytes, a folder of 50,000
// entries (far more than an I/O thread reads before it hands a folder over), hard links inside
// it and across folders, links that loop (to itself, its folder, its parent), a FIFO, a link to
// /dev/zero and a sparse file. The folder deeper than PATH_MAX is the caller's (DeepChain).
void makeHostileTree(const TempDir &dir) {
  const std::string names[] = {"with space", "new\nline", "bad\xFF\xFEutf8",
                               "-dash",      "\x01ctl",   "caf\xC3\xA9",
                               "...",        ".hidden",   std::string(255, 'n')};
  for (const auto &name : names)
    writeFile(dir / ("odd/" + name + "/inside"), name);
  bltest::makeDirs(dir / "big");
  const int big = open((dir / "big").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(big, 0);
  for (int i = 0; i < 50'000; i++) {
    const std::string name = "entry-" + std::to_string(i);
    const int fd = openat(big, name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << i;
    ASSERT_EQ(write(fd, "big", static_cast<size_t>(i % 4)), i % 4) << i;
    close(fd);
  }
  close(big);
  ASSERT_EQ(link((dir / "big/entry-7").c_str(), (dir / "big/hard-7").c_str()), 0);
  ASSERT_EQ(link((dir / "big/entry-7").c_str(), (dir / "odd/-dash/hard-7").c_str()), 0);
  ASSERT_EQ(link((dir / "odd/.../inside").c_str(), (dir / "hard-dots").c_str()), 0);
  bltest::makeDirs(dir / "loops/inner");
  ASSERT_EQ(symlink("self", (dir / "loops/self").c_str()), 0);
  ASSERT_EQ(symlink(".", (dir / "loops/here").c_str()), 0);
  ASSERT_EQ(symlink("..", (dir / "loops/inner/up").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "loops/zero").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "loops/fifo").c_str(), 0600), 0);
  const int fd = open((dir / "loops/sparse").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_EQ(ftruncate(fd, 10'000'000), 0);
  close(fd);
  // The first read of a new folder sets its access time (relatime); later walks then agree.
  walk(dir.path(), 1);
}

TEST(WalkerDeep, GivesTheSameTreeAsPlainStatxNodeForNodeOnAHostileTree) {
  TempDir dir;
  const DeepChain chain(dir.path());
  ASSERT_TRUE(chain.ok());
  makeHostileTree(dir);
  ASSERT_FALSE(HasFatalFailure());
  const IoWalk plain = walkWith(dir.path(), BL_IO_SYNC, 1);
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.fetched, 0u);
  size_t deepest = 0;
  for (const auto &[path, children] : plain.order)
    deepest = std::max(deepest, path.size());
  ASSERT_GT(deepest, size_t(PATH_MAX));
  const std::string top = "/" + std::filesystem::path(dir.path()).filename().string();
  ASSERT_EQ(plain.order.at(top + "/big").size(), 50'001u);
  // The deep queue's I/O threads read ahead of four workers; of one, too, and with a ring that
  // breaks early: the tree stays the same, folder for folder in the same order.
  for (const auto &[threads, ringFailure] : {std::pair{4, 0}, std::pair{1, 0}, std::pair{4, 3}}) {
    const IoWalk deep = walkWith(dir.path(), BL_IO_DEEP, threads, ringFailure);
    ASSERT_EQ(deep.status, 0) << threads << " " << ringFailure;
    EXPECT_EQ(deep.nodes, plain.nodes) << threads << " " << ringFailure;
    EXPECT_EQ(deep.order, plain.order) << threads << " " << ringFailure;
    EXPECT_GT(deep.fetched, 0u) << threads << " " << ringFailure;
    EXPECT_EQ(deep.inFlight, 0u) << threads << " " << ringFailure;
  }
}

} // namespace
