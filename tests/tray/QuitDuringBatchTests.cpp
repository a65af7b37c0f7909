#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "OperationJournal.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using namespace baylark;

// The application quit in the middle of a large Trash batch (the real model, executor, Trash
// and journal, in a program of its own): whatever reached the Trash is in the journal.
namespace {

constexpr int batchSize = 1000;

struct BatchRun {
  std::string folder; // the items to free
  std::string data;   // the program's XDG_DATA_HOME: its Trash and its journal
};

// A fixture of `count` small files, and the data folder beside it, on one device.
BatchRun makeRun(const bltest::TempDir &root, const std::string &name, int count) {
  BatchRun run{root / (name + "/items"), root / (name + "/data")};
  bltest::makeDirs(run.data);
  for (int i = 0; i < count; ++i)
    bltest::writeFile(run.folder + "/item-" + std::to_string(i) + ".bin", "moved " + name);
  return run;
}

std::vector<std::string> environmentFor(const BatchRun &run) {
  return bltest::environmentWith({"XDG_DATA_HOME=" + run.data, "QT_QPA_PLATFORM=offscreen"});
}

std::unique_ptr<bltest::TestProcess> start(const BatchRun &run, int quitAt, int finishMs) {
  return std::make_unique<bltest::TestProcess>(
      std::vector<std::string>{BL_QUIT_DURING_BATCH, run.folder, std::to_string(quitAt),
                               std::to_string(finishMs)},
      environmentFor(run));
}

std::vector<std::string> names(const std::string &folder) {
  return listFolder(folder).value_or(std::vector<std::string>{});
}

// Every item the Trash holds has its batch item in the journal, moved from the fixture.
void expectEveryMovedItemRecorded(const BatchRun &run, const OperationJournal &journal) {
  std::set<std::string> recorded;
  for (const OperationJournal::Batch &batch : journal.batches())
    for (const OperationJournal::Item &item : batch.items)
      recorded.insert(item.trashed);
  for (const std::string &name : names(run.data + "/Trash/files"))
    EXPECT_TRUE(recorded.count(run.data + "/Trash/files/" + name)) << name << " is not in History";
}

} // namespace

// Quit after the first hundred moves: with time to finish, the whole batch goes and is saved;
// with none, the batch stops at once and what moved so far is saved. Either way the Trash and
// the journal agree, and what did not move is still in place.
TEST(QuitDuringBatch, EveryItemMovedBeforeTheProcessEndsIsInTheJournal) {
  struct Case {
    const char *name;
    int finishMs;
    bool wholeBatch;
  };
  for (const Case c : {Case{"finishes", 20000, true}, Case{"stopped", 0, false}}) {
    SCOPED_TRACE(c.name);
    bltest::TempDir root;
    const BatchRun run = makeRun(root, c.name, batchSize);
    const auto process = start(run, 100, c.finishMs);
    process->waitForEnd();
    EXPECT_EQ(process->exitStatus(), 0);

    const OperationJournal journal(
        run.data + "/Baylark/journal.json",
        std::make_shared<FreedesktopTrash>(run.data + "/Trash", ::getuid()));
    ASSERT_EQ(journal.batches().size(), 1u);
    const size_t moved = journal.batches()[0].items.size();
    const size_t left = names(run.folder).size();
    EXPECT_EQ(names(run.data + "/Trash/files").size(), moved);
    EXPECT_EQ(moved + left, size_t(batchSize));
    EXPECT_GE(moved, 100u);
    if (c.wholeBatch)
      EXPECT_EQ(moved, size_t(batchSize));
    else
      EXPECT_LT(moved, size_t(batchSize));
    expectEveryMovedItemRecorded(run, journal);
  }
}

// A logout ends the session's programs with SIGTERM: the batch under way ends as a Quit lets it,
// and every item it moved is in the journal.
TEST(QuitDuringBatch, ATerminationSignalMidBatchQuitsAsQuitDoes) {
  bltest::TempDir root;
  const BatchRun run = makeRun(root, "logout", batchSize);
  const auto process = start(run, -1, 20000);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (names(run.data + "/Trash/files").size() < 100 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(process->isAlive()) << "the batch ended before the signal";
  ASSERT_EQ(::kill(process->pid(), SIGTERM), 0);
  process->waitForEnd();
  EXPECT_EQ(process->exitStatus(), 0) << "ended by signal " << process->endSignal().value_or(0);

  const OperationJournal journal(
      run.data + "/Baylark/journal.json",
      std::make_shared<FreedesktopTrash>(run.data + "/Trash", ::getuid()));
  ASSERT_EQ(journal.batches().size(), 1u);
  EXPECT_EQ(journal.batches()[0].items.size(), size_t(batchSize));
  EXPECT_TRUE(names(run.folder).empty());
  expectEveryMovedItemRecorded(run, journal);
}

// A kill mid-batch cannot record that batch, but it loses nothing recorded before: the journal
// still reads whole, with the earlier batch as it was.
TEST(QuitDuringBatch, AKillMidBatchKeepsWhatWasRecordedBefore) {
  bltest::TempDir root;
  const BatchRun first = makeRun(root, "first", 10);
  const auto quitting = start(first, 10, 20000);
  quitting->waitForEnd();
  ASSERT_EQ(quitting->exitStatus(), 0);

  BatchRun second = makeRun(root, "second", batchSize);
  second.data = first.data; // the same Trash and journal
  const auto killed = start(second, -1, 20000);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (names(first.data + "/Trash/files").size() < 10 + 100 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(killed->isAlive()) << "the batch ended before the kill";
  killed->kill();

  const OperationJournal journal(
      first.data + "/Baylark/journal.json",
      std::make_shared<FreedesktopTrash>(first.data + "/Trash", ::getuid()));
  EXPECT_EQ(journal.keptAsideOnOpening(), "");
  EXPECT_EQ(journal.unreadableBatches(), 0u);
  ASSERT_GE(journal.batches().size(), 1u);
  const OperationJournal::Batch kept = journal.batches()[0];
  ASSERT_EQ(kept.items.size(), 10u);
  for (const OperationJournal::Item &item : kept.items) {
    EXPECT_EQ(item.original.rfind(first.folder + "/item-", 0), 0u) << item.original;
    EXPECT_EQ(bltest::readFile(item.trashed), "moved first");
  }
}
