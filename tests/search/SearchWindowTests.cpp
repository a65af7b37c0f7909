#include <gtest/gtest.h>

#include <filesystem>

#include <QClipboard>
#include <QTest>
#include <unistd.h>

#include "Kit/PathDisplay.h"
#include "SearchPresenter.h"
#include "TrashMover.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"
#include "support/ShellWindow.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::file;

// The search in the real window over a scanned fixture with twenty hits, under an X server of its
// own, reached as a user does: Ctrl+F with no click before, then typing. Screenshots in light and
// dark (and the empty results in light) go under the build folder.
namespace {

class SearchWindow : public bltest::ShellWindowIn {
protected:
  SearchWindow() {
    fakes.user->home = home.path();
    makeShell();
  }
  ~SearchWindow() override { close(); }

  // Past the pause the search waits for after typing (in the executor's time), then settled, or
  // at rest.
  void settle() {
    fakes.executor->advance(AppModel::searchDelay + 0.01);
    ui.settle();
  }
  void rest() {
    fakes.executor->advance(AppModel::searchDelay + 0.01);
    ui.atRest();
  }
  // Only an item that shows counts (the field is hidden outside the ready phase).
  QQuickItem *item(const QString &name) const {
    QQuickItem *found = bltest::findItem(window->contentItem(), name);
    return found && found->isVisible() ? found : nullptr;
  }
  void shot(const std::string &name) {
    rest();
    ShellWindowIn::shot(name);
  }
  SearchPresenter &search() const { return *shell->windowModel().searchPresenter(); }
  bool fieldHasFocus() const { return focused() == QStringLiteral("searchField"); }

  bltest::TempDir home;
};

} // namespace

