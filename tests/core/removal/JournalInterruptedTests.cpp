#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "OperationJournal.h"
#include "TrashMover.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/LookedEntries.h"
#include "support/TempDir.h"
#include "support/TestGuard.h"
#include "support/TestProcess.h"

using baylark::OperationJournal;
using baylark::pathExists;
using bltest::readFile;
using bltest::TempDir;

// A process killed (SIGKILL, as a crash or a power cut ends it) in the middle of a Trash batch
// or of a restore, then the journal as the next start reads it.
namespace {

constexpr int itemCount = 12;
constexpr int holdAt = 5;

struct Interrupted {
  TempDir dir;
  std::string journal = dir / "Baylark/journal.json";
  std::string folder = dir / "items";

  Interrupted() {
    // As the application makes it at start: the mark of the hold beside the journal can be
    // written whatever the journal does with its folder.
    bltest::makeDirs(dir / "Baylark");
    for (int i = 0; i < itemCount; ++i)
      bltest::writeFile(item(i), "item " + std::to_string(i));
  }
  std::string item(int i) const { return folder + "/item-" + std::to_string(i); }
  // The journal as the next start opens it, over the test home's Trash.
  static std::shared_ptr<baylark::FreedesktopTrash> trash() {
    return std::make_shared<baylark::FreedesktopTrash>(baylark::paths::xdgDataHome() + "/Trash",
                                                       ::getuid());
  }

  // Runs the program until it holds at its `holdAt`-th step, then kills it; 0: lets it end.
  void run(std::vector<std::string> arguments, int hold) const {
    // The fake home and XDG folders of this test process.
    const std::vector<std::string> environment = bltest::environmentWith({});
    arguments.insert(arguments.begin(), BL_JOURNAL_INTERRUPTED);
    arguments.push_back(std::to_string(hold));
    bltest::TestProcess process(arguments, environment);
    if (hold == 0) {
      process.waitForEnd();
      ASSERT_EQ(process.exitStatus(), 0);
      return;
    }
    while (!pathExists(journal + ".held"))
      ASSERT_TRUE(process.waitForEnd(0.01) == false) << "it ended before it held";
    process.kill();
    ::unlink((journal + ".held").c_str());
  }
};

} // namespace

// Every item that reached the Trash before the kill is in History, and Undo brings it back.
TEST(Interrupted, AKillMidBatchLeavesTheItemsMovedSoFarRestorable) {
  Interrupted f;
  f.run({"trash", f.journal, f.folder, std::to_string(itemCount)}, holdAt);

  OperationJournal journal(f.journal, Interrupted::trash());
  ASSERT_EQ(journal.batches().size(), 1u);
  const OperationJournal::Batch batch = journal.batches()[0];
  ASSERT_EQ(batch.items.size(), size_t(holdAt - 1));
  for (int i = 0; i < holdAt - 1; ++i) {
    EXPECT_EQ(batch.items[size_t(i)].original, f.item(i));
    EXPECT_EQ(readFile(batch.items[size_t(i)].trashed), "item " + std::to_string(i));
  }
  EXPECT_EQ(journal.lastUndoableBatch()->id, batch.id);

  const auto undone = journal.undo(batch.id, bltest::removalGuard());
  EXPECT_TRUE(undone.failures.empty());
  EXPECT_EQ(undone.saveError, 0);
  for (int i = 0; i < itemCount; ++i)
    EXPECT_EQ(readFile(f.item(i)), "item " + std::to_string(i));
  EXPECT_TRUE(OperationJournal(f.journal, Interrupted::trash()).batches()[0].undone);
}

// A restore killed after an item came back and before its record: the next restore counts that
// item as back (it stands at its place, the very item moved) and brings back the rest.
TEST(Interrupted, AKillMidRestoreIsCompletedByTheNextRestore) {
  Interrupted f;
  f.run({"trash", f.journal, f.folder, std::to_string(itemCount)}, 0);
  const std::string id = OperationJournal(f.journal, Interrupted::trash()).batches().at(0).id;
  f.run({"restore", f.journal, id}, holdAt);

  OperationJournal journal(f.journal, Interrupted::trash());
  const auto before = journal.batch(id);
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->undone);
  EXPECT_EQ(before->unrestoredItems().size(), size_t(itemCount - holdAt + 1))
      << "what came back before the kill is recorded, all but the last one";

  const auto undone = journal.undo(id, bltest::removalGuard());
  EXPECT_TRUE(undone.failures.empty()) << undone.failures.front().message;
  EXPECT_EQ(undone.saveError, 0);
  for (int i = 0; i < itemCount; ++i)
    EXPECT_EQ(readFile(f.item(i)), "item " + std::to_string(i));
  const auto after = OperationJournal(f.journal, Interrupted::trash()).batch(id);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->undone);
  std::set<std::string> places;
  for (const OperationJournal::Item &item : after->items)
    places.insert(item.restoredTo.value_or(""));
  EXPECT_EQ(places.size(), size_t(itemCount));
  EXPECT_FALSE(places.count(""));
}

