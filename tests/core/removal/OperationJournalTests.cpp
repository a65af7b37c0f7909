/*
 * Exercises the journal that records removals, saves them as JSON and undoes them, with a fake
 * mover in place of the real Trash. A test typically makes files in a temporary folder, passes
 * them through the look step to recordTrash, then checks three things: the returned outcome, the
 * batches held in memory and the file on disk. Opening a second journal on the same file stands
 * for a restart, since only what was saved can reach it. Other tests plant a file by hand first,
 * to see how the journal copes with damaged, hostile or older content. The last ones cover
 * threads, the lock beside the journal and a write that cannot finish.
 */
#include <atomic>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "FakeTrashMover.h"
#include "OperationJournal.h"
#include "ScannedPath.h"
#include "StoredJson.h"
#include "platform/FileSystem.h"
#include "support/AsNobody.h"
#include "support/FullDisk.h"
#include "support/LookedEntries.h"
#include "support/TempDir.h"
#include "support/TestGuard.h"

using baylark::OperationJournal;
using baylark::pathExists;
using baylark::storedJsonText;
using bltest::FakeTrashMover;
using bltest::readFile;
using bltest::TempDir;
using bltest::writeFile;

namespace {

// One journal with its own temporary folder, so tests share nothing. Members are built in order of
// declaration, and `file` is computed from `dir`, so `dir` has to stay first.
struct JournalFixture {
  TempDir dir;
  // The Baylark folder is not made here. Tests can therefore check that nothing was written by the
  // file's absence, and those that plant content by hand need the folder to exist first.
  std::string file = dir / "Baylark/journal.json";
  // Shared with the journal, so a test can still change `failing` or read `attempts` after handing
  // it over, and can give the same mover to a second journal.
  std::shared_ptr<FakeTrashMover> mover;
  std::unique_ptr<OperationJournal> journal;

  // The journal is opened while no file exists yet, so it starts empty. A test that writes the
  // file itself has to build the journal again, or a new one beside it, for the content to be
  // read.
  JournalFixture() {
    bltest::makeDirs(dir / "trash");
    mover = std::make_shared<FakeTrashMover>(dir / "trash");
    journal = std::make_unique<OperationJournal>(file, mover);
  }
  // Returns the full path, which is the form the entries, the failures and the mover's `failing`
  // set are compared in.
  std::string make(const std::string &relative, const std::string &content = "x") {
    writeFile(dir / relative, content);
    return dir / relative;
  }
};

} // namespace

TEST(Journal, EveryEntryFailingRecordsNothingAndWritesNothing) {
  JournalFixture f;
  const std::string a = f.make("a"), b = f.make("b");
  // Failing both entries leaves the batch with no item at all. With a single success there would
  // be a batch, and the file would be written.
  f.mover->failing = {a, b};
  const auto outcome = f.journal->recordTrash(bltest::batchDate(), bltest::looked({{a, 1}, {b, 2}}),
                                              {}, false, bltest::removalGuard());
  EXPECT_FALSE(outcome.batch);
  ASSERT_EQ(outcome.failures.size(), 2u);
  EXPECT_EQ(outcome.failures[0].path, a);
  EXPECT_NE(outcome.failures[0].message.find("Permission denied"), std::string::npos);
  EXPECT_FALSE(pathExists(f.file));
  EXPECT_TRUE(f.journal->batches().empty());
}

// An entry whose look found no road (an uninstall place that could not be looked at) is refused
// with the look's reason, and one never looked at with its own: neither is moved by its path.
TEST(Journal, AnEntryWithoutARoadIsRefusedWithItsReasonAndNeverMovedByItsPath) {
  JournalFixture f;
  const std::string never = f.make("never"), linked = f.make("linked");
  // Has no road and no reason yet; the next line adds the reason. The other entry stays without
  // one, which is what tells "look failed" from "never looked at".
  OperationJournal::Entry lookFailed{linked, 1};
  lookFailed.unlooked = baylark::ScanDrift{baylark::ScanDrift::Kind::linkOnTheWay, 0, f.dir / "on"};
  const auto outcome =
      f.journal->recordTrash(bltest::batchDate(), {OperationJournal::Entry{never, 1}, lookFailed},
                             {}, false, bltest::removalGuard());
  EXPECT_FALSE(outcome.batch);
  ASSERT_EQ(outcome.failures.size(), 2u);
  EXPECT_EQ(outcome.failures[0].reason, "it was not looked at before the move");
  // The `/` only joins text, so this is the path of `on` followed by " is now a link": the whole
  // message, not a file name.
  EXPECT_EQ(outcome.failures[1].reason, f.dir / "on is now a link");
  EXPECT_TRUE(outcome.failures[0].changedSinceLook) << "nothing may try it again by its path";
  EXPECT_TRUE(outcome.failures[1].changedSinceLook);
  // Proof that the refusal comes before the mover is asked. A mover that was asked and failed
  // would have left the path here.
  EXPECT_TRUE(f.mover->attempts.empty());
  EXPECT_TRUE(pathExists(never));
  EXPECT_TRUE(pathExists(linked));
}

TEST(Journal, AlreadyTrashedItemsComeFirstAndAloneMakeABatch) {
  JournalFixture f;
  // Neither path exists on disk. The journal records such an item as it is told, because the move
  // was already done elsewhere.
  const OperationJournal::Item given{"/home/ann/App", "/trash/App", 10, std::nullopt};
  const std::string a = f.make("a");
  f.mover->failing = {a};
  // The only entry fails, yet a batch results: the given item is enough for one, and the failure
  // is reported beside it.
  const auto alone = f.journal->recordTrash(bltest::batchDate(), bltest::looked({{a, 1}}), {given},
                                            false, bltest::removalGuard());
  ASSERT_TRUE(alone.batch);
  EXPECT_EQ(alone.batch->items, std::vector<OperationJournal::Item>{given});
  EXPECT_EQ(alone.failures.size(), 1u);

  // The failed move left `a` where it was, so the same path can be tried again and now succeeds.
  f.mover->failing.clear();
  const auto both = f.journal->recordTrash(bltest::batchDate(), bltest::looked({{a, 1}}), {given},
                                           true, bltest::removalGuard());
  ASSERT_TRUE(both.batch);
  ASSERT_EQ(both.batch->items.size(), 2u);
  EXPECT_EQ(both.batch->items[0], given);
  // The given item keeps its place in front, and the newly moved one follows with the trash path
  // the mover chose and the byte count from its entry.
  EXPECT_EQ(both.batch->items[1].original, a);
  EXPECT_EQ(both.batch->items[1].trashed, f.dir / "trash/a");
  EXPECT_EQ(both.batch->items[1].bytes, 1u);
  EXPECT_FALSE(both.batch->undone);
}

