/*
 * Frees items into a Trash under a fake home, restores or undoes them through the app model, and
 * then checks the toast, the journal and the files on disk. The model queues its work on a fake
 * executor, so the outcome of a call is read after runUntilIdle() has returned. Two Trash
 * subclasses bend the real one: one reports records left behind, the other runs a hook in the
 * middle of a move or restore, or refuses moves. The fixture's trash and journalFile are set
 * before the model is made, and tests that loop over cases reset both at the end of a pass.
 */
#include <QString>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "AppModel.h"
#include "FreeingSupport.h"
#include "HibernationRecord.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"
#include "support/QStringPrint.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;
using bltest::folder;

namespace {

// The freedesktop Trash of the fake home, whose restores leave every Trash record behind.
class RecordKeepingTrash final : public FreedesktopTrash {
public:
  // The Trash folder is worked out at construction, so a test makes this object in its body or in
  // an arrange step, once the fixture is set up.
  RecordKeepingTrash() : FreedesktopTrash(paths::xdgDataHome() + "/Trash", ::getuid()) {}
  TrashResult restoreRecordInto(const TrashedItem &item, const HeldFolder &folder,
                                const std::string &name) override {
    // The real restore runs first, so the item is truly back on disk and only the report is
    // changed. A restore that failed passes through untouched.
    TrashResult result = FreedesktopTrash::restoreRecordInto(item, folder, name);
    if (result.ok()) {
      // The path is only reported: nothing here creates a file there or looks for one.
      result.leftoverInfoFile = item.trashed + ".trashinfo";
      result.leftoverError = EROFS;
    }
    return result;
  }
};

// The freedesktop Trash of the fake home that, asked for its first move, first hands over to
// `atIntent`: the Free it belongs to has synced its intent and moved nothing yet, which is where
// a test presses Undo. Then it moves, or refuses every move.
class AtIntentTrash final : public FreedesktopTrash {
public:
  AtIntentTrash() : FreedesktopTrash(paths::xdgDataHome() + "/Trash", ::getuid()) {}
  TrashResult moveReopenedToTrash(const ReopenedItem &item, const std::string &path,
                                  const RemovalGuard &guard) override {
    // Taking the hook out before calling it makes it run once. When several items are freed, the
    // first move fires it and the later moves find it empty.
    if (const auto hook = std::exchange(atIntent, nullptr))
      hook();
    // The flag is read after the hook has run, and a refusal returns without reaching the real
    // Trash, so the file stays where it was.
    if (!refuse)
      return FreedesktopTrash::moveReopenedToTrash(item, path, guard);
    TrashResult refused;
    refused.error = EACCES;
    refused.reason = "refused";
    refused.message = path + ": refused";
    return refused;
  }
  TrashResult restoreRecordInto(const TrashedItem &item, const HeldFolder &folder,
                                const std::string &name) override {
    // The same one-shot rule holds for restores. The hook runs before the real restore of the
    // item, so whatever it asks for arrives while that item is still on its way back.
    if (const auto hook = std::exchange(atRestore, nullptr))
      hook();
    return FreedesktopTrash::restoreRecordInto(item, folder, name);
  }
  // Has to be set after any batch that should go through undisturbed, since the next move to the
  // Trash uses it up.
  std::function<void()> atIntent;
  std::function<void()> atRestore; // asked at the first item a restore brings back
  // Unlike the hooks this one lasts: once true, moves are refused until a test sets it back.
  bool refuse = false;
};

class RestoreTest : public bltest::FreeingModelTest {
protected:
  // The tree shown to the model. Node indices handed to the model are looked up here, so it has to
  // be the same tree.
  std::shared_ptr<ScanTree> tree;
};

// One trashed file is moved aside between the Free and the restore, so three of four items come
// back. The second restore of the same batch then brings back the one outstanding item and does
// not count the other three again.
TEST_F(RestoreTest, OneMissingItemOfFourIsCountedAndComesBackLater) {
  auto model = freed({"a", "b", "c", "d"});
  ASSERT_TRUE(model->lastBatch());
  // A copy, because the model drops its last batch as soon as the restore is asked for, while the
  // paths and the id are needed to the end.
  const OperationJournal::Batch batch = *model->lastBatch();
  ASSERT_EQ(batch.items.size(), 4u);
  const std::string aside = stateDir / "aside";
  ASSERT_EQ(std::rename(batch.items[2].trashed.c_str(), aside.c_str()), 0);

  model->restoreBatch(batch.id);
  // Checked before the executor runs: the offer to undo goes at the call itself, not when the
  // files are back.
  EXPECT_FALSE(model->lastBatch());
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(),
            QStringLiteral("3 restored \u00B7 1 could not be restored (still in History)"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::partial);
  EXPECT_TRUE(pathExists(root / "a"));
  EXPECT_TRUE(pathExists(root / "d"));
  EXPECT_FALSE(pathExists(root / "c"));
  // A restore that brought back only part of its batch still starts a scan. The second restore
  // adds one more, hence 2 at the end.
  EXPECT_EQ(fakes.scanners->jobs.size(), 1u);
  // With one item outstanding the batch must stay open, or the second call with this id would have
  // nothing left to restore.
  EXPECT_FALSE(model->journal().batch(batch.id)->undone);

  ASSERT_EQ(std::rename(aside.c_str(), batch.items[2].trashed.c_str()), 0);
  model->restoreBatch(batch.id);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(), QStringLiteral("Restored 1 item"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::success);
  EXPECT_TRUE(pathExists(root / "c"));
  EXPECT_TRUE(model->journal().batch(batch.id)->undone);
  EXPECT_EQ(fakes.scanners->jobs.size(), 2u);
}

// The toast says where such an item went.
TEST_F(RestoreTest, AnOccupiedPlaceGivesAFreeNameBesideIt) {
  // The newer file is written after the Free, so the restore finds the old name in use. It must
  // leave that file's content alone and put its suffix before the extension: taken.txt becomes
  // "taken (restored).txt".
  auto model = freed({"taken.txt"});
  bltest::writeFile(root / "taken.txt", "a newer file");
  model->restoreBatch(model->lastBatch()->id);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(), QStringLiteral("Restored 1 item \u00B7 1 beside what stands "
                                               "there now: taken (restored).txt"));
  EXPECT_EQ(bltest::readFile(root / "taken.txt"), "a newer file");
  EXPECT_TRUE(pathExists(root / "taken (restored).txt"));
}

