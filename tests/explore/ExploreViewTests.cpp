/*
 * Drives the explore, scanning, review and flight views in real QML windows and checks what the
 * model, the presenters and the items then hold. A test typically builds a scan tree, puts it into
 * the model, loads a view and acts through model calls, key presses or clicks. Items follow the
 * model through bindings, so settle() lets them catch up, and waitUntil waits for what ends with
 * an animation. Node numbers belong to the tree they were looked up in, where 0 is the root.
 */
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "ExploreHarness.h"
#include "support/ArrangeModel.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"
#include "support/WaitUntil.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;
using bltest::folder;
using Kind = Rule::Action::Kind;

namespace {

// Gives each test a fresh small tree: Photos holds 20000 + 10000 bytes, Projects/app 40000 + 3000,
// and notes.txt 500 in the root. A test may put another tree into `tree` before it calls show().
class ExploreViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    tree = buildTree(bltest::exploreHome,
                     {file("Projects/app/node_modules/x.js", 40000),
                      file("Projects/app/main.c", 3000), file("Photos/one.png", 20000),
                      file("Photos/two.png", 10000), file("notes.txt", 500)});
  }
  // The lookup is dereferenced directly, so the path has to exist in the current `tree`.
  int at(const std::string &relative) const {
    return *tree->find(bltest::exploreHome + "/" + relative);
  }
  // Tree, matches and screen are in the model before the view loads, so the view starts on
  // finished content.
  void show(bltest::ExploreHarness &h, std::vector<RuleMatch> matches = {}) {
    bltest::showTree(*h.model, tree, std::move(matches));
    h.model->show(Screen::Kind::explore);
    ASSERT_NE(h.load("ExploreView"), nullptr);
  }
  std::shared_ptr<ScanTree> tree;
};

} // namespace

// With a selection, Escape only clears it and the focus stays on Projects. Without one it moves
// the focus out, here from Projects to the root.
TEST_F(ExploreViewTest, EscapeDeselectsFirstAndThenZoomsOut) {
  bltest::ExploreHarness h;
  show(h);
  h.model->focusNode(at("Projects"));
  h.model->select(at("Projects/app"));
  // A key event sent to the window goes on to the item with active focus, so the presses below
  // depend on this.
  ASSERT_TRUE(h.view->rootObject()->hasActiveFocus());
  EXPECT_TRUE(h.press(Qt::Key_Escape));
  EXPECT_FALSE(h.model->selection().has_value());
  EXPECT_EQ(h.model->focus(), at("Projects"));
  EXPECT_TRUE(h.press(Qt::Key_Escape));
  EXPECT_EQ(h.model->focus(), 0);
}

// Without a selection Return is accepted although the focus stays at 0, so the key does not travel
// on to another handler. With Photos selected the same key moves the focus there.
TEST_F(ExploreViewTest, ReturnZoomsIntoTheSelectionAndIsConsumedWithoutOne) {
  bltest::ExploreHarness h;
  show(h);
  EXPECT_TRUE(h.press(Qt::Key_Return));
  EXPECT_EQ(h.model->focus(), 0);
  h.model->select(at("Photos"));
  EXPECT_TRUE(h.press(Qt::Key_Return));
  EXPECT_EQ(h.model->focus(), at("Photos"));
  EXPECT_FALSE(h.press(Qt::Key_A)); // other keys are left to the menus
}

TEST_F(ExploreViewTest, HeldArrowsKeepMovingTheSelection) {
  bltest::ExploreHarness h;
  show(h);
  h.model->select(at("Projects"));
  EXPECT_TRUE(h.press(Qt::Key_Right));
  // Which neighbour lies to the right is left open; the test only needs the selection to have
  // moved, so that Left has somewhere to come back from.
  const auto first = h.model->selection();
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(*first, at("Projects"));
  EXPECT_TRUE(h.press(Qt::Key_Left, true)); // a key repeat moves too
  EXPECT_EQ(h.model->selection(), at("Projects"));
  // The selection is the folder Projects at this point, so Space previews folders as well as
  // files.
  EXPECT_TRUE(h.press(Qt::Key_Space));
  EXPECT_TRUE(h.model->quickLookURL().has_value());
}

