#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "AppsPresenter.h"
#include "CloudPresenter.h"
#include "CollectorFigures.h"
#include "HibernationRecord.h"
#include "Prefs.h"
#include "RemovalVerdict.h"
#include "ScanJob.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "support/FolderApps.h"
#include "support/ShellWindow.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"
#include "support/WaitUntil.h"

using namespace baylark;
using bltest::file;
using bltest::findShownItem;
using bltest::findVisibleItem;
using bltest::writeFile;

// What the screens offer after a scan of a realistic home with a full Trash, in the real window
// under an X server of its own, each screen reached as a user reaches it: the Trash's card on
// Free Up Space, the Collector's review, the inspector on a trashed file reached by the list's
// keys, Uninstall Apps with an app named by a reverse-DNS id and an entry a removed app left, and
// Projects with a fresh, a dormant and a hibernated project. Screenshots in light and dark go
// under the build folder.
namespace {

constexpr uint64_t MB = 1'000'000;

class OffersWindow : public bltest::ShellWindowIn {
protected:
  OffersWindow() {
    fakes.user->home = home.path();
    // Zed in a folder of its own, with its settings and data where its id's last part names them.
    const std::string zed = home / ".local/opt/zed";
    writeFile(zed + "/bin/zed", "#!/bin/sh\n");
    writeFile(zed + "/lib/zed-editor.bin", std::string(1'800'000, 'z'));
    writeFile(bltest::folderAppEntry(home, "dev.zed.Zed"),
              "[Desktop Entry]\nType=Application\nName=Zed\nExec=" + zed +
                  "/bin/zed %U\nStartupWMClass=dev.zed.Zed\n");
    writeFile(home / ".config/zed/settings.json", "{}\n");
    writeFile(home / ".local/share/zed/db/0-stable.sqlite", std::string(2'500'000, 'd'));
    writeFile(home / ".cache/zed/extensions.json", std::string(300'000, 'c'));
    // The entry of a tool removed by hand: its program is gone.
    writeFile(bltest::folderAppEntry(home, "io.github.painter.Sketchbook"),
              "[Desktop Entry]\nType=Application\nName=Sketchbook\nExec=" +
                  home / ".local/opt/sketchbook/sketchbook" + "\n");
    writeFile(home / ".config/sketchbook/brushes.ini", std::string(120'000, 'b'));
    bltest::addFolderApp(home, "org.example.Atlas", "Atlas", 800'000, "0.9");
    locations.ownAppFolders.push_back(home / ".local/opt");
    // A project put to sleep ten days ago, last worked on three months ago.
    const HibernationRecord record(daysAgo(10),
                                   {{"node_modules", ArtefactKind::nodeModules, 240 * MB}});
    bltest::makeDirs(home / "code/oldsite");
    EXPECT_EQ(record.save(home / "code/oldsite"), 0);
  }
  ~OffersWindow() override { close(); }

  std::string path(const std::string &relative) const { return home / relative; }
  int at(const std::string &relative) const { return *tree->find(path(relative)); }

  // The window after a scripted scan of `nodes` under the home, matched by the shipped catalog.
  void open(const std::vector<bltest::TreeNode> &nodes,
            const std::function<void(ModelEnv &)> &adjust = {}) {
    tree = bltest::buildTree(home.path(), nodes);
    fakes.scanners->push({{}, tree, std::nullopt});
    fakes.rules->setBundled(RuleCatalog::loadBundled({"en"}));
    ModelEnv env = fakes.env();
    env.appLocations = [this](const std::string &) { return locations; };
    if (adjust)
      adjust(env);
    makeShell(env);
    ASSERT_NO_FATAL_FAILURE(showWindow());
    ASSERT_TRUE(scanned(ScanTarget::folder(home.path())));
    ASSERT_TRUE(ui.activate());
  }
  // A realistic home: 561 MB in the Trash, caches, projects, Downloads.
  std::vector<bltest::TreeNode> realisticHome() const {
    return {file(".local/share/Trash/files/backup-2024.tar", 400 * MB, daysAgo(20)),
            file(".local/share/Trash/files/videos/clip.mp4", 161 * MB, daysAgo(25)),
            file(".local/share/Trash/info/backup-2024.tar.trashinfo", 4096, daysAgo(20)),
            file(".local/share/Trash/info/videos.trashinfo", 4096, daysAgo(25)),
            file(".local/share/zed/db/0-stable.sqlite", 25 * MB, daysAgo(1)),
            file(".cache/thumbnails/large/a.png", 120 * MB, daysAgo(1)),
            file(".npm/_cacache/index-v5/blob", 250 * MB, daysAgo(3)),
            file("code/webshop/node_modules/react/index.js", 180 * MB, daysAgo(365)),
            file("code/webshop/package.json", 1000, daysAgo(365)),
            file("code/fresh/node_modules/vite/index.js", 150 * MB, daysAgo(0)),
            file("code/fresh/package.json", 1000, daysAgo(0)),
            file("code/oldsite/" + std::string(HibernationRecord::fileName), 4096, daysAgo(10)),
            file("code/oldsite/package.json", 1000, daysAgo(90)),
            file("Downloads/obsidian_1.4.16_amd64.deb", 95 * MB, daysAgo(2)),
            file("Downloads/zoom_amd64.deb", 80 * MB, daysAgo(60)),
            file("Documents/report.pdf", 20 * MB, daysAgo(40))};
  }
  // The Free Up Space cards titled `title`, in the screen's order.
  std::vector<QQuickItem *> cardsTitled(const QString &title) const {
    std::vector<QQuickItem *> cards;
    for (int i = 0; i < 30; ++i) {
      QQuickItem *card = item(QStringLiteral("groupCard%1").arg(i));
      if (!card)
        break;
      QQuickItem *shownTitle = findVisibleItem(card, QStringLiteral("cardTitle"));
      if (shownTitle && shownTitle->property("text").toString() == title)
        cards.push_back(card);
    }
    return cards;
  }
  // The Free Up Space card titled "Trash".
  QQuickItem *trashCard() const {
    const std::vector<QQuickItem *> cards = cardsTitled(QStringLiteral("Trash"));
    return cards.empty() ? nullptr : cards.front();
  }
  static QString textOf(QQuickItem *found) {
    return found ? found->property("text").toString() : QString();
  }
  AppsPresenter &apps() const { return *shell->windowModel().appsPresenter(); }
  // The figure the sidebar's row of that title shows; empty without one.
  QString sidebarBytes(const QString &title) const {
    for (const QVariant &section : shell->windowModel().sidebar())
      for (const QVariant &row : section.toMap().value("rows").toList())
        if (row.toMap().value("title").toString() == title)
          return row.toMap().value("bytes").toString();
    return {};
  }

  bltest::TempDir home;
  AppLocations locations = bltest::folderAppLocations(home);
  std::shared_ptr<ScanTree> tree;
};

} // namespace

TEST_P(OffersWindow, TheTrashIsExplainedNeverOfferedAndTheCollectorTakesOnlyWhatCanGo) {
  ASSERT_NO_FATAL_FAILURE(open(realisticHome()));
  const std::string trash = path(".local/share/Trash");

  // Free Up Space: the Trash's card keeps its size, says how to empty it, offers nothing.
  clickSidebar("Free Up Space");
  ASSERT_EQ(route(), QStringLiteral("reclaim"));
  QQuickItem *card = trashCard();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(textOf(findShownItem(card, QStringLiteral("howToText"))),
            QStringLiteral("Empty the Trash from Files when you are sure."));
  EXPECT_EQ(findShownItem(card, QStringLiteral("groupCollect")), nullptr);
  ui.click(findShownItem(card, QStringLiteral("expand")));
  ui.atRest();
  QQuickItem *row = findShownItem(card, QStringLiteral("itemRow0"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(findShownItem(row, QStringLiteral("trash")), nullptr) << "no Move to Trash";
  EXPECT_EQ(findShownItem(row, QStringLiteral("itemCollect")), nullptr);
  const QString found = textOf(item("categoryFound"));
  EXPECT_FALSE(found.startsWith(QStringLiteral("1.")))
      << "561 MB of Trash are not counted as found: " << found.toStdString();
  // The badge and the header read one value.
  EXPECT_TRUE(
      found.contains(QString::fromStdString(model->textContext().bytes(model->reclaimable())) +
                     QStringLiteral(" safe to remove right away")))
      << found.toStdString();
  EXPECT_TRUE(item("goalMenu")->isEnabled());
  shot("offers-reclaim");

  // Add All Safe Items, then the review: nothing of the Trash, and something to free.
  ui.click(item("addAllSafe"));
  ui.atRest();
  ASSERT_FALSE(model->collector().empty());
  for (const int node : model->collector())
    EXPECT_FALSE(tree->path(node).starts_with(trash)) << tree->path(node);
  ui.click(item("reviewButton", bltest::Seen::shown));
  ASSERT_TRUE(model->showReview());
  ui.atRest();
  QQuickItem *freeButton = item("freeButton", bltest::Seen::shown);
  ASSERT_NE(freeButton, nullptr);
  EXPECT_TRUE(freeButton->isEnabled());
  EXPECT_FALSE(textOf(freeButton).endsWith(QStringLiteral(" 0 bytes")));
  shot("offers-collector");
  ui.key(Qt::Key_Escape);
  EXPECT_FALSE(model->showReview());

  // The map as a list, walked by the keys into the Trash: the inspector offers nothing there.
  clickSidebar("Map");
  ui.key(Qt::Key_3, Qt::ControlModifier);
  ASSERT_EQ(model->viewMode(), ViewMode::list);
  for (const char *step :
       {".local", ".local/share", ".local/share/Trash", ".local/share/Trash/files",
        ".local/share/Trash/files/backup-2024.tar"}) {
    ui.key(Qt::Key_Down);
    ASSERT_EQ(model->selection(), at(step)) << step;
    if (tree->isDirectory(at(step)))
      ui.key(Qt::Key_Return);
  }
  ui.atRest();
  QQuickItem *primary = item("primaryAction", bltest::Seen::shown);
  QQuickItem *collector = item("collectorAction", bltest::Seen::shown);
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(collector, nullptr);
  EXPECT_FALSE(primary->isEnabled()) << "no Move to Trash in the Trash";
  EXPECT_FALSE(collector->isEnabled());
  EXPECT_TRUE(textOf(item("explanation", bltest::Seen::shown))
                  .startsWith(QStringLiteral("Files you already moved to the Trash.")));
  const Removal verdict = model->removalVerdict(*model->selection());
  ASSERT_NE(verdict.blockedMessage(), nullptr);
  EXPECT_EQ(*verdict.blockedMessage(), inTrashReason) << "the disabled button's tooltip";
  // The Edit menu's keys do nothing either.
  const size_t collected = model->collector().size();
  ui.key(Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(model->collector().size(), collected);
  ui.key(Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_FALSE(model->pendingTrash().has_value());
  shot("offers-inspector");

  // Linux installers are applications, whether a rule took the old one or not.
  for (const char *name : {"Downloads/obsidian_1.4.16_amd64.deb", "Downloads/zoom_amd64.deb"})
    EXPECT_EQ(model->categorizer()->category(at(name)), StorageCategory::apps) << name;
}

// Free Up Space reached by the keys: the dependencies of the project changed today stand on a
// card of their own to review, which says why, and Add All Safe Items leaves them; the dormant
// project's stay safe. A move to the Trash then shows on the Trash's card at once.
TEST_P(OffersWindow, AnActiveProjectIsReviewedAndTheTrashCardFollowsAMove) {
  const std::string trashFolder = path(".local/share/Trash");
  for (const char *folder : {"files", "info"})
    bltest::makeDirs(trashFolder + "/" + folder);
  writeFile(path("Downloads/zoom_amd64.deb"), "an installer already installed");
  ASSERT_NO_FATAL_FAILURE(open(realisticHome(), [&](ModelEnv &env) {
    env.trash = std::make_shared<FreedesktopTrash>(trashFolder, ::getuid());
    env.guard = bltest::guardFor(home.path(), trashFolder);
  }));
  ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("Free Up Space")));
  ASSERT_EQ(route(), QStringLiteral("reclaim"));
  const std::vector<QQuickItem *> modules = cardsTitled(QStringLiteral("node_modules in projects"));
  ASSERT_EQ(modules.size(), 2u);
  std::map<QString, QQuickItem *> bySafety;
  for (QQuickItem *card : modules)
    bySafety[findVisibleItem(card, QStringLiteral("safetyChip"))->property("safety").toString()] =
        card;
  ASSERT_EQ(bySafety.count(QStringLiteral("review")), 1u);
  ASSERT_EQ(bySafety.count(QStringLiteral("safe")), 1u);
  EXPECT_EQ(textOf(findShownItem(bySafety[QStringLiteral("review")], QStringLiteral("howToText"))),
            QStringLiteral("In a project changed in the last 30 days: its tools may still use it"));
  EXPECT_EQ(findShownItem(bySafety[QStringLiteral("safe")], QStringLiteral("howTo")), nullptr);
  ui.click(findShownItem(bySafety[QStringLiteral("review")], QStringLiteral("expand")));
  ui.atRest();
  shot("offers-active-project");

  ui.click(item("addAllSafe"));
  ui.atRest();
  const auto &collected = model->collector();
  EXPECT_NE(std::find(collected.begin(), collected.end(), at("code/webshop/node_modules")),
            collected.end());
  EXPECT_EQ(std::find(collected.begin(), collected.end(), at("code/fresh/node_modules")),
            collected.end())
      << "changed today: not safe";
  model->uncollectMany(model->collector());
  // A goal takes it only to review, and the review's dot says so.
  model->collectForGoal(10'000 * MB);
  ui.atRest();
  ASSERT_TRUE(model->showReview());
  QAbstractItemModel *rows = shell->windowModel().collectorPresenter()->reviewRowModel();
  const int safety = rows->roleNames().key("safety");
  const int node = rows->roleNames().key("node");
  bool reviewed = false;
  for (int row = 0; row < rows->rowCount(); ++row) {
    const QModelIndex index = rows->index(row, 0);
    if (rows->data(index, node).toInt() == at("code/fresh/node_modules")) {
      EXPECT_EQ(rows->data(index, safety).toString(), QStringLiteral("review"));
      reviewed = true;
    }
  }
  EXPECT_TRUE(reviewed);
  shot("offers-active-project-goal");
  ui.key(Qt::Key_Escape);
  ASSERT_FALSE(model->showReview());
  model->uncollectMany(model->collector());

  // The installer to the Trash, confirmed by the keys: the Trash's card grows by it at once.
  const QString before = textOf(findVisibleItem(trashCard(), QStringLiteral("cardBytes")));
  model->askToTrash(at("Downloads/zoom_amd64.deb"));
  ui.atRest();
  ASSERT_TRUE(model->pendingTrash());
  ui.key(Qt::Key_Return);
  ASSERT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    return model->lastBatch().has_value();
  }));
  ui.atRest();
  EXPECT_EQ(before, QStringLiteral("561 MB"));
  EXPECT_EQ(textOf(findVisibleItem(trashCard(), QStringLiteral("cardBytes"))),
            QStringLiteral("641 MB"));
  shot("offers-trash-after-move");
}

// A folder excluded in Settings after the scan, while the review is open: it leaves the review,
// the offers of Free Up Space and the goal's picks at once, as a moved folder does; the review's
// figure is then what the Free moves and what its toast says, and the folder stays.
TEST_P(OffersWindow, AFolderExcludedSinceTheScanLeavesTheReviewAndTheOffersAtOnce) {
  const std::string trashFolder = path(".local/share/Trash");
  for (const bltest::TreeNode &node : realisticHome())
    writeFile(path(node.path), "bytes of " + node.path);
  ASSERT_NO_FATAL_FAILURE(open(realisticHome(), [&](ModelEnv &env) {
    env.trash = std::make_shared<FreedesktopTrash>(trashFolder, ::getuid());
    env.guard = bltest::guardFor(home.path(), trashFolder);
  }));
  const int npm = at(".npm");
  const auto under = [&](int node, int folder) {
    return node == folder || tree->path(node).starts_with(tree->path(folder) + "/");
  };
  const auto offersNpm = [&] {
    for (const SmartGroup &group : model->smartGroups(std::nullopt))
      for (const int node : group.nodes)
        if (under(node, npm))
          return true;
    return false;
  };
  ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("Free Up Space")));
  ASSERT_TRUE(offersNpm());
  ui.click(item("addAllSafe"));
  ui.atRest();
  ui.click(item("reviewButton", bltest::Seen::shown));
  ASSERT_TRUE(model->showReview());
  ui.atRest();
  const auto collectsNpm = [&] {
    return std::any_of(model->collector().begin(), model->collector().end(),
                       [&](int node) { return under(node, npm); });
  };
  ASSERT_TRUE(collectsNpm());

  // Excluded in Settings as a user adds it there, the review open.
  shell->settingsPresenter().addChosenFolders({path(".npm")});
  ASSERT_TRUE(bltest::waitUntil([&] {
    ui.settle();
    return !collectsNpm();
  }));
  ui.atRest();
  EXPECT_FALSE(offersNpm());
  QQuickItem *freeButton = item("freeButton", bltest::Seen::shown);
  ASSERT_NE(freeButton, nullptr);
  const QString review =
      QString::fromStdString(model->textContext().bytes(model->collectedBytes()));
  EXPECT_EQ(textOf(freeButton), QStringLiteral("Free Up ") + review);
  shot("excluded-since-scan-review");

  // Freed by the keys: its figure is the toast's, and the excluded folder stays.
  ASSERT_EQ(focused(), QStringLiteral("freeButton"));
  ui.key(Qt::Key_Return);
  ASSERT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    return model->lastBatch().has_value() && !model->isRemoving();
  }));
  ui.atRest();
  ASSERT_TRUE(model->toastText());
  EXPECT_EQ(*model->toastText(), review + QStringLiteral(" moved to the Trash"));
  EXPECT_TRUE(std::filesystem::exists(path(".npm/_cacache/index-v5/blob")));
  shot("excluded-since-scan-freed");