TEST(Journal, StopIfFirstFailsStopsOnlyAtTheFirstEntry) {
  // `failing` holds positions among the three entries, and the last three numbers are what the run
  // must leave: moves tried, failures reported and items recorded.
  struct Case {
    const char *name;
    std::set<size_t> failing;
    bool stop;
    size_t attempts, failures, items;
  };
  // Only a failure at position 0 with `stop` set ends the run, after 1 attempt. In the last case
  // e1 fails despite `stop`, so all 3 are tried and e0 and e2 make the 2 items.
  const std::vector<Case> cases = {
      {"first fails, stop", {0}, true, 1, 1, 0},
      {"first fails, go on", {0}, false, 3, 1, 2},
      {"second fails, stop", {1}, true, 3, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    JournalFixture f;
    std::vector<OperationJournal::Entry> entries;
    // The index doubles as the byte count, so e0 counts 0 bytes. It must still be recorded as an
    // item, as the last case with its 2 items shows.
    for (size_t i = 0; i < 3; ++i) {
      entries.push_back({f.make("e" + std::to_string(i)), i});
      if (c.failing.count(i))
        f.mover->failing.insert(entries.back().path);
    }
    const auto outcome = f.journal->recordTrash(bltest::batchDate(), bltest::looked(entries), {},
                                                c.stop, bltest::removalGuard());
    EXPECT_EQ(f.mover->attempts.size(), c.attempts);
    EXPECT_EQ(outcome.failures.size(), c.failures);
    // Without a batch the count is taken as 0, which is how the first case expects no items.
    EXPECT_EQ(outcome.batch ? outcome.batch->items.size() : 0u, c.items);
  }
}

// A quit that cannot wait stops the removal during a move: that move ends and is recorded with
// the ones before it, and nothing after it moves, in this batch, a later one or an undo asked
// with the same stop.
TEST(Journal, AStopLetsTheMoveUnderWayEndAndSavesWhatMoved) {
  // Sets the stop while it moves the item named `at`.
  class StoppingMover : public FakeTrashMover {
  public:
    using FakeTrashMover::FakeTrashMover;
    baylark::TrashResult moveToTrash(const std::string &path,
                                     const baylark::RemovalGuard &guard) override {
      // The flag goes up before the base class moves the file, so the stop is already asked for
      // while this move is under way. The move must still finish and be recorded.
      if (path == at)
        stop = true;
      return FakeTrashMover::moveToTrash(path, guard);
    }
    std::atomic<bool> stop{false};
    std::string at;
  };
  TempDir dir;
  bltest::makeDirs(dir / "trash");
  const auto mover = std::make_shared<StoppingMover>(dir / "trash");
  OperationJournal journal(dir / "journal.json", mover);
  // Reads the flag afresh at each call. The journal has to ask between entries to notice that it
  // changed during the run.
  const baylark::CancelTest stopped = [&] { return mover->stop.load(); };
  writeFile(dir / "a", "a");
  writeFile(dir / "b", "b");
  writeFile(dir / "c", "c");
  // Chosen as the middle entry: a is moved before the stop, b during it, and c would come after
  // it.
  mover->at = dir / "b";

  const auto outcome = journal.recordTrash(
      bltest::batchDate(), bltest::looked({{dir / "a", 1}, {dir / "b", 1}, {dir / "c", 1}}), {},
      false, bltest::removalGuard(), stopped);
  ASSERT_TRUE(outcome.batch);
  EXPECT_EQ(outcome.saveError, 0);
  ASSERT_EQ(outcome.batch->items.size(), 2u);
  EXPECT_EQ(outcome.batch->items[1].original, dir / "b");
  // An entry left alone because of the stop is not a failure. c shows up neither here nor among
  // the attempts, of which there are two, for a and b.
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(mover->attempts.size(), 2u);
  EXPECT_EQ(readFile(dir / "c"), "c");
  // What moved is in the file, as the next start reads it.
  const OperationJournal reread(dir / "journal.json", mover);
  ASSERT_EQ(reread.batches().size(), 1u);
  EXPECT_EQ(reread.batches()[0].items.size(), 2u);

  // The flag is still set, so this call has to give up before its first move: no batch, and c
  // keeps its content.
  EXPECT_FALSE(journal
                   .recordTrash(bltest::batchDate(), bltest::looked({{dir / "c", 1}}), {}, false,
                                bltest::removalGuard(), stopped)
                   .batch);
  EXPECT_EQ(readFile(dir / "c"), "c");
  // A stopped undo also reports no failures, so an empty list does not mean that anything came
  // back. The batch tells: it is not undone and both items are still unrestored, so a later undo
  // can take them.
  const auto undone = journal.undo(outcome.batch->id, bltest::removalGuard(), stopped);
  EXPECT_TRUE(undone.failures.empty());
  EXPECT_FALSE(pathExists(dir / "a"));
  ASSERT_TRUE(journal.batch(outcome.batch->id));
  EXPECT_FALSE(journal.batch(outcome.batch->id)->undone);
  EXPECT_EQ(journal.batch(outcome.batch->id)->unrestoredItems().size(), 2u);
}

TEST(Journal, CommandBatchesAreFinalAndNeverUndoable) {
  JournalFixture f;
  // An empty list of commands makes no batch and does not touch the disk, so the journal file is
  // still absent.
  EXPECT_FALSE(f.journal->recordCommands(bltest::batchDate(), {}).batch);
  EXPECT_FALSE(pathExists(f.file));

  const auto trash = f.journal->recordTrash(bltest::batchDate(), bltest::looked({{f.make("a"), 5}}),
                                            {}, false, bltest::removalGuard());
  // The last value of each command says whether it succeeded. The first did and the second did
  // not, which matters for the total below.
  const auto commands = f.journal->recordCommands(
      bltest::batchDate(),
      {{"/home/ann/.npm", "npm-cache", "/usr/bin/npm cache clean --force", 700, true},
       {"/home/ann/.cargo", "cargo-clean", "/usr/bin/cargo clean", 300, false}});
  ASSERT_TRUE(commands.batch);
  // Marked undone from the start, since a command cannot be taken back. That keeps the batch out
  // of the search for the last undoable one.
  EXPECT_TRUE(commands.batch->undone);
  EXPECT_TRUE(commands.batch->items.empty());
  // Only the command that succeeded counts: 700 from npm, without the 300 of the failed cargo run.
  EXPECT_EQ(commands.batch->totalBytes(), 700u);
  ASSERT_TRUE(f.journal->lastUndoableBatch());
  // The command batch is newer, yet the trash batch before it is the one offered, so undo passes
  // over batches that are already final.
  EXPECT_EQ(f.journal->lastUndoableBatch()->id, trash.batch->id);
  EXPECT_EQ(f.journal->batches().size(), 2u);
}

TEST(Journal, UndoOfUnknownOrRestoredBatchChangesNothing) {
  JournalFixture f;
  const std::string a = f.make("a");
  const auto recorded = f.journal->recordTrash(bltest::batchDate(), bltest::looked({{a, 1}}), {},
                                               false, bltest::removalGuard());
  EXPECT_TRUE(f.journal->undo(recorded.batch->id, bltest::removalGuard()).failures.empty());
  EXPECT_TRUE(pathExists(a));
  // The first undo saved the file. Removing it makes a further write visible: if any case below
  // saves, the file is back.
  std::filesystem::remove(f.file);

  using Status = OperationJournal::UndoOutcome::Status;
  struct Case {
    std::string id;
    Status status;
  };
  // An id that is well formed but not recorded is told apart from text that is no id at all, and a
  // batch already restored has a status of its own.
  const std::vector<Case> cases = {
      {"00000000-0000-4000-8000-000000000000", Status::unknownBatch},
      {"not an id", Status::malformedID},
      {"", Status::malformedID},
      {recorded.batch->id, Status::alreadyUndone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    const auto outcome = f.journal->undo(c.id, bltest::removalGuard());
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_TRUE(outcome.failures.empty());
    // No status here counts as a failed save, so a caller has to read `status` to learn that
    // nothing was done.
    EXPECT_EQ(outcome.saveError, 0);
  }
  EXPECT_FALSE(pathExists(f.file)) << "a restore that does nothing must not write the file";
}

TEST(Journal, TheGenerationMovesWithEveryRecordAndUndoAndNeverWithARefusal) {
  JournalFixture f;
  const std::string a = f.make("a"), b = f.make("b");
  // The counter starts at 0 and goes up by one for each change to the batches. Calls that change
  // nothing must leave it, or whoever compares generations would see a change that did not happen.
  EXPECT_EQ(f.journal->generation(), 0u);
  f.mover->failing = {b};
  f.journal->recordTrash(bltest::batchDate(), bltest::looked({{b, 1}}), {}, false,
                         bltest::removalGuard()); // nothing moved, nothing recorded
  f.journal->recordCommands(bltest::batchDate(), {});
  EXPECT_EQ(f.journal->generation(), 0u);
  const auto recorded = f.journal->recordTrash(bltest::batchDate(), bltest::looked({{a, 1}}), {},
                                               false, bltest::removalGuard());
  EXPECT_EQ(f.journal->generation(), 1u);
  // Counts although the batch can never be undone: the list of batches has grown, so the
  // generation goes from 1 to 2.
  f.journal->recordCommands(bltest::batchDate(),
                            {{"/home/ann/.npm", "npm-cache", "npm cache clean", 7, true}});
  EXPECT_EQ(f.journal->generation(), 2u);
  // The undo of a real batch is a change too, from 2 to 3. The two calls after it, one repeated
  // and one with an unknown id, stay at 3.
  f.journal->undo(recorded.batch->id, bltest::removalGuard());
  EXPECT_EQ(f.journal->generation(), 3u);
  f.journal->undo(recorded.batch->id, bltest::removalGuard()); // already undone
  f.journal->undo("00000000-0000-4000-8000-000000000000", bltest::removalGuard());
  EXPECT_EQ(f.journal->generation(), 3u);
}

TEST(Journal, PathsThatAreNotUtf8SurviveAReloadAndUndo) {
  JournalFixture f;
  // Latin-1 "café" and a lone continuation byte: what old file systems and archives leave.
  const std::string a = f.make("caf\xE9.txt", "a"), b = f.make("dir\x80/x", "b");
  // The second entry is the folder itself, not the file x inside it, so a folder name with a stray
  // byte goes through the move and the undo as well.
  const auto recorded =
      f.journal->recordTrash(bltest::batchDate(), bltest::looked({{a, 1}, {f.dir / "dir\x80", 2}}),
                             {}, false, bltest::removalGuard());
  ASSERT_TRUE(recorded.batch);
  ASSERT_TRUE(recorded.failures.empty());
  const std::string text = readFile(f.file);
  EXPECT_NE(text.find("\"originalBytes\""), std::string::npos);
  // EF BF BD is U+FFFD in UTF-8, put where the byte E9 cannot be written as JSON text. The exact
  // path has to come from the byte list, as this text no longer holds it.
  EXPECT_NE(text.find("caf\xEF\xBF\xBD.txt"), std::string::npos) << "readable text stays beside";

  // A second journal knows only the file, so equal items show that the bytes were read back and
  // not the replaced text.
  OperationJournal reread(f.file, f.mover);
  ASSERT_EQ(reread.batches().size(), 1u);
  EXPECT_EQ(reread.batches()[0].items, recorded.batch->items);
  const auto outcome = reread.undo(recorded.batch->id, bltest::removalGuard());
  EXPECT_EQ(outcome.status, OperationJournal::UndoOutcome::Status::restored);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(readFile(a), "a");
  EXPECT_EQ(readFile(b), "b");

  OperationJournal afterUndo(f.file, f.mover);
  // The place an item was restored to is a path as well and needs the same exact bytes to survive
  // being saved.
  EXPECT_EQ(afterUndo.batches()[0].items[0].restoredTo, a);
}

TEST(Journal, PathBytesThatAreNotBytesMakeTheFileUnreadable) {
  // Ends inside the first item, right after a comma. Each string below supplies one more key, and
  // the closing text completes the batch, so the added key is the only thing that varies.
  const std::string head =
      R"([{"date":"2026-12-14T08:17:01Z","id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","items":[{"bytes":1,"original":"/a","trashed":"/t",)";
  // One fault each: 256 is just above the largest byte, a string is not a list, -1 is below zero
  // and 1.5 is not whole. Any of them makes the whole file unreadable, so no path is rebuilt from
  // bad bytes.
  for (const std::string bytes : {R"("originalBytes":[256])", R"("originalBytes":"/a")",
                                  R"("originalBytes":[-1])", R"("trashedBytes":[1.5])"}) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(OperationJournal::fromJson(head + bytes + R"(}],"undone":false}])"));
  }
  const auto plain = OperationJournal::fromJson(head + R"("restoredTo":"/a"}],"undone":true}])");
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)[0].items[0].restoredTo, "/a") << "a journal of today's form still reads";
}