// Projects/app gives three crumbs: the root, Projects and app, with the last one marked as
// focused. The final step goes the other way, from the presenter to the model's focus.
TEST_F(ExploreViewTest, BreadcrumbsFollowTheFocusPath) {
  bltest::ExploreHarness h;
  show(h);
  h.model->focusNode(at("Projects/app"));
  h.settle();
  const QVariantList crumbs = h.state()->crumbs();
  ASSERT_EQ(crumbs.size(), 3);
  EXPECT_EQ(crumbs.front().toMap().value("node").toInt(), 0);
  EXPECT_TRUE(crumbs.back().toMap().value("focused").toBool());
  EXPECT_FALSE(crumbs.front().toMap().value("focused").toBool());
  h.state()->focusNode(at("Projects"));
  EXPECT_EQ(h.model->focus(), at("Projects"));
}

TEST_F(ExploreViewTest, TheInspectorDescribesTheSelectionAndVanishesForAStaleOne) {
  bltest::ExploreHarness h;
  show(h);
  QQuickItem *inspector = h.find("inspector");
  ASSERT_NE(inspector, nullptr);
  EXPECT_FALSE(inspector->isVisible());
  h.model->select(at("Photos"));
  h.settle();
  EXPECT_TRUE(inspector->isVisible());
  const QVariantMap info = h.state()->inspector();
  EXPECT_EQ(info.value("path").toString(), "~/Photos");
  // The folder's size is the sum of its files, 20000 + 10000 = 30000 bytes, shown in decimal units
  // with number and unit as separate values.
  EXPECT_EQ(info.value("number").toString(), "30");
  EXPECT_EQ(info.value("unit").toString(), "kB");
  EXPECT_EQ(info.value("openOrZoom").toMap().value("label").toString(), "Zoom In");
  // A selection the tree no longer holds, as after a refresh: no panel, no stale text.
  h.model->select(tree->count() + 5);
  // Valid node numbers end at count() - 1, so this selection points past the tree and must be
  // checked against it before a node is read.
  h.settle();
  EXPECT_FALSE(inspector->isVisible());
  EXPECT_FALSE(h.state()->inspector().value("visible").toBool());
}

