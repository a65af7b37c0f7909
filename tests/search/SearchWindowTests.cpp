#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "AppModel.h"
#include "Kit/QuickTheme.h"
#include "SearchPresenter.h"
#include "Shell.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"
#include "support/WidgetsWindow.h"
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_AppPlugin)

using namespace baylark;
using namespace baylark::shell;
using bltest::file;

// The search in the real window over a scanned fixture with twenty hits, under an X server of its
// own, reached as a user does: Ctrl+F with no click before, then typing. Screenshots in light and
// dark (and the empty results in light) go under the build folder.
namespace {

struct FixedPreferences : KitPreferences {
  std::string stored;
  explicit FixedPreferences(std::string appearance) : stored(std::move(appearance)) {}
  std::string appearance() const override { return stored; }
  bool playSounds() const override { return false; }
};

class SearchWindow : public ::testing::TestWithParam<const char *> {
protected:
  SearchWindow() {
    QuickTheme::instance()->setDesktopSource([] { return DesktopSettings{}; });
    QuickTheme::instance()->setPreferences(std::make_shared<FixedPreferences>(GetParam()));
    fakes.user->home = home.path();
    model = std::make_unique<AppModel>(fakes.env());
    shell = std::make_unique<Shell>(*model, "en_US.UTF-8");
  }
  ~SearchWindow() override {
    shell.reset();
    engine.reset();
    model.reset();
    fakes.executor->discardPending();
  }

  void settle(int milliseconds = 0) {
    fakes.executor->advance(AppModel::searchDelay + 0.01);
    fakes.executor->runUntilIdle();
    QTest::qWait(milliseconds);
    QCoreApplication::processEvents();
  }
  // Only an item that shows counts (the field is hidden outside the ready phase).
  QQuickItem *item(const QString &name) const {
    QQuickItem *found = bltest::findItem(window->contentItem(), name);
    return found && found->isVisible() ? found : nullptr;
  }
  void type(const std::string &text) {
    for (const char letter : text)
      QTest::keyClick(window, letter);
    settle(100);
  }
  void shot(const std::string &name) {
    settle(900); // the rows' entrances end
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QStringLiteral(BL_TEST_BINARY_DIR "/") + QString::fromStdString(name)));
  }
  SearchPresenter &search() const { return *shell->windowModel().searchPresenter(); }
  bool fieldHasFocus() const {
    QQuickItem *focused = window->activeFocusItem();
    return focused && focused->objectName() == QStringLiteral("searchField");
  }

  QGuiApplication *application = bltest::widgetsApplication();
  bltest::TempDir home;
  bltest::FakeModelEnv fakes;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
  std::unique_ptr<Shell> shell;
  QQuickWindow *window = nullptr;
};

} // namespace

TEST_P(SearchWindow, CtrlFTypesAQueryAndAClickShowsTheHitInTheMap) {
  const std::string light = GetParam();
  window = shell->openMainWindow(*engine);
  ASSERT_NE(window, nullptr);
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
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->requestActivate();
  settle(300);
  ASSERT_NE(item(QStringLiteral("searchField")), nullptr);

  // Ctrl+F with no click before, then the query: only the model's query is written.
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  settle();
  ASSERT_TRUE(fieldHasFocus());
  type("clip");
  EXPECT_EQ(model->search(), QStringLiteral("clip"));
  ASSERT_EQ(shell->windowModel().route(), QStringLiteral("search"));
  EXPECT_EQ(search().countText(), QStringLiteral("20 results"));
  EXPECT_EQ(search().rowModel()->get(0).value("name").toString(), QStringLiteral("clip-20.mov"));
  ASSERT_NE(item(QStringLiteral("searchRow:clip-20.mov")), nullptr);
  shot("search-results-" + light + ".png");

  if (light == "light") {
    // A miss reads "No results"; Escape clears the field and leaves the results.
    type("zzz");
    EXPECT_EQ(search().countText(), QStringLiteral("No results"));
    shot("search-empty-light.png");
    QTest::keyClick(window, Qt::Key_Escape);
    settle(100);
    EXPECT_TRUE(model->search().isEmpty());
    EXPECT_NE(shell->windowModel().route(), QStringLiteral("search"));
    type("clip");
  }

  // A click on a hit: the query empties, the map shows its folder with the hit selected.
  QQuickItem *row = item(QStringLiteral("searchRow:clip-18.mov"));
  ASSERT_NE(row, nullptr);
  const int node = search().rowModel()->get(2).value("node").toInt();
  ASSERT_EQ(QString::fromStdString(model->tree()->name(node)), QStringLiteral("clip-18.mov"));
  QTest::mouseMove(window, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
  settle(100);
  QTest::mouseClick(window, Qt::LeftButton, {},
                    row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
  settle(300);
  EXPECT_TRUE(model->search().isEmpty());
  EXPECT_EQ(shell->windowModel().route(), QStringLiteral("explore"));
  EXPECT_EQ(model->viewMode(), ViewMode::map);
  ASSERT_TRUE(model->selection().has_value());
  EXPECT_EQ(*model->selection(), node);
  EXPECT_EQ(item(QStringLiteral("searchField"))->property("text").toString(), QString());
}

INSTANTIATE_TEST_SUITE_P(Appearances, SearchWindow, ::testing::Values("light", "dark"));