TEST(Journal, UndoAfterTrashWasEmptiedFailsAndStaysUndoable) {
  JournalFixture f;
  const auto recorded = f.journal->recordTrash(bltest::batchDate(),
                                               bltest::looked({{f.make("a"), 1}, {f.make("b"), 2}}),
                                               {}, false, bltest::removalGuard());
  // Takes the whole trash folder away behind the journal's back, as emptying the Trash would, so
  // both recorded items now point to nothing.
  bltest::removeTree(f.dir / "trash");
  const auto outcome = f.journal->undo(recorded.batch->id, bltest::removalGuard());
  ASSERT_EQ(outcome.failures.size(), 2u);
  // `path` names the place the item should return to, while the message names the missing trash
  // path, so the two together say what failed and why.
  EXPECT_EQ(outcome.failures[0].path, f.dir / "a");
  EXPECT_EQ(outcome.failures[0].error, ENOENT);
  EXPECT_NE(outcome.failures[0].message.find(f.dir / "trash/a"), std::string::npos);
  // Nothing came back, so the batch must not be closed. It stays the last undoable one and can be
  // tried again.
  EXPECT_FALSE(f.journal->batch(recorded.batch->id)->undone);
  EXPECT_EQ(f.journal->lastUndoableBatch()->id, recorded.batch->id);
}