TEST_F(ExploreViewTest, RevealGoesToTheFileViewerAndOpenStaysInTheWindow) {
  bltest::ExploreHarness h;
  show(h);
  const std::string photo = bltest::exploreHome + "/Photos/one.png";
  h.model->select(at("Photos/one.png"));
  h.settle();
  // Emits the button's `clicked` signal directly, so neither the pointer's position nor the layout
  // matters here.
  const auto click = [&](const char *name) {
    QQuickItem *button = h.find(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked")) << name;
    h.settle();
  };
  click("revealAction");
  EXPECT_EQ(*h.fakes.revealed, std::vector<std::string>{photo});
  click("openAction");
  EXPECT_EQ(h.model->quickLookURL(), QUrl::fromLocalFile(QString::fromStdString(photo)));
  // Opening a file previews it without moving the focus, in contrast to the folder below.
  EXPECT_EQ(h.model->focus(), 0);
  // A folder zooms in and previews nothing new.
  h.model->closePreview();
  h.model->select(at("Photos"));
  h.settle();
  click("openAction");
  EXPECT_EQ(h.model->focus(), at("Photos"));
  // The earlier preview was closed beforehand, so a URL found here could only come from this
  // click.
  EXPECT_FALSE(h.model->quickLookURL().has_value());
  // Still the single entry from revealAction: neither click on openAction reached the file viewer.
  EXPECT_EQ(h.fakes.revealed->size(), 1u);
}

// The rule matches the folder Photos while the test selects a file inside it, so the verdict and
// the disabled buttons have to carry over from the folder to one.png.
TEST_F(ExploreViewTest, AKeepItemCanOnlyBeTakenOutOfTheCollector) {
  bltest::ExploreHarness h;
  const Rule keep = bltest::makeRule("Photos", Safety::keep);
  show(h, {RuleMatch{keep, at("Photos")}});
  const int photo = at("Photos/one.png");
  h.model->select(photo);
  h.settle();
  const QVariantMap info = h.state()->inspector();
  EXPECT_EQ(info.value("verdict").toString(), "Your data");
  EXPECT_TRUE(info.value("primary").toMap().value("disabled").toBool());
  EXPECT_TRUE(info.value("collector").toMap().value("disabled").toBool());
  // Calls the presenter past the disabled button: the refusal has to hold there too, not just in
  // the view.
  h.state()->collect(photo);
  EXPECT_TRUE(h.model->collector().empty());
  // Collected some other way (a group, an older rule): it can still be taken out.
  bltest::arrange(*h.model).setCollector({photo});
  // The button's state depends on whether the item is already collected. Once it is, collect()
  // takes it out again, so it has to stay enabled.
  EXPECT_FALSE(h.state()->inspector().value("collector").toMap().value("disabled").toBool());
  h.state()->collect(photo);
  EXPECT_TRUE(h.model->collector().empty());
}

TEST_F(ExploreViewTest, TheCollectorBarComesWithTheFirstItemAndBumpsOncePerGrowth) {
  bltest::ExploreHarness h;
  show(h);
  EXPECT_EQ(h.find("collectorBar"), nullptr);
  // The spy is in place before the first item, so it sees every change: none to one item bumps,
  // one to five bumps once more, and five back to one does not.
  QSignalSpy bumps(h.collectorState(), &CollectorPresenter::bumped);
  h.model->collect(at("notes.txt"));
  h.settle();
  ASSERT_NE(h.find("collectorBar"), nullptr);
  EXPECT_EQ(bumps.count(), 1);
  // The visible bar has reported its place in the window, which gives flights a point to head for.
  EXPECT_TRUE(h.model->collectorGlobalFrame().has_value());
  // Many at once: one bump; the stack shows the last four.
  std::vector<int> many;
  // Starts after the root and passes over folders, which leaves the tree's five files, one more
  // than the stack shows.
  for (int node = 1; node < tree->count(); ++node)
    if (!tree->node(node).isDirectory())
      many.push_back(node);
  bltest::arrange(*h.model).setCollector(many);
  h.settle();
  EXPECT_EQ(bumps.count(), 2);
  EXPECT_EQ(h.collectorState()->collectorIcons().size(), 4);
  EXPECT_EQ(h.collectorState()->collectorIcons().back().toMap().value("node").toInt(), many.back());
  bltest::arrange(*h.model).setCollector({many.front()});
  EXPECT_EQ(bumps.count(), 2);
  // Asking twice has to leave the sheet open, so openReview() must not act as a toggle.
  h.collectorState()->openReview();
  h.collectorState()->openReview();
  EXPECT_TRUE(h.model->showReview());
  bltest::arrange(*h.model).setCollector({});
  h.settle();
  // On its way out the bar shrinks and fades, and is no target for flights.
  EXPECT_FALSE(h.model->collectorGlobalFrame().has_value());
  // The bar may already be gone when settle() returns, so its state is read only if it is still
  // found; the wait below covers both cases.
  if (QQuickItem *leaving = h.find("collectorBar")) {
    EXPECT_FALSE(leaving->property("inserting").toBool());
  }
  EXPECT_TRUE(bltest::waitUntil([&] { return h.find("collectorBar") == nullptr; }));
  // Checked again after the bar is gone, since a frame reported on its way out would bring the
  // target back.
  EXPECT_FALSE(h.model->collectorGlobalFrame().has_value());
}

TEST_F(ExploreViewTest, ClosedTheInspectorGoesOutWithWhatItShowed) {
  bltest::ExploreHarness h;
  show(h);
  QQuickItem *inspector = h.find("inspector");
  ASSERT_NE(inspector, nullptr);
  h.model->select(at("Photos"));
  h.settle();
  EXPECT_TRUE(inspector->property("inserting").toBool());
  ASSERT_TRUE(h.press(Qt::Key_Escape));
  EXPECT_FALSE(h.model->selection().has_value());
  // The panel is leaving but still drawn, so `inserting` turns false at once while `info` keeps
  // the last node's values. If `info` followed the cleared selection, the panel would go out
  // empty.
  EXPECT_FALSE(inspector->property("inserting").toBool());
  EXPECT_EQ(inspector->property("info").toMap().value("path").toString(), "~/Photos");
  EXPECT_TRUE(bltest::waitUntil([&] { return !inspector->isVisible(); }));
  // Its size rolls only for the same node: another node swaps the number.
  h.model->select(at("Photos/one.png"));
  h.settle();
  QQuickItem *number = h.find("sizeNumber");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->property("text").toString(), "20");
  // The number went from 30 for Photos to 20 for one.png, a change of node and not of size.
  EXPECT_FALSE(number->property("rolling").toBool());
  // The Collector's count rolls from one value to the next.
  h.model->collect(at("notes.txt"));
  h.settle();
  // The settle between the two items lets the count show one item first; without it there would be
  // no earlier value to roll from.
  h.model->collect(at("Photos/two.png"));
  h.settle();
  QQuickItem *count = h.find("collectorCount");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->property("text").toString(), "2 items");
  const QVariantList rolled = count->property("slots").toList();
  ASSERT_FALSE(rolled.isEmpty());
  // The first slot carries the digit, which rolls to 2.
  EXPECT_EQ(rolled.front().toMap().value("to").toString(), "2");
  EXPECT_TRUE(rolled.front().toMap().value("rolls").toBool());
}

