#include "SwapLedger.h"

#include "Sha256.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using baylark::FileKey;
using baylark::SwapLeftover;
namespace ledger = baylark::swapLedger;
using Fate = SwapLeftover::Fate;

FileKey keyOf(const std::string &path) {
  struct stat facts {};
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return {static_cast<int64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino)};
}

std::string digestOf(const std::string &bytes) {
  baylark::Sha256Hasher hasher;
  hasher.update(bytes.data(), bytes.size());
  return baylark::hexText(hasher.digest());
}

// The record of a swap made by a process that then died, as a kill leaves it.
void recordAsAKilledRun(const ledger::Swap &swap) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto record = ledger::record(swap);
    ::_exit(record ? 0 : 1); // no destructor: the record stays
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Where a kill left the names: `file` at the user's name and `hidden` at the temporary one
// (either may be absent), and whether the hidden one is the user's original.
struct Row {
  const char *name;
  std::optional<std::string> file, hidden;
  bool hiddenIsOriginal;
  Fate fate;
  std::string fileAfter; // empty: no file
  bool hiddenAfter;
  bool originalMoved = false; // the file at the user's name is another one than the original
};

TEST(SwapLedger, AKilledRunsLeftoverIsComparedBeforeItGoes) {
  const std::string copy = "the bytes of the copy", newer = "the bytes of the copy, and more";
  const std::vector<Row> rows{
      // Killed after the exchange: the original is under the hidden name.
      {"originalAloneGoesBack", std::nullopt, copy, true, Fate::putBack, copy, false},
      {"originalWrittenToGoesBackOverTheCopy", copy, newer, true, Fate::putBack, newer, false},
      {"originalEqualToTheCopyGoes", copy, copy, true, Fate::removed, copy, false},
      {"bothWrittenToStay", newer + "!", newer, true, Fate::kept, newer + "!", true},
      // Killed before it: the hidden file is the copy.
      {"untouchedCopyGoes", newer, copy, false, Fate::removed, newer, false},
      {"copyOfAGoneFileStays", std::nullopt, copy, false, Fate::kept, "", true},
      {"copyCutShortGoes", newer, "the by", false, Fate::removed, newer, false},
      {"copyBesideAnotherFileStays", newer, copy + "?", false, Fate::kept, newer, true, true},
      {"untouchedCopyBesideAnotherFileGoes", newer, copy, false, Fate::removed, newer, false, true},
  };
  bltest::TempDir dir;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = dir / row.name;
    bltest::makeDirs(folder);
    const std::string path = folder + "/file", hidden = folder + "/.file.baylark-1a.tmp";
    // The user's file first: its identity is the original's.
    FileKey original;
    if (row.hiddenIsOriginal) {
      bltest::writeFile(hidden, *row.hidden);
      original = keyOf(hidden);
      if (row.file)
        bltest::writeFile(path, *row.file);
    } else {
      bltest::writeFile(path, row.file.value_or("removed since"));
      original = keyOf(path);
      bltest::writeFile(hidden, *row.hidden);
      if (!row.file)
        ::unlink(path.c_str());
      if (row.originalMoved) {
        ASSERT_EQ(::rename(path.c_str(), (folder + "/moved").c_str()), 0);
        bltest::writeFile(path, *row.file);
      }
    }
    recordAsAKilledRun({folder, ".file.baylark-1a.tmp", "file", original, digestOf(copy)});

    // Every removal is told too.
    const auto found = ledger::settleRecorded();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fate, row.fate) << found[0].message;
    EXPECT_EQ(found[0].path, hidden);
    EXPECT_EQ(found[0].originalPath, path);
    EXPECT_EQ(baylark::pathExists(path), !row.fileAfter.empty());
    if (!row.fileAfter.empty()) {
      EXPECT_EQ(bltest::readFile(path), row.fileAfter);
    }
    EXPECT_EQ(baylark::pathExists(hidden), row.hiddenAfter);
    // What stays is looked at again by the next run, and stays again.
    const auto again = ledger::settleRecorded();
    EXPECT_EQ(again.size(), row.fate == Fate::kept ? 1u : 0u);
    if (row.hiddenAfter)
      ::unlink(hidden.c_str());
    while (!ledger::settleRecorded().empty()) {
    }
  }
}

TEST(SwapLedger, ALiveRunsRecordAndAHeldLeftoverAreLeftAlone) {
  bltest::TempDir dir;
  const std::string path = dir / "file", hidden = dir / ".file.baylark-2b.tmp";
  bltest::writeFile(path, "same");
  bltest::writeFile(hidden, "same");
  {
    // This process is alive: its swap is in flight.
    const auto record =
        ledger::record({dir.path(), ".file.baylark-2b.tmp", "file", keyOf(path), digestOf("same")});
    ASSERT_TRUE(record);
    EXPECT_TRUE(ledger::settleRecorded().empty());
    EXPECT_TRUE(baylark::pathExists(hidden));
  }
  // A dead run's leftover that another process holds open stays, whatever it holds.
  recordAsAKilledRun({dir.path(), ".file.baylark-2b.tmp", "file", keyOf(path), digestOf("same")});
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(hidden.c_str(), O_RDONLY);
    (void)!::write(ready[1], fd < 0 ? "e" : "r", 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const auto found = ledger::settleRecorded();
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].fate, Fate::kept);
  EXPECT_TRUE(baylark::pathExists(hidden));
  // Let go of it, the next run removes it.
  const auto next = ledger::settleRecorded();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].fate, Fate::removed);
  EXPECT_FALSE(baylark::pathExists(hidden));
  EXPECT_EQ(bltest::readFile(path), "same");
}

TEST(SwapLedger, LeftoversReadBackFromJson) {
  const SwapLeftover leftover{"/a/.b.baylark-1.tmp", "/a/b", Fate::putBack, "put back"};
  EXPECT_EQ(baylark::swapLeftoverFromJson(baylark::toJson(leftover)), leftover);
  auto json = baylark::toJson(leftover);
  json["fate"] = "lost";
  EXPECT_THROW(baylark::swapLeftoverFromJson(json), nlohmann::json::exception);
}

} // namespace