TEST(Journal, UndoBesideOccupiedPathsTakesTheNextFreeRestoredName) {
  JournalFixture f;
  const std::string report = f.make("docs/Report.pdf", "mine");
  const auto recorded = f.journal->recordTrash(bltest::batchDate(), bltest::looked({{report, 4}}),
                                               {}, false, bltest::removalGuard());
  // The original is in the trash by now, so this is a new file at the old place, told from the
  // first by its content.
  f.make("docs/Report.pdf", "new");
  f.make("docs/Report (restored).pdf");
  f.make("docs/Report (restored 2).pdf");
  EXPECT_TRUE(f.journal->undo(recorded.batch->id, bltest::removalGuard()).failures.empty());
  // The plain name, "(restored)" and "(restored 2)" are all taken, so the count goes on to 3. None
  // of the files in the way may be replaced.
  const std::string expected = f.dir / "docs/Report (restored 3).pdf";
  EXPECT_EQ(readFile(expected), "mine");
  EXPECT_EQ(readFile(report), "new");
  const auto batch = f.journal->batch(recorded.batch->id);
  // The record keeps where the item really went, which here differs from its original path.
  EXPECT_EQ(batch->items[0].restoredTo, expected);
  EXPECT_TRUE(batch->undone);
  EXPECT_FALSE(f.journal->lastUndoableBatch());
}

// An undo told which items and to bring them back to their own places only: the others stay in
// the Trash, and an item whose place is taken stays there too, never beside what took it.
TEST(Journal, AnUndoOfSomeItemsToTheirOwnPlacesLeavesTheRestInTheTrash) {
  JournalFixture f;
  const auto recorded = f.journal->recordTrash(
      bltest::batchDate(),
      bltest::looked({{f.make("a", "mine a"), 1}, {f.make("b", "mine b"), 2}, {f.make("c"), 3}}),
      {}, false, bltest::removalGuard());
  // Takes b's place after the move, so b cannot go home while a can.
  f.make("b", "made since");
  // The empty third argument means no stop test. The last one picks a and b by their original
  // paths, and its `true` allows only their own places, so c is not even tried.
  const auto outcome = f.journal->undo(recorded.batch->id, bltest::removalGuard(), {},
                                       {std::set<std::string>{f.dir / "a", f.dir / "b"}, true, {}});
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].path, f.dir / "b");
  // A taken place is reported as EEXIST instead of leading to a "(restored)" name. c was not asked
  // for, so it is no failure.
  EXPECT_EQ(outcome.failures[0].error, EEXIST);
  EXPECT_EQ(readFile(f.dir / "a"), "mine a");
  EXPECT_EQ(readFile(f.dir / "b"), "made since");
  EXPECT_FALSE(pathExists(f.dir / "b (restored)"));
  EXPECT_FALSE(pathExists(f.dir / "c"));
  const auto batch = f.journal->batch(recorded.batch->id);
  EXPECT_EQ(batch->unrestoredItems().size(), 2u) << "b and c are still in the Trash";
  EXPECT_FALSE(batch->undone);
  // What is left comes back by a plain undo as ever, b beside what took its place.
  EXPECT_TRUE(f.journal->undo(recorded.batch->id, bltest::removalGuard()).failures.empty());
  EXPECT_EQ(readFile(f.dir / "b (restored)"), "mine b");
  EXPECT_TRUE(f.journal->batch(recorded.batch->id)->undone);
}

