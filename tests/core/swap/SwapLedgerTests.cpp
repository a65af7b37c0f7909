#include "SwapLooks.h"
#include "SwapNames.h"
#include "SwapRecipe.h"
#include "SwapRecords.h"
#include "SwapSettle.h"

#include "core/platform/FakeAccounts.h"
#include "core/platform/OtherGroup.h"
#include "core/swap/SwapFixture.h"
#include "platform/Accounts.h"
#include "platform/FileSystem.h"
#include "support/AsNobody.h"
#include "support/FakeHome.h"
#include "support/TempDir.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using baylark::FileKey;
using baylark::SwapLeftover;
using bltest::digestOf;
using bltest::keyOf;
using bltest::recordAsAKilledRun;
using bltest::recordFiles;
namespace ledger = baylark::swapLedger;
using Fate = SwapLeftover::Fate;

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
  // Kept, and told until taken: once this run's caller took it, the next run finds it as told
  // and says nothing.
  bool toldOnce = false;
  bool folderDeleted = false; // the swap's folder is gone once the run was killed
  // The temporary file was made and is no longer at its name: told until taken, then forgotten.
  bool temporaryGone = false;
  // Done to the file at the user's name just before the exchange that puts the original back.
  std::function<void(const std::string &path)> atThePutBack{};
  const char *says = nullptr; // in what is told
};

// An editor's save: a new file renamed over the name.
void saveAnew(const std::string &path) {
  bltest::writeFile(path + ".saving", "saved anew");
  ASSERT_EQ(::rename((path + ".saving").c_str(), path.c_str()), 0);
}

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
      // The original untouched after the exchange, the file written to since: it holds only the
      // state before the swap.
      {"untouchedOriginalBesideAWrittenFileIsToldOnce", newer, copy, true, Fate::kept, newer, true,
       false, true},
      {"folderDeletedOnItsMountedVolumeIsToldOnceAndForgotten", newer, copy, false, Fate::kept, "",
       false, false, false, true},
      // Made, and not where it was left: its run removed it, someone moved it, or the volume
      // here is a copy of its own from before the swap, the original at its name.
      {"temporaryGoneTheOriginalAtItsNameIsToldOnceAndForgotten", copy, copy, false, Fate::kept,
       copy, false, false, false, false, true},
      // Saved at the name after the settle's last look, before its exchange: that exchange took
      // the save, which gets its name back at once; the original is kept beside it and told.
      {"savedAnewAtThePutBackKeepsItsName", copy, newer, true, Fate::kept, "saved anew", true,
       false, true, false, false, saveAnew, "another file stands at "},
      // Written to through the name at that moment: what was written is the user's, and stays
      // named where the exchange took it.
      {"writtenToAtThePutBackIsKeptAndNamed", copy, newer, true, Fate::putBack, newer, true, false,
       false, false, false, [](const std::string &path) { bltest::writeFile(path, "written"); },
       "the file that stood at its name since the swap is kept at "},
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
    ledger::Swap swap{folder, ".file.baylark-1a.tmp", "file", original, digestOf(copy)};
    if (row.temporaryGone)
      swap.temporary = baylark::identityAt(AT_FDCWD, hidden);
    recordAsAKilledRun(swap);
    if (row.folderDeleted)
      bltest::removeTree(folder);
    if (row.temporaryGone)
      ::unlink(hidden.c_str());

    // Every removal is told too, and the caller takes what it is told.
    auto acts = baylark::swapRecipe::Acts::held();
    if (row.atThePutBack)
      acts.beforeExchangeBack = [&] { row.atThePutBack(path); };
    const auto found = ledger::settleRecorded(static_cast<double>(::time(nullptr)), acts);
    ledger::markTold(found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].notice.has_value(), row.toldOnce || row.folderDeleted || row.temporaryGone);
    EXPECT_EQ(found[0].fate, row.fate) << found[0].message;
    EXPECT_EQ(found[0].path, hidden);
    EXPECT_EQ(found[0].originalPath, path);
    EXPECT_EQ(baylark::pathExists(path), !row.fileAfter.empty());
    if (!row.fileAfter.empty()) {
      EXPECT_EQ(bltest::readFile(path), row.fileAfter);
    }
    EXPECT_EQ(baylark::pathExists(hidden), row.hiddenAfter);
    if (row.folderDeleted) {
      EXPECT_NE(found[0].message.find(folder + " is gone"), std::string::npos) << found[0].message;
    }
    if (row.temporaryGone) {
      EXPECT_NE(found[0].message.find("is no longer at " + hidden), std::string::npos)
          << found[0].message;
      EXPECT_TRUE(found[0].notice->forget);
    }
    if (row.toldOnce) {
      // Both paths, and what is in each.
      EXPECT_NE(found[0].message.find(hidden + " holds " + path), std::string::npos)
          << found[0].message;
      if (!row.atThePutBack) {
        EXPECT_NE(found[0].message.find("latest bytes are at " + path), std::string::npos)
            << found[0].message;
      }
    }
    if (row.says) {
      EXPECT_NE(found[0].message.find(row.says), std::string::npos) << found[0].message;
    }
    EXPECT_EQ(recordFiles().size(), row.folderDeleted ? 0u : row.hiddenAfter ? 1u : 0u);
    // What stays is looked at again by the next run, and stays again; told once, it is not told
    // again.
    const auto again = ledger::settleRecorded();
    EXPECT_EQ(again.size(), row.hiddenAfter && !row.toldOnce ? 1u : 0u);
    EXPECT_EQ(baylark::pathExists(hidden), row.hiddenAfter);
    if (row.hiddenAfter)
      ::unlink(hidden.c_str());
    // Whatever stays is settled before the next row (a few runs at most).
    for (int run = 0; run < 8 && !ledger::settleRecorded().empty(); ++run) {
    }
  }
}

