/*
 * Tries the file system helpers on real files in a fresh temporary folder per test: listing and
 * opening folders, writing to a descriptor, resolving links and testing existence. Failure shows
 * as an empty or false result, or as an errno value returned by writeAll, so the tests look at
 * both. The helpers that only cut text run over tables of input and expected output and touch no
 * disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;

TEST(FileSystem, ListFolderSkipsDotEntriesAndFailsOnMissingFolder) {
  TempDir dir;
  bltest::writeFile(dir / "a", "");
  bltest::makeDirs(dir / "b");
  auto names = listFolder(dir.path());
  ASSERT_TRUE(names);
  // A folder gives its names in no fixed order, so they are sorted before the comparison.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(listFolder(dir / "missing"));
  // A plain file is no folder, so this fails instead of giving an empty list.
  EXPECT_FALSE(listFolder(dir / "a"));
}

TEST(FileSystem, OpenFolderOwnsItsStream) {
  TempDir dir;
  {
    const UniqueDir folder = openFolder(dir.path());
    ASSERT_TRUE(folder);
    EXPECT_GE(::dirfd(folder.get()), 0);
  }
  // Cleared first, so that ENOENT below can only come from the call in between.
  errno = 0;
  EXPECT_FALSE(openFolder(dir / "missing"));
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileSystem, WriteAllWritesEverythingOrGivesTheError) {
  TempDir dir;
  // 1 << 20 is 1048576 bytes, so a write that stopped after a first part would show when the file
  // is read back.
  const std::string big(1 << 20, 'x');
  {
    UniqueFd file(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(file.get(), 0);
    EXPECT_EQ(writeAll(file.get(), big), 0);
  }
  EXPECT_EQ(bltest::readFile(dir / "out"), big);
  UniqueFd readOnly(::open((dir / "out").c_str(), O_RDONLY | O_CLOEXEC));
  // The descriptor is open for reading only; the kernel refuses the write with EBADF and writeAll
  // returns that number.
  EXPECT_EQ(writeAll(readOnly.get(), "x"), EBADF);
  EXPECT_EQ(writeAll(-1, ""), 0); // nothing to write
}

TEST(FileSystem, RealPathResolvesLinksAndParentFolderCuts) {
  TempDir dir;
  bltest::makeDirs(dir / "real");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(realPath(dir / "link"), realPath(dir / "real"));
  EXPECT_FALSE(realPath(dir / "missing"));
  EXPECT_TRUE(pathExists(dir / "link"));
  ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(pathExists(dir / "dangling")); // the link itself is there
  EXPECT_FALSE(pathExists(dir / "missing"));

  // A lone relative name has an empty parent, while the root is its own parent.
  const std::vector<std::pair<std::string, std::string>> parents = {
      {"/a/b", "/a"}, {"/a", "/"}, {"a", ""}, {"a/b", "a"}, {"/", "/"}};
  for (const auto &[path, parent] : parents)
    EXPECT_EQ(parentFolder(path), parent) << path;
}

TEST(FileSystem, NamePartsOfAPath) {
  struct Case {
    std::string path, last, stem;
  };
  // Only the last extension goes, so a.tar.gz becomes a.tar, and the folder part is kept. A
  // leading dot starts no extension, which leaves .bashrc whole.
  const std::vector<Case> cases = {
      {"/a/b.txt", "b.txt", "/a/b"},
      {"b", "b", "b"},
      {"/a/", "", "/a/"},
      {"a.tar.gz", "a.tar.gz", "a.tar"},
      {".bashrc", ".bashrc", ".bashrc"},
      {"x.", "x.", "x"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(withoutExtension(c.path), c.stem) << c.path;
  }
}

// A path under a folder that refuses the search is absent or present as the caller asks; a
// missing one is absent either way.
TEST(FileSystem, PathExistsCountsAnUnexaminablePathAsTheCallerAsks) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  bltest::makeDirs(dir / "open");
  // Mode 0700 on "shut" keeps nobody from searching it, so whether "inner" exists cannot be told.
  // In "open" a missing name is a definite answer, and both settings agree.
  bltest::makeDirs(dir / "shut/inner");
  ::chmod((dir / "shut").c_str(), 0700);
  struct Case {
    std::string path;
    Unexaminable unexaminable;
    bool exists;
  };
  const std::vector<Case> cases = {
      {dir / "open", Unexaminable::absent, true},
      {dir / "open", Unexaminable::present, true},
      {dir / "open/missing", Unexaminable::absent, false},
      {dir / "open/missing", Unexaminable::present, false},
      {dir / "shut/inner", Unexaminable::absent, false},
      {dir / "shut/inner", Unexaminable::present, true},
  };
  // Run as nobody, because root passes the permission checks.
  const auto answer = bltest::asNobody([&] {
    return std::all_of(cases.begin(), cases.end(), [](const Case &c) {
      return pathExists(c.path, c.unexaminable) == c.exists;
    });
  });
  if (!answer)
    GTEST_SKIP() << "needs root to drop to the user nobody";
  EXPECT_TRUE(*answer);
}
