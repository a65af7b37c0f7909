#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <unistd.h>

#include "StoredJson.h"
#include "TrashMover.h"
#include "Uuid.h"
#include "platform/Paths.h"
#include "support/ShellWindow.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"
#include "support/WaitUntil.h"

using namespace baylark;
using bltest::file;
using bltest::findVisibleItem;

// History, Free Up Space, a category and System Data in the real window, under an X server of
// its own, after a scan of a fixture: each reached as a user reaches it, by its sidebar row, then
// keys with no click in the screen before. Screenshots in light and dark go under the build
// folder.
namespace {

const std::string home = "/home/tester";
constexpr uint64_t MB = 1'000'000;

class StorageScreensWindow : public bltest::ShellWindowIn {
protected:
  // The window over a model on `env`, after a scan of `target` that finds `tree` (the scan is
  // scripted twice: the first walk and the refresh that follows a restore).
  void open(ModelEnv env, const ScanTarget &target, const std::shared_ptr<ScanTree> &tree) {
    fakes.scanners->push({{}, tree, std::nullopt});
    fakes.scanners->push({{}, tree, std::nullopt});
    makeShell(std::move(env));
    ASSERT_NO_FATAL_FAILURE(showWindow());
    ASSERT_TRUE(scanned(target));
    ASSERT_TRUE(ui.activate());
  }
  QString textOf(QQuickItem *found) const {
    return found ? found->property("text").toString() : QString();
  }
};

} // namespace

TEST_P(StorageScreensWindow, HistoryRestoresABatchFromTheTrashByItsKeys) {
  bltest::TempDir root;
  bltest::TempDir state;
  for (const char *name : {"old.log", "build.tar", "notes.bak"})
    bltest::writeFile(root / name, name);
  const auto tree = bltest::buildTree(
      root.path(), {file("old.log", 120 * MB), file("build.tar", 340 * MB), file("notes.bak", 90)});
  ModelEnv env = fakes.env();
  env.trash = std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid());
  env.journalFile = state / "journal.json";
  open(std::move(env), ScanTarget::folder(root.path()), tree);
  model->journal().recordCommands(
      daysAgo(0), {{home + "/.npm", "npm.cache", "npm cache clean --force", 480 * MB, true},
                   {home + "/.cache/pip", "pip.cache", "pip cache purge", 0, true}});
  model->freeItems({*tree->find(root / "old.log"), *tree->find(root / "build.tar")});
  ui.settle();
  ASSERT_FALSE(std::filesystem::exists(root / "old.log")) << "the removal moved it";

  clickSidebar("History");
  ASSERT_EQ(route(), QStringLiteral("history"));
  ASSERT_NE(item("historyRow0"), nullptr);
  ASSERT_NE(item("historyRow1"), nullptr);
  EXPECT_NE(findVisibleItem(item("historyRow0"), QStringLiteral("restoreButton")), nullptr)
      << "the newest batch, of the Trash, comes first";
  EXPECT_EQ(textOf(findVisibleItem(item("historyRow1"), QStringLiteral("stateText"))),
            QStringLiteral("Removed by tool"));
  EXPECT_EQ(textOf(findVisibleItem(item("historyRow1"), QStringLiteral("commands"))),
            QStringLiteral("npm cache clean --force \u00B7 pip cache purge"));
  shot("window-history");

  // Return restores the chosen row; the screen stays and reads the journal again.
  QTest::keyClick(window, Qt::Key_Return);
  QTest::keyClick(window, Qt::Key_Return); // a second press while it runs does nothing more
  ui.atRest();
  ASSERT_TRUE(bltest::waitUntil([&] {
    ui.settle();
    return model->restoringBatches().empty();
  }));
  ui.atRest();
  EXPECT_EQ(route(), QStringLiteral("history"));
  EXPECT_TRUE(std::filesystem::exists(root / "old.log"));
  EXPECT_TRUE(std::filesystem::exists(root / "build.tar"));
  EXPECT_EQ(model->toastText(), QStringLiteral("Restored 2 items"));
  EXPECT_EQ(textOf(findVisibleItem(item("historyRow0"), QStringLiteral("stateText"))),
            QStringLiteral("Restored"));
  EXPECT_EQ(findVisibleItem(item("historyRow0"), QStringLiteral("restoreButton")), nullptr);
  shot("window-history-restored");
}