// A kill once an item's Trash record is written but before the item is renamed, or once the item
// is in the Trash but before the journal's line for it: the next opening records in the batch
// what reached the Trash, restorable, and leaves no Trash record without its item.
TEST(Interrupted, AKillAroundTheRenameLeavesNoItemOutOfHistoryAndNoRecordWithoutItsItem) {
  struct Case {
    const char *mode;
    int recorded; // the items in History after the next opening
  };
  for (const Case c : {Case{"trash-reserved", holdAt - 1}, Case{"trash-renamed", holdAt}}) {
    SCOPED_TRACE(c.mode);
    Interrupted f;
    f.run({c.mode, f.journal, f.folder, std::to_string(itemCount)}, holdAt);

    OperationJournal journal(f.journal, Interrupted::trash());
    ASSERT_EQ(journal.batches().size(), 1u);
    const OperationJournal::Batch batch = journal.batches()[0];
    ASSERT_EQ(batch.items.size(), size_t(c.recorded));
    std::set<std::string> originals;
    for (const OperationJournal::Item &item : batch.items)
      originals.insert(item.original);
    for (int i = 0; i < c.recorded; ++i)
      EXPECT_TRUE(originals.count(f.item(i))) << f.item(i);
    EXPECT_FALSE(pathExists(f.journal + ".intents")) << "the intent was settled";
    const std::string trash = baylark::paths::xdgDataHome() + "/Trash";
    const auto records = baylark::listFolder(trash + "/info");
    ASSERT_TRUE(records);
    for (const std::string &record : *records) {
      const std::string name = record.substr(0, record.size() - std::string(".trashinfo").size());
      EXPECT_TRUE(pathExists(trash + "/files/" + name)) << "a record without its item: " << record;
    }

    const auto undone = journal.undo(batch.id, bltest::removalGuard());
    EXPECT_TRUE(undone.failures.empty()) << undone.failures.front().message;
    for (int i = 0; i < itemCount; ++i)
      EXPECT_EQ(readFile(f.item(i)), "item " + std::to_string(i));
    EXPECT_EQ(baylark::listFolder(trash + "/info"), std::vector<std::string>{});
    EXPECT_EQ(baylark::listFolder(trash + "/files"), std::vector<std::string>{});
  }
}

// What a killed run announced is settled only while no other process is moving: one that holds
// the moving lock might be in the middle of that very move.
TEST(Interrupted, TheIntentIsSettledOnlyOnceNoOtherProcessIsMoving) {
  Interrupted f;
  f.run({"trash-renamed", f.journal, f.folder, std::to_string(itemCount)}, holdAt);
  {
    const baylark::UniqueFd moving(baylark::openLockFile(f.journal + ".moving"));
    ASSERT_EQ(::flock(moving.get(), LOCK_SH), 0);
    OperationJournal journal(f.journal, Interrupted::trash());
    EXPECT_EQ(journal.batches().at(0).items.size(), size_t(holdAt - 1));
    EXPECT_TRUE(pathExists(f.journal + ".intents"));
  }
  OperationJournal journal(f.journal, Interrupted::trash());
  EXPECT_EQ(journal.batches().at(0).items.size(), size_t(holdAt));
  EXPECT_FALSE(pathExists(f.journal + ".intents"));
}

// Whatever stands where the intents are kept and is no file (a folder, a link, a FIFO) is set
// aside where an unreadable log is, never left to turn the protection off: a kill between a
// rename and its record is still settled by the next opening, and what was set aside is told.
TEST(Interrupted, WhatStandsAtTheIntentsPlaceIsSetAsideAndAKillIsStillSettled) {
  struct Case {
    const char *name;
    std::function<void(const std::string &intents, const std::string &dir)> make;
  };
  const std::vector<Case> cases = {
      {"folder",
       [](const std::string &intents, const std::string &) {
         bltest::writeFile(intents + "/kept.txt", "the user's");
       }},
      {"link to a folder",
       [](const std::string &intents, const std::string &dir) {
         bltest::makeDirs(dir + "/elsewhere");
         ASSERT_EQ(::symlink((dir + "/elsewhere").c_str(), intents.c_str()), 0);
       }},
      {"FIFO", [](const std::string &intents,
                  const std::string &) { ASSERT_EQ(::mkfifo(intents.c_str(), 0600), 0); }},
  };
  const auto asideOf = [](const std::string &intents) {
    std::vector<std::string> aside;
    const auto names = baylark::listFolder(baylark::parentFolder(intents));
    for (const std::string &name : names.value_or(std::vector<std::string>{}))
      if (name.starts_with(baylark::lastPathComponent(intents) + ".unreadable-"))
        aside.push_back(baylark::parentFolder(intents) + "/" + name);
    return aside;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Interrupted f;
    const std::string intents = f.journal + ".intents";
    c.make(intents, f.dir.path());
    struct stat before {};
    ASSERT_EQ(::lstat(intents.c_str(), &before), 0);
    f.run({"trash-renamed", f.journal, f.folder, std::to_string(itemCount)}, holdAt);

    OperationJournal journal(f.journal, Interrupted::trash());
    ASSERT_EQ(journal.batches().size(), 1u);
    EXPECT_EQ(journal.batches()[0].items.size(), size_t(holdAt)) << "the renamed item is recorded";
    EXPECT_FALSE(pathExists(intents)) << "the intent was settled";
    const std::vector<std::string> aside = asideOf(intents);
    ASSERT_EQ(aside.size(), 1u);
    struct stat kept {};
    ASSERT_EQ(::lstat(aside[0].c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino) << "the very entry is kept, not a copy";
  }
  // Found by a batch of this process, and by the opening: the user is told where it went.
  {
    Interrupted f;
    OperationJournal journal(f.journal, Interrupted::trash());
    bltest::makeDirs(f.journal + ".intents");
    const auto outcome = journal.recordTrash(bltest::batchDate(), bltest::looked({{f.item(0), 1}}),
                                             {}, false, bltest::removalGuard());
    ASSERT_TRUE(outcome.batch);
    EXPECT_EQ(outcome.keptAside, asideOf(f.journal + ".intents").at(0));
  }
  {
    Interrupted f;
    bltest::makeDirs(f.journal + ".intents");
    OperationJournal journal(f.journal, Interrupted::trash());
    EXPECT_EQ(journal.keptAsideOnOpening(), asideOf(f.journal + ".intents").at(0));
    EXPECT_FALSE(pathExists(f.journal + ".intents"));
  }
}