  // Nor does a goal pick it, however big.
  model->collectForGoal(100'000 * MB);
  EXPECT_FALSE(collectsNpm());
}

TEST_P(OffersWindow, AFreeUpSpaceOfOnlyTheTrashOffersNoGoalAndNoItem) {
  ASSERT_NO_FATAL_FAILURE(
      open({file(".local/share/Trash/files/backup-2024.tar", 400 * MB, daysAgo(20)),
            file("Documents/report.pdf", 20 * MB, daysAgo(40))}));
  clickSidebar("Free Up Space");
  ASSERT_NE(trashCard(), nullptr);
  EXPECT_EQ(textOf(item("categoryFound")),
            QStringLiteral("0 bytes found \u00B7 0 bytes safe to remove right away"));
  EXPECT_FALSE(item("addAllSafe")->isEnabled());
  EXPECT_FALSE(item("goalMenu")->isEnabled()) << "greyed with Add All Safe Items";
  EXPECT_EQ(model->reclaimable(), 0u) << "the sidebar's badge";
  shot("offers-reclaim-trash-only");

  // Keep in the Cloud, with no cloud storage: neither the filter nor the footer.
  clickSidebar("Keep in the Cloud");
  ASSERT_NE(item("cloudEmpty", bltest::Seen::shown), nullptr);
  EXPECT_EQ(item("cloudFilter", bltest::Seen::shown), nullptr);
  EXPECT_EQ(item("cloudFooter", bltest::Seen::shown), nullptr);
  EXPECT_NE(focused(), QStringLiteral("cloudFilter"));
  shot("offers-cloud-empty");
}

TEST_P(OffersWindow, UninstallAppsFindsWhatAReverseDnsAppAndARemovedAppLeftBehind) {
  ASSERT_NO_FATAL_FAILURE(open(realisticHome()));
  // Listed beside the scan: the sidebar's row has its figure before the screen was ever opened.
  EXPECT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    ui.settle();
    return !sidebarBytes(QStringLiteral("Uninstall Apps")).isEmpty();
  }));
  clickSidebar("Uninstall Apps");
  ASSERT_EQ(route(), QStringLiteral("apps"));
  ASSERT_EQ(apps().content(), AppsPresenter::Content::Apps);
  ASSERT_NE(item(QStringLiteral("appRow:Zed")), nullptr);

  ui.click(findShownItem(item(QStringLiteral("appRow:Zed")), QStringLiteral("appRowButton")));
  ui.atRest();
  ASSERT_EQ(apps().panelState(), AppsPresenter::Panel::Leftovers) << "not Nothing left behind";
  std::set<std::string> shown;
  for (const QVariant &leftover : apps().leftoverRows())
    shown.insert(leftover.toMap().value("shownPath").toString().toStdString());
  EXPECT_EQ(shown, (std::set<std::string>{"~/.config/zed", "~/.local/share/zed", "~/.cache/zed"}));
  shot("offers-apps-zed");

  // The entry whose program is gone: listed as what it is, its leftovers found by its name.
  ui.click(findShownItem(item(QStringLiteral("appRow:Zed")), QStringLiteral("appRowButton")));
  ui.atRest();
  QQuickItem *sketchbook = item(QStringLiteral("appRow:Sketchbook"));
  ASSERT_NE(sketchbook, nullptr);
  EXPECT_NE(findShownItem(sketchbook, QStringLiteral("leftBehindBadge")), nullptr);
  ui.click(findShownItem(sketchbook, QStringLiteral("appRowButton")));
  ui.atRest();
  ASSERT_EQ(apps().expandedPath(),
            QString::fromStdString(bltest::folderAppEntry(home, "io.github.painter.Sketchbook")));
  ASSERT_EQ(apps().panelState(), AppsPresenter::Panel::Leftovers);
  EXPECT_EQ(apps().uninstallLabel(), QStringLiteral("Remove"));
  // The header counts every row it lists, with the sizes they show, as the sidebar's row does.
  ASSERT_TRUE(bltest::waitUntil([&] {
    ui.settle();
    return apps().countsText().contains(QStringLiteral("left behind"));
  }));
  const QString total = apps().countsText().section(QStringLiteral(" \u00B7 "), 1);
  EXPECT_EQ(apps().countsText(), QStringLiteral("2 apps and 1 left behind \u00B7 ") + total);
  EXPECT_EQ(sidebarBytes(QStringLiteral("Uninstall Apps")), total);
  shot("offers-apps-left-behind");
}