// The original kept after the exchange, beside a file written to since: named once, then the
// user's to remove or put back; where it is still as it was named, it goes after its days.
TEST(SwapLedger, AKeptOriginalToldOnceGoesAfterItsDaysOrWithTheUser) {
  const double day = 86400, now = static_cast<double>(::time(nullptr));
  const std::string before = "as it was", after = "as it was, and more";
  const auto keptOriginal = [&](const bltest::TempDir &dir) {
    bltest::writeFile(dir / ".file.baylark-1a.tmp", before);
    const FileKey original = keyOf(dir / ".file.baylark-1a.tmp");
    bltest::writeFile(dir / "file", after);
    recordAsAKilledRun({dir.path(), ".file.baylark-1a.tmp", "file", original, digestOf(before)});
    const auto told = ledger::settleRecorded(now);
    EXPECT_EQ(told.size(), 1u);
    ledger::markTold(told, now);
  };
  {
    bltest::TempDir dir;
    keptOriginal(dir);
    EXPECT_TRUE(ledger::settleRecorded(now + (ledger::keptOriginalDays - 1) * day).empty());
    const auto gone = ledger::settleRecorded(now + (ledger::keptOriginalDays + 1) * day);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].fate, Fate::removed) << gone[0].message;
    EXPECT_TRUE(gone[0].message.ends_with("the file at its name holds the latest bytes"))
        << gone[0].message;
    EXPECT_FALSE(baylark::pathExists(dir / ".file.baylark-1a.tmp"));
    EXPECT_EQ(bltest::readFile(dir / "file"), after);
    EXPECT_TRUE(recordFiles().empty());
  }
  {
    // Another file put at the file's name since it was named: the removal says what it knows.
    bltest::TempDir dir;
    keptOriginal(dir);
    bltest::writeFile(dir / "unrelated", "another file");
    ASSERT_EQ(::rename((dir / "unrelated").c_str(), (dir / "file").c_str()), 0);
    const auto gone = ledger::settleRecorded(now + (ledger::keptOriginalDays + 1) * day);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].fate, Fate::removed) << gone[0].message;
    EXPECT_EQ(gone[0].message.find("latest bytes"), std::string::npos) << gone[0].message;
    EXPECT_NE(gone[0].message.find("not the one the swap left there"), std::string::npos)
        << gone[0].message;
    EXPECT_EQ(bltest::readFile(dir / "file"), "another file");
  }
  {
    // Written to since it was named: it holds bytes found nowhere else, and stays.
    bltest::TempDir dir;
    keptOriginal(dir);
    bltest::writeFile(dir / ".file.baylark-1a.tmp", before + "!");
    const auto kept = ledger::settleRecorded(now + (ledger::keptOriginalDays + 1) * day);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].fate, Fate::kept);
    EXPECT_EQ(bltest::readFile(dir / ".file.baylark-1a.tmp"), before + "!");
    ::unlink((dir / ".file.baylark-1a.tmp").c_str());
    EXPECT_TRUE(ledger::settleRecorded(now).empty());
  }
  {
    // Taken while the clock was 40 days behind: a take dated before the swap is a wrong clock,
    // and the days count from the swap.
    bltest::TempDir dir;
    bltest::writeFile(dir / ".file.baylark-1a.tmp", before);
    const FileKey original = keyOf(dir / ".file.baylark-1a.tmp");
    bltest::writeFile(dir / "file", after);
    recordAsAKilledRun({dir.path(), ".file.baylark-1a.tmp", "file", original, digestOf(before)});
    const double behind = now - 40 * day;
    const auto told = ledger::settleRecorded(behind);
    ASSERT_EQ(told.size(), 1u);
    ledger::markTold(told, behind);
    EXPECT_TRUE(ledger::settleRecorded(now + day).empty());
    EXPECT_EQ(bltest::readFile(dir / ".file.baylark-1a.tmp"), before);
    const auto gone = ledger::settleRecorded(now + (ledger::keptOriginalDays + 1) * day);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].fate, Fate::removed) << gone[0].message;
    EXPECT_EQ(bltest::readFile(dir / "file"), after);
  }
  {
    // The user removes it, as its notice suggests: its record goes without another notice, also
    // where it knows the swap's temporary file (the copy, at the file's name since), as every
    // run's record does.
    bltest::TempDir dir;
    bltest::writeFile(dir / ".file.baylark-1a.tmp", before);
    bltest::writeFile(dir / "file", after);
    ledger::Swap swap{dir.path(), ".file.baylark-1a.tmp", "file",
                      keyOf(dir / ".file.baylark-1a.tmp"), digestOf(before)};
    swap.temporary = baylark::identityAt(AT_FDCWD, dir / "file");
    recordAsAKilledRun(swap);
    const auto told = ledger::settleRecorded(now);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].notice);
    ledger::markTold(told, now);
    ASSERT_EQ(::unlink((dir / ".file.baylark-1a.tmp").c_str()), 0);
    EXPECT_TRUE(ledger::settleRecorded(now + day).empty());
    EXPECT_TRUE(recordFiles().empty());
    EXPECT_EQ(bltest::readFile(dir / "file"), after);
  }
  {
    // The user moves it back over the file: the record ends, nothing more is said.
    bltest::TempDir dir;
    keptOriginal(dir);
    ASSERT_EQ(::rename((dir / ".file.baylark-1a.tmp").c_str(), (dir / "file").c_str()), 0);
    EXPECT_TRUE(ledger::settleRecorded(now + day).empty());
    EXPECT_TRUE(recordFiles().empty());
    EXPECT_EQ(bltest::readFile(dir / "file"), before);
  }
}

