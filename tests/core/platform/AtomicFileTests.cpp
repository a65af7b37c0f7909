#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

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

// Whatever stands at the name is set aside whole (a link as a link, never what it points to)
// and the new content takes its place; a write that fails (here a limit on file sizes, as a full
// disk) changes nothing and leaves no temp file.
TEST(AtomicFile, ReplacingKeepsWhatStoodThereAsideAndAFailureChangesNothing) {
  TempDir dir;
  const std::string file = dir / "settings";
  const AsideNames names = [&](int n) { return file + ".aside" + std::to_string(n); };
  bltest::writeFile(dir / "target", "not ours");
  for (const auto &[what, make] : std::vector<std::pair<const char *, std::function<void()>>>{
           {"a folder", [&] { bltest::makeDirs(file + "/inside"); }},
           {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
           {"a link", [&] { ASSERT_EQ(::symlink((dir / "target").c_str(), file.c_str()), 0); }}}) {
    SCOPED_TRACE(what);
    bltest::removeTree(file);
    bltest::removeTree(names(1));
    make();
    std::string kept;
    ASSERT_EQ(replaceKeepingAside(file, "new", names, &kept), 0);
    EXPECT_EQ(kept, names(1));
    EXPECT_EQ(bltest::readFile(file), "new");
    EXPECT_EQ(bltest::readFile(dir / "target"), "not ours");
  }
  EXPECT_TRUE(bltest::onFullDisk(4, [&] {
    std::string kept;
    return replaceKeepingAside(file, "far more than four bytes", names, &kept) == EFBIG;
  }));
  EXPECT_EQ(bltest::readFile(file), "new");
  EXPECT_EQ(listFolder(dir.path())->size(), 3u) << "the file, the target and one kept aside";
}

// What is kept aside again and again stays one entry when each replaces the last (copies and
// entries set aside alike), unless a folder holds the name: a folder is never replaced, and the
// next name takes the copies then.
TEST(AtomicFile, KeptAsideInPlaceOfTheLastOneStaysOneEntry) {
  TempDir dir;
  const std::string file = dir / "settings";
  const AsideNames names = [&](int n) { return file + ".aside" + std::to_string(n); };
  for (int round = 0; round < 3; ++round) {
    std::string kept;
    ASSERT_EQ(keepCopy("copy " + std::to_string(round), names, &kept, AsideSlot::replaceFile), 0);
    EXPECT_EQ(kept, names(1));
    bltest::writeFile(file, "damaged " + std::to_string(round));
    ASSERT_EQ(replaceKeepingAside(file, "new", names, &kept, 0600, AsideSlot::replaceFile), 0);
    EXPECT_EQ(kept, names(1));
  }
  EXPECT_EQ(bltest::readFile(names(1)), "damaged 2");
  EXPECT_EQ(listFolder(dir.path())->size(), 2u) << "the file and one kept aside";

  bltest::removeTree(file);
  bltest::makeDirs(file + "/inside");
  std::string kept;
  ASSERT_EQ(replaceKeepingAside(file, "new", names, &kept, 0600, AsideSlot::replaceFile), 0);
  EXPECT_EQ(kept, names(2)) << "a folder never takes a file's place";
  for (int round = 0; round < 2; ++round) {
    bltest::removeTree(file);
    bltest::makeDirs(file + "/again");
    ASSERT_EQ(setAside(file, names, &kept, AsideSlot::replaceFile), 0);
  }
  EXPECT_EQ(kept, names(4)) << "nor takes another folder's";
  ASSERT_EQ(keepCopy("copy", names, &kept, AsideSlot::replaceFile), 0);
  EXPECT_EQ(kept, names(1));
  EXPECT_EQ(listFolder(dir.path())->size(), 4u) << "one file and three folders kept aside";
}

// A writer that truncated a file and is still writing holds it open: seen whether it is this
// process or another, and no more once it lets go. Another file at the name cannot say.
TEST(ReadWholeFile, AWriterStillHoldingTheFileIsSeen) {
  TempDir dir;
  const std::string file = dir / "settings";
  bltest::writeFile(file, "first half");
  FileStamp read;
  ASSERT_TRUE(readWholeFile(file, nullptr, 100, FinalLink::refuse, &read));
  EXPECT_EQ(heldOpenForWriting(file, FinalLink::refuse, read), false) << "nobody";
  {
    const int writer = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(heldOpenForWriting(file, FinalLink::refuse, read), true) << "this process";
    ::close(writer);
  }
  {
    bltest::TestProcess writer(
        {"/bin/sh", "-c", "exec 3>>\"$1\"; : >\"$2\"; exec sleep 1000", "sh", file, dir / "open"},
        bltest::environmentWith({}));
    while (!pathExists(dir / "open"))
      ASSERT_TRUE(writer.isAlive());
    EXPECT_EQ(heldOpenForWriting(file, FinalLink::refuse, read), true) << "another process";
  }
  EXPECT_EQ(heldOpenForWriting(file, FinalLink::refuse, read), false) << "let go";
  ASSERT_EQ(writeFileAtomically(file, "replaced"), 0);
  EXPECT_EQ(heldOpenForWriting(file, FinalLink::refuse, read), std::nullopt) << "another file";
}
