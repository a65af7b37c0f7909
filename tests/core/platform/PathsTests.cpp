/*
 * Checks the path helpers, mostly as plain text work over tables: containment, trailing slashes
 * and the tilde. The other tests change an environment variable or make real files, to see that
 * unusable XDG settings fall back to the usual folders and that new folders are private.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Paths.h"
#include "support/TempDir.h"

using namespace baylark;

TEST(Paths, InsideIsStrictAndSameOrInsideTakesTheFolderItself) {
  struct Case {
    const char *path, *folder;
    bool inside, sameOrInside;
  };
  // Paths are compared by whole components, so /ab is not inside /a though it begins with the same
  // letters. The two answers differ only where path and folder are the same place, as with "/a"
  // and "/a/".
  const std::vector<Case> cases = {
      {"/a/b", "/a", true, true},  {"/a/b/c", "/a", true, true},
      {"/a", "/a", false, true},   {"/a/", "/a", false, false}, // a slash alone names nothing below
      {"/ab", "/a", false, false},                              // a longer name is no child
      {"/a/b", "/a/", true, true}, // the folder's own trailing slash is ignored
      {"/a", "/a/", false, true},  {"/x", "/", true, true},
      {"/", "/", false, true},     {"/a", "", false, false}, // an empty folder holds nothing
      {"", "", false, false},      {"/a", "/a/b", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(paths::isInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    EXPECT_EQ(paths::isSameOrInside(c.path, c.folder), c.sameOrInside)
        << c.path << " in " << c.folder;
  }
}

TEST(Paths, TrailingSlashesGoButTheRootStays) {
  // "///" shrinks to "/" and not to an empty string, which would name no folder.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/b//", "/a/b"}, {"/a", "/a"}, {"/", "/"}, {"///", "/"}, {"", ""}, {"a/", "a"}};
  for (const auto &[path, trimmed] : cases)
    EXPECT_EQ(paths::withoutTrailingSlashes(path), trimmed) << path;
}

TEST(Paths, ExpandTildeOnlyAtTheStart) {
  EXPECT_EQ(paths::expandTilde("~", "/home/ann"), "/home/ann");
  EXPECT_EQ(paths::expandTilde("~/x", "/home/ann"), "/home/ann/x");
  // ~bob means the home of another user; it is not looked up, and the text stays as it is.
  EXPECT_EQ(paths::expandTilde("~bob/x", "/home/ann"), "~bob/x");
  EXPECT_EQ(paths::expandTilde("/a/~/x", "/home/ann"), "/a/~/x");
}

TEST(Paths, XdgFoldersIgnoreRelativeValues) {
  // Copied into a string before the first setenv, which may change or free the text that getenv
  // points to.
  const std::string saved = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
  // The XDG rules ask for absolute paths, so a relative value counts as if it were not set.
  EXPECT_EQ(paths::xdgCacheHome(), paths::homeFolder() + "/.cache");
  ::setenv("XDG_CACHE_HOME", "/abs/cache", 1);
  EXPECT_EQ(paths::xdgCacheHome(), "/abs/cache");
  ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  EXPECT_EQ(paths::appSupportFolder(), paths::xdgDataHome() + "/Baylark");
}

TEST(Paths, MakeFoldersCreatesPrivateParentsAndReportsFailure) {
  bltest::TempDir dir;
  ASSERT_TRUE(paths::makeFolders(dir / "a/b/c"));
  struct stat st {};
  // The middle folder is examined, to show that parents made on the way are private too and not
  // just the last folder.
  ASSERT_EQ(::stat((dir / "a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(paths::makeFolders(dir / "a/b/c")); // already there
  bltest::writeFile(dir / "file", "x");
  errno = 0;
  // A plain file stands where a folder is needed, so nothing can be made below it.
  EXPECT_FALSE(paths::makeFolders(dir / "file/sub"));
  EXPECT_NE(errno, 0);
}

// user-dirs.dirs is read only as a bounded regular file: a FIFO, a device or a huge file there
// gives the usual folders at once, while a link to a real file is read.
TEST(Paths, UserDirsThatAreNoFileGiveTheUsualFolders) {
  const std::string home = "/home/ann";
  const std::string downloads = home + "/Downloads";
  struct Case {
    const char *name;
    std::function<void(const std::string &file)> make;
    std::string download;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const std::string &file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       downloads},
      {"a link to /dev/zero",
       [](const std::string &file) { ASSERT_EQ(::symlink("/dev/zero", file.c_str()), 0); },
       downloads},
      {"a huge file",
       [](const std::string &file) {
         // The first line is valid and would give Fetched. The 2 << 20 = 2097152 filler bytes
         // behind it make the file too large, and the reader must then ignore that line as well.
         bltest::writeFile(file, "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n" +
                                     std::string(size_t(2) << 20, '#'));
       },
       downloads},
      {"a link to a real file",
       [](const std::string &file) {
         // The same valid line as in the huge file, so the different result comes from the size
         // alone and not from the text.
         bltest::writeFile(file + ".real", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
         ASSERT_EQ(::symlink((file + ".real").c_str(), file.c_str()), 0);
       },
       home + "/Fetched"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bltest::TempDir config;
    c.make(config / "user-dirs.dirs");
    const auto folders = baylark::paths::xdgUserFolders(home, config.path());
    // The list holds the other user folders too, so the test looks for this one entry only.
    EXPECT_NE(std::find(folders.begin(), folders.end(), c.download), folders.end());
  }
}
