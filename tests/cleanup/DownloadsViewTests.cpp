/*
 * Runs the QML view with its presenters on one AppModel and checks both directions between them. A
 * test scans the temporary home, hands the tree and a list of findings to the model, opens the
 * view and looks items up by object name. Clicks go through the view to the model, whose
 * Collector, pending question, toast and files on disk are then read back. After a change to the
 * model the tests settle or wait before they read the view.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "CollectorPresenter.h"
#include "DiskScanner.h"
#include "DownloadsPresenter.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"
#include "support/ScreenView.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"
#include "support/WaitUntil.h"

using namespace baylark;
using bltest::TempDir;
using bltest::writeFile;
using Kind = DownloadsHygiene::Kind;

// The Downloads Cleanup screen offscreen over a model of fakes whose Downloads folder, Trash and
// journal are real files in the test's own home: what its buttons hand to the model, and what
// it shows when the model's findings, tree and Collector change.
namespace {

// The model, its fakes, the main presenter, the view and ui come from the ScreenView base. This
// class adds the home folder, the tree scanned from it and a second presenter for the Collector
// bar.
class DownloadsViewTest : public ::testing::Test, protected bltest::ScreenView<DownloadsPresenter> {
protected:
  DownloadsViewTest() {
    // The home is set before fakes.env() is taken, and the Trash and journal are put into env
    // before the model is built from it.
    fakes.user->home = home.path();
    writeFile(home / "Downloads/setup.deb", std::string(40'000, 's'));
    writeFile(home / "Downloads/photos.zip", std::string(9'000, 'p'));
    bltest::makeDirs(home / "Downloads/photos");
    writeFile(home / "Downloads/notes.zip", std::string(5'000, 'n'));
    bltest::makeDirs(home / "Downloads/notes");
    writeFile(home / "Downloads/disk.iso", std::string(20'000, 'd'));
    writeFile(home / "Downloads/disk (1).iso", std::string(20'000, 'd'));
    ModelEnv env = fakes.env();
    // A real Trash takes the place of the one in the fakes' environment, so a confirmed move
    // changes the disk and pathExists can judge it.
    env.trash = std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid());
    env.journalFile = home / ".local/share/Baylark/journal.json";
    model = std::make_unique<AppModel>(env);
    fakes.executor->runUntilIdle();
  }
  ~DownloadsViewTest() override {
    // The view holds a raw pointer to collector, so it goes first. Left to the language, collector
    // would die before the view, because members of a derived class are destroyed before those of
    // its base.
    view.reset();
    collector.reset();
    close();
  }

  // The home as a scan leaves it, with the findings a scan of it makes.
  void scanned() {
    // The tree is replaced first because at() looks the names below up in it, and an index means
    // something only in the tree it came from.
    tree = DiskScanner::scan(home.path(), 2);
    bltest::showTree(*model, tree);
    bltest::arrange(*model).setDownloadFindings(
        {{at("setup.deb"), Kind::installedInstaller, "Setup"},
         {at("photos.zip"), Kind::extractedArchive, "photos"},
         {at("notes.zip"), Kind::extractedArchive, "notes"},
         {at("disk (1).iso"), Kind::duplicateDownload, "disk.iso"}});
  }
  int at(const std::string &name) const { return *tree->find(home / ("Downloads/" + name)); }

  // Works before or after scanned(): opened first, the view starts on a model without findings and
  // has to follow the later changes.
  void open() {
    presenter = std::make_unique<DownloadsPresenter>(*model);
    collector = std::make_unique<CollectorPresenter>(*model);
    openView("Cleanup/DownloadsView", {900, 800},
             {{"collector", QVariant::fromValue<QObject *>(collector.get())}});
  }
  // Null means the item is not shown, which is how the tests check that a row, card or button is
  // gone.
  QQuickItem *find(const QString &name) const {
    return bltest::findShownItem(view->rootObject(), name);
  }
  // A row's object name ends in its node index, so it is found only by the index it was made for.
  QQuickItem *row(int node) const {
    return find(QStringLiteral("downloadsRow:") + QString::number(node));
  }
  // The result is in the order of this list, not in the order of the cards on the screen.
  std::vector<QString> groupsShown() const {
    std::vector<QString> shown;
    for (const char *kind : {"installedInstaller", "extractedArchive", "duplicateDownload"})
      if (find(QStringLiteral("downloadsGroup:") + QLatin1String(kind)))
        shown.push_back(QLatin1String(kind));
    return shown;
  }

  TempDir home;
  // The tree of the last scanned() call. It stays as it is when a test gives the model another
  // tree directly, so at() then still answers with the old indices.
  std::shared_ptr<ScanTree> tree;
  std::unique_ptr<CollectorPresenter> collector;
};

} // namespace

TEST_F(DownloadsViewTest, OneKindGivesOneCardAndNoTreeGivesTheHeaderOnly) {
  open();
  EXPECT_NE(find(QStringLiteral("downloadsEmpty")), nullptr) << "nothing found yet";
  EXPECT_EQ(find(QStringLiteral("downloadsAddAll")), nullptr);

  scanned();
  ui.settle();
  EXPECT_EQ(groupsShown().size(), 3u);
  EXPECT_EQ(find(QStringLiteral("downloadsEmpty")), nullptr);

  bltest::arrange(*model).setDownloadFindings(
      {{at("photos.zip"), Kind::extractedArchive, "photos"}});
  ui.settle();
  EXPECT_EQ(groupsShown(), std::vector<QString>{QStringLiteral("extractedArchive")});
  QQuickItem *card = find(QStringLiteral("downloadsGroup:extractedArchive"));
  ASSERT_NE(card, nullptr);
  // Polled, as the card may reach its final height only after settle() has returned.
  EXPECT_TRUE(bltest::waitUntil([&] { return card->height() < 120; }))
      << "one row, the others take no space: " << card->height();

  // Findings while the model holds no tree: the header and "Add All", no card.
  bltest::arrange(*model).setTree(nullptr);
  ui.settle();
  EXPECT_TRUE(groupsShown().empty());
  EXPECT_NE(find(QStringLiteral("downloadsAddAll")), nullptr);
  EXPECT_EQ(find(QStringLiteral("downloadsEmpty")), nullptr);
}

TEST_F(DownloadsViewTest, AddAllTwiceCollectsNothingMoreAndLeavesCollectedOnesIn) {
  scanned();
  open();
  // Collected before the signal is connected, so the count starts at zero and this file keeps the
  // first place. "Add All" then appends the other three in the findings' order, 1 + 3 = 4.
  model->collect(at("notes.zip"));
  int changes = 0;
  QObject::connect(model.get(), &AppModel::collectorChanged, [&] { ++changes; });
  ui.click(find(QStringLiteral("downloadsAddAll")));
  EXPECT_EQ(changes, 1) << "one change of the Collector";
  EXPECT_EQ(model->collector(), (std::vector<int>{at("notes.zip"), at("setup.deb"),
                                                  at("photos.zip"), at("disk (1).iso")}));
  ui.click(find(QStringLiteral("downloadsAddAll")));
  EXPECT_EQ(changes, 1) << "nothing more, nothing taken out";
  EXPECT_EQ(model->collector().size(), 4u);
}

TEST_F(DownloadsViewTest, TheCollectorBarAppearsAndGoes) {
  scanned();
  open();
  EXPECT_EQ(find(QStringLiteral("collectorBar")), nullptr);
  ui.click(find(QStringLiteral("downloadsAddAll")));
  EXPECT_TRUE(bltest::waitUntil([&] { return find(QStringLiteral("collectorBar")) != nullptr; }));
  // Emptied through the model and not by a click, so the bar has to follow the model's own change.
  bltest::arrange(*model).setCollector({});
  EXPECT_TRUE(bltest::waitUntil([&] { return find(QStringLiteral("collectorBar")) == nullptr; }));
}

TEST_F(DownloadsViewTest, ALongNameStaysOnOneLineCutInTheMiddle) {
  const std::string name = std::string(120, 'a') + "-the-end.iso";
  // Written before scanned(), or at(name) would find no node for it.
  writeFile(home / ("Downloads/" + name), "x");
  scanned();
  bltest::arrange(*model).setDownloadFindings({{at(name), Kind::duplicateDownload, "disk.iso"}});
  open();
  auto *text =
      qobject_cast<QQuickItem *>(find(QStringLiteral("downloadsRow:") + QString::number(at(name)))
                                     ->findChild<QObject *>(QStringLiteral("rowName")));
  ASSERT_NE(text, nullptr);
  // The elide mode is only a setting. That truncated is true shows the 132 characters really were
  // cut, and a line count of 1 rules out wrapping.
  EXPECT_EQ(text->property("elide").toInt(), int(Qt::ElideMiddle));
  EXPECT_TRUE(text->property("truncated").toBool());
  EXPECT_EQ(text->property("lineCount").toInt(), 1);
}

TEST_F(DownloadsViewTest, ARowOfAnOldIndexIsDroppedAndNeverHandedOn) {
  scanned();
  open();
  const int photos = at("photos.zip");
  ASSERT_NE(row(photos), nullptr);

  // A rescan's tree in place of the shown one, its findings not made yet: the old findings
  // name nodes of a tree no longer shown, whatever those indices now hold.
  auto rescan = DiskScanner::scan(home.path(), 2);
  // Only the tree is replaced, so the model keeps the old findings. The rescan sees the same files
  // and the old index may well be valid in it: the row has to go because the tree changed, not
  // because the index is out of range.
  bltest::arrange(*model).setTree(rescan);
  ui.settle();
  EXPECT_EQ(row(photos), nullptr);
  EXPECT_TRUE(groupsShown().empty());
  // Called on the presenter directly, as there is no row left to click. Neither call may reach the
  // model or the file manager.
  presenter->moveToTrash(photos);
  presenter->reveal(photos);
  EXPECT_FALSE(model->pendingTrash());
  EXPECT_TRUE(fakes.revealed->empty());

  // A removal from the shown tree takes its row away.
  scanned();
  ui.settle();
  ASSERT_NE(row(at("setup.deb")), nullptr);
  // Takes paths, not indices. The node keeps its index, so at() below still finds it.
  model->forgetRemoved({home / "Downloads/setup.deb"});
  ui.settle();
  EXPECT_EQ(row(at("setup.deb")), nullptr);
  // Even listed again, a removed node is no row.
  bltest::arrange(*model).setDownloadFindings(
      {{at("setup.deb"), Kind::installedInstaller, "Setup"},
       {at("photos.zip"), Kind::extractedArchive, "photos"}});
  ui.settle();
  EXPECT_EQ(row(at("setup.deb")), nullptr);
  presenter->moveToTrash(at("setup.deb"));
  EXPECT_FALSE(model->pendingTrash());
  ASSERT_NE(row(at("photos.zip")), nullptr);
  // The row that is left still works, so the empty results above do not come from a dead reveal.
  ui.click(row(at("photos.zip"))->findChild<QQuickItem *>(QStringLiteral("reveal")));
  EXPECT_EQ(*fakes.revealed, std::vector<std::string>{home / "Downloads/photos.zip"});
}

TEST_F(DownloadsViewTest, AFileDeletedSinceTheScanFailsWithTheToastAndItsRowGoes) {
  scanned();
  open();
  const int setup = at("setup.deb");
  // Deleted behind the model's back: the tree still lists the file, so its row can be clicked and
  // the failure comes only with the move.
  ASSERT_TRUE(::unlink((home / "Downloads/setup.deb").c_str()) == 0);
  ui.click(row(setup)->findChild<QQuickItem *>(QStringLiteral("trash")));
  ASSERT_EQ(model->pendingTrash(), setup) << "the model's confirmation asks";
  // The click only sets the pending node. Nothing moves before this call.
  model->confirmTrash();
  ui.settle();
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  ASSERT_TRUE(model->toastText());
  EXPECT_EQ(row(setup), nullptr);
  for (const char *kept : {"photos.zip", "notes.zip", "disk.iso", "disk (1).iso"})
    EXPECT_TRUE(pathExists(home / (std::string("Downloads/") + kept))) << kept;
  EXPECT_TRUE(tree->isRemoved(setup)) << "the shown tree forgot the file";

  // A file still there goes to the Trash through the same confirmation.
  bltest::arrange(*model).setDownloadFindings(
      {{at("photos.zip"), Kind::extractedArchive, "photos"}});
  ui.settle();
  ASSERT_NE(row(at("photos.zip")), nullptr);
  ui.click(row(at("photos.zip"))->findChild<QQuickItem *>(QStringLiteral("trash")));
  model->confirmTrash();
  ui.settle();
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::success);
  EXPECT_FALSE(pathExists(home / "Downloads/photos.zip"));
  // Only the archive moves. The folder it was extracted to stays.
  EXPECT_TRUE(pathExists(home / "Downloads/photos"));
  EXPECT_EQ(row(at("photos.zip")), nullptr);
}