// A row's short form counts every item, a name that comes back too: an app and the leftovers
// named after it read "sketchbook, sketchbook.desktop and 2 more" under "4 items".
TEST_P(StorageScreensWindow, HistorysShortFormCountsEveryItemOfARepeatedName) {
  bltest::TempDir root;
  bltest::TempDir state;
  ModelEnv env = fakes.env();
  env.journalFile = state / "journal.json";
  open(std::move(env), ScanTarget::folder(root.path()),
       bltest::buildTree(root.path(), {file("notes.txt", 90)}));
  std::vector<OperationJournal::CommandItem> removed;
  for (const char *place :
       {"/.local/opt/sketchbook", "/.local/share/applications/sketchbook.desktop",
        "/.config/sketchbook", "/.cache/sketchbook"})
    removed.push_back({home + place, "uninstall", "remove " + std::string(place), 34 * MB, true});
  model->journal().recordCommands(daysAgo(0), removed);
  clickSidebar("History");
  ASSERT_NE(item("historyRow0"), nullptr);
  EXPECT_EQ(textOf(findVisibleItem(item("historyRow0"), QStringLiteral("summary"))),
            QStringLiteral("4 items \u00B7 136 MB"));
  EXPECT_EQ(textOf(findVisibleItem(item("historyRow0"), QStringLiteral("names"))),
            QStringLiteral("sketchbook, sketchbook.desktop and 2 more"));
  shot("window-history-repeated-names");
}