TEST_F(ExploreViewTest, OddNamesAndTinyScansShowWithoutStalePanels) {
  // Twenty folder names of 199 letters, each with its slash, make 4000 characters. With "~/" and
  // "leaf" the displayed path passes the 4000 checked below, so it is not shortened.
  std::string deep;
  for (int i = 0; i < 20; ++i)
    deep += std::string(199, static_cast<char>('a' + i)) + "/";
  // The bytes \xff and \xfe are not valid UTF-8, and a line break is legal in a file name. Only
  // the part before those bytes is compared, as they have no exact counterpart in a QString.
  const std::string odd = "line\nbreak \xff\xfe bad";
  tree = buildTree(bltest::exploreHome, {file(odd, 100), file(deep + "leaf", 7)});
  bltest::ExploreHarness h;
  show(h);
  const int oddNode = at(odd);
  h.model->select(oddNode);
  h.settle();
  EXPECT_TRUE(h.state()->inspector().value("visible").toBool());
  EXPECT_TRUE(h.state()->inspector().value("path").toString().startsWith("~/line\nbreak"));
  const int leaf = at(deep + "leaf");
  h.model->select(leaf);
  h.settle();
  EXPECT_GT(h.state()->inspector().value("path").toString().size(), 4000);
  h.model->collect(leaf);
  h.settle();
  EXPECT_EQ(h.collectorState()->reviewRows().size(), 1);

  // An empty scan and a scan of one file.
  for (const auto &only :
       {buildTree(bltest::exploreHome, {}), buildTree(bltest::exploreHome + "/file.bin", {})}) {
    tree = only;
    bltest::showTree(*h.model, tree);
    // Node 0 exists in both trees, so it can be selected. It gives a single crumb, and with no
    // content there are no segments.
    h.model->select(0);
    h.settle();
    EXPECT_TRUE(h.state()->inspector().value("visible").toBool());
    EXPECT_EQ(h.state()->crumbs().size(), 1);
    EXPECT_TRUE(h.state()->segments().isEmpty());
    // The leaf collected from the older tree is not read against this one.
    EXPECT_EQ(h.collectorState()->collectedCount(), 0);
    EXPECT_TRUE(h.collectorState()->collectorIcons().isEmpty());
    EXPECT_TRUE(h.collectorState()->reviewRows().isEmpty());
  }
}

