/*
 * Runs the QML pane in a real window over a scanned model and checks that view, menu, theme and
 * accessibility are joined up. The harness scans first, then loads the pane from the module's
 * resources and finds the map view and the menu inside it by object name. Input arrives as mouse
 * clicks or direct requests on the view; results are read from the model and from the menu's
 * properties. Menus open and close over time, so the tests wait for them.
 */
#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <gtest/gtest.h>

#include "Kit/QuickTheme.h"
#include "ViewHarness.h"
#include "support/FixedPreferences.h"
#include "support/WaitForWindow.h"
#include "support/WaitUntil.h"
#include "support/WindowDriver.h"

// Statically linked QML plugins must be imported by name, or the engine can't find the modules'
// types.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_TreemapPlugin)

using namespace baylark;
using bltest::buildTree;
using bltest::file;
using bltest::mapHome;

namespace {

// The pane as a host creates it: from the module, with the model as its one input, in a window.
struct PaneHarness {
  bltest::FakeModelEnv fakes;
  std::unique_ptr<AppModel> model;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<QQuickItem> pane;
  TreemapView *view = nullptr;
  QObject *menu = nullptr;

  PaneHarness() {
    bltest::ScanOutcome outcome;
    outcome.tree = buildTree(
        mapHome, {file("docs/a.bin", 4000), file("docs/b.bin", 3000), file("c.bin", 2000)});
    fakes.scanners->push(std::move(outcome));
    model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle();
    model->scan(fakes.env().homeTarget(), false);
    fakes.executor->runUntilIdle();

    // Lets the engine resolve imports of modules that are compiled into the resources.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/qt/qml/Baylark/Treemap/TreemapPane.qml")));
    // Only EXPECT works here: ASSERT returns from the function, which a constructor doesn't allow.
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->resize(400, 300);
    // The model is passed at creation, so the pane's bindings see it from the start.
    pane.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}})));
    // Leaves view and menu null; the tests assert on them before going further.
    if (!pane)
      return;
    // Sets the visual parent only; the unique_ptr still owns the pane.
    pane->setParentItem(window->contentItem());
    pane->setSize({400, 300});
    view = pane->findChild<TreemapView *>(QStringLiteral("treemapView"));
    menu = pane->findChild<QObject *>(QStringLiteral("treemapMenu"));
    window->show();
    EXPECT_TRUE(bltest::windowExposed(window.get()));
  }
  // The pane goes before the window that shows it, and both go before the engine and the model
  // they use.
  ~PaneHarness() {
    pane.reset();
    window.reset();
  }
  // Map points serve as window points here, because the pane sits at the window's origin and fills
  // it.
  QPointF centreOf(int node) const {
    for (const TreemapCell &cell : model->cells())
      if (cell.node == node)
        return {cell.rect.x + cell.rect.width / 2, cell.rect.y + cell.rect.height / 2};
    // Reports the failure without leaving, as ASSERT can't be used in a function that returns a
    // value.
    ADD_FAILURE() << "no cell for node " << node;
    return {};
  }
  bool menuOpen() const { return menu->property("opened").toBool(); }
  QStringList menuTexts() const {
    QStringList texts;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
      QQuickItem *item = nullptr;
      // The menu is known only as a QObject, so its QML method is called by name. An entry with no
      // item adds an empty string, which keeps the positions in step.
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
      texts << (item ? item->property("text").toString() : QString());
    }
    return texts;
  }
};

class TreemapPaneTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    bltest::ensureGuiApplication("offscreen");
    // Default settings replace the desktop's own, so the theme doesn't vary with the machine.
    QuickTheme::instance()->setDesktopSource([] { return DesktopSettings{}; });
  }
};

TEST_F(TreemapPaneTest, HostsTheMapOverTheGivenModel) {
  // The theme is one shared instance, so the scheme is set before the pane exists and changed
  // again below while it is alive.
  QuickTheme::instance()->setPreferences(std::make_shared<bltest::FixedPreferences>("dark", true));
  PaneHarness pane;
  ASSERT_TRUE(pane.view);
  ASSERT_TRUE(pane.menu);
  EXPECT_EQ(pane.view->model(), pane.model.get());
  // The harness gives the model no size; this one comes from the pane.
  EXPECT_EQ(pane.model->mapSize(), QSizeF(400, 300));
  EXPECT_EQ(pane.view->generation(), pane.model->layoutGeneration());
  EXPECT_TRUE(pane.view->dark()) << "the map follows the colour scheme";
  QuickTheme::instance()->setPreferences(std::make_shared<bltest::FixedPreferences>("light", true));
  EXPECT_FALSE(pane.view->dark());

  pane.pane->setSize({320, 200});
  EXPECT_EQ(pane.model->mapSize(), QSizeF(320, 200));
  EXPECT_FALSE(pane.menuOpen());
}