TEST(Journal, UndoRecreatesMissingParentsAndRetriesOnlyWhatFailed) {
  JournalFixture f;
  const std::string a = f.make("deep/er/a", "A"), b = f.make("b", "B");
  const auto recorded = f.journal->recordTrash(
      bltest::batchDate(), bltest::looked({{a, 1}, {b, 2}}), {}, false, bltest::removalGuard());
  // Removes the folders deep and er, so a's undo has to make them again. The rename after it hides
  // b's trashed file, so b's undo fails while a's succeeds.
  bltest::removeTree(f.dir / "deep");
  ::rename((f.dir / "trash/b").c_str(), (f.dir / "held-b").c_str());

  auto first = f.journal->undo(recorded.batch->id, bltest::removalGuard());
  ASSERT_EQ(first.failures.size(), 1u);
  EXPECT_EQ(first.failures[0].path, b);
  EXPECT_EQ(readFile(a), "A");
  auto partly = f.journal->batch(recorded.batch->id);
  EXPECT_FALSE(partly->undone);
  // The batch remembers each item's state by itself: a is done and b is open, so the next undo has
  // only b to bring back.
  EXPECT_EQ(partly->unrestoredItems().size(), 1u);
  // 1 for a and 2 for b. The total describes what the removal took, so it does not shrink as items
  // return.
  EXPECT_EQ(partly->totalBytes(), 3u) << "restored items still count";

  ::rename((f.dir / "held-b").c_str(), (f.dir / "trash/b").c_str());
  // Replaces the restored file with other content. If the second undo handled a again, it would
  // show as a failure or a changed file.
  f.make("deep/er/a", "someone else's");
  EXPECT_TRUE(f.journal->undo(recorded.batch->id, bltest::removalGuard()).failures.empty());
  EXPECT_EQ(readFile(b), "B");
  EXPECT_EQ(readFile(a), "someone else's") << "a restored item is never touched again";
  EXPECT_TRUE(f.journal->batch(recorded.batch->id)->undone);
}