// A notice counts as told once the caller has taken it: a run killed after its settle, before
// its caller got the result, leaves it to be told again, and the kept original's days start
// only once it is taken.
TEST(SwapLedger, ANoticeIsToldAgainUntilTheCallerTakesIt) {
  const double day = 86400, now = static_cast<double>(::time(nullptr));
  const double daysUp = now + (ledger::keptOriginalDays + 1) * day;
  const std::string before = "as it was", after = "as it was, and more";
  struct NoticeRow {
    const char *name;
    bool folderGone; // else an original kept beside a file written to since
  };
  for (const NoticeRow row : {NoticeRow{"keptOriginal", false}, NoticeRow{"folderGone", true}}) {
    SCOPED_TRACE(row.name);
    bltest::TempDir dir;
    const std::string folder = dir / "in", hidden = folder + "/.file.baylark-1a.tmp";
    bltest::makeDirs(folder);
    bltest::writeFile(hidden, before);
    const FileKey original = keyOf(hidden);
    bltest::writeFile(folder + "/file", after);
    recordAsAKilledRun({folder, ".file.baylark-1a.tmp", "file", original, digestOf(before)});
    if (row.folderGone)
      bltest::removeTree(folder);
    // A run that settles and is killed before its caller gets what it was told.
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
      const bool told = ledger::settleRecorded(now).size() == 1;
      ::raise(SIGKILL);
      ::_exit(told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto again = ledger::settleRecorded(now);
    ASSERT_EQ(again.size(), 1u);
    ASSERT_TRUE(again[0].notice);
    EXPECT_EQ(again[0].notice->forget, row.folderGone);
    // Dropped again: its days have not started, and nothing goes when they would be up.
    const auto stillTold = ledger::settleRecorded(daysUp);
    ASSERT_EQ(stillTold.size(), 1u);
    EXPECT_EQ(stillTold[0].fate, Fate::kept) << stillTold[0].message;
    EXPECT_EQ(stillTold[0].message, again[0].message);
    EXPECT_EQ(recordFiles().size(), 1u);
    if (!row.folderGone) {
      EXPECT_EQ(bltest::readFile(hidden), before);
    }
    // Taken: told no more, and its days start now.
    ledger::markTold(stillTold, daysUp);
    EXPECT_TRUE(ledger::settleRecorded(daysUp + day).empty());
    EXPECT_EQ(recordFiles().size(), row.folderGone ? 0u : 1u);
    if (!row.folderGone) {
      const auto gone = ledger::settleRecorded(daysUp + (ledger::keptOriginalDays + 1) * day);
      ASSERT_EQ(gone.size(), 1u);
      EXPECT_EQ(gone[0].fate, Fate::removed) << gone[0].message;
      EXPECT_EQ(bltest::readFile(folder + "/file"), after);
      EXPECT_TRUE(recordFiles().empty());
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
  auto holder = std::make_optional<bltest::Holder>(hidden);
  const auto found = ledger::settleRecorded();
  holder.reset();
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

// Rewrites one field of a record in place: its file, owner and mode stay.
void editRecord(const std::string &path, const char *key, const std::string &value) {
  auto json = nlohmann::json::parse(bltest::readFile(path));
  json[key] = value;
  std::ofstream(path, std::ios::trunc) << json.dump();
}

struct DistrustRow {
  const char *name;
  // Where a killed run would have left its untouched copy, and what then makes the record one
  // that cannot show it is this user's own, or that leads to another file than the swap's.
  std::string hidden;
  std::function<void(const std::string &record, const std::string &folder)> meddle;
};

TEST(SwapLedger, ARecordThatCannotShowItsWriterOrItsFileIsNeverActedOn) {
  const auto chownTo = [](const std::string &path) {
    ASSERT_EQ(::lchown(path.c_str(), 1234, 1234), 0) << "needs root";
  };
  const auto chmodTo = [](mode_t mode) {
    return [mode](const std::string &path) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); };
  };
  const std::string copy = ".file.baylark-1a.tmp";
  const std::vector<DistrustRow> rows{
      {"recordOfAnotherUser", copy, [&](auto &record, auto &) { chownTo(record); }},
      {"recordWritableByOthers", copy, [&](auto &record, auto &) { chmodTo(0620)(record); }},
      {"folderIsALink", copy,
       [](auto &, auto &) {
         const std::string swaps = ledger::folder();
         ASSERT_EQ(::rename(swaps.c_str(), (swaps + ".real").c_str()), 0);
         ASSERT_EQ(::symlink((swaps + ".real").c_str(), swaps.c_str()), 0);
       }},
      {"folderOfAnotherUser", copy, [&](auto &, auto &) { chownTo(ledger::folder()); }},
      {"folderGroupWritable", copy, [&](auto &, auto &) { chmodTo(0770)(ledger::folder()); }},
      {"folderAboveWritableByOthers", copy,
       [&](auto &, auto &) { chmodTo(0777)(baylark::parentFolder(ledger::folder())); }},
      {"folderAboveWritableByAGroupWithAnotherMember", copy,
       [&](auto &, auto &) {
         const std::string above = baylark::parentFolder(ledger::folder());
         ASSERT_EQ(::chown(above.c_str(), static_cast<uid_t>(-1), bltest::groupWithAnotherMember()),
                   0);
         chmodTo(0775)(above);
       }},
      // A run as root in another user's data folder (sudo -E).
      {"folderAboveOfAnotherUser", copy,
       [&](auto &, auto &) { chownTo(baylark::parentFolder(ledger::folder())); }},
      // A user's file named like an engine's temporary file.
      {"nameNotOfAnEnginesForm", ".baylark-clone-notes",
       [](auto &record, auto &) { editRecord(record, "temporary", ".baylark-clone-notes"); }},
      {"nameMadeForAnotherFile", ".other.baylark-1a.tmp",
       [](auto &record, auto &) { editRecord(record, "temporary", ".other.baylark-1a.tmp"); }},
      // The record names the copy the swap made; another file took its name since.
      {"fileOfAnotherIdentity", copy, {}},
  };
  for (const DistrustRow &row : rows) {
    SCOPED_TRACE(row.name);
    bltest::ScopedFakeHome home;
    bltest::TempDir dir;
    const std::string path = dir / "file", hidden = dir / row.hidden;
    bltest::writeFile(path, "same");
    ledger::Swap swap{dir.path(), copy, "file", keyOf(path), digestOf("same")};
    bltest::writeFile(dir / copy, "same");
    swap.temporary = baylark::identityAt(AT_FDCWD, dir / copy);
    if (!row.meddle) {
      ::unlink((dir / copy).c_str());
      bltest::writeFile(hidden, "same");
    }
    recordAsAKilledRun(swap);
    const auto records = recordFiles();
    ASSERT_EQ(records.size(), 1u);
    if (row.meddle) {
      if (hidden != dir / copy) {
        ASSERT_EQ(::rename((dir / copy).c_str(), hidden.c_str()), 0);
      }
      row.meddle(records[0], dir.path());
    }
    const std::string recordText = bltest::readFile(records[0]);

    for (int run = 0; run < 2; ++run) {
      const auto found = ledger::settleRecorded();
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].fate, Fate::kept) << found[0].message;
      EXPECT_NE(found[0].message.find("not"), std::string::npos) << found[0].message;
      EXPECT_EQ(bltest::readFile(path), "same");
      EXPECT_EQ(bltest::readFile(hidden), "same");
      EXPECT_EQ(bltest::readFile(records[0]), recordText) << "the record stays as it was";
    }
    ::chmod(baylark::parentFolder(ledger::folder()).c_str(), 0700);
  }
}

