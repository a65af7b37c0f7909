/*
 * Tests that trashing an item, running a removal tool on it or hibernating its project acts only
 * on what the scan saw. Each case scans a small project, changes the disk behind the model's back,
 * starts the act and runs the queued work until it is idle. It then compares an outside folder
 * with its earlier fingerprint and checks what the model reports. Two further tests cover the
 * unchanged item, which must move, and the identity check that tells a remade item from the
 * scanned one.
 */
#include <QString>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

#include "AppModel.h"
#include "BindMount.h"
#include "HibernationRecord.h"
#include "ScannedPath.h"
#include "model/FreeingSupport.h"
#include "platform/FileSystem.h"
#include "support/Fingerprint.h"
#include "support/FixtureTree.h"
#include "support/ShownTree.h"

using namespace baylark;
namespace fs = std::filesystem;

namespace {

using bltest::fingerprint;

// No toast gives an empty string, so the failure messages below can print it in either case.
std::string toastText(const AppModel &model) {
  return model.toastText().value_or(QString()).toStdString();
}

enum class Act { trash, tool, hibernate };
enum class Change { itemBecameLink, parentBecameLink, itemBecameMountPoint };

const char *actName(Act act) {
  return act == Act::trash ? "Trash move" : act == Act::tool ? "tool command" : "hibernation";
}
const char *changeName(Change change) {
  return change == Change::itemBecameLink     ? "the item became a link"
         : change == Change::parentBecameLink ? "a parent became a link"
                                              : "the item became a mount point";
}

// A scanned project <root>/proj with node_modules/, and a look-alike outside the scan that
// whatever replaces them after the scan points at.
class RemovalRoadTest : public bltest::FreeingModelTest {
protected:
  // Used for both the scanned and the outside folder: an act that strayed through a link would
  // find the same names there and do visible damage.
  void layOut(const std::string &folder) {
    bltest::writeFile(folder + "/proj/package.json", "{}");
    bltest::writeFile(folder + "/proj/node_modules/left-pad/index.js", "module.exports = 1;");
    bltest::writeFile(folder + "/proj/node_modules/.bin/tool", "#!/bin/sh\n");
  }
};

} // namespace

// Between the scan and the act, the item or a folder above it is replaced: by a link to the
// look-alike outside the scan, or by a volume mounted on it. Nothing outside moves or changes,
// and the item is reported failed with the reason.
TEST_F(RemovalRoadTest, NothingIsDoneThroughAPathThatChangedSinceTheScan) {
  for (const Act act : {Act::trash, Act::tool, Act::hibernate}) {
    for (const Change change :
         {Change::itemBecameLink, Change::parentBecameLink, Change::itemBecameMountPoint}) {
      SCOPED_TRACE(std::string(actName(act)) + ", " + changeName(change));
      bltest::TempDir scanned, outside;
      layOut(scanned.path());
      layOut(outside.path());
      const std::string item = scanned / "proj/node_modules";
      // Scanned before the change, so the tree still describes the original folders when the act
      // begins.
      const auto shown = bltest::scanFixture(scanned.path());
      ASSERT_TRUE(shown);
      const int node = *shown->find(item);
      const int project = *shown->find(scanned / "proj");

      // Declared after the two temporary folders, so it is destroyed before them, while both still
      // exist.
      std::unique_ptr<bltest::BindMount> mount;
      switch (change) {
      case Change::itemBecameLink:
        fs::remove_all(item);
        fs::create_directory_symlink(outside / "proj/node_modules", item);
        break;
      case Change::parentBecameLink:
        // The item's path still leads to a node_modules folder, but now to the one outside; only a
        // check of the parent folders can notice.
        fs::rename(scanned / "proj", scanned / "proj.moved");
        fs::create_directory_symlink(outside / "proj", scanned / "proj");
        break;
      case Change::itemBecameMountPoint:
        mount = std::make_unique<bltest::BindMount>(outside / "proj/node_modules", item);
        // Where mounting is not possible, continue goes on to the next change in the loop, so just
        // this combination is skipped.
        if (!mount->mounted()) {
          std::cout << "[ SKIPPED  ] " << actName(act) << " on a mount point: " << mount->why()
                    << "\n";
          continue;
        }
        break;
      }
      // Taken after the replacement and before the act, so any difference found later comes from
      // the act itself.
      const auto before = fingerprint(outside.path());

      fakes.runner->deadline = 5;
      const std::string log = stateDir / "tool.log";
      // The log lies in the test's state folder, which all cases share. One left by an earlier
      // case would look like a tool run in this one.
      std::remove(log.c_str());
      // A tool that follows what it is given and empties it.
      writeTool("conda", "echo ran >> '" + log + "'\nrm -rf -- \"$4\"/* \"$4\"/.bin\n");
      const Rule rule =
          bltest::makeRule("envs", Safety::safe, Rule::Action::Kind::command, "conda.envRemove");
      auto model = makeModel();
      // Only the tool case gets a match with the command rule. Without a match, freeing the same
      // node is a move to the Trash.
      bltest::showTree(*model, shown,
                       act == Act::tool ? std::vector<RuleMatch>{{rule, node}}
                                        : std::vector<RuleMatch>{});
      if (act == Act::hibernate) {
        DevProject dormant;
        dormant.node = project;
        dormant.path = scanned / "proj";
        dormant.name = "proj";
        dormant.artefacts = {{node, ArtefactKind::nodeModules, shown->size(node)}};
        model->hibernateProject(dormant);
      } else {
        model->freeItems({node});
      }
      // The model hands its work to the fake executor, so the checks below mean nothing until the
      // queue is empty.
      fakes.executor->runUntilIdle();

      EXPECT_EQ(fingerprint(outside.path()), before) << "the folder outside the scan changed";
      EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure) << toastText(*model);
      EXPECT_FALSE(model->lastBatch());
      EXPECT_FALSE(pathExists(log)) << "the tool ran";
      // With the parent turned into a link, a record written into the scanned project would land
      // in this outside folder.
      EXPECT_FALSE(pathExists(outside / ("proj/" + std::string(HibernationRecord::fileName))));
      if (act != Act::hibernate) {
        EXPECT_TRUE(toastText(*model).starts_with("1 failed: ")) << toastText(*model);
      }
      EXPECT_TRUE(pathExists(item)) << "what took the item's place stays";
      // A failed act must leave the node in the shown tree, since nothing was freed.
      EXPECT_FALSE(shown->isRemoved(node));
    }
  }
}

