#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;

TEST(AtomicFile, ReplacesTheWholeFileWithTheGivenMode) {
  TempDir dir;
  bltest::writeFile(dir / "f", "old and longer");
  ASSERT_EQ(writeFileAtomically(dir / "f", "new", 0640), 0);
  EXPECT_EQ(bltest::readFile(dir / "f"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(listFolder(dir.path())->size(), 1u); // no temp file left
}

TEST(AtomicFile, FailureKeepsTheOldFileAndLeavesNoTemp) {
  TempDir dir;
  bltest::makeDirs(dir / "target");
  EXPECT_EQ(writeFileAtomically(dir / "target", "x"), EISDIR); // a folder is never replaced
  EXPECT_EQ(writeFileAtomically(dir / "missing/f", "x"), ENOENT);
  EXPECT_EQ(listFolder(dir.path())->size(), 1u);
  EXPECT_TRUE(listFolder(dir / "target")->empty());
}
