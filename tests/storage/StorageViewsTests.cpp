/*
 * Loads the storage module's QML views into an offscreen window and checks which named items they
 * show for a prepared model. A test first builds the model and its presenters from a fake
 * environment, then loads a view with the presenters as its properties. After each change to the
 * model, a presenter or the window, the driver settles the picture before items are looked up. The
 * view, presenters and model share one lifetime order, which the fixture keeps when it tears them
 * down.
 */
#include <gtest/gtest.h>

#include <QJSValue>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "AppModel.h"
#include "CategoryPresenter.h"
#include "CollectorPresenter.h"
#include "GhostPresenter.h"
#include "HistoryPresenter.h"
#include "SystemDataPresenter.h"
#include "support/Appearance.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/GuiApplication.h"
#include "support/QuickView.h"
#include "support/ShownItems.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"
#include "support/WindowDriver.h"

// Both macros must stand at global scope. They pull statically linked QML plugins into the
// program, which the linker could otherwise drop, leaving the module's types unknown to the
// engine.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_StoragePlugin)

using namespace baylark;
using bltest::file;
using bltest::findVisibleItem;
using bltest::makeRule;

// The storage module's views offscreen over a model on the fakes, each with the presenter the
// window makes for it once.
namespace {

constexpr uint64_t MB = 1'000'000;

class StorageViewsTest : public ::testing::Test {
protected:
  // The members are initialised before this body runs, so the fakes and the driver exist before
  // the application does. The model, presenters and view start null and are made later by the
  // tests.
  StorageViewsTest() {
    bltest::guiApplication();
    bltest::useAppearance("light");
  }
  // The order matters: the view's items hold bare pointers to the presenters, and the presenters
  // were built on the model, so each goes before what it uses. Work still queued is dropped last,
  // so it never runs after the model is gone.
  ~StorageViewsTest() override {
    view.reset();
    history.reset();
    smart.reset();
    systemData.reset();
    collector.reset();
    ghost.reset();
    model.reset();
    fakes.executor->discardPending();
  }
  // Call it before `load`, since the presenters are null until then. The model's startup work is
  // run to its end first, so the presenters start from a settled model.
  void makeModel(baylark::ModelEnv env) {
    model = std::make_unique<AppModel>(std::move(env));
    fakes.executor->runUntilIdle();
    history = std::make_unique<HistoryPresenter>(*model);
    smart = std::make_unique<CategoryPresenter>(*model);
    systemData = std::make_unique<SystemDataPresenter>(*model);
    collector = std::make_unique<CollectorPresenter>(*model);
    ghost = std::make_unique<GhostPresenter>(*model);
  }
  // Replaces the view of an earlier call. It returns null when the QML doesn't load, so callers
  // assert on the result before using `item`, which needs a root object.
  QQuickItem *load(const char *name, const QVariantMap &properties) {
    view = bltest::loadView(QStringLiteral("qrc:/qt/qml/Baylark/Storage/") +
                                QString::fromLatin1(name) + QStringLiteral(".qml"),
                            properties, {900, 700});
    if (view->status() != QQuickView::Ready || !view->rootObject())
      return nullptr;
    view->show();
    ui.settle();
    return view->rootObject();
  }
  QQuickItem *item(const char *name) const {
    return findVisibleItem(view->rootObject(), QString::fromLatin1(name));
  }
  static QVariant object(QObject *value) { return QVariant::fromValue(value); }

  bltest::FakeModelEnv fakes;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<HistoryPresenter> history;
  std::unique_ptr<CategoryPresenter> smart;
  std::unique_ptr<SystemDataPresenter> systemData;
  std::unique_ptr<CollectorPresenter> collector;
  std::unique_ptr<GhostPresenter> ghost;
  std::unique_ptr<QQuickView> view;
  // The lambda reads `view` at each use, so one driver serves every view that `load` puts there in
  // turn.
  bltest::WindowDriver ui{[this] { return view.get(); }, fakes.executor.get()};
};

} // namespace

TEST_F(StorageViewsTest, AnEmptyJournalShowsTheUnavailableViewNotAnEmptyList) {
  makeModel(fakes.env());
  ASSERT_NE(load("HistoryView", {{"presenter", object(history.get())}}), nullptr);
  ASSERT_NE(item("historyEmpty"), nullptr);
  EXPECT_EQ(item("historyList"), nullptr);
  EXPECT_EQ(findVisibleItem(item("historyEmpty"), "unavailableTitle")->property("text").toString(),
            QStringLiteral("Nothing removed yet"));
}

// 512 GB less 188 GB free is 324 GB used, of which the two fixed volumes account for 301 GB. A
// volume of 1 byte has a share far below one pixel, so it is visible only through a minimum width.
Reconciliation disk(uint64_t volumes) {
  Reconciliation held;
  held.containerCapacity = 512'000'000'000;
  held.containerFree = 188'000'000'000;
  held.volumes = {{"home", {"Data"}, 240'000'000'000}, {"root", {"System"}, 61'000'000'000}};
  for (uint64_t i = 0; i < volumes; ++i)
    held.volumes.push_back({"tiny" + std::to_string(i), {"Other"}, 1});
  return held;
}