// Debian-family systems give each user a group of their own, and under a umask of 002 the folders
// above the records are writable to it: that group alone is as good as the user.
TEST(SwapLedger, RecordsBelowAFolderOfTheUsersPrivateGroupAreWrittenAndSettled) {
  ASSERT_TRUE(baylark::isPrivateGroupOf(::getegid(), ::geteuid(), baylark::systemAccounts()))
      << "this test runs as a user whose primary group is private, as root's is";
  bltest::ScopedFakeHome home;
  bltest::TempDir dir;
  // The home and every folder of it above the records, as a umask of 002 makes them.
  bltest::makeDirs(baylark::parentFolder(ledger::folder()));
  for (const std::string &above :
       {home.path(), home.path() + "/.local", home.path() + "/.local/share",
        baylark::parentFolder(ledger::folder())}) {
    ASSERT_EQ(::chown(above.c_str(), static_cast<uid_t>(-1), ::getegid()), 0);
    ASSERT_EQ(::chmod(above.c_str(), 0775), 0);
  }
  bltest::writeFile(dir / "file", "same");
  bltest::writeFile(dir / ".file.baylark-4d.tmp", "same");
  recordAsAKilledRun(
      {dir.path(), ".file.baylark-4d.tmp", "file", keyOf(dir / "file"), digestOf("same")});
  ASSERT_EQ(recordFiles().size(), 1u);
  const auto found = ledger::settleRecorded();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].fate, Fate::removed) << found[0].message;
  EXPECT_FALSE(baylark::pathExists(dir / ".file.baylark-4d.tmp"));
  EXPECT_TRUE(recordFiles().empty());
}