// A History of 20,000 batches: the window shows its newest rows as soon as the list is read, and
// the keys walk it a row at a time and to the far end, each row made as it comes into view.
TEST_P(StorageScreensWindow, ALongHistoryShowsItsRowsAsTheyComeIntoView) {
  bltest::TempDir state;
  constexpr int count = 20000;
  std::vector<OperationJournal::Batch> batches;
  for (int i = 0; i < count; ++i) {
    const std::string name = "report-" + std::to_string(i) + ".pdf";
    batches.push_back(
        {uuid::make(),
         1797000000 + i * 60,
         {{home + "/Documents/old/" + name, home + "/.local/share/Trash/files/" + name,
           4096 + uint64_t(i), std::nullopt}},
         std::nullopt,
         i % 3 == 0});
  }
  bltest::writeFile(state / "journal.json", *storedJsonText(OperationJournal::toJson(batches)));
  ModelEnv env = fakes.env();
  env.journalFile = state / "journal.json";
  open(std::move(env), ScanTarget::folder(home),
       bltest::buildTree(home, {file("Documents/report.pdf", 20 * MB)}));

  clickSidebar("History");
  ASSERT_EQ(route(), QStringLiteral("history"));
  QQuickItem *list = item("historyList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->property("count").toInt(), count);
  ASSERT_NE(item("historyRow0"), nullptr);
  EXPECT_EQ(textOf(findVisibleItem(item("historyRow0"), QStringLiteral("names"))),
            QStringLiteral("report-19999.pdf"))
      << "the newest first";
  EXPECT_EQ(item(("historyRow" + std::to_string(count - 1)).c_str()), nullptr)
      << "a row far below is not made";
  for (int i = 0; i < 12; ++i)
    ui.key(Qt::Key_Down);
  EXPECT_EQ(list->property("currentIndex").toInt(), 12);
  shot("window-history-long");
  ui.key(Qt::Key_End);
  ui.atRest();
  const int last = list->property("currentIndex").toInt();
  EXPECT_EQ(last, count - 1) << "End goes to the oldest";
  QQuickItem *oldest = item(("historyRow" + std::to_string(last)).c_str());
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(textOf(findVisibleItem(oldest, QStringLiteral("names"))),
            QStringLiteral("report-0.pdf"));
  EXPECT_EQ(textOf(findVisibleItem(oldest, QStringLiteral("stateText"))),
            QStringLiteral("Restored"));
  const double top = oldest->mapToItem(list, QPointF(0, 0)).y();
  EXPECT_GE(top, 0) << "the oldest row shows in the list";
  EXPECT_LE(top + oldest->height(), list->height() + 1);
  shot("window-history-long-end");
}

TEST_P(StorageScreensWindow, FreeUpSpaceAndACategoryCollectByTheirButtons) {
  std::vector<bltest::TreeNode> nodes = {
      file(".npm/_cacache/index-v5/blob", 1800 * MB, daysAgo(3)),
      file(".cache/thumbnails/large/a.png", 300 * MB, daysAgo(1)),
      file(".thunderbird/profile/Mail/Inbox", 900 * MB, daysAgo(0)),
      file("Documents/report.pdf", 20 * MB, daysAgo(40))};
  const char *models[] = {"llama-3-8b", "mistral-7b", "whisper-large", "sdxl-base",
                          "phi-3-mini", "bert-base",  "t5-small",      "gemma-2b"};
  for (int i = 0; i < 8; ++i)
    nodes.push_back(file(std::string(".cache/huggingface/hub/models--") + models[i] + "/blob",
                         (4200 - 450 * i) * MB, daysAgo(7 * i + 2)));
  const auto tree = bltest::buildTree(home, nodes);
  // The scan's analysis matches the shipped catalog.
  fakes.rules->setBundled(RuleCatalog::loadBundled({"en"}));
  open(fakes.env(), ScanTarget::folder(home), tree);
  ASSERT_FALSE(model->smartGroups(std::nullopt).empty()) << "the catalog matched the fixture";

  clickSidebar("Free Up Space");
  ASSERT_EQ(route(), QStringLiteral("reclaim"));
  ASSERT_NE(item("goalMenu"), nullptr);
  ASSERT_NE(item("groupCard0"), nullptr);
  QQuickItem *first = item("groupCard0");
  ui.click(findVisibleItem(first, QStringLiteral("expand")));
  EXPECT_NE(findVisibleItem(first, QStringLiteral("itemRow7")), nullptr);
  // Keys with no click in the list before: Page Down scrolls the screen.
  QQuickItem *scroll = item("categoryScroll");
  ASSERT_NE(scroll, nullptr);
  ui.atRest(); // the card has opened
  ui.key(Qt::Key_PageDown);
  EXPECT_GT(scroll->property("contentY").toDouble(), 0);
  ui.key(Qt::Key_PageUp);
  EXPECT_EQ(scroll->property("contentY").toDouble(), 0);
  ui.click(item("addAllSafe"));
  EXPECT_FALSE(model->collector().empty());
  ASSERT_NE(item("collectorBar"), nullptr);
  shot("window-reclaim");

  // A category of the sidebar's Smart Views: no goal menu, no ghost card.
  clickSidebar("AI Models");
  ASSERT_EQ(route(), QStringLiteral("smart"));
  EXPECT_EQ(item("goalMenu"), nullptr);
  EXPECT_EQ(textOf(item("categoryTitle")), QStringLiteral("AI Models"));
  QQuickItem *card = item("groupCard0");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(findVisibleItem(card, QStringLiteral("itemRow0")), nullptr)
      << "a new screen opens its cards closed";
  const size_t before = model->collector().size();
  ui.click(findVisibleItem(card, QStringLiteral("groupCollect")));
  EXPECT_EQ(model->collector().size(), before + 8);
  ui.settle();
  EXPECT_EQ(textOf(findVisibleItem(card, QStringLiteral("groupCollect"))),
            QStringLiteral("Remove all from Collector"));
  shot("window-category");
  ui.click(findVisibleItem(card, QStringLiteral("groupCollect")));
  EXPECT_EQ(model->collector().size(), before);
}

TEST_P(StorageScreensWindow, SystemDataShowsTheDiskAndItsFailure) {
  const auto tree = bltest::buildTree(home, {file("Documents/report.pdf", 20 * MB)});
  ModelEnv env = fakes.env();
  int asked = 0;
  env.reconcile = [&asked](const std::string &, std::optional<uint64_t>) {
    if (asked++ == 0)
      return ReconciliationResult{std::nullopt, ReconciliationFailure{}};
    Reconciliation held;
    held.containerCapacity = 512'000'000'000;
    held.containerFree = 188'000'000'000;
    held.volumes = {{"home", {"Data"}, 240'000'000'000},
                    {"root", {"System"}, 61'000'000'000},
                    {"swap", {"VM"}, 16'000'000'000},
                    {"/boot/efi", {"Preboot"}, 500'000'000}};
    return ReconciliationResult{held, std::nullopt};
  };
  open(std::move(env), ScanTarget::folder(home), tree);

  clickSidebar("System Data, explained");
  ASSERT_EQ(route(), QStringLiteral("systemData"));
  ASSERT_TRUE(bltest::waitUntil([&] {
    ui.settle();
    return item("systemDataFailed") != nullptr;
  }));
  shot("window-systemdata-failed");

  // Shown again, the screen asks again.
  clickSidebar("History");
  clickSidebar("System Data, explained");
  ASSERT_TRUE(bltest::waitUntil([&] {
    ui.settle();
    return item("barCard") != nullptr;
  }));
  EXPECT_NE(item("partRow3"), nullptr);
  QQuickItem *scroll = item("systemDataScroll");
  ASSERT_NE(scroll, nullptr);
  shot("window-systemdata");
  ui.key(Qt::Key_PageDown);
  EXPECT_GE(scroll->property("contentY").toDouble(), 0);
}

INSTANTIATE_TEST_SUITE_P(Appearances, StorageScreensWindow, ::testing::Values("light", "dark"));