// The same moves with nothing changed go ahead: the check refuses only what changed.
TEST_F(RemovalRoadTest, AnUnchangedItemIsMovedThroughTheFolderItWasFoundIn) {
  bltest::TempDir scanned;
  layOut(scanned.path());
  const auto shown = bltest::scanFixture(scanned.path());
  ASSERT_TRUE(shown);
  auto model = makeModel();
  bltest::showTree(*model, shown);
  model->freeItems({*shown->find(scanned / "proj/node_modules")});
  fakes.executor->runUntilIdle();
  ASSERT_TRUE(model->lastBatch()) << toastText(*model);
  const OperationJournal::Item &moved = model->lastBatch()->items.at(0);
  EXPECT_FALSE(pathExists(scanned / "proj/node_modules"));
  EXPECT_EQ(bltest::readFile(moved.trashed + "/left-pad/index.js"), "module.exports = 1;");
  // Needed before the comparison: two empty identities would compare equal and prove nothing.
  ASSERT_TRUE(moved.identity);
  // A rename keeps device and inode, so equal identities show that the scanned folder itself was
  // moved, not a copy of it.
  EXPECT_EQ(identityAt(AT_FDCWD, moved.trashed), moved.identity);
}

// The walk keeps each node's (device, inode), so an item deleted and made again under its
// name, which no link or mount betrays, is told apart too.
TEST(ScannedPath, AnItemMadeAgainUnderItsNameIsNotTheOneScanned) {
  bltest::TempDir scanned;
  bltest::writeFile(scanned / "a/b/file.txt", "first");
  const auto tree = bltest::scanFixture(scanned.path());
  ASSERT_TRUE(tree);
  for (const std::string relative : {"", "a", "a/b", "a/b/file.txt"}) {
    // The empty name stands for the scanned folder itself, whose identity is kept too.
    const std::string path = relative.empty() ? scanned.path() : scanned / relative;
    EXPECT_EQ(tree->identity(*tree->find(path)), identityAt(AT_FDCWD, path)) << path;
  }
  const ScannedPath road = ScannedPath::of(*tree, *tree->find(scanned / "a/b/file.txt"));
  EXPECT_EQ(road.path(), scanned / "a/b/file.txt");
  // Reopening must work while nothing has changed, or the failures below would prove nothing.
  ASSERT_TRUE(road.reopen());

  // Renamed rather than deleted: the old folder keeps its inode in use, so the new a/b cannot be
  // given the same one and look unchanged.
  fs::rename(scanned / "a/b", scanned / "a/old-b");
  bltest::writeFile(scanned / "a/b/file.txt", "second");
  const auto reopened = road.reopen();
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().kind, ScanDrift::Kind::replaced);
  // Now nothing bears the name b, although the scanned folder still exists as old-b, so the drift
  // is reported as vanished.
  fs::remove_all(scanned / "a/b");
  EXPECT_EQ(road.reopen().error().kind, ScanDrift::Kind::vanished);
}
