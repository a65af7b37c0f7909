/*
 * Tests the atomic file write and the limited file read against real files in a temporary folder.
 * The write tests look at the folder afterwards as well as at the result, because a leftover
 * temporary file would show only there. The read test runs a table of paths, each with a size
 * limit, a rule for a link at the end of the path and the expected error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;

TEST(AtomicFile, ReplacesTheWholeFileWithTheGivenMode) {
  TempDir dir;
  // Longer than the new text, so writing over it in place without truncating would leave a visible
  // tail.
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
  // Only the folder target may remain: neither failed write leaves anything beside it or inside
  // it.
  EXPECT_EQ(listFolder(dir.path())->size(), 1u);
  EXPECT_TRUE(listFolder(dir / "target")->empty());
}

TEST(ReadWholeFile, OnlyARegularFileWithinTheLimitIsRead) {
  TempDir dir;
  const std::string file = dir / "file";
  bltest::writeFile(file, "content");
  struct Case {
    const char *label;
    std::function<std::string()> make; // gives the path to read
    size_t limit;
    FinalLink link;
    int error; // 0: reads "content"
  };
  // The order matters: the second case creates the link that the third one follows. "content" has
  // 7 bytes, so a limit of 7 reads it and 6 gives EFBIG. The FIFO must be refused without waiting
  // for a writer, or the test would hang.
  const std::vector<Case> cases = {
      {"regular file", [&] { return file; }, 7, FinalLink::refuse, 0},
      {"link to it, refused",
       [&] {
         ::symlink(file.c_str(), (dir / "link").c_str());
         return dir / "link";
       },
       100, FinalLink::refuse, ELOOP},
      {"link to it, followed", [&] { return dir / "link"; }, 100, FinalLink::follow, 0},
      {"link to /dev/zero, followed",
       [&] {
         ::symlink("/dev/zero", (dir / "zero").c_str());
         return dir / "zero";
       },
       100, FinalLink::follow, EINVAL},
      {"FIFO without a writer",
       [&] {
         ::mkfifo((dir / "fifo").c_str(), 0600);
         return dir / "fifo";
       },
       100, FinalLink::refuse, EINVAL},
      {"folder", [&] { return dir.path(); }, 100, FinalLink::refuse, EISDIR},
      {"one byte above the limit", [&] { return file; }, 6, FinalLink::refuse, EFBIG},
      {"no size reported, above the limit", [] { return std::string("/proc/self/status"); }, 16,
       FinalLink::refuse, EFBIG},
      {"missing", [&] { return dir / "missing"; }, 100, FinalLink::refuse, ENOENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    int error = 0;
    const auto text = readWholeFile(c.make(), &error, c.limit, c.link);
    EXPECT_EQ(error, c.error);
    if (c.error == 0)
      EXPECT_EQ(text, "content");
    else
      EXPECT_FALSE(text);
  }
  EXPECT_EQ(readFailureText(EINVAL), "is not a regular file");
}