// The road back as each History keeps it: today's holds every folder's owner, and refuses a
// folder that now belongs to another user; one kept before owners were (or before roads were)
// goes back only into folders of this user or root.
TEST(Journal, AStoredRoadRestoresOnlyIntoAFolderOfItsOwner) {
  // The cases that give a folder away call chown to another user, which an ordinary user may not
  // do, so the whole test is skipped and not half run.
  if (::geteuid() != 0)
    GTEST_SKIP() << "giving a folder to another user needs root";
  const passwd *nobody = ::getpwnam("nobody");
  ASSERT_TRUE(nobody);
  // The three forms a stored item can have: the road with owners, the road without them, and no
  // road at all.
  enum class Kept { withOwners, beforeOwners, beforeRoads };
  struct Case {
    const char *name;
    Kept kept;
    bool givenAway; // the folder belongs to nobody by the time of the restore
    bool restored;
  };
  const std::vector<Case> cases = {
      {"owners kept, folder unchanged", Kept::withOwners, false, true},
      {"owners kept, folder given away", Kept::withOwners, true, false},
      {"before owners, this user's folder", Kept::beforeOwners, false, true},
      {"before owners, another user's folder", Kept::beforeOwners, true, false},
      {"before roads, another user's folder", Kept::beforeRoads, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    JournalFixture f;
    const std::string item = f.make("box/item", "mine");
    const auto recorded = f.journal->recordTrash(bltest::batchDate(), bltest::looked({{item, 4}}),
                                                 {}, false, bltest::removalGuard());
    ASSERT_TRUE(recorded.batch);
    ASSERT_TRUE(recorded.batch->items[0].folderRoad);
    // The journal writes today's form, and the test then cuts keys out of it. That gives the older
    // forms with real paths and a real road, not ones made up by hand.
    nlohmann::json stored = nlohmann::json::parse(readFile(f.file));
    nlohmann::json &kept = stored[0]["items"][0];
    ASSERT_TRUE(kept["folderRoad"].contains("owners"));
    ASSERT_TRUE(kept["folderRoad"].contains("births") ||
                kept["folderRoad"].contains("changeTimes"));
    // Takes away the three lists but leaves the road itself, which is what sets this case apart
    // from the next.
    if (c.kept == Kept::beforeOwners)
      for (const char *key : {"births", "changeTimes", "owners"})
        kept["folderRoad"].erase(key);
    if (c.kept == Kept::beforeRoads)
      kept.erase("folderRoad");
    writeFile(f.file, *storedJsonText(stored));
    // Done after the move was recorded, so a stored owner is the earlier one and no longer fits.
    // As the test runs as root, nobody is neither this user nor root, which also refuses the older
    // forms.
    if (c.givenAway) {
      ASSERT_EQ(::chown((f.dir / "box").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    // The fixture's own journal still holds the untouched batch in memory. Only a new one reads
    // the edited file.
    OperationJournal restarted(f.file, f.mover);
    const auto undone = restarted.undo(recorded.batch->id, bltest::removalGuard());
    EXPECT_EQ(undone.failures.empty(), c.restored);
    EXPECT_EQ(pathExists(item), c.restored);
    if (!c.restored) {
      ASSERT_EQ(undone.failures.size(), 1u);
      EXPECT_EQ(undone.failures[0].reason, f.dir / "box now belongs to another user");
      // A refused restore must leave the item in the trash, where a later undo can still find it.
      EXPECT_TRUE(pathExists(recorded.batch->items[0].trashed));
    }
  }
}

TEST(Journal, RestoreDestinationNames) {
  TempDir dir;
  // `existing` holds names separated by "|", and a "/" at the end of a name makes it a folder.
  // `isDirectory` is passed on its own and decides how a dot in the name is read.
  struct Case {
    const char *existing; // relative names that already exist
    const char *path;
    bool isDirectory;
    const char *expected;
  };
  // A file's suffix goes before its last dot, so archive.tar.gz becomes "archive.tar
  // (restored).gz", but a leading dot, as in .bashrc, starts no extension. A folder's dot belongs
  // to its name, so Photos.2019 gets the suffix at the end. The folders ending in .app, in either
  // case, and .photoslibrary are treated like files and keep their ending last.
  const std::vector<Case> cases = {
      {"", "free.txt", false, "free.txt"},
      {"Report.pdf", "Report.pdf", false, "Report (restored).pdf"},
      {"Report.pdf|Report (restored).pdf", "Report.pdf", false, "Report (restored 2).pdf"},
      {"Notes", "Notes", false, "Notes (restored)"},
      {"Photos.2019/", "Photos.2019", true, "Photos.2019 (restored)"},
      {"Archive.old/", "Archive.old", true, "Archive.old (restored)"},
      {"Mail.app/", "Mail.app", true, "Mail (restored).app"},
      {"Tool.APP/", "Tool.APP", true, "Tool (restored).APP"},
      {"Photos Library.photoslibrary/", "Photos Library.photoslibrary", true,
       "Photos Library (restored).photoslibrary"},
      {".bashrc", ".bashrc", false, ".bashrc (restored)"},
      {"archive.tar.gz", "archive.tar.gz", false, "archive.tar (restored).gz"},
      {"Report.", "Report.", false, "Report (restored)."},
      {"Report.|Report (restored).", "Report.", false, "Report (restored 2)."},
      {"Photos./", "Photos.", true, "Photos. (restored)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    TempDir folder;
    std::string existing = c.existing;
    // For "Report.pdf|Report (restored).pdf" the first name ends at 10 and the next starts at 11.
    // That one ends at 32, the size of the text, so start becomes 33 and the loop stops. An empty
    // list never enters it.
    for (size_t start = 0; !existing.empty() && start <= existing.size();) {
      // The last name has no "|" after it. find then returns npos, and the minimum turns that into
      // the end of the text.
      const size_t end = std::min(existing.find('|', start), existing.size());
      const std::string name = existing.substr(start, end - start);
      // Needs a name that is not empty, so a list must not contain two separators in a row or end
      // with one.
      if (name.back() == '/')
        bltest::makeDirs(folder / name);
      else
        writeFile(folder / name, "");
      start = end + 1;
    }
    EXPECT_EQ(OperationJournal::restoreDestination(folder / c.path, c.isDirectory),
              folder / c.expected);
  }
}

TEST(Journal, GoldenFileHasSortedKeysDatesAndUpperCaseIdentifiers) {
  // The date is in seconds since 1970: 1797236221 is 2026-12-14T08:17:01Z, and the second batch is
  // one second later. The two items cover both forms of the restored place, one set and one
  // absent, and the second size does not fit in 32 bits.
  OperationJournal::Batch trash{
      "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B",
      1797236221,
      {{"/home/ann/Report.pdf", "/home/ann/.local/share/Trash/files/Report.pdf", 4096,
        "/home/ann/Report (restored).pdf"},
       {"/home/ann/old", "/home/ann/.local/share/Trash/files/old", 123456789012, std::nullopt}},
      std::nullopt,
      false};
  // A command batch has a list of commands and no items, where the trash batch has items and no
  // commands. Both forms have to be written and read back.
  OperationJournal::Batch commands{
      "0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D",
      1797236222,
      {},
      std::vector<OperationJournal::CommandItem>{
          {"/home/ann/.npm", "npm-cache", "/usr/bin/npm cache clean --force", 700, true}},
      true};
  const std::string text = *storedJsonText(OperationJournal::toJson({trash, commands}));
  // Compares the whole text, so any change to key order, spacing or number form fails here, and
  // the data file has to change along with the format.
  EXPECT_EQ(text, readFile(std::string(BL_TEST_SOURCE_DIR) + "/data/golden-journal.json"));
  const auto decoded = OperationJournal::fromJson(text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ((*decoded)[0].items, trash.items);
  EXPECT_EQ((*decoded)[1].commands, commands.commands);
}

TEST(Journal, WrittenFileIsReadBackByTheNextJournal) {
  JournalFixture f;
  const auto recorded = f.journal->recordTrash(
      bltest::batchDate(), bltest::looked({{f.make("a"), 1}}), {}, false, bltest::removalGuard());
  f.journal->recordCommands(bltest::batchDate(), {{"/p", "id", "cmd", 1, true}});
  const std::string text = readFile(f.file);
  // The file is exactly the encoding of what is in memory, so the second save wrote both batches
  // again and not just the new one.
  EXPECT_EQ(text, *storedJsonText(OperationJournal::toJson(f.journal->batches())));
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\"date\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"")));
  // The pattern of a random (version 4) UUID in upper case: the third group starts with 4 and the
  // fourth with 8, 9, A or B.
  EXPECT_TRUE(std::regex_match(
      recorded.batch->id,
      std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
  // Nothing has been restored yet, and an item without such a place leaves the key out instead of
  // writing null.
  EXPECT_EQ(text.find("restoredTo"), std::string::npos);

  OperationJournal reread(f.file, f.mover);
  ASSERT_EQ(reread.batches().size(), 2u);
  EXPECT_EQ(reread.batches()[0].items, f.journal->batches()[0].items);
  EXPECT_EQ(reread.batches()[0].date, f.journal->batches()[0].date);
  EXPECT_TRUE(reread.undo(recorded.batch->id, bltest::removalGuard()).failures.empty());
  EXPECT_TRUE(pathExists(f.dir / "a"));
}

TEST(Journal, CorruptFileIsKeptAsideAndNotLost) {
  // A valid file but for the lower-case letters in its id. It shows that the cases below are
  // refused for their own fault and not for something in the common form.
  const std::string good =
      R"([{"date":"2026-12-14T08:17:01Z","id":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","items":[],"undone":true}])";
  struct Case {
    const char *name;
    std::string content;
    bool asFolder;
  };
  // Each case breaks one thing: a missing key, a date with a fraction, the wrong outer type, an id
  // of the wrong form, or text that is no JSON. The last puts a folder where the file should be.
  const std::vector<Case> cases = {
      {"batch without undone",
       R"([{"date":"2026-12-14T08:17:01Z","id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","items":[]}])",
       false},
      {"fractional seconds",
       R"([{"date":"2026-12-14T08:17:01.5Z","id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","items":[],"undone":false}])",
       false},
      {"not an array", R"({"batches":[]})", false},
      {"bad id", R"([{"date":"2026-12-14T08:17:01Z","id":"42","items":[],"undone":true}])", false},
      {"garbage", "\x01\x02 not json", false},
      {"cannot be read", "", true},
  };
  {
    TempDir dir;
    writeFile(dir / "journal.json", good);
    OperationJournal journal(dir / "journal.json", std::make_shared<FakeTrashMover>(dir.path()));
    EXPECT_EQ(journal.batches().size(), 1u) << "a lower-case id is still an id";
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    JournalFixture f;
    if (c.asFolder)
      bltest::makeDirs(f.file + "/inside");
    else
      writeFile(f.file, c.content);
    // The fixture's journal was opened before this content was there, so a new one has to meet it.
    f.journal = std::make_unique<OperationJournal>(f.file, f.mover);
    EXPECT_TRUE(f.journal->batches().empty());
    // A damaged file must not block the History: the journal starts empty, the removal is recorded
    // and the save succeeds.
    const auto outcome = f.journal->recordTrash(
        bltest::batchDate(), bltest::looked({{f.make("a"), 1}}), {}, false, bltest::removalGuard());
    EXPECT_EQ(outcome.saveError, 0);
    const std::string aside = f.journal->keptAsidePath();
    ASSERT_FALSE(aside.empty());
    // rfind with position 0 can only match at the start, so this checks the prefix. What follows
    // it is left open.
    EXPECT_EQ(aside.rfind(f.file + ".unreadable-", 0), 0u);
    if (c.asFolder)
      EXPECT_TRUE(pathExists(aside + "/inside"));
    else
      EXPECT_EQ(readFile(aside), c.content);
    // One batch: the new file starts over and takes nothing from the content kept aside.
    EXPECT_EQ(OperationJournal::fromJson(readFile(f.file))->size(), 1u);
  }
}

TEST(Journal, HostileJournalFileIsKeptAsideUnread) {
  struct Case {
    const char *label;
    std::function<void(const std::string &)> make;
  };
  // Each would hurt a plain read: /dev/zero never ends, opening a FIFO for reading waits for a
  // writer, and the last file is one byte over the limit the journal sets for itself.
  const std::vector<Case> cases = {
      {"link to /dev/zero",
       [](const std::string &f) { ASSERT_EQ(::symlink("/dev/zero", f.c_str()), 0); }},
      {"FIFO", [](const std::string &f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"far above any real journal",
       [](const std::string &f) {
         writeFile(f, "");
         // Sets only the length, so the file passes the limit without filling the disk.
         ASSERT_EQ(::truncate(f.c_str(), OperationJournal::readLimit + 1), 0); // sparse
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    JournalFixture f;
    bltest::makeDirs(baylark::parentFolder(f.file));
    c.make(f.file);
    struct stat before {};
    // lstat looks at the link itself. stat would follow it and compare the device, not what stood
    // at the journal's name.
    ASSERT_EQ(::lstat(f.file.c_str(), &before), 0);
    f.journal = std::make_unique<OperationJournal>(f.file, f.mover);
    EXPECT_TRUE(f.journal->batches().empty());
    ASSERT_TRUE(f.journal
                    ->recordTrash(bltest::batchDate(), bltest::looked({{f.make("a"), 1}}), {},
                                  false, bltest::removalGuard())
                    .batch);
    struct stat aside {};
    ASSERT_EQ(::lstat(f.journal->keptAsidePath().c_str(), &aside), 0);
    // A rename keeps the inode number and a copy gets a new one. Keeping the file this way needs
    // no read of its content.
    EXPECT_EQ(aside.st_ino, before.st_ino) << "the very file is kept, not a copy";
    EXPECT_EQ(OperationJournal::fromJson(readFile(f.file))->size(), 1u);
  }
}

TEST(Journal, FailedWriteIsReportedAndRetriedWithTheNextChange) {
  JournalFixture f;
  // A plain file takes the name of the journal's folder, so the folder cannot be made and the save
  // ends with ENOTDIR.
  writeFile(f.dir / "Baylark", "a file where the folder should be");
  const std::string a = f.make("a");
  const auto first = f.journal->recordTrash(bltest::batchDate(), bltest::looked({{a, 1}}), {},
                                            false, bltest::removalGuard());
  EXPECT_EQ(first.saveError, ENOTDIR);
  ASSERT_TRUE(first.batch) << "the move happened and is still reported";
  EXPECT_FALSE(pathExists(a));

  // Clears the way, and the next change then writes the whole list. The first batch reaches the
  // disk with it, without a retry of its own.
  std::filesystem::remove(f.dir / "Baylark");
  const auto second =
      f.journal->recordCommands(bltest::batchDate(), {{"/p", "id", "cmd", 1, true}});
  EXPECT_EQ(second.saveError, 0);
  const auto stored = OperationJournal::fromJson(readFile(f.file));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 2u);
  // The batch whose save failed is still first, so the order of recording is kept.
  EXPECT_EQ((*stored)[0].id, first.batch->id);
}

TEST(Journal, ConcurrentRecordsAreAllKept) {
  JournalFixture f;
  std::vector<std::thread> threads;
  // Four threads with ten records each must give 40 batches. `t` is captured by value because the
  // loop goes on changing it while the threads run.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
        f.journal->recordCommands(bltest::batchDate(),
                                  {{"/p" + std::to_string(t), "id", "cmd", 1, true}});
    });
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(f.journal->batches().size(), 40u);
  // The file is checked apart from memory: a save that wrote an older list over a newer one would
  // leave fewer than 40 here.
  EXPECT_EQ(OperationJournal::fromJson(readFile(f.file))->size(), 40u);
}

TEST(Journal, ConcurrentUndoOfOneBatchRestoresEachItemOnce) {
  JournalFixture f;
  std::vector<OperationJournal::Entry> entries;
  for (int i = 0; i < 6; ++i)
    entries.push_back({f.make("item" + std::to_string(i), std::to_string(i)), 1});
  const auto recorded = f.journal->recordTrash(bltest::batchDate(), bltest::looked(entries), {},
                                               false, bltest::removalGuard());
  ASSERT_TRUE(recorded.batch);
  // Sized before the threads start, so each writes only to its own slot and the vector never moves
  // its elements under them.
  std::vector<OperationJournal::UndoOutcome> outcomes(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < outcomes.size(); ++t)
    threads.emplace_back(
        [&, t] { outcomes[t] = f.journal->undo(recorded.batch->id, bltest::removalGuard()); });
  for (auto &thread : threads)
    thread.join();
  // Which thread does the work is open, so `status` is not compared. A thread that comes too late
  // must still report no failure.
  for (const auto &outcome : outcomes) {
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(outcome.saveError, 0);
  }
  for (int i = 0; i < 6; ++i) // back in place, once: no "item0 2" beside it
    EXPECT_EQ(readFile(f.dir / ("item" + std::to_string(i))), std::to_string(i));
  // A second restore of an item would add a "(restored)" name, or something else beside it, and
  // raise the count above 8.
  EXPECT_EQ(baylark::listFolder(f.dir.path())->size(), 6u + 2u); // the items, trash, Baylark
  EXPECT_TRUE(baylark::listFolder(f.dir / "trash")->empty());
  const auto batch = f.journal->batch(recorded.batch->id);
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->undone);
  EXPECT_TRUE(OperationJournal::fromJson(readFile(f.file))->front().undone);
}

namespace {

// What stands beside the journal under `prefix`.
std::vector<std::string> namesStartingWith(const std::string &folder, const std::string &prefix) {
  std::vector<std::string> names;
  // A folder that cannot be listed counts as one without names.
  for (const std::string &name : baylark::listFolder(folder).value_or(std::vector<std::string>{}))
    if (name.starts_with(prefix))
      names.push_back(name);
  return names;
}

} // namespace

// Whatever stands at the lock's name (a lock left by a run as root, a link, a FIFO, a folder),
// the History is saved; the thing is set aside, and nothing is written through it.
TEST(Journal, WhateverStandsAtTheLocksNameTheHistoryIsSaved) {
  // `make` puts the thing at the lock's name and also gets the temporary folder, where the link
  // case places its target.
  struct Case {
    const char *name;
    std::function<void(const std::string &lock, const std::string &dir)> make;
    bool asAnotherUser;
  };
  const std::vector<Case> cases = {
      {"root's lock, 0600, saved by another user",
       [](const std::string &lock, const std::string &) {
         writeFile(lock, "");
         ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
       },
       true},
      {"a link to a file",
       [](const std::string &lock, const std::string &dir) {
         // The content is compared at the end: a lock opened through the link and written to would
         // change it.
         writeFile(dir + "/target", "not a lock");
         ASSERT_EQ(::symlink((dir + "/target").c_str(), lock.c_str()), 0);
       },
       false},
      {"a FIFO",
       [](const std::string &lock, const std::string &) {
         ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
       },
       false},
      {"a folder",
       [](const std::string &lock, const std::string &) { bltest::makeDirs(lock + "/inside"); },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = dir / "Baylark", file = folder + "/journal.json";
    bltest::makeDirs(folder);
    c.make(file + ".lock", dir.path());
    // Succeeds only if the save reports no error and a second journal then reads the one batch
    // back, so a save that merely claims to have worked is noticed.
    const auto save = [&] {
      const auto mover = std::make_shared<FakeTrashMover>(dir.path());
      OperationJournal journal(file, mover);
      return journal.recordCommands(bltest::batchDate(), {{"/p", "id", "cmd", 1, true}})
                     .saveError == 0 &&
             OperationJournal(file, mover).batches().size() == 1;
    };
    if (c.asAnotherUser) {
      const passwd *nobody = ::getpwnam("nobody");
      if (::geteuid() != 0 || !nobody) {
        // Goes on to the next case instead of skipping the test, since the others need no root.
        std::cout << "needs root and the user nobody: " << c.name << " not tried\n";
        continue;
      }
      // The other user has to get through the temporary folder, and has to own the journal's
      // folder to create and rename things in it. The lock itself stays root's with mode 0600.
      ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
      ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      const auto saved = bltest::asNobody(save);
      // Tells a run that could not take place from one that ran and failed to save, which the next
      // line checks.
      ASSERT_TRUE(saved) << "could not run as nobody";
      EXPECT_TRUE(*saved);
    } else {
      EXPECT_TRUE(save());
    }
    // Exactly one thing is set aside per case, although two journals were opened on the same file.
    EXPECT_EQ(namesStartingWith(folder, "journal.json.lock.unreadable-").size(), 1u);
    if (pathExists(dir / "target")) {
      EXPECT_EQ(readFile(dir / "target"), "not a lock");
    }
  }
}

// A clock that ran ahead once dated a batch in the future: the user's last removal is still the
// one Ctrl+Z takes, now and after a restart.
TEST(Journal, TheLastUndoableBatchIsTheOneRecordedLastWhateverItsDate) {
  JournalFixture f;
  bltest::makeDirs(baylark::parentFolder(f.file));
  // An undoable batch dated 2099 that stands first in the file. Ordered by date it would come
  // after anything recorded now.
  writeFile(
      f.file,
      R"([{"date":"2099-01-01T00:00:00Z","id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","items":[{"bytes":1,"original":"/a","trashed":"/t"}],"undone":false}])");
  f.journal = std::make_unique<OperationJournal>(f.file, f.mover);
  const auto fresh = f.journal->recordTrash(bltest::batchDate(), bltest::looked({{f.make("a"), 1}}),
                                            {}, false, bltest::removalGuard());
  ASSERT_TRUE(fresh.batch);
  EXPECT_EQ(f.journal->lastUndoableBatch()->id, fresh.batch->id);
  // Reads the file again, so the order of recording has to be kept on disk and not only in memory.
  EXPECT_EQ(OperationJournal(f.file, f.mover).lastUndoableBatch()->id, fresh.batch->id);
}

// A copy of an unreadable journal that cannot be written whole (a full disk; here a limit on the
// size of files) leaves nothing that claims to hold the journal, and the journal is not written
// over.
TEST(Journal, AKeepAsideCopyThatCannotBeWrittenLeavesNothingBehind) {
  JournalFixture f;
  bltest::makeDirs(baylark::parentFolder(f.file));
  // 1 + 65536 + 8 = 65545 bytes, far over the limit of 4096 set below, so a copy is bound to break
  // off partway. The text is not valid JSON, so opening the journal has to try to keep it aside.
  const std::string damaged = "[" + std::string(65536, ' ') + "not json";
  writeFile(f.file, damaged);
  EXPECT_TRUE(bltest::onFullDisk(4096, [&] {
    OperationJournal journal(f.file, f.mover);
    // Both must hold: the opening names no copy, as none was completed, and a later save fails
    // instead of replacing the only remaining content.
    return journal.keptAsideOnOpening().empty() &&
           journal.recordCommands(bltest::batchDate(), {{"/p", "id", "cmd", 1, true}}).saveError !=
               0;
  }));
  // The prefix stops before the "-" of the usual aside name, so a leftover with another ending is
  // found too.
  EXPECT_TRUE(namesStartingWith(baylark::parentFolder(f.file), "journal.json.unreadable").empty());
  EXPECT_EQ(readFile(f.file), damaged);
  EXPECT_EQ(baylark::listFolder(baylark::parentFolder(f.file))->size(), 2u)
      << "the journal and its lock, no temp file";
}