// An ordinary user cannot read the group shadow file, so a private group cannot be shown to be
// one. A folder of that user's own that no one else may enter closes all below it: there no
// group needs trusting. Elsewhere the refusal says what is true and what the user can do.
struct UnreadableShadowRow {
  const char *name;
  mode_t home;         // the user's home; the folders in it above the records are 0775
  bool shadowReadable; // else unreadable, as it is to an ordinary user
  bool anotherMember;  // the shadow file lists another member
  bool trusted;
  std::string refusal{}; // in the refusal, with HOME for the home
};

TEST(SwapLedger, AnOrdinaryUsersPrivateGroupNeedsNoTrustBelowAFolderClosedToOthers) {
  const passwd *nobody = ::getpwnam("nobody");
  ASSERT_TRUE(nobody && ::geteuid() == 0) << "runs as root, a part of it as the user nobody";
  const std::string cannotShow =
      " above it may be changed by members of group staff, and the group shadow file, which "
      "lists who else may join a group, cannot be read to show that no one but you may join it: "
      "take the group's write permission from that folder (chmod g-w HOME/.local) or close HOME "
      "to other users (chmod 700 HOME)";
  const std::vector<UnreadableShadowRow> rows{
      {"homeClosedToOthers", 0700, false, false, true},
      {"homeOpenToOthers", 0755, false, false, false, "the folder HOME/.local" + cannotShow},
      {"homeWritableToTheGroup", 0775, false, false, false,
       "the folder HOME above it may be changed by members of group staff"},
      // Where the shadow file is read, what it lists settles it, closed home or not.
      {"shadowReadHomeOpen", 0755, true, false, true},
      {"shadowListsAnotherMemberHomeClosed", 0700, true, true, false,
       "the folder HOME/.local above it may be changed by other users of group staff"},
  };
  // The group the folders are given (nobody's own), private to nobody as the accounts tell.
  const gid_t group = nobody->pw_gid;
  bltest::FakeAccounts accounts;
  accounts.entries.emplace(group, baylark::AccountBook::Group{"staff", {}, "x"});
  accounts.primary.emplace(group, nobody->pw_uid);
  accounts.users = {{"nobody", nobody->pw_uid}, {"bob", nobody->pw_uid + 1}};
  for (const UnreadableShadowRow &row : rows) {
    SCOPED_TRACE(row.name);
    bltest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string home = dir / "home";
    for (const std::string &folder : {home, home + "/.local", home + "/.local/share"}) {
      bltest::makeDirs(folder);
      ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, group), 0);
      ASSERT_EQ(::chmod(folder.c_str(), folder == home ? row.home : 0775), 0);
    }
    accounts.shadowError = row.shadowReadable ? 0 : EACCES;
    accounts.shadows.clear();
    if (row.anotherMember)
      accounts.shadows["staff"] = {"!", {}, {"bob"}};
    std::string refusal = row.refusal;
    for (size_t at; (at = refusal.find("HOME")) != std::string::npos;)
      refusal.replace(at, 4, home);
    const auto answer = bltest::asNobody([&] {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
      const auto held = ledger::holdRecords(true, accounts);
      const std::string why = held ? std::string() : held.error().why;
      const bool asWanted = row.trusted ? held.hasValue()
                                        : !held && held.error().error == EPERM &&
                                              why.find(refusal) != std::string::npos;
      if (!asWanted)
        std::fprintf(stderr, "%s\n", held ? "held" : why.c_str());
      return asWanted;
    });
    ASSERT_TRUE(answer.has_value()) << "the drop to nobody failed";
    EXPECT_TRUE(*answer);
  }
}