TEST_P(SearchWindow, CtrlFTypesAQueryAndAClickShowsTheHitInTheMap) {
  openWindow();
  // No field before the scan is ready.
  settle();
  EXPECT_EQ(item(QStringLiteral("searchField")), nullptr);

  std::vector<bltest::TreeNode> nodes;
  for (int i = 1; i <= 20; ++i)
    nodes.push_back(file("Videos/holiday/clip-" + std::to_string(i) + ".mov",
                         static_cast<uint64_t>(i) * 7'300'000));
  nodes.push_back(file("Documents/Taxes/return-2025.pdf", 2'400'000));
  nodes.push_back(file("Music/album/track.flac", 31'000'000));
  bltest::showTree(*model, bltest::buildTree(home.path(), nodes));
  ASSERT_TRUE(ui.show());
  ASSERT_NE(item(QStringLiteral("searchField")), nullptr);

  // Ctrl+F with no click before, then the query: only the model's query is written.
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  settle();
  ASSERT_TRUE(fieldHasFocus());
  type("clip");
  EXPECT_EQ(model->search(), QStringLiteral("clip"));
  ASSERT_EQ(route(), QStringLiteral("search"));
  EXPECT_EQ(search().countText(), QStringLiteral("20 results"));
  EXPECT_EQ(search().rowModel()->get(0).value("name").toString(), QStringLiteral("clip-20.mov"));
  ASSERT_NE(item(QStringLiteral("searchRow:clip-20.mov")), nullptr);
  shot("search-results");

  if (appearance() == "light") {
    // A miss reads "No results"; Escape clears the field and leaves the results.
    type("zzz");
    EXPECT_EQ(search().countText(), QStringLiteral("No results"));
    shot("search-empty");
    QTest::keyClick(window, Qt::Key_Escape);
    rest();
    EXPECT_TRUE(model->search().isEmpty());
    EXPECT_NE(route(), QStringLiteral("search"));
    EXPECT_FALSE(fieldHasFocus()) << "Escape hands the keys back to the screen";
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    type("clip");
  }

  // A click on a hit: the query empties, the map shows its folder with the hit selected.
  QQuickItem *row = item(QStringLiteral("searchRow:clip-18.mov"));
  ASSERT_NE(row, nullptr);
  const int node = search().rowModel()->get(2).value("node").toInt();
  ASSERT_EQ(QString::fromStdString(model->tree()->name(node)), QStringLiteral("clip-18.mov"));
  QTest::mouseMove(window, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
  rest();
  QTest::mouseClick(window, Qt::LeftButton, {},
                    row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
  rest();
  EXPECT_TRUE(model->search().isEmpty());
  EXPECT_EQ(route(), QStringLiteral("explore"));
  EXPECT_EQ(model->viewMode(), ViewMode::map);
  ASSERT_TRUE(model->selection().has_value());
  EXPECT_EQ(*model->selection(), node);
  EXPECT_EQ(item(QStringLiteral("searchField"))->property("text").toString(), QString());
}

INSTANTIATE_TEST_SUITE_P(Appearances, SearchWindow, ::testing::Values("light", "dark"));

namespace {

// The faults of a search over a changing tree, in light only: the window of SearchWindow, its
// model moving files to the fake home's Trash.
class SearchFaults : public SearchWindow {
protected:
  SearchFaults() {
    ModelEnv env = fakes.env();
    env.trash = std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid());
    env.journalFile = state / "journal.json";
    makeShell(env);
  }
  ~SearchFaults() override { close(); }
  // The window over `tree`, ready, the field focused by Ctrl+F with no click before.
  void ready(std::shared_ptr<ScanTree> shown) {
    tree = std::move(shown);
    openWindow();
    bltest::arrange(*model).setTarget(ScanTarget::folder(home.path()));
    bltest::showTree(*model, tree);
    ASSERT_TRUE(ui.show());
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(fieldHasFocus());
  }
  // The names of the rows shown; fails when a row is of another tree than the model's.
  std::vector<std::string> rowNames() const {
    std::vector<std::string> names;
    const RowListModel &rows = *search().rowModel();
    for (int i = 0; i < rows.rowCount(); ++i) {
      const QVariantMap row = rows.get(i);
      const int node = row.value("node").toInt();
      EXPECT_TRUE(model->isCurrentNode(node)) << "a row of another tree";
      if (model->isCurrentNode(node)) {
        EXPECT_EQ(row.value("name").toString().toStdString(),
                  singleLine(model->tree()->name(node)));
      }
      names.push_back(row.value("name").toString().toStdString());
    }
    return names;
  }
  void paste(const QString &text) {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    rest();
  }
  int node(const std::string &relative) const { return *tree->find(home / relative); }

  bltest::TempDir state;
  std::shared_ptr<ScanTree> tree;
};

using Names = std::vector<std::string>;

} // namespace

// A rescan that ends while the results show: the old tree's rows go with it, the new tree's hits
// come after the debounce, and no row of the old tree is ever shown in between.
TEST_P(SearchFaults, ARescanReplacesTheRowsWithTheNewTreesHits) {
  ready(bltest::buildTree(home.path(), {file("clip-old.mov", 9'000'000), file("other.txt", 10)}));
  type("clip");
  ASSERT_EQ(rowNames(), Names{"clip-old.mov"});
  int checks = 0;
  const auto check = [&] {
    ++checks;
    rowNames();
  };
  QObject::connect(search().rowModel(), &QAbstractItemModel::modelReset, check);
  QObject::connect(search().rowModel(), &QAbstractItemModel::rowsInserted, check);
  QObject::connect(search().rowModel(), &QAbstractItemModel::dataChanged, check);
  bltest::ScanOutcome outcome;
  outcome.tree =
      bltest::buildTree(home.path(), {file("a/b/c/padding.bin", 5), file("clip-new.mov", 7'000'000),
                                      file("clip-new-2.mov", 8'000'000)});
  fakes.scanners->push(outcome);
  model->scan(model->target(), true);
  fakes.executor->runUntilIdle();
  QCoreApplication::processEvents();
  ASSERT_EQ(model->tree(), outcome.tree);
  EXPECT_EQ(rowNames(), Names{}) << "the old rows went with the old tree";
  rest();
  EXPECT_EQ(rowNames(), (Names{"clip-new-2.mov", "clip-new.mov"}));
  EXPECT_EQ(model->search(), QStringLiteral("clip"));
  EXPECT_EQ(item(QStringLiteral("searchField"))->property("text").toString(), "clip");
  EXPECT_GT(checks, 0);
}

// A hit freed through the Collector, another through the Trash question: each row goes.
TEST_P(SearchFaults, AHitFreedThroughTheCollectorOrTheTrashLeavesTheList) {
  for (const char *name : {"clip-a.mov", "clip-b.mov", "clip-c.mov"})
    bltest::writeFile(home / name, name);
  ready(
      bltest::buildTree(home.path(), {file("clip-a.mov", 3'000'000), file("clip-b.mov", 2'000'000),
                                      file("clip-c.mov", 1'000'000)}));
  type("clip");
  ASSERT_EQ(rowNames(), (Names{"clip-a.mov", "clip-b.mov", "clip-c.mov"}));
  bltest::ScanOutcome refreshed; // the refresh after each removal finds the tree as it was
  refreshed.tree = tree;
  fakes.scanners->push(refreshed);
  fakes.scanners->push(refreshed);

  model->collect(node("clip-a.mov"));
  model->freeCollected();
  rest();
  ASSERT_FALSE(std::filesystem::exists(home / "clip-a.mov")) << "the Collector freed it";
  EXPECT_EQ(rowNames(), (Names{"clip-b.mov", "clip-c.mov"}));

  model->askToTrash(node("clip-c.mov"));
  model->confirmTrash();
  rest();
  ASSERT_FALSE(std::filesystem::exists(home / "clip-c.mov")) << "the Trash question moved it";
  EXPECT_EQ(rowNames(), Names{"clip-b.mov"});
  EXPECT_EQ(item(QStringLiteral("searchRow:clip-c.mov")), nullptr);
  EXPECT_NE(item(QStringLiteral("searchRow:clip-b.mov")), nullptr);
}

// A row whose node went from the tree before the list heard of it: a click does nothing.
TEST_P(SearchFaults, AClickOnAHitWhoseNodeVanishedDoesNothing) {
  ready(bltest::buildTree(home.path(), {file("clip-a.mov", 3'000'000), file("clip-b.mov", 10)}));
  type("clip");
  QQuickItem *row = item(QStringLiteral("searchRow:clip-a.mov"));
  ASSERT_NE(row, nullptr);
  tree->remove(node("clip-a.mov"));
  QTest::mouseClick(window, Qt::LeftButton, {},
                    row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
  rest();
  EXPECT_FALSE(model->selection().has_value());
  EXPECT_EQ(model->search(), QStringLiteral("clip"));
  EXPECT_EQ(route(), QStringLiteral("search"));
}

// The phase leaves ready while the user types: the field goes, and the query goes with it, so
// the next tree opens on its map.
TEST_P(SearchFaults, TheQueryGoesWithTheFieldWhenAScanOrAFailureComes) {
  ready(bltest::buildTree(home.path(), {file("clip-a.mov", 3'000'000)}));
  type("cl");
  bltest::ScanOutcome next;
  next.tree = bltest::buildTree(home.path(), {file("clip-z.mov", 5'000'000)});
  fakes.scanners->push(next);
  model->scan(ScanTarget::folder(home.path()), false);
  QCoreApplication::processEvents();
  ASSERT_EQ(model->phase().kind(), Phase::Kind::scanning);
  EXPECT_EQ(item(QStringLiteral("searchField")), nullptr);
  QTest::keyClick(window, Qt::Key_I); // typed on into a field that is gone
  rest();
  ASSERT_EQ(model->phase().kind(), Phase::Kind::ready);
  EXPECT_TRUE(model->search().isEmpty());
  EXPECT_TRUE(model->searchResults().empty());
  EXPECT_EQ(route(), QStringLiteral("explore"));
  ASSERT_NE(item(QStringLiteral("searchField")), nullptr);
  EXPECT_EQ(item(QStringLiteral("searchField"))->property("text").toString(), QString());

  // A refresh that fails while a query stands.
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  type("clip");
  ASSERT_EQ(route(), QStringLiteral("search"));
  bltest::ScanOutcome failing;
  failing.error = ScanError::cannotRead(home.path(), 13);
  fakes.scanners->push(failing);
  model->scan(model->target(), true);
  rest();
  ASSERT_EQ(model->phase().kind(), Phase::Kind::failed);
  EXPECT_EQ(item(QStringLiteral("searchField")), nullptr);
  EXPECT_TRUE(model->search().isEmpty());
}

// Pasted queries with a line break or of 10,000 characters, and names with a line break, bytes
// that are not UTF-8 or 4,000 bytes: each row reads on one line and the window stays alive.
TEST_P(SearchFaults, OddQueriesAndOddNamesShowOnOneLine) {
  const std::string longName = std::string(4000, 'x') + "-clip.bin";
  ready(bltest::buildTree(home.path(), {file("two\nlines-clip.txt", 3'000'000),
                                        file("bad\xff\xfe-clip.bin", 2'000'000),
                                        file(longName, 1'000'000), file("plain.txt", 10)}));
  paste(QStringLiteral("o\nl"));
  EXPECT_EQ(model->search(), item(QStringLiteral("searchField"))->property("text").toString());
  if (model->search() == QStringLiteral("o\nl")) { // the field kept the line break
    ASSERT_EQ(rowNames().size(), 1u);
    EXPECT_EQ(search().rowModel()->get(0).value("node").toInt(), node("two\nlines-clip.txt"));
  }

  // Escape hands the keys back to the screen; Ctrl+F takes them to the field again.
  QTest::keyClick(window, Qt::Key_Escape);
  rest();
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  paste(QString(10000, QLatin1Char('a')));
  EXPECT_EQ(model->search().size(), 10000);
  EXPECT_EQ(search().countText(), QStringLiteral("No results"));
  EXPECT_EQ(route(), QStringLiteral("search"));

  QTest::keyClick(window, Qt::Key_Escape);
  rest();
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  type("clip");
  const Names names = rowNames();
  ASSERT_EQ(names.size(), 3u);
  for (const std::string &name : names) {
    EXPECT_EQ(name.find('\n'), std::string::npos) << name;
    EXPECT_TRUE(QString::fromStdString(name).toUtf8().toStdString() == name) << "valid UTF-8";
  }
  EXPECT_NE(names[1].find("\xef\xbf\xbd"), std::string::npos) << "U+FFFD for the odd bytes";
  EXPECT_LT(names[2].size(), longName.size()) << "a 4,000-byte name is cut";
  const RowListModel &rows = *search().rowModel();
  for (int i = 0; i < rows.rowCount(); ++i)
    EXPECT_FALSE(rows.get(i).value("path").toString().contains(QLatin1Char('\n')));
  shot("search-odd-names");
}

INSTANTIATE_TEST_SUITE_P(Light, SearchFaults, ::testing::Values("light"));