// The trim is the bytes scanned over the volume's total of 1000, held between 0.02 and 0.98 while
// scanning. The values are read from the presenter right after each phase change, without a
// settle().
TEST(ScanningView, TheRingFillsFromTwoHundredthsAndStopsShortUntilAnalysis) {
  bltest::ExploreHarness h;
  bltest::arrange(*h.model)
      .setTarget(h.model->env().startupTarget())
      .setVolume(
          VolumeInfo{.path = "/", .name = {}, .total = 1000, .isInternal = true, .fileSystem = {}})
      .setPhase(Phase::scanning(3, 5));
  ASSERT_NE(h.load("ScanningView"), nullptr);
  ExplorePresenter *state = h.state();
  EXPECT_TRUE(state->hasFraction());
  // 5 / 1000 is 0.005, which is raised to 0.02 so that a start is visible.
  EXPECT_DOUBLE_EQ(state->ringTrim(), 0.02);
  bltest::arrange(*h.model).setPhase(Phase::scanning(4000, 420));
  EXPECT_DOUBLE_EQ(state->ringTrim(), 0.42);
  EXPECT_EQ(state->progressValue(), "42%");
  EXPECT_EQ(state->scanTitle(), "Scanning Computer…");
  EXPECT_EQ(state->scanDetail(), "4,000 files · 420 bytes");
  bltest::arrange(*h.model).setPhase(Phase::scanning(4000, 5000));
  // 5000 / 1000 would be 5; the cap at 0.98 keeps the ring open while the scan still runs.
  EXPECT_DOUBLE_EQ(state->ringTrim(), 0.98);
  bltest::arrange(*h.model).setPhase(Phase::analyzing());
  // Analysis fills the ring whatever the last scan counts were.
  EXPECT_DOUBLE_EQ(state->ringTrim(), 1);
  EXPECT_EQ(state->progressValue(), "100%");
  EXPECT_EQ(state->scanTitle(), "Analysing Computer…");
}

TEST(ScanningView, ANewFolderSpinsAndEscapeCancels) {
  bltest::ExploreHarness h;
  bltest::arrange(*h.model)
      .setTarget(ScanTarget::folder("/home/tester/never"))
      .setPhase(Phase::scanning(10, 10));
  ASSERT_NE(h.load("ScanningView"), nullptr);
  // This target is a folder and the test sets no volume, so there is no fraction: the progress
  // text is empty and the spinner shows instead.
  EXPECT_FALSE(h.state()->hasFraction());
  EXPECT_EQ(h.state()->progressValue(), "");
  QQuickItem *spinner = h.find("spinner");
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_TRUE(h.press(Qt::Key_Escape));
  // Cancelling brings the model back to its home phase, not to an earlier result.
  EXPECT_EQ(h.model->phase().kind(), Phase::Kind::home);
}