TEST_F(StorageViewsTest, SystemDataDrawsItsBarInsideTheCardWhateverThePartsAre) {
  baylark::ModelEnv env = fakes.env();
  uint64_t tiny = 0;
  // The answer reads `tiny` when it is asked, so the loop changes the disk without making a new
  // model.
  env.reconcile = [&tiny](const std::string &, std::optional<uint64_t>) {
    return ReconciliationResult{disk(tiny), std::nullopt};
  };
  makeModel(std::move(env));
  struct Case {
    const char *name;
    uint64_t tinyVolumes;
    int width;
  };
  for (const Case &c : {Case{"two parts", 0, 900}, Case{"40 volumes of 1 byte", 40, 420}}) {
    SCOPED_TRACE(c.name);
    tiny = c.tinyVolumes;
    // Clearing the held result before the view opens makes it ask again; otherwise the second case
    // would still draw the first case's volumes.
    bltest::arrange(*model).setReconciliation(std::nullopt);
    ASSERT_NE(load("SystemDataView", {{"presenter", object(systemData.get())}}), nullptr);
    view->resize(c.width, 700);
    ui.settle();
    ASSERT_NE(item("barCard"), nullptr);
    QQuickItem *bar = item("systemDataBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(item("partRow1"), nullptr);
    // Two fixed volumes and the tiny ones: 2 segments in the first case, 42 in the second.
    const int parts = 2 + static_cast<int>(c.tinyVolumes);
    for (int i = 0; i < parts; ++i) {
      QQuickItem *segment = item(("segment" + std::to_string(i)).c_str());
      ASSERT_NE(segment, nullptr) << i;
      EXPECT_GT(segment->width(), 0) << i;
      // The small allowance covers rounding in the summed positions, not a visible overrun.
      EXPECT_LE(segment->x() + segment->width(), bar->width() + 1e-6) << i;
    }
  }
}

TEST_F(StorageViewsTest, CardsOfKeepRulesOfferNoCollectAndAnOpenCardListsFiftyRows) {
  makeModel(fakes.env());
  std::vector<bltest::TreeNode> nodes{file("keep/mail", 5 * MB)};
  // Sizes differ by one byte each, so no two rows tie. The npm group comes to 240,007,140 bytes
  // against 5,000,000 for keep.
  for (int i = 0; i < 120; ++i)
    nodes.push_back(file("npm/item" + std::to_string(i), 2 * MB + static_cast<uint64_t>(i)));
  const auto tree = bltest::buildTree("/home/tester", nodes);
  std::vector<RuleMatch> matches{
      {makeRule("keep", Safety::keep), *tree->find("/home/tester/keep")}};
  for (int i = 0; i < 120; ++i)
    matches.push_back(
        {makeRule("npm", Safety::safe), *tree->find("/home/tester/npm/item" + std::to_string(i))});
  bltest::showTree(*model, tree, matches);
  struct Case {
    const char *name;
    Screen screen;
    bool goalMenu;
  };
  for (const Case &c : {Case{"every category", Screen::Kind::reclaim, true},
                        Case{"one category", Screen::smart(StorageCategory::developer), false}}) {
    SCOPED_TRACE(c.name);
    model->show(c.screen);
    ASSERT_NE(load("CategoryView", {{"presenter", object(smart.get())},
                                    {"collector", object(collector.get())},
                                    {"ghost", object(ghost.get())}}),
              nullptr);
    EXPECT_EQ(item("goalMenu") != nullptr, c.goalMenu);
    QQuickItem *npm = item("groupCard0");
    ASSERT_NE(npm, nullptr);
    // This flips the state rather than setting it, and the presenter outlives each view. The row
    // checks therefore need the card to be closed again when the second case begins.
    smart->toggleExpanded(QStringLiteral("npm"));
    ui.settle();
    // Rows count from 0, so row 49 is the fiftieth and row 50 would be the first of the 70 left
    // out.
    EXPECT_NE(findVisibleItem(npm, QStringLiteral("itemRow49")), nullptr);
    EXPECT_EQ(findVisibleItem(npm, QStringLiteral("itemRow50")), nullptr);
    EXPECT_NE(findVisibleItem(npm, QStringLiteral("groupCollect")), nullptr);
    // The keep card is checked only where the screen shows one; its absence is no failure.
    if (QQuickItem *keep = item("groupCard1")) {
      EXPECT_EQ(findVisibleItem(keep, QStringLiteral("groupCollect")), nullptr);
      smart->toggleExpanded(QStringLiteral("keep"));
      ui.settle();
      EXPECT_NE(findVisibleItem(keep, QStringLiteral("reveal")), nullptr);
      EXPECT_EQ(findVisibleItem(keep, QStringLiteral("trash")), nullptr);
      EXPECT_EQ(findVisibleItem(keep, QStringLiteral("itemCollect")), nullptr);
    }
    EXPECT_EQ(item("collectorBar"), nullptr);
    smart->addAllSafeItems();
    ui.settle();
    // Just the 120 safe npm items are gathered; the keep item would make it 121.
    EXPECT_EQ(model->collector().size(), 120u);
    EXPECT_NE(item("collectorBar"), nullptr) << "the shared module's bar, while collected";
    // Emptied for the next case, which expects no collector bar before anything is added.
    bltest::arrange(*model).setCollector({});
    ui.settle();
  }
}