TEST(SwapLedger, OnlyTheEnginesExactNamesAreTheirs) {
  struct Name {
    std::string name;
    bool clone, compression;
    std::optional<std::string> madeFor;
  };
  const std::string longName(240, 'n');
  const std::vector<Name> names{
      {ledger::newCloneName(), true, false, std::nullopt},
      {".baylark-clone-0a1b2c3d", true, false, std::nullopt},
      {".baylark-clone-notes", false, false, std::nullopt},
      {".baylark-clone-0a1b2c3d4", false, false, std::nullopt},
      {ledger::newCompressionName("notes"), false, true, "notes"},
      {".notes.baylark-1f2e3d.tmp", false, true, "notes"},
      {".notes.baylark-0.tmp", false, true, "notes"},
      {".notes.baylark-01f.tmp", false, false, std::nullopt},
      {".notes.baylark-DEADBEEF.tmp", false, false, std::nullopt},
      {".notes.baylark-1a2b3c4d5.tmp", false, false, std::nullopt},
      {".notes.baylark-1a-2b.tmp", false, false, std::nullopt},
      {".notes.baylark-.tmp", false, false, std::nullopt},
      {"..baylark-1a.tmp", false, false, std::nullopt},
      // A hand-edited record may name nothing at all.
      {"", false, false, std::nullopt},
      {ledger::newCompressionName(longName), false, true, std::nullopt},
      {".baylark-12345678-9ABC-4DEF-8123-456789ABCDEF.tmp", false, true, std::nullopt},
  };
  for (const Name &name : names) {
    SCOPED_TRACE(name.name);
    EXPECT_EQ(ledger::isCloneName(name.name), name.clone);
    EXPECT_EQ(ledger::isCompressionName(name.name), name.compression);
    EXPECT_EQ(ledger::compressionOriginalOf(name.name), name.madeFor);
  }
  EXPECT_TRUE(ledger::isTemporaryNameFor(".baylark-clone-0a1b2c3d", "any"));
  EXPECT_TRUE(ledger::isTemporaryNameFor(".notes.baylark-1f.tmp", "notes"));
  EXPECT_FALSE(ledger::isTemporaryNameFor(".notes.baylark-1f.tmp", "other"));
  EXPECT_TRUE(ledger::isTemporaryNameFor(ledger::newCompressionName(longName), longName));
  EXPECT_FALSE(ledger::isTemporaryNameFor(ledger::newCompressionName(longName), "notes"));
}