// Undo pressed while a Free waits at its intent (nothing of it recorded yet) is the undo of that
// Free, never of the batch recorded before it: that one stays in the Trash, and the Free is
// undone once recorded, or nothing happens when it moved nothing.
TEST_F(RestoreTest, UndoDuringAFreeUndoesThatFreeOnceRecorded) {
  struct Case {
    const char *name;
    // When false, the Trash refuses the second Free, so no batch is recorded for it.
    bool moves;
  };
  for (const Case &c :
       {Case{"the Free moves its items", true}, Case{"the Free moves nothing", false}}) {
    SCOPED_TRACE(c.name);
    bltest::TempDir folder;
    std::vector<bltest::TreeNode> nodes;
    for (const char *name : {"old-1", "old-2", "new-1", "new-2", "new-3"}) {
      bltest::writeFile(folder / name, name);
      // The tree claims 100 bytes, but the file holds just its own name. That content later shows
      // that the right file is at each path.
      nodes.push_back(file(name, 100));
    }
    tree = buildTree(folder.path(), nodes);
    // Turns names into node indices of the current tree. The result of find is used unchecked, so
    // each name must be in the tree.
    const auto at = [&](const std::vector<std::string> &names) {
      std::vector<int> found;
      for (const std::string &name : names)
        found.push_back(*tree->find(folder / name));
      return found;
    };
    const auto atIntent = std::make_shared<AtIntentTrash>();
    trash = atIntent;
    // A journal for each case, so that a batch from the earlier pass cannot turn up as the last
    // undoable one.
    journalFile = stateDir / (std::string(c.name) + ".json");
    auto model = makeModel();
    bltest::showTree(*model, tree);
    // This batch is recorded before the hook and the refusal are set, so it is the one a
    // misdirected Undo would hit.
    model->freeItems(at({"old-1", "old-2"}));
    fakes.executor->runUntilIdle();
    ASSERT_TRUE(model->lastBatch());
    const std::string older = model->lastBatch()->id;

    atIntent->refuse = !c.moves;
    std::optional<QString> toldAtIntent;
    // Both start at the opposite of the expected value, so the test also fails if the hook is
    // never run.
    bool restoringAtIntent = true, underWayAtIntent = false;
    atIntent->atIntent = [&] {
      underWayAtIntent = model->removalUnderWay();
      model->undoLastRemoval(); // Ctrl+Z, or the menu's Undo Move to Trash
      toldAtIntent = model->toastText();
      restoringAtIntent = !model->restoringBatches().empty();
    };
    model->freeItems(at({"new-1", "new-2", "new-3"}));
    fakes.executor->runUntilIdle();
    EXPECT_TRUE(underWayAtIntent);
    // The optional is still empty if the hook did not run, and then it does not equal the text
    // either.
    EXPECT_EQ(toldAtIntent,
              QStringLiteral("The removal under way will be undone once it is recorded"));
    EXPECT_FALSE(restoringAtIntent) << "nothing is restored meanwhile";

    EXPECT_FALSE(model->removalUnderWay());
    EXPECT_FALSE(pathExists(folder / "old-1")) << "the older batch stays in the Trash";
    EXPECT_FALSE(model->journal().batch(older)->undone);
    for (const char *name : {"new-1", "new-2", "new-3"})
      EXPECT_EQ(bltest::readFile(folder / name), name) << "back, or never moved";
    // Both cases lead to the older batch: in the first the newer batch is recorded but already
    // undone, in the second there is no newer one.
    const auto last = model->journal().lastUndoableBatch();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, older) << "the Free's batch, if any, is undone";
    if (c.moves) {
      EXPECT_EQ(model->toastText(), QStringLiteral("Restored 3 items"));
    } else {
      // The failure toast of the Free is still up, which shows that the pending Undo was dropped
      // without a toast of its own.
      EXPECT_TRUE(model->toastText()->startsWith(QStringLiteral("3 failed"))) << "its own toast";
    }
    // Both are fixture members and would otherwise carry over into the next pass.
    journalFile.clear();
    trash.reset();
  }
}

