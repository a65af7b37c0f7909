#include <QString>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "AppModel.h"
#include "FreeingSupport.h"
#include "HibernationRecord.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;
using bltest::folder;

namespace {

// The freedesktop Trash of the fake home, whose restores leave every Trash record behind.
class RecordKeepingTrash final : public FreedesktopTrash {
public:
  RecordKeepingTrash() : FreedesktopTrash(paths::xdgDataHome() + "/Trash", ::getuid()) {}
  TrashResult restoreRecordInto(const TrashedItem &item, const HeldFolder &folder,
                                const std::string &name) override {
    TrashResult result = FreedesktopTrash::restoreRecordInto(item, folder, name);
    if (result.ok()) {
      result.leftoverInfoFile = item.trashed + ".trashinfo";
      result.leftoverError = EROFS;
    }
    return result;
  }
};

class RestoreTest : public bltest::FreeingModelTest {
protected:
  std::shared_ptr<ScanTree> tree;
};

TEST_F(RestoreTest, OneMissingItemOfFourIsCountedAndComesBackLater) {
  auto model = freed({"a", "b", "c", "d"});
  ASSERT_TRUE(model->lastBatch());
  const OperationJournal::Batch batch = *model->lastBatch();
  ASSERT_EQ(batch.items.size(), 4u);
  const std::string aside = stateDir / "aside";
  ASSERT_EQ(std::rename(batch.items[2].trashed.c_str(), aside.c_str()), 0);

  model->restoreBatch(batch.id);
  EXPECT_FALSE(model->lastBatch());
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(),
            QStringLiteral("3 restored \u00B7 1 could not be restored (still in History)"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::partial);
  EXPECT_TRUE(pathExists(root / "a"));
  EXPECT_TRUE(pathExists(root / "d"));
  EXPECT_FALSE(pathExists(root / "c"));
  EXPECT_EQ(fakes.scanners->jobs.size(), 1u);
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

TEST_F(RestoreTest, AnOccupiedPlaceGivesAFreeNameBesideIt) {
  auto model = freed({"taken.txt"});
  bltest::writeFile(root / "taken.txt", "a newer file");
  model->restoreBatch(model->lastBatch()->id);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(), QStringLiteral("Restored 1 item"));
  EXPECT_EQ(bltest::readFile(root / "taken.txt"), "a newer file");
  EXPECT_TRUE(pathExists(root / "taken (restored).txt"));
}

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
  bltest::arrange(*model).setHibernatedProjects({hibernated});
  bltest::arrange(*model).setProjects({hibernated}); // listed twice, visited once

  bltest::makeDirs(project + "/node_modules");
  model->updateHibernationRecords();
  fakes.executor->runUntilIdle();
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

TEST_F(RestoreTest, UndoingAHibernationWakesTheProjectsRecord) {
  const std::string project = root / "proj";
  bltest::makeDirs(project + "/node_modules");
  bltest::makeDirs(project + "/target");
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

TEST_F(RestoreTest, WhatTheRestoreCouldNotFinishIsToldWithItsSeverity) {
  const QString dot = QStringLiteral(" \u00B7 ");
  struct Case {
    const char *name;
    std::function<void()> arrange; // before the items are freed
    std::function<void()> spoil;   // after, before the restore
    QString toast;
    bool twoItems = false;
  };
  const std::vector<Case> cases = {
      {"the History cannot be saved", [this] { journalFile = stateDir / "history/journal.json"; },
       [this] {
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