// Left by runs before records were kept: only a file of an engine's exact form goes, and it is
// named as it goes; a user's file named like one stays whatever it holds.
TEST(SwapLedger, AnUnrecordedLeftoverGoesOnlyInTheEnginesExactForm) {
  bltest::TempDir dir;
  bltest::writeFile(dir / "notes", "same");
  const std::vector<std::string> users{".baylark-clone-notes", ".notes.baylark-DEADBEEF.tmp",
                                       ".notes.baylark-1a-2b.tmp", ".notes.baylark-01.tmp"};
  for (const std::string &name : users)
    bltest::writeFile(dir / name, "same");
  const std::string ours = ".notes.baylark-1a2b.tmp", oursToo = ".baylark-clone-0a1b2c3d";
  bltest::writeFile(dir / ours, "same");
  bltest::writeFile(dir / oursToo, "same");
  for (const auto &name : baylark::listFolder(dir.path()).value_or(std::vector<std::string>{}))
    ::chmod((dir / name).c_str(), 0600);
  const auto isEngines = [](const std::string &name) {
    return ledger::isCloneName(name) || ledger::isCompressionName(name);
  };
  const auto found = ledger::settleUnrecorded(
      {dir.path()}, isEngines,
      [](const std::string &, const std::string &) { return std::vector<std::string>{"notes"}; },
      static_cast<double>(::time(nullptr)) + 1000);
  ASSERT_EQ(found.size(), 2u);
  for (const auto &leftover : found) {
    EXPECT_EQ(leftover.fate, Fate::removed) << leftover.path;
    EXPECT_EQ(leftover.originalPath, dir / "notes");
  }
  EXPECT_FALSE(baylark::pathExists(dir / ours));
  EXPECT_FALSE(baylark::pathExists(dir / oursToo));
  for (const std::string &name : users)
    EXPECT_EQ(bltest::readFile(dir / name), "same") << name;
}