// Every Undo pressed while removals run is kept and done in order, each counted against what the
// user saw: two presses during a Free and the hibernation started behind it undo both, each once
// recorded; a press that comes while the Free's own undo runs, before its toast, undoes the
// batch recorded before that Free too. The batch no press reached stays in the Trash.
TEST_F(RestoreTest, EveryUndoPressedDuringRemovalsIsDoneInOrder) {
  struct Case {
    const char *name;
    bool hibernateAtIntent; // a hibernation starts while the Free waits at its intent
    // Counts all presses at the intent, including the one made before any hibernation starts.
    int pressesAtIntent;
    int pressesAtRestore; // while the first restore brings its first item back
    std::vector<const char *> back;
    std::vector<const char *> stillTrashed;
  };
  // Four batches are possible, oldest first: older-1, old-1, the Free of new-1 and new-2, and the
  // hibernation. Three presses during the Free undo the Free, then old-1, then older-1. With a
  // hibernation between two presses, the second press belongs to the hibernation, so old-1 stays
  // trashed.
  const std::vector<Case> cases = {
      {"Undo, a hibernation, Undo",
       true,
       2,
       0,
       {"new-1", "new-2", "proj/node_modules"},
       {"old-1", "older-1"}},
      {"Undo, and Undo again before its toast",
       false,
       1,
       1,
       {"new-1", "new-2", "old-1"},
       {"older-1"}},
      {"three presses during the Free", false, 3, 0, {"new-1", "new-2", "old-1", "older-1"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bltest::TempDir folder;
    std::vector<bltest::TreeNode> nodes;
    for (const char *name : {"older-1", "old-1", "new-1", "new-2"}) {
      bltest::writeFile(folder / name, name);
      nodes.push_back(file(name, 100));
    }
    bltest::writeFile(folder / "proj/node_modules/x", "module");
    nodes.push_back(bltest::folder("proj/node_modules", 300));
    tree = buildTree(folder.path(), nodes);
    const auto at = [&](const std::string &name) { return *tree->find(folder / name); };
    const auto atIntent = std::make_shared<AtIntentTrash>();
    trash = atIntent;
    journalFile = stateDir / (std::string(c.name) + ".json");
    auto model = makeModel();
    bltest::showTree(*model, tree);
    // Freed one at a time, with the executor run in between, so that they become two batches that
    // can be undone separately.
    for (const char *name : {"older-1", "old-1"}) {
      model->freeItems({at(name)});
      fakes.executor->runUntilIdle();
    }
    // The project is filled in by hand, so the test does not depend on a scan finding it.
    DevProject dormant;
    dormant.node = at("proj");
    dormant.path = folder / "proj";
    dormant.name = "proj";
    dormant.artefacts = {{at("proj/node_modules"), ArtefactKind::nodeModules, 300}};

    atIntent->atIntent = [&] {
      // The first press comes before the hibernation and the loop below starts at 1, so two
      // presses mean one on either side of it.
      model->undoLastRemoval();
      if (c.hibernateAtIntent)
        model->hibernateProject(dormant);
      for (int press = 1; press < c.pressesAtIntent; ++press)
        model->undoLastRemoval();
    };
    // Runs while the Free's batch is being restored. The press must therefore reach past that
    // batch to old-1, not ask for the same undo twice.
    atIntent->atRestore = [&] {
      for (int press = 0; press < c.pressesAtRestore; ++press)
        model->undoLastRemoval();
    };
    model->freeItems({at("new-1"), at("new-2")});
    fakes.executor->runUntilIdle();

    // One run of the executor has to drain the Free, the hibernation and the undos waiting behind
    // them.
    EXPECT_FALSE(model->removalUnderWay());
    EXPECT_TRUE(model->restoringBatches().empty());
    for (const char *name : c.back)
      EXPECT_TRUE(pathExists(folder / name)) << name << " is back";
    for (const char *name : c.stillTrashed)
      EXPECT_FALSE(pathExists(folder / name)) << name << " stays in the Trash";
    journalFile.clear();
    trash.reset();
  }
}

// An id the journal does not hold restores zero items and counts as a failure, but the closing
// steps still run: the last batch is cleared and one scan starts. The item freed before stays in
// the Trash.
TEST_F(RestoreTest, AnUnknownBatchRestoresNothingButStillClearsTheUndoAndRescans) {
  auto model = freed({"a"});
  ASSERT_TRUE(model->lastBatch());
  model->restoreBatch("00000000-0000-0000-0000-000000000000");
  fakes.executor->runUntilIdle();
  EXPECT_FALSE(model->lastBatch());
  EXPECT_EQ(model->toastText(), QStringLiteral("Restored 0 items"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  EXPECT_FALSE(pathExists(root / "a"));
  EXPECT_EQ(fakes.scanners->jobs.size(), 1u);
}

// The folders are made by hand, without any restore, so their presence alone decides. When
// node_modules appears, the record keeps target and its date; when target appears too, nothing is
// left to record and the file goes.
TEST_F(RestoreTest, RecordsAreTrimmedThenDeletedAsFoldersComeBack) {
  const std::string project = root / "proj";
  bltest::makeDirs(project);
  const HibernationRecord record(1797000000, {{"node_modules", ArtefactKind::nodeModules, 30},
                                              {"target", ArtefactKind::rustTarget, 20}});
  ASSERT_EQ(record.save(project), 0);
  auto model = makeModel();
  DevProject hibernated;
  hibernated.path = project;
  hibernated.name = "proj";
  hibernated.hibernated = record;
  hibernated.recordedHere = true; // a hibernation of this application's
  bltest::arrange(*model).setHibernatedProjects({hibernated});
  bltest::arrange(*model).setProjects({hibernated}); // listed twice, visited once

  bltest::makeDirs(project + "/node_modules");
  model->updateHibernationRecords();
  fakes.executor->runUntilIdle();
  // Loaded from disk again, so this checks the saved record and not the model's copy.
  const auto trimmed = HibernationRecord::load(project);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->entries, (std::vector<HibernationRecord::Entry>{record.entries[1]}));
  EXPECT_EQ(trimmed->date, record.date);
  EXPECT_EQ(model->hibernatedProjects().size(), 1u);

  bltest::makeDirs(project + "/target");
  model->updateHibernationRecords();
  fakes.executor->runUntilIdle();
  EXPECT_FALSE(pathExists(project + "/" + std::string(HibernationRecord::fileName)));
  EXPECT_TRUE(model->hibernatedProjects().empty());
}

// Hibernating puts two folders in the Trash and leaves a record in the project. Undoing the batch
// must bring back both and remove the record, which is not counted in the toast.
TEST_F(RestoreTest, UndoingAHibernationWakesTheProjectsRecord) {
  const std::string project = root / "proj";
  bltest::makeDirs(project + "/node_modules");
  bltest::makeDirs(project + "/target");
  // Only the two folders are listed; the lookup of the project below relies on the builder making
  // their parent as well.
  tree = buildTree(root.path(), {folder("proj/node_modules", 300), folder("proj/target", 200)});
  auto model = makeModel();
  bltest::showTree(*model, tree);
  DevProject dormant;
  dormant.node = *tree->find(project);
  dormant.path = project;
  dormant.name = "proj";
  dormant.artefacts = {{*tree->find(project + "/node_modules"), ArtefactKind::nodeModules, 300},
                       {*tree->find(project + "/target"), ArtefactKind::rustTarget, 200}};
  model->hibernateProject(dormant);
  fakes.executor->runUntilIdle();
  ASSERT_TRUE(model->lastBatch());
  ASSERT_EQ(model->hibernatedProjects().size(), 1u);

  model->restoreBatch(model->lastBatch()->id);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(), QStringLiteral("Restored 2 items"));
  EXPECT_TRUE(pathExists(project + "/node_modules"));
  EXPECT_FALSE(pathExists(project + "/" + std::string(HibernationRecord::fileName)));
  EXPECT_TRUE(model->hibernatedProjects().empty());
}

// A quit that cannot wait stops a restore under way as it stops a removal: the item coming back
// ends, the rest stays in the Trash and in History.
TEST_F(RestoreTest, AQuitThatCannotWaitStopsARestoreAfterTheItemUnderWay) {
  // Set before freed() is called, so that the model made for this test uses it. Its hook stays
  // empty until the batch is in the Trash.
  const auto stopping = std::make_shared<AtIntentTrash>();
  trash = stopping;
  auto model = freed({"a", "b", "c"});
  ASSERT_TRUE(model->lastBatch());
  const OperationJournal::Batch batch = *model->lastBatch();
  ASSERT_EQ(batch.items.size(), 3u);
  // The stop arrives from inside the first item's restore. That item still finishes, and the stop
  // takes effect before the second.
  stopping->atRestore = [&] { model->stopFileWork(); };
  model->restoreBatch(batch.id);
  fakes.executor->runUntilIdle();
  EXPECT_TRUE(pathExists(batch.items[0].original)) << "the item under way came back";
  for (size_t i = 1; i < batch.items.size(); ++i) {
    EXPECT_FALSE(pathExists(batch.items[i].original));
    EXPECT_TRUE(pathExists(batch.items[i].trashed));
  }
  // The batch stays in the journal with two items unrestored, so a later restore can take up the
  // rest.
  ASSERT_TRUE(model->journal().batch(batch.id));
  EXPECT_FALSE(model->journal().batch(batch.id)->undone);
  EXPECT_EQ(model->journal().batch(batch.id)->unrestoredItems().size(), 2u);
}

// In these cases the files come back but a closing step fails, so the severity is partial and not
// success.
TEST_F(RestoreTest, WhatTheRestoreCouldNotFinishIsToldWithItsSeverity) {
  const QString dot = QStringLiteral(" \u00B7 ");
  struct Case {
    const char *name;
    // Sets the journal path or the Trash, which must be in place before freed() hands back a
    // model.
    std::function<void()> arrange; // before the items are freed
    std::function<void()> spoil;   // after, before the restore
    QString toast;
    bool twoItems = false;
  };
  const std::vector<Case> cases = {
      {"the History cannot be saved", [this] { journalFile = stateDir / "history/journal.json"; },
       [this] {
         // With a plain file in place of the folder, no journal can be written below it, even when
         // the tests run as root, whom missing permissions would not stop. The Free has already
         // been recorded by then.
         bltest::removeTree(stateDir / "history");
         bltest::writeFile(stateDir / "history", "a file where the journal's folder should be");
       },
       QStringLiteral("Restored 1 item") + dot + "the History could not be saved"},
      {"the Trash records stay", [this] { trash = std::make_shared<RecordKeepingTrash>(); }, [] {},
       QStringLiteral("Restored 1 item") + dot + "1 Trash record could not be removed"},
      {"two Trash records stay", [this] { trash = std::make_shared<RecordKeepingTrash>(); }, [] {},
       QStringLiteral("Restored 2 items") + dot + "2 Trash records could not be removed", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // The case's name doubles as the file's name and content, which is what the last check reads
    // back.
    auto model = c.twoItems ? freed({c.name, std::string(c.name) + " too"}) : freed({c.name});
    ASSERT_TRUE(model->lastBatch());
    c.spoil();
    model->restoreBatch(model->lastBatch()->id);
    fakes.executor->runUntilIdle();
    EXPECT_EQ(model->toastText(), c.toast);
    EXPECT_EQ(model->toastSeverity(), ToastSeverity::partial);
    EXPECT_EQ(bltest::readFile(root / c.name), c.name) << "the item is back all the same";
    journalFile.clear();
    trash.reset();
  }
}

} // namespace