TEST_P(OffersWindow, ProjectsOffersOnlyTheDormantAndKeepsTheLastChangeOfTheHibernated) {
  ASSERT_NO_FATAL_FAILURE(open(realisticHome()));
  clickSidebar("Projects");
  ASSERT_EQ(route(), QStringLiteral("projects"));
  EXPECT_EQ(item(QStringLiteral("projectCard:fresh")), nullptr) << "changed today: not offered";
  QQuickItem *webshop = item(QStringLiteral("projectCard:webshop"));
  ASSERT_NE(webshop, nullptr);
  EXPECT_NE(findShownItem(webshop, QStringLiteral("hibernate")), nullptr);
  QQuickItem *oldsite = item(QStringLiteral("projectCard:oldsite"));
  ASSERT_NE(oldsite, nullptr);
  EXPECT_NE(findShownItem(oldsite, QStringLiteral("wake")), nullptr);
  const QString lastChange = textOf(findShownItem(oldsite, QStringLiteral("lastChange")));
  EXPECT_TRUE(lastChange.startsWith(QString::fromUtf8("\u00B7 last change ")))
      << "after the chip of what it freed: " << lastChange.toStdString();
  EXPECT_EQ(lastChange,
            QString::fromStdString("\u00B7 last change " +
                                   model->textContext().relativeDate(double(daysAgo(90)),
                                                                     fakes.executor->wallClock())))
      << "its files' date, not the hibernation's";
  EXPECT_EQ(textOf(findShownItem(oldsite, QStringLiteral("chip"))),
            QStringLiteral("npm dependencies"));
  shot("offers-projects");
}