// A kill while a record itself is written leaves the writer's temporary file beside it: the next
// run removes those of writers that are gone, never one still being written.
TEST(SwapLedger, WhatACutShortRecordWriteLeftIsCleaned) {
  bltest::ScopedFakeHome home;
  bltest::TempDir dir;
  bltest::writeFile(dir / "file", "same");
  // The ledger made as a run makes it.
  ASSERT_TRUE(ledger::record(
      {dir.path(), ".file.baylark-3c.tmp", "file", keyOf(dir / "file"), digestOf("same")}));
  const pid_t gone = ::fork();
  if (gone == 0)
    ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string id = "6F1C2D3E-0A1B-4C2D-8E3F-405162738495.json";
  const std::string before = id + ".tmp-Ab12Cd",
                    deadWriter = "." + id + "." + std::to_string(gone) + ".0.tmp",
                    liveWriter = "." + id + "." + std::to_string(::getpid()) + ".1.tmp";
  for (const std::string &name : {before, deadWriter, liveWriter})
    bltest::writeFile(ledger::folder() + "/" + name, "{\"pid\":");
  ledger::settleRecorded();
  EXPECT_EQ(baylark::listFolder(ledger::folder()).value_or(std::vector<std::string>{}),
            std::vector<std::string>{liveWriter});
}

TEST(SwapLedger, LeftoversReadBackFromJson) {
  const SwapLeftover leftover{"/a/.b.baylark-1.tmp", "/a/b", Fate::putBack, "put back"};
  EXPECT_EQ(baylark::swapLeftoverFromJson(baylark::toJson(leftover)), leftover);
  SwapLeftover notice{"/a/.b.baylark-1.tmp", "/a/b", Fate::kept, "kept"};
  notice.notice = SwapLeftover::Notice{"6F1C2D3E-0A1B-4C2D-8E3F-405162738495.json", false,
                                       "12 9 1.5", "13 170000"};
  EXPECT_EQ(baylark::swapLeftoverFromJson(baylark::toJson(notice)), notice);
  auto json = baylark::toJson(leftover);
  json["fate"] = "lost";
  EXPECT_THROW(baylark::swapLeftoverFromJson(json), nlohmann::json::exception);
}

} // namespace