TEST_F(TreemapPaneTest, ARightClickOpensTheMenuAtThePointerAndItsItemsAct) {
  PaneHarness pane;
  ASSERT_TRUE(pane.view && pane.menu);
  const int c = *pane.model->tree()->find(mapHome + "/c.bin");
  const QPoint onC = pane.centreOf(c).toPoint();
  QTest::mouseClick(pane.window.get(), Qt::RightButton, {}, onC);
  // Opening isn't immediate after the click.
  ASSERT_TRUE(bltest::waitUntil([&] { return pane.menuOpen(); }));
  EXPECT_EQ(pane.menuTexts(),
            (QStringList{"Move to Trash…", "Add to Collector", "Reveal in Files"}));
  // At the pointer, moved in as far as it must to stay inside the window.
  const double width = pane.menu->property("width").toDouble();
  const double height = pane.menu->property("height").toDouble();
  // With a menu 120 wide, a click at x = 350 would put it at min(350, 400 - 120) = 280.
  EXPECT_NEAR(pane.menu->property("x").toDouble(), std::min(double(onC.x()), 400 - width), 1);
  EXPECT_NEAR(pane.menu->property("y").toDouble(), std::min(double(onC.y()), 300 - height), 1);

  QQuickItem *collect = nullptr;
  // Index 1 is Add to Collector in the list checked above.
  QMetaObject::invokeMethod(pane.menu, "itemAt", Q_RETURN_ARG(QQuickItem *, collect),
                            Q_ARG(int, 1));
  ASSERT_TRUE(collect);
  const QPointF onCollect =
      collect->mapToScene(QPointF(collect->width() / 2, collect->height() / 2));
  QTest::mouseClick(pane.window.get(), Qt::LeftButton, {}, onCollect.toPoint());
  EXPECT_TRUE(std::count(pane.model->collector().begin(), pane.model->collector().end(), c));
  EXPECT_TRUE(bltest::waitUntil([&] { return !pane.menuOpen(); }));

  // A folder's menu has one more item; the menu shows the new list.
  const int docs = *pane.model->tree()->find(mapHome + "/docs");
  // Hover wins over selection, and the mouse clicks may have left one behind.
  pane.model->hoverOver(std::nullopt);
  pane.model->select(docs);
  // The point lies outside the map, so the selected node is the one that gets the menu.
  ASSERT_TRUE(pane.view->requestContextMenu({-5, -5}));
  ASSERT_TRUE(bltest::waitUntil([&] { return pane.menuOpen(); }));
  EXPECT_EQ(pane.menuTexts(),
            (QStringList{"Move to Trash…", "Add to Collector", "Reveal in Files", "Zoom In"}));
}

// Depth first through the accessible tree, the interface of `object`.
QAccessibleInterface *findAccessible(QAccessibleInterface *from, const QObject *object,
                                     int depth = 0) {
  // The depth limit keeps the walk finite even if the tree should loop.
  if (!from || depth > 20)
    return nullptr;
  if (from->object() == object)
    return from;
  for (int i = 0; i < from->childCount(); ++i)
    if (QAccessibleInterface *found = findAccessible(from->child(i), object, depth + 1))
      return found;
  return nullptr;
}

TEST_F(TreemapPaneTest, AssistiveTechnologyReachesTheMapFromTheWindow) {
  PaneHarness pane;
  ASSERT_TRUE(pane.view);
  QAccessibleInterface *map =
      findAccessible(QAccessible::queryAccessibleInterface(pane.window.get()), pane.view);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->text(QAccessible::Name), "Storage map");
  EXPECT_EQ(map->childCount(), int(pane.view->accessibilityCells().size()));
  EXPECT_GT(map->childCount(), 0);
}

TEST_F(TreemapPaneTest, NoMenuWithoutATarget) {
  PaneHarness pane;
  ASSERT_TRUE(pane.view && pane.menu);
  pane.model->select(std::nullopt);
  pane.model->hoverOver(std::nullopt);
  EXPECT_FALSE(pane.view->requestContextMenu({-5, -5}));
  // Gives a menu that was opened by mistake time to appear before the check.
  bltest::WindowDriver([&] { return pane.window.get(); }).settle();
  EXPECT_FALSE(pane.menuOpen());
}

} // namespace