// A project's environment that no lock file names the packages of, hibernated and woken by the
// keys on its card: the user's own .venv comes back from the Trash to its place as it was, the
// card and the toast say so, and History has nothing left to restore of it, nothing beside it.
TEST_P(OffersWindow, WakeUpPutsBackAnEnvironmentNoLockFileNames) {
  const std::string trashFolder = path(".local/share/Trash");
  for (const char *folder : {"files", "info"})
    bltest::makeDirs(trashFolder + "/" + folder);
  const std::string package = "code/notes-app/.venv/lib/python3.11/site-packages/mdtools/core.py";
  writeFile(path(package), "the package the user installed by hand\n");
  writeFile(path("code/notes-app/pyproject.toml"), "[project]\nname = \"notes-app\"\n");
  writeFile(path("code/notes-app/app.py"), "print('notes')\n");
  std::vector<bltest::TreeNode> project{file("code/notes-app/pyproject.toml", 4096, daysAgo(90)),
                                        file("code/notes-app/app.py", 4096, daysAgo(90))};
  std::vector<bltest::TreeNode> awake = project;
  for (const auto &venv : {file(package, 60 * MB, daysAgo(90)),
                           file("code/notes-app/.venv/pyvenv.cfg", 4096, daysAgo(90))})
    awake.push_back(venv);
  ASSERT_NO_FATAL_FAILURE(open(awake, [&](ModelEnv &env) {
    env.trash = std::make_shared<FreedesktopTrash>(trashFolder, ::getuid());
    env.guard = bltest::guardFor(home.path(), trashFolder);
  }));
  // The look again after the hibernation finds the project asleep, as the disk holds it.
  std::vector<bltest::TreeNode> asleep = project;
  asleep.push_back(
      file("code/notes-app/" + std::string(HibernationRecord::fileName), 4096, daysAgo(0)));
  fakes.scanners->push({{}, bltest::buildTree(home.path(), asleep), std::nullopt});
  const auto settled = [&](bool hibernated) {
    return bltest::waitUntil([&] {
      fakes.executor->runUntilIdle();
      ui.settle();
      return model->busyProjects().empty() && !model->isRefreshing() &&
             model->hibernatedProjects().empty() != hibernated;
    });
  };
  ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("Projects")));
  ASSERT_TRUE(tabTo(QStringLiteral("hibernate")));
  ui.key(Qt::Key_Return);
  ASSERT_TRUE(settled(true)) << model->toastText().value_or(QString()).toStdString();
  ui.atRest();
  EXPECT_FALSE(std::filesystem::exists(path("code/notes-app/.venv")));
  QQuickItem *card = item(QStringLiteral("projectCard:notes-app"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(textOf(findShownItem(card, QStringLiteral("wakeNote"))),
            QStringLiteral("Wake Up puts .venv back from the Trash."));
  shot("offers-projects-hibernated-venv");

  // The keys stayed on the card's action, now Wake Up: Return wakes it.
  ASSERT_EQ(focused(), QStringLiteral("wake"));
  fakes.scanners->push({{}, bltest::buildTree(home.path(), awake), std::nullopt});
  ui.key(Qt::Key_Return);
  ASSERT_TRUE(settled(false)) << model->toastText().value_or(QString()).toStdString();
  EXPECT_EQ(model->toastText(),
            QStringLiteral("notes-app is awake \u00B7 .venv is back from the Trash"));
  EXPECT_EQ(bltest::readFile(path(package)), "the package the user installed by hand\n");
  EXPECT_FALSE(std::filesystem::exists(path("code/notes-app/.venv (restored)")));
  EXPECT_FALSE(
      std::filesystem::exists(path("code/notes-app/") + std::string(HibernationRecord::fileName)));
  ui.atRest();
  shot("offers-projects-woken-venv");

  // History: the hibernation's batch reads restored, with nothing to restore beside.
  ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("History")));
  const std::vector<OperationJournal::Batch> batches = model->journal().batches();
  const auto hibernation =
      std::find_if(batches.begin(), batches.end(), [&](const OperationJournal::Batch &batch) {
        return !batch.items.empty() && batch.items[0].original == path("code/notes-app/.venv");
      });
  ASSERT_NE(hibernation, batches.end());
  EXPECT_TRUE(hibernation->undone);
  EXPECT_TRUE(hibernation->unrestoredItems().empty());
  EXPECT_EQ(hibernation->items[0].restoredTo, path("code/notes-app/.venv"));
  shot("offers-history-after-wake");
}