TEST(ReviewSheet, ReturnFreesOnlyWhatTheButtonWouldAndEscapeCloses) {
  bltest::ExploreHarness h;
  const auto tree =
      buildTree(bltest::exploreHome, {file("app/cache.bin", 5000), file("b.bin", 10)});
  // The app action is what makes the row for "app" blocked later on; b.bin has no rule, so its row
  // is neither blocked nor given a safety.
  const Rule fromApp = bltest::makeRule("app", Safety::review, Kind::app);
  bltest::showTree(*h.model, tree, {RuleMatch{fromApp, *tree->find(bltest::exploreHome + "/app")}});
  h.model->openReview();
  ASSERT_NE(h.load("ReviewSheet", 620, 500), nullptr);
  // Return is accepted even when there is nothing to free, and it must do no more than the
  // disabled button would.
  EXPECT_TRUE(h.press(Qt::Key_Return));
  EXPECT_TRUE(h.model->showReview()); // nothing collected: inert
  EXPECT_FALSE(h.model->isRemoving());
  QQuickItem *freeButton = h.find("freeButton");
  ASSERT_NE(freeButton, nullptr);
  EXPECT_FALSE(freeButton->isEnabled());

  bltest::arrange(*h.model).setCollector(
      {*tree->find(bltest::exploreHome + "/app"), *tree->find(bltest::exploreHome + "/b.bin")});
  h.settle();
  // One of the two items will be skipped, yet b.bin can still be freed, which is enough to enable
  // the button.
  EXPECT_TRUE(freeButton->isEnabled());
  const QVariantList rows = h.collectorState()->reviewRows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].toMap().value("isBlocked").toBool());
  EXPECT_EQ(rows[0].toMap().value("badgeTooltip").toString(), "Will be skipped");
  EXPECT_EQ(rows[0].toMap().value("name").toString(), "app"); // the rule's title
  EXPECT_FALSE(rows[1].toMap().value("isBlocked").toBool());
  EXPECT_FALSE(rows[1].toMap().value("hasSafety").toBool());
  EXPECT_EQ(h.collectorState()->permanentWarning(), "");
  // While a removal runs, Return does not start another one.
  bltest::arrange(*h.model).setIsRemoving(true);
  // The key is still accepted here, so the open sheet is the sign that nothing was started: a
  // removal would have closed it.
  EXPECT_TRUE(h.press(Qt::Key_Return));
  EXPECT_TRUE(h.model->showReview());
  bltest::arrange(*h.model).setIsRemoving(false);
  EXPECT_TRUE(h.press(Qt::Key_Escape));
  EXPECT_FALSE(h.model->showReview());
  // Return frees: the model closes the sheet as its removal starts (the fakes refuse every move).
  h.model->openReview();
  EXPECT_TRUE(h.press(Qt::Key_Return));
  // Runs the jobs queued on the fake executor to their end, so the sheet is checked after the
  // removal and not in the middle of it.
  h.fakes.executor->runUntilIdle();
  EXPECT_FALSE(h.model->showReview());
}

TEST(FlightLayer, TokensFollowTheArcIntoTheBar) {
  bltest::ExploreHarness h;
  ASSERT_NE(h.load("FlightLayer", 1000, 800), nullptr);
  // This layer is loaded without a Collector bar, so the frame that a bar would report is set by
  // hand.
  h.model->placeCollector(QRectF(400, 680, 300, 40));
  Flight flight{QUuid::createUuid(), QPointF(100, 500), Color3{0.3f, 0.5f, 0.9f}, "folder.fill"};
  bltest::arrange(*h.model).setFlights({flight});
  h.settle();
  const QVariantList flights = h.collectorState()->flights();
  ASSERT_EQ(flights.size(), 1);
  const QVariantMap path = h.collectorState()->flightPath(flights.front(), QRectF(0, 0, 1000, 800));
  // The path ends at (428, 700), 28 inside the bar's left edge and at its mid-height. The control
  // point lies half-way across, (100 + 428) / 2 = 264, and 120 above the start, 500 - 120 = 380.
  EXPECT_EQ(path.value("control").toPointF(), QPointF(264, 380));
  // On a quadratic curve the middle is a quarter of each end plus half the control point: x = 25 +
  // 132 + 107 = 264 and y = 125 + 190 + 175 = 490.
  EXPECT_EQ(h.collectorState()->flightPosition(path, 0.5), QPointF(264, 490));
  EXPECT_DOUBLE_EQ(h.collectorState()->flightScale(0.5), 0.825);
  EXPECT_DOUBLE_EQ(h.collectorState()->flightOpacity(0.96), 0.5);
  bltest::arrange(*h.model).setFlights({});
  h.settle();
  EXPECT_TRUE(h.collectorState()->flights().isEmpty());
}

