/*
 * Runs the Projects screen over a model built on a temporary home and checks both the cards shown
 * and what happens on disk. The fixture lays out two project folders, then makeModel() builds the
 * model over them, and open() puts a presenter and a view on that model, so a model must exist
 * before open(). Some tests hand the model a project list written by hand, while the last one lets
 * a real scan find the project. Clicks go through the view, and the outcome is read from the
 * cards, the model's toast and journal, and the files themselves.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <sys/stat.h>

#include "Bytes.h"
#include "DiskScanner.h"
#include "HibernationRecord.h"
#include "ProjectsPresenter.h"
#include "Rule.h"
#include "ScanJob.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"
#include "support/QStringPrint.h"
#include "support/ScreenView.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"
#include "support/WaitUntil.h"

using namespace baylark;
using bltest::TempDir;
using bltest::writeFile;

// The Projects screen offscreen over a model of fakes whose projects, Trash, journal and restore
// tools are real files in the test's own home: each card's state and what its buttons hand to the
// model, and one project put to sleep and woken through the model.
namespace {

using Then = bltest::WindowDriver::Then;

// Searches depth first and returns the first visible match. Asking for an "elide" property keeps
// out items that carry the same string in a "text" property but are not text elements, so a hit
// means the words themselves are on screen.
QQuickItem *findText(QQuickItem *item, const QString &text) {
  if (item->isVisible() && item->property("text").toString() == text &&
      item->metaObject()->indexOfProperty("elide") >= 0)
    return item;
  for (QQuickItem *child : item->childItems())
    if (QQuickItem *found = findText(child, text))
      return found;
  return nullptr;
}

class ProjectsViewTest : public ::testing::Test, protected bltest::ScreenView<ProjectsPresenter> {
protected:
  // Times are set after the last write, because creating an entry renews the modification time of
  // the folder that holds it. The age is 60 × 86,400 = 5,184,000 seconds before the fake clock's
  // start, so it does not depend on the day the test runs.
  ProjectsViewTest() {
    fakes.user->home = home.path();
    for (const char *name :
         {"code/web/node_modules/left-pad", "code/web/build", "code/tool/target"})
      bltest::makeDirs(home / name);
    writeFile(home / "code/web/package.json", "{}\n");
    writeFile(home / "code/web/node_modules/left-pad/index.js", std::string(30'000, 'j'));
    writeFile(home / "code/web/build/app.js", std::string(8'000, 'b'));
    writeFile(home / "code/tool/target/tool.bin", std::string(12'000, 't'));
    // Untouched for two months: only a dormant project is offered for hibernation.
    const auto untouched =
        static_cast<int64_t>(bltest::ManualExecutor::startWallClock) - 60 * 86'400;
    for (const char *name :
         {"code/web/node_modules/left-pad/index.js", "code/web/package.json",
          "code/web/build/app.js", "code/tool/target/tool.bin", "code/web/node_modules/left-pad",
          "code/web/node_modules", "code/web/build", "code/tool/target", "code/web", "code/tool"})
      bltest::setModified(home / name, untouched);
  }
  // Closes the view while home and tree still exist: members of this class are destroyed before
  // the ScreenView base, so leaving it to the base would come too late.
  ~ProjectsViewTest() override { close(); }

  // Takes the environment by value, so a test can swap in its own tool lookup or scanner first.
  // The Trash and the journal are set here in any case. Draining the executor lets work queued by
  // the model's construction finish before a test looks at it.
  void makeModel(ModelEnv env) {
    env.trash = std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid());
    env.journalFile = home / ".local/share/Baylark/journal.json";
    model = std::make_unique<AppModel>(env);
    fakes.executor->runUntilIdle();
  }
  // The home as scanned, with web/ dormant and tool/ as it stands.
  void scanned() {
    makeModel(fakes.env());
    // The tree has to be in place before web() and tool() run, since both look up their node
    // numbers in it.
    tree = DiskScanner::scan(home.path(), 2);
    bltest::showTree(*model, tree);
    bltest::arrange(*model).setProjects({web(), tool()});
  }
  // The path must be in the scanned tree, as the lookup's result is dereferenced without a check.
  int at(const std::string &relative) const { return *tree->find(home / relative); }
  DevProject web() const {
    DevProject p;
    p.node = at("code/web");
    p.path = home / "code/web";
    p.name = "web";
    // Three days, although the files are 60 days old: the card's "last change 3 days ago" can then
    // come from this field alone and not from the files.
    p.lastActivity = static_cast<int64_t>(fakes.executor->wallClock()) - 3 * 86'400;
    // The sizes are taken from the tree instead of being written as 30,000 and 8,000, so they
    // agree with whatever the scanner counts for a folder.
    p.artefacts = {{at("code/web/node_modules"), ArtefactKind::nodeModules,
                    tree->size(at("code/web/node_modules"))},
                   {at("code/web/build"), ArtefactKind::other, tree->size(at("code/web/build"))}};
    return p;
  }
  DevProject tool() const {
    DevProject p;
    p.node = at("code/tool");
    p.path = home / "code/tool";
    p.name = "tool";
    // Differs on purpose from the 640,000 in the record below. A hibernated card must show the
    // record's total, and equal numbers would hide a card that summed the folders instead.
    p.artefacts = {{at("code/tool/target"), ArtefactKind::rustTarget, 12'000}};
    p.hibernated = HibernationRecord(1, {{"target", ArtefactKind::rustTarget, 640'000}});
    p.recordedHere = true; // hibernated by this application
    return p;
  }

  void open() {
    presenter = std::make_unique<ProjectsPresenter>(*model);
    openView("Cleanup/ProjectsView", {1000, 700});
  }
  // Null when no such card is shown, which is how the tests tell that a project has left the list.
  QQuickItem *card(const char *name) const {
    return bltest::findShownItem(view->rootObject(),
                                 QStringLiteral("projectCard:") + QLatin1String(name));
  }
  // Searches inside one card, because both cards use the same names for their buttons and labels.
  // The result is null for a missing card as well as for a missing item, so a check for null means
  // something only when the card is known to be there.
  QQuickItem *in(const char *cardName, const char *name) const {
    QQuickItem *found = card(cardName);
    return found ? bltest::findShownItem(found, QLatin1String(name)) : nullptr;
  }
  QString textIn(const char *cardName, const char *name) const {
    QQuickItem *found = in(cardName, name);
    return found ? found->property("text").toString() : QString();
  }
  // Collects the chip texts in the order of the item tree, parent before children, so comparing
  // the vector also checks their order. The lambda is held in a std::function because it has to
  // call itself by name.
  std::vector<QString> chips(const char *cardName) const {
    std::vector<QString> texts;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
      if (item->objectName() == QStringLiteral("chip"))
        texts.push_back(item->property("text").toString());
      for (QQuickItem *child : item->childItems())
        walk(child);
    };
    if (QQuickItem *found = card(cardName))
      walk(found);
    return texts;
  }

  TempDir home;
  // Empty until a test scans. The last test leaves it so, and therefore cannot use at(), web() or
  // tool().
  std::shared_ptr<ScanTree> tree;
};

} // namespace

// Goes through the states in turn on one fixture: an empty list, a dormant and a hibernated card
// side by side, then both of them busy.
TEST_F(ProjectsViewTest, EachCardShowsItsStateChipsPathAndSize) {
  makeModel(fakes.env());
  open();
  EXPECT_NE(bltest::findShownItem(view->rootObject(), QStringLiteral("projectsEmpty")), nullptr);
  // Drops the first window before scanned() puts another model in place of the one it shows.
  view.reset();
  scanned();
  open();
  EXPECT_EQ(bltest::findShownItem(view->rootObject(), QStringLiteral("projectsEmpty")), nullptr);

  // Dormant: the folders' sum, rebuildable, Hibernate; npm dependencies before build files.
  EXPECT_EQ(chips("web"), (std::vector<QString>{QStringLiteral("npm dependencies"),
                                                QStringLiteral("build files")}));
  EXPECT_EQ(textIn("web", "projectPath"), QStringLiteral("~/code/web"));
  EXPECT_EQ(textIn("web", "lastChange"), QString::fromUtf8("\u00B7 last change 3 days ago"));
  EXPECT_EQ(textIn("web", "projectSize"),
            QString::fromStdString(Bytes::format(web().artefactBytes())));
  EXPECT_EQ(textIn("web", "projectCaption"), QStringLiteral("rebuildable"));
  EXPECT_NE(in("web", "hibernate"), nullptr);
  EXPECT_EQ(in("web", "wake"), nullptr);
  EXPECT_NE(in("web", "dormantBadge"), nullptr);

  // Hibernated: the record's total, freed, Wake Up with its tooltip on hover.
  EXPECT_EQ(textIn("tool", "projectSize"), QString::fromStdString(Bytes::format(640'000)));
  EXPECT_EQ(textIn("tool", "projectCaption"), QStringLiteral("freed"));
  EXPECT_EQ(in("tool", "hibernate"), nullptr);
  QQuickItem *wake = in("tool", "wake");
  ASSERT_NE(wake, nullptr);
  const QString tooltip =
      QStringLiteral("Puts its folders back from the Trash as they were; what is no longer there "
                     "is rebuilt with each tool's official command.");
  // Checked before the mouse moves, since finding the tooltip later proves nothing if it was there
  // from the start.
  EXPECT_EQ(findText(view->contentItem(), tooltip), nullptr);
  // The point is the middle of the button's width, 10 pixels below its top edge, turned into
  // window coordinates.
  QTest::mouseMove(view.get(), wake->mapToScene(QPointF(wake->width() / 2, 10)).toPoint());
  EXPECT_TRUE(bltest::waitUntil([&] { return findText(view->contentItem(), tooltip) != nullptr; }))
      << "the tooltip shows on hover";

  // Busy: neither button, whatever the state.
  bltest::arrange(*model).setBusyProjects({home / "code/web", home / "code/tool"});
  ui.settle();
  for (const char *name : {"web", "tool"}) {
    EXPECT_EQ(in(name, "hibernate"), nullptr) << name;
    EXPECT_EQ(in(name, "wake"), nullptr) << name;
    EXPECT_NE(in(name, "projectSpinner"), nullptr) << name;
  }
  // Being busy takes the buttons away but leaves the caption of the state beneath.
  EXPECT_EQ(textIn("tool", "projectCaption"), QStringLiteral("freed"));
}

TEST_F(ProjectsViewTest, AProjectOfAnOldIndexIsDroppedAndNeverHandedOn) {
  scanned();
  open();
  ASSERT_NE(card("web"), nullptr);
  // Another tree in which web's index names another folder: no card, and its button's path
  // reaches nothing.
  auto other = bltest::buildTree(home.path(), {bltest::folder("a/b/c/d/e/f/g/h/i/j/k/l", 1)});
  // Swaps the tree and leaves the project list alone, so the list's node numbers now point into a
  // tree they were not taken from.
  bltest::arrange(*model).setTree(other);
  ui.settle();
  EXPECT_EQ(card("web"), nullptr);
  EXPECT_EQ(card("tool"), nullptr);
  EXPECT_NE(bltest::findShownItem(view->rootObject(), QStringLiteral("projectsEmpty")), nullptr);
  // With the cards gone there is no button to press, so the presenter is called directly, as a
  // late click would do.
  presenter->hibernate(QString::fromStdString(home / "code/web"));
  presenter->wake(QString::fromStdString(home / "code/tool"));
  EXPECT_TRUE(model->busyProjects().empty());
  ui.settle();
  EXPECT_TRUE(pathExists(home / "code/web/node_modules"));
  // No scan job was started either, so the refused calls left no trace in the model, on disk or
  // among the scanners.
  EXPECT_EQ(fakes.scanners->jobs.size(), 0u);
}

// Covers two ways in which a second or late request must change nothing: a repeat while the first
// is still running, and a project whose folder has gone.
TEST_F(ProjectsViewTest, HibernatePressedTwiceMovesOnceAndAVanishedFolderStaysDormant) {
  scanned();
  open();
  // Holding the jobs back keeps the project busy long enough to look at the spinner and to send
  // the second request.
  ui.click(in("web", "hibernate"), Then::holdJobs);
  EXPECT_EQ(model->busyProjects(), PathSet{home / "code/web"});
  EXPECT_NE(in("web", "projectSpinner"), nullptr);
  presenter->hibernate(QString::fromStdString(home / "code/web")); // the model refuses it
  ui.settle();
  // One batch for two requests: the repeat added nothing to the journal.
  EXPECT_EQ(model->journal().batches().size(), 1u);
  EXPECT_TRUE(model->busyProjects().empty());
  EXPECT_FALSE(pathExists(home / "code/web/node_modules"));
  EXPECT_TRUE(pathExists(home / "code/web/package.json"));

  // A project folder removed since the scan: nothing moves, the toast says so, the card stays.
  bltest::removeTree(home / "code/tool");
  // Still works after the folder is deleted, because the node numbers come from the tree in
  // memory. Clearing the record turns the card dormant, so that it offers Hibernate.
  DevProject gone = tool();
  gone.hibernated.reset();
  bltest::arrange(*model).setProjects({gone});
  ui.settle();
  ui.click(in("tool", "hibernate"));
  EXPECT_EQ(
      model->toastText(),
      QStringLiteral("tool could not hibernate: its folders could not be moved to the Trash"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  EXPECT_NE(in("tool", "hibernate"), nullptr);
  // Still the one batch from web/: the failed attempt is not journalled.
  EXPECT_EQ(model->journal().batches().size(), 1u);
}

// The record names a node_modules folder that this test never put in the Trash, so waking has to
// fall back on the rebuild command, and there is no npm to run it.
TEST_F(ProjectsViewTest, AFailedWakeReturnsToHibernatedWithTheCommandsToRun) {
  ModelEnv env = fakes.env();
  env.locateTool = [](const std::string &, const std::string &) -> std::optional<std::string> {
    return std::nullopt; // no npm on this machine
  };
  makeModel(env);
  tree = DiskScanner::scan(home.path(), 2);
  bltest::showTree(*model, tree);
  DevProject asleep = tool();
  asleep.hibernated = HibernationRecord(1, {{"node_modules", ArtefactKind::nodeModules, 5'000}});
  // Saved to disk as well as set in memory, so that the check on the record file below shows that
  // a failed wake keeps it.
  ASSERT_EQ(asleep.hibernated->save(home / "code/tool"), 0);
  bltest::arrange(*model).setProjects({asleep});
  open();
  ui.click(in("tool", "wake"), Then::holdJobs);
  EXPECT_NE(in("tool", "projectSpinner"), nullptr);
  EXPECT_EQ(in("tool", "wake"), nullptr);
  ui.settle();
  ASSERT_TRUE(model->toastText());
  EXPECT_EQ(model->toastText(),
            QStringLiteral("tool is still hibernating: run \u201Cnpm install\u201D in its folder"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  EXPECT_TRUE(model->busyProjects().empty());
  EXPECT_TRUE(pathExists(home / ("code/tool/" + std::string(HibernationRecord::fileName))));
  // The rescan after the wake may have replaced the list; the card is hibernated wherever shown.
  if (card("tool")) {
    EXPECT_NE(in("tool", "wake"), nullptr);
    EXPECT_EQ(in("tool", "projectSpinner"), nullptr);
  }
}

// The whole round trip, from a real scan through hibernation to waking, with the files on disk
// checked after each step.
TEST_F(ProjectsViewTest, AFixtureProjectSleepsAndWakesThroughTheModel) {
  // The real scanner and the shipped catalog find web/; an "npm" of the test's own brings its
  // dependencies back.
  TempDir tools;
  // This npm would write "back" into index.js. The file's content at the end therefore tells
  // whether the folder was rebuilt or returned from the Trash.
  writeFile(tools / "npm", "#!/bin/sh\nmkdir -p node_modules/left-pad && echo back > "
                           "node_modules/left-pad/index.js\n");
  ::chmod((tools / "npm").c_str(), 0755);
  fakes.rules->setBundled(RuleCatalog::loadBundled({"en"}));
  ModelEnv env = fakes.env();
  env.scanners = [](const std::string &path, int threads,
                    ExclusionReader exclusions) -> std::shared_ptr<ScanJob> {
    return std::make_shared<DiskScanJob>(path, threads, std::move(exclusions));
  };
  // The path is copied into the lambda, which keeps its own string. Tools other than npm are
  // reported as missing.
  env.locateTool = [npm = tools / "npm"](const std::string &name,
                                         const std::string &) -> std::optional<std::string> {
    return name == "npm" ? std::optional<std::string>(npm) : std::nullopt;
  };
  makeModel(env);
  bltest::arrange(*model).setPhase(Phase::home());
  model->scan(ScanTarget::folder(home / "code"), false);
  // The scan is a real one, while the model's follow-up work waits on the fake executor, so each
  // poll has to run that executor for the phase to move on.
  ASSERT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    return model->phase() == Phase::ready();
  }));
  open();
  ASSERT_NE(card("web"), nullptr) << "the scan found the project";
  EXPECT_EQ(chips("web")[0], QStringLiteral("npm dependencies"));

  ui.click(in("web", "hibernate"));
  EXPECT_FALSE(pathExists(home / "code/web/node_modules"));
  EXPECT_TRUE(pathExists(home / "code/web/package.json"));
  // Loaded from the project folder, so the size on the card is compared with what was really
  // written there.
  const auto record = HibernationRecord::load(home / "code/web");
  ASSERT_TRUE(record);
  EXPECT_TRUE(model->toastText()->startsWith(QStringLiteral("web is hibernating")));
  ASSERT_NE(card("web"), nullptr);
  EXPECT_EQ(textIn("web", "projectCaption"), QStringLiteral("freed"));
  EXPECT_EQ(textIn("web", "projectSize"),
            QString::fromStdString(Bytes::format(record->totalBytes())));
  ASSERT_NE(in("web", "wake"), nullptr);

  ui.click(in("web", "wake"));
  // Both conditions are needed: the project may be free again while a scan is still under way, and
  // the card is to be read once the model has settled.
  ASSERT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    return model->busyProjects().empty() && model->phase() == Phase::ready();
  }));
  ui.settle();
  // No lock file names its packages: the user's own node_modules comes back from the Trash.
  EXPECT_EQ(model->toastText(),
            QStringLiteral("web is awake \u00B7 node_modules is back from the Trash"));
  EXPECT_EQ(bltest::readFile(home / "code/web/node_modules/left-pad/index.js"),
            std::string(30'000, 'j'));
  EXPECT_FALSE(pathExists(home / ("code/web/" + std::string(HibernationRecord::fileName))));
  // Awake, the project is dormant again with its dependencies back.
  ASSERT_NE(card("web"), nullptr);
  EXPECT_NE(in("web", "hibernate"), nullptr);
  EXPECT_EQ(textIn("web", "projectCaption"), QStringLiteral("rebuildable"));
}