// Projects over a home walked for real, worked by the keys alone: webshop (a package-lock.json,
// a patch of the user's in its node_modules) between two other dormant projects is hibernated,
// then its node_modules is left in the Trash, put back by hand, made again by hand, emptied from
// the Trash, or the project renamed, each time looked at again (Ctrl+R): the card says what Wake
// Up will do, and Return pressed twice on it does that once. The wake's npm (as the real one does
// on "ci") deletes node_modules first; it runs only where nothing stands. The keys stay on the
// card's action wherever the card moves.
TEST_P(OffersWindow, WakeUpLeavesWhatStandsAndTheKeysFollowTheCard) {
  const std::string trashFolder = path(".local/share/Trash");
  for (const char *folder : {"files", "info"})
    bltest::makeDirs(trashFolder + "/" + folder);
  const std::string npmLog = home / "npm.log";
  const std::string npm = home / ".local/opt/npm/bin/npm";
  writeFile(npm,
            "#!/bin/sh\necho \"npm $*\" >> '" + npmLog +
                "'\nif [ \"$1\" = ci ]; then rm -rf node_modules; fi\nmkdir -p node_modules\n");
  ::chmod(npm.c_str(), 0755);
  const auto old = [&](const std::string &relative, int days) {
    bltest::setModified(path(relative), daysAgo(days));
  };
  for (const char *project : {"alpha", "webshop", "zeta"}) {
    const std::string folder = std::string("code/") + project;
    writeFile(path(folder + "/package.json"), "{}\n");
    writeFile(path(folder + "/node_modules/dep/index.js"), std::string(40'000, 'j'));
  }
  writeFile(path("code/webshop/package-lock.json"), "{}\n");
  const std::string patch = "code/webshop/node_modules/dep/patched.js";
  writeFile(path(patch), "the user's patch\n");
  for (const char *file :
       {"code/alpha/package.json", "code/alpha/node_modules/dep/index.js",
        "code/alpha/node_modules", "code/webshop/package.json", "code/webshop/package-lock.json",
        patch.c_str(), "code/webshop/node_modules/dep/index.js", "code/webshop/node_modules",
        "code/zeta/package.json", "code/zeta/node_modules/dep/index.js", "code/zeta/node_modules"})
    old(file, 90);
  ASSERT_NO_FATAL_FAILURE(open({}, [&](ModelEnv &env) {
    env.trash = std::make_shared<FreedesktopTrash>(trashFolder, ::getuid());
    env.guard = bltest::guardFor(home.path(), trashFolder);
    env.scanners = [](const std::string &folder, int threads, ExclusionReader exclusions) {
      return std::shared_ptr<ScanJob>(
          std::make_shared<DiskScanJob>(folder, threads, std::move(exclusions)));
    };
    env.locateTool = [npm](const std::string &name, const std::string &) {
      return name == "npm" ? std::optional<std::string>(npm) : std::nullopt;
    };
  }));
  const auto settled = [&] {
    return bltest::waitUntil([&] {
      fakes.executor->runUntilIdle();
      ui.settle();
      return model->busyProjects().empty() && !model->isRefreshing() &&
             model->phase().kind() == Phase::Kind::ready;
    });
  };
  const auto cardOf = [&](const char *name) { return item(QStringLiteral("projectCard:") + name); };
  const auto keysIn = [&](const char *name) {
    QQuickItem *card = cardOf(name);
    for (QQuickItem *up = window->activeFocusItem(); up; up = up->parentItem())
      if (card && up == card)
        return true;
    return false;
  };
  const auto ringShown = [&] {
    QQuickItem *control = window->activeFocusItem();
    QQuickItem *ring = control ? findShownItem(control, QStringLiteral("focusRing")) : nullptr;
    return ring != nullptr;
  };
  const auto noteOf = [&](const char *name) {
    return textOf(findShownItem(cardOf(name), QStringLiteral("wakeNote")));
  };
  const auto lookAgain = [&] {
    ui.key(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    ui.atRest();
  };
  // Return twice on Wake Up, the second before anything of the first has run.
  const auto wakeTwice = [&] {
    ASSERT_EQ(focused(), QStringLiteral("wake"));
    ui.key(Qt::Key_Return, Qt::NoModifier, bltest::WindowDriver::Then::holdJobs);
    ui.key(Qt::Key_Return, Qt::NoModifier, bltest::WindowDriver::Then::holdJobs);
    ASSERT_TRUE(settled()) << model->toastText().value_or(QString()).toStdString();
    ui.atRest();
  };
  const auto hibernateWebshop = [&] {
    ASSERT_TRUE(keysIn("webshop"));
    ASSERT_EQ(focused(), QStringLiteral("hibernate"));
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(settled()) << model->toastText().value_or(QString()).toStdString();
    ui.atRest();
    ASSERT_FALSE(std::filesystem::exists(path("code/webshop/node_modules")));
    // Asleep, its card went to the end of the list: the keys went with it, to Wake Up.
    EXPECT_EQ(model->projects().back().name, "webshop");
    EXPECT_TRUE(keysIn("webshop"));
    EXPECT_EQ(focused(), QStringLiteral("wake"));
    EXPECT_TRUE(ringShown());
  };
  const auto npmRan = [&] {
    return std::filesystem::exists(npmLog) ? bltest::readFile(npmLog) : std::string();
  };

  ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("Projects")));
  ASSERT_NE(model->projects().back().name, "webshop") << "a card in the middle";
  for (int i = 0; i < 12 && !(keysIn("webshop") && focused() == QStringLiteral("hibernate")); ++i)
    ui.key(Qt::Key_Tab);

  // Asleep, its node_modules in the Trash: Wake Up puts it back as it was; nothing runs.
  ASSERT_NO_FATAL_FAILURE(hibernateWebshop());
  EXPECT_EQ(noteOf("webshop"), QStringLiteral("Wake Up puts node_modules back from the Trash."));
  shot("offers-projects-asleep-in-trash");
  ASSERT_NO_FATAL_FAILURE(wakeTwice());
  EXPECT_EQ(model->toastText(),
            QStringLiteral("webshop is awake \u00B7 node_modules is back from the Trash"));
  EXPECT_EQ(bltest::readFile(path(patch)), "the user's patch\n");
  EXPECT_EQ(npmRan(), "");
  // Awake, the card is back in its place, with the keys on Hibernate.
  EXPECT_TRUE(keysIn("webshop"));
  EXPECT_EQ(focused(), QStringLiteral("hibernate"));
  EXPECT_TRUE(ringShown());
  shot("offers-projects-woken-from-trash");

  // Asleep again, then node_modules made again by hand (npm install run by the user).
  ASSERT_NO_FATAL_FAILURE(hibernateWebshop());
  writeFile(path("code/webshop/node_modules/dep/mine.js"), "the user's own install\n");
  for (const char *made : {"code/webshop/node_modules/dep/mine.js", "code/webshop/node_modules/dep",
                           "code/webshop/node_modules"})
    old(made, 1);
  ASSERT_NO_FATAL_FAILURE(lookAgain());
  EXPECT_EQ(noteOf("webshop"),
            QStringLiteral("node_modules is already there: Wake Up leaves it as it is, and its "
                           "hibernated copy stays in the Trash."));
  EXPECT_TRUE(keysIn("webshop")) << focused().toStdString();
  shot("offers-projects-asleep-standing");
  ASSERT_NO_FATAL_FAILURE(wakeTwice());
  EXPECT_EQ(model->toastText(),
            QStringLiteral("webshop is awake \u00B7 node_modules was already there; the "
                           "hibernated copy stays in the Trash and History"));
  EXPECT_EQ(bltest::readFile(path("code/webshop/node_modules/dep/mine.js")),
            "the user's own install\n");
  EXPECT_EQ(npmRan(), "") << "npm ci never runs over what stands";
  shot("offers-projects-woken-standing");

  // Asleep again, then put back by hand as a file manager's plain move out of the Trash does.
  ASSERT_NO_FATAL_FAILURE(hibernateWebshop());
  {
    const std::string trashed = model->journal().lastUndoableBatch()->items.at(0).trashed;
    ASSERT_EQ(std::rename(trashed.c_str(), path("code/webshop/node_modules").c_str()), 0);
    ASSERT_EQ(::unlink(FreedesktopTrash::recordPathOf(trashed).c_str()), 0);
    old("code/webshop/node_modules", 1);
  }
  ASSERT_NO_FATAL_FAILURE(lookAgain());
  EXPECT_EQ(noteOf("webshop"),
            QStringLiteral("node_modules is already there: Wake Up leaves it as it is."));
  shot("offers-projects-asleep-put-back-by-hand");
  ASSERT_NO_FATAL_FAILURE(wakeTwice());
  EXPECT_EQ(model->toastText(),
            QStringLiteral("webshop is awake \u00B7 node_modules was already there"));
  EXPECT_EQ(bltest::readFile(path("code/webshop/node_modules/dep/mine.js")),
            "the user's own install\n");
  EXPECT_EQ(npmRan(), "");
  shot("offers-projects-woken-put-back-by-hand");

  // Asleep again, then that hibernated copy emptied from the Trash: Wake Up rebuilds it.
  ASSERT_NO_FATAL_FAILURE(hibernateWebshop());
  const std::string copy = model->journal().lastUndoableBatch()->items.at(0).trashed;
  bltest::removeTree(copy);
  ASSERT_NO_FATAL_FAILURE(lookAgain());
  EXPECT_EQ(noteOf("webshop"), QStringLiteral("Wake Up rebuilds node_modules with \u201Cnpm "
                                              "ci\u201D."));
  shot("offers-projects-asleep-gone-from-trash");
  ASSERT_NO_FATAL_FAILURE(wakeTwice());
  EXPECT_EQ(model->toastText(),
            QStringLiteral("webshop is awake \u00B7 node_modules was no longer in the Trash"));
  EXPECT_EQ(npmRan(), "npm ci\n") << "once";
  shot("offers-projects-woken-rebuilt");

  // Asleep again, then the project renamed: its card finds its folders where it now is.
  ASSERT_NO_FATAL_FAILURE(hibernateWebshop());
  ASSERT_EQ(std::rename(path("code/webshop").c_str(), path("code/shop").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(lookAgain());
  ASSERT_NE(cardOf("shop"), nullptr);
  EXPECT_EQ(noteOf("shop"), QStringLiteral("Wake Up puts node_modules back from the Trash."));
  EXPECT_TRUE(ringShown()) << "the keys on a card, where the renamed one went";
  shot("offers-projects-asleep-renamed");
  for (int i = 0; i < 12 && !(keysIn("shop") && focused() == QStringLiteral("wake")); ++i)
    ui.key(Qt::Key_Tab);
  ASSERT_NO_FATAL_FAILURE(wakeTwice());
  EXPECT_EQ(model->toastText(),
            QStringLiteral("shop is awake \u00B7 node_modules is back from the Trash"));
  EXPECT_TRUE(std::filesystem::exists(path("code/shop/node_modules")));
  EXPECT_FALSE(std::filesystem::exists(path("code/webshop"))) << "not made again";
  shot("offers-projects-woken-renamed");

  // While the settings cannot be read whole, nothing may be removed: Hibernate cannot be
  // pressed, and the screen says why; Wake Up removes nothing and stays.
  std::string big = "[General]\nhasSeenWelcome=true\n";
  while (big.size() <= Prefs::readLimit)
    big += "; a comment to pad the file out, long enough to need no other\n";
  writeFile(Prefs::filePath(), big);
  ASSERT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    ui.settle();
    return model->removalsRefused();
  }));
  ui.atRest();
  QQuickItem *hibernate = findShownItem(cardOf("alpha"), QStringLiteral("hibernate"));
  ASSERT_NE(hibernate, nullptr);
  EXPECT_FALSE(hibernate->isEnabled());
  EXPECT_EQ(textOf(item("refusedReason", bltest::Seen::shown)),
            QString::fromStdString(refusedReason(true)));
  EXPECT_NE(findShownItem(cardOf("oldsite"), QStringLiteral("wake")), nullptr);
  shot("offers-projects-refused");
}