TEST_F(ExploreViewTest, ANarrowLegendWrapsAndNeverCutsAnItem) {
  bltest::ExploreHarness h;
  bltest::showTree(*h.model, tree);
  // Six categories, one of them empty, leave five items. Their names count the items shown,
  // legend0 to legend4, so the empty category leaves no gap in the numbers.
  bltest::arrange(*h.model).setFocusTotals({{StorageCategory::developer, 43000000},
                                            {StorageCategory::media, 3000000},
                                            {StorageCategory::apps, 0},
                                            {StorageCategory::documents, 5000},
                                            {StorageCategory::caches, 700},
                                            {StorageCategory::other, 12}});
  // At 320 wide the five items do not fit in one row, which is what forces the wrap.
  ASSERT_NE(h.load("ExploreView", 320, 500), nullptr);
  QQuickItem *legend = h.find("legend");
  ASSERT_NE(legend, nullptr);
  std::vector<QQuickItem *> items;
  for (int i = 0; i < 5; ++i) {
    QQuickItem *item = h.find(("legend" + std::to_string(i)).c_str());
    ASSERT_NE(item, nullptr) << i;
    // An item narrower than its implicit width would have its text cut.
    EXPECT_DOUBLE_EQ(item->width(), item->implicitWidth()) << i;
    items.push_back(item);
  }
  EXPECT_EQ(h.find("legend5"), nullptr); // the empty category has no item
  // The last item sits lower than the first, which shows the wrap; the legend's height then has to
  // reach below that last row, or whatever follows would overlap it.
  EXPECT_GT(items.back()->y(), items.front()->y());
  EXPECT_GE(legend->implicitHeight(), items.back()->y() + items.back()->height());
  EXPECT_EQ(h.state()->segments().size(), 5);
}

TEST_F(ExploreViewTest, ClickingAnInspectorButtonLeavesTheKeysWithTheMap) {
  bltest::ExploreHarness h;
  show(h);
  h.model->select(at("Photos/one.png"));
  h.settle();
  QQuickItem *reveal = h.find("revealAction");
  ASSERT_NE(reveal, nullptr);
  // mouseClick takes window coordinates, so the button's centre is mapped to the scene first. A
  // real click is needed because emitting `clicked` would not put the focus to the test.
  const QPointF centre = reveal->mapToScene({reveal->width() / 2, reveal->height() / 2});
  QTest::mouseClick(h.view.get(), Qt::LeftButton, {}, centre.toPoint());
  h.settle();
  // If the click had moved the focus to the button, Space would go there and no preview would
  // open.
  EXPECT_TRUE(h.press(Qt::Key_Space));
  EXPECT_TRUE(h.model->quickLookURL().has_value()); // Space previews, it does not press
}

TEST_F(ExploreViewTest, TheVolumeLineSitsBesideTheTitleAndLeavesTheHeaderStacked) {
  bltest::ExploreHarness h;
  // The volume is in the model before show() loads the view, so the header is laid out with its
  // volume line from the start.
  bltest::arrange(*h.model).setVolume(VolumeInfo{.path = "/",
                                                 .name = {},
                                                 .total = 100'000'000,
                                                 .available = 40'000'000,
                                                 .isInternal = true,
                                                 .fileSystem = {}});
  show(h);
  ASSERT_TRUE(h.state()->showsVolume());
  QQuickItem *title = h.find("headerTitle");
  QQuickItem *line = h.find("volumeLine");
  QQuickItem *bar = h.find("storageBar");
  ASSERT_TRUE(title && line && bar);
  // The three items need not share a parent, so their rectangles are compared in scene
  // coordinates.
  const QRectF titleRect = title->mapRectToScene(title->boundingRect());
  const QRectF lineRect = line->mapRectToScene(line->boundingRect());
  const QRectF barRect = bar->mapRectToScene(bar->boundingRect());
  EXPECT_TRUE(line->isVisible());
  EXPECT_GT(lineRect.left(), titleRect.right()); // on the title's row, to its right
  EXPECT_LT(lineRect.top(), titleRect.bottom());
  EXPECT_GE(barRect.top(), titleRect.bottom()); // the bar stays below, not over the title
  // The bar may overlap the volume line by up to one point.
  EXPECT_GE(barRect.top(), lineRect.bottom() - 1);
}
