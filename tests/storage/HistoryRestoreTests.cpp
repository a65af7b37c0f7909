/*
 * Restores batches through AppModel and checks the effect on the journal, History's rows, the
 * toast and the files on disk. A test first frees items into the Trash, then calls restoreBatch,
 * which marks the batch as restoring at once but leaves the work to the executor. State checked
 * before runUntilIdle is therefore the pending one, and state checked after it is the outcome.
 */
#include <QObject>
#include <gtest/gtest.h>

#include "AppModel.h"
#include "HistoryFigures.h"
#include "model/FreeingSupport.h"
#include "platform/FileSystem.h"

using namespace baylark;

namespace {

// History's rows of a model over the fake home's real Trash.
class HistoryRestoreTest : public bltest::FreeingModelTest {
protected:
  // Builds a fresh snapshot from the journal and the pending restores, so call it again after
  // either has changed.
  std::vector<HistoryRow> rows(AppModel &model) {
    return historyRows(model.journal().batches(), model.restoringBatches(), TextContext{}, "UTC");
  }
};

} // namespace

TEST_F(HistoryRestoreTest, ARestoreTurnsTheRowIntoRestoredAndTellsHistoryToReadAgain) {
  auto model = freed({"a", "b"});
  ASSERT_EQ(model->journal().batches().size(), 1u);
  const std::string id = model->journal().batches()[0].id;
  const int generation = model->journalGeneration();
  EXPECT_GT(generation, 0) << "the removal itself recorded a batch";
  int heard = 0;
  // Connected after the removal, so just the restore's own signal is counted.
  QObject::connect(model.get(), &AppModel::journalGenerationChanged, [&] { ++heard; });

  model->restoreBatch(id);
  // The executor has not run yet, so the row must already show the spinner in place of Restore.
  EXPECT_TRUE(rows(*model)[0].restoring);
  EXPECT_FALSE(rows(*model)[0].showsRestore);
  fakes.executor->runUntilIdle();

  EXPECT_EQ(heard, 1);
  EXPECT_GT(model->journalGeneration(), generation);
  const auto after = rows(*model);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].stateText, "Restored");
  EXPECT_FALSE(after[0].restoring);
  EXPECT_TRUE(pathExists(root / "a"));
  EXPECT_TRUE(pathExists(root / "b"));
  EXPECT_EQ(model->toastText(), QStringLiteral("Restored 2 items"));
}

TEST_F(HistoryRestoreTest, ASecondRestoreOfTheSameBatchIsIgnoredInEitherOrder) {
  // The row's Restore and the Undo command or toast: each hands in the batch's identifier,
  // the Undo command the journal's last undoable batch, the toast the model's lastBatch.
  struct Case {
    const char *name;
    bool undoFirst;
    bool lowerCase;
  };
  const std::vector<Case> cases = {
      {"Restore, then Undo", false, false},
      {"the toast's Undo, then Restore", true, false},
      {"Restore, then the same identifier in lower case", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto model = freed({"x", "y"});
    // The newest batch is last in the journal, so this is the one freed in this round.
    const std::string rowID = model->journal().batches().back().id;
    const std::string undoID =
        c.undoFirst ? model->lastBatch()->id : model->journal().lastUndoableBatch()->id;
    // The other route's identifier, for the same batch. In lower case it must still be recognised
    // as the restore already pending.
    std::string second = c.undoFirst ? rowID : undoID;
    if (c.lowerCase)
      std::transform(second.begin(), second.end(), second.begin(), ::tolower);
    std::vector<std::string> toasts;
    QObject::connect(model.get(), &AppModel::toastChanged, [&] {
      // The toast text is optional; a change that clears it is not recorded.
      if (model->toastText())
        toasts.push_back(model->toastText()->toStdString());
    });
    const size_t scans = fakes.scanners->jobs.size();
    model->restoreBatch(c.undoFirst ? undoID : rowID);
    // Arrives before the executor has run, while the first restore is pending, so the set below
    // keeps one entry in the journal's own spelling.
    model->restoreBatch(second);
    EXPECT_EQ(model->restoringBatches(), std::set<std::string>{rowID});
    fakes.executor->runUntilIdle();
    EXPECT_EQ(toasts, std::vector<std::string>{"Restored 2 items"});
    EXPECT_EQ(model->toastSeverity(), ToastSeverity::success);
    EXPECT_TRUE(model->restoringBatches().empty());
    EXPECT_EQ(fakes.scanners->jobs.size(), scans + 1) << "one restore, one rescan";
    EXPECT_TRUE(model->journal().batch(rowID)->undone);

    // Once it has ended, Restore may be asked again; it finds nothing left and says so.
    model->restoreBatch(rowID);
    fakes.executor->runUntilIdle();
    EXPECT_EQ(model->toastText(), QStringLiteral("Restored 0 items"));
  }
}

TEST_F(HistoryRestoreTest, ItemsGoneFromTheTrashKeepTheRowRestorable) {
  auto model = freed({"kept", "lost"});
  // Copied, so the identifier and Trash path stay usable whatever the restore does to the journal.
  const OperationJournal::Batch batch = model->journal().batches()[0];
  std::filesystem::remove(batch.items[1].trashed); // emptied from the Trash meanwhile
  model->restoreBatch(batch.id);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::partial);
  const auto after = rows(*model);
  // One of two items came back, so 2 - 1 = 1 is outstanding and Restore stays on offer.
  EXPECT_EQ(after[0].notRestored, "1 not restored yet");
  EXPECT_TRUE(after[0].showsRestore);
}

TEST_F(HistoryRestoreTest, ABatchThatLeftTheJournalMovesNothing) {
  auto model = freed({"only"});
  // An identifier that the journal does not hold. The toast reads like a repeated restore that
  // finds nothing, but its severity is failure, and the identifier must not linger among the
  // pending restores.
  model->restoreBatch("6F1C0D9A-0000-4000-8000-000000000000");
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(), QStringLiteral("Restored 0 items"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  EXPECT_FALSE(pathExists(root / "only"));
  EXPECT_TRUE(model->restoringBatches().empty());
}