// A rescan of a small home by the toolbar's Rescan, walked for real: it takes hundredths of a
// second, and the map's header says so to the first digit, never "0.0 s".
TEST_P(OffersWindow, ARescanOfASmallHomeSaysItsTimeToItsFirstDigit) {
  for (int i = 0; i < 3000; ++i)
    writeFile(path("notes/" + std::to_string(i % 30) + "/note-" + std::to_string(i) + ".md"), "n");
  ASSERT_NO_FATAL_FAILURE(open({}, [](ModelEnv &env) {
    env.scanners = [](const std::string &folder, int threads, ExclusionReader exclusions) {
      return std::shared_ptr<ScanJob>(
          std::make_shared<DiskScanJob>(folder, threads, std::move(exclusions)));
    };
  }));
  ui.click(item("rescan", bltest::Seen::shown));
  ASSERT_TRUE(bltest::waitUntil([&] {
    ui.settle();
    return !model->isRefreshing() && model->phase().kind() == Phase::Kind::ready;
  }));
  ui.atRest();
  const QString summary = textOf(item("headerSummary", bltest::Seen::shown));
  EXPECT_TRUE(summary.contains(QStringLiteral(" files scanned in "))) << summary.toStdString();
  EXPECT_FALSE(summary.endsWith(QStringLiteral(" 0.0 s"))) << summary.toStdString();
  const QString seconds = summary.section(QLatin1Char(' '), -2, -2);
  EXPECT_GT(seconds.toDouble(), 0) << summary.toStdString();
  // The walk's own time, to the last digit shown (rounded either way).
  const qsizetype point = seconds.indexOf(QLatin1Char('.'));
  const double unit = point < 0 ? 1.0 : std::pow(10.0, -double(seconds.size() - point - 1));
  EXPECT_LE(std::abs(seconds.toDouble() - model->tree()->duration()), unit)
      << summary.toStdString() << " for " << model->tree()->duration() << " s";
  shot("offers-rescan-time");
}

INSTANTIATE_TEST_SUITE_P(Appearances, OffersWindow, ::testing::Values("light", "dark"));
