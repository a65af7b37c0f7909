/*
 * Drives the application's main window on an offscreen screen, over a model made of fakes, and
 * checks that window and model follow each other. The fixture builds the shell in its constructor;
 * a test then calls open(), which shows the window and lets it settle. From there a test changes
 * the model, calls WindowModel or sends a key, settles the interface again, and reads properties
 * off objects found by their names or state back from the model. The launch argument test also
 * builds a model and a shell of its own for each argument.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "support/ArrangeModel.h"
#include "support/ShellWindow.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"
#include "support/WaitUntil.h"

using namespace baylark;
using namespace baylark::shell;
using bltest::buildTree;
using bltest::file;
using bltest::folder;

namespace {

// The root of the test tree: nodes are looked up by this path plus a relative one, as in home +
// "/b.bin".
const std::string home = "/home/tester";

// An offscreen screen that holds the main window at its wanted size (the platform's own is
// 800×600, where the window is fitted down to the screen). The file is shared by the test
// programs ctest runs side by side: each writes its own copy and renames it over the shared one,
// so none ever reads a file another is still writing.
const char *roomyScreen() {
  // A static local runs its initialiser once, so the screen file is written once per test program,
  // and the pointer returned below stays valid because the string lives until the program ends.
  static const std::string platform = [] {
    const std::string file = testing::TempDir() + "baylark-roomy-screen.json";
    // The process id keeps the private copies of programs running side by side apart.
    const std::string own = file + "." + std::to_string(::getpid());
    // The stream is a temporary, closed at the end of this statement, so the text is complete on
    // disk before the rename. 1600 × 1000 leaves room around the 1320 × 840 window that the first
    // test expects.
    std::ofstream(own) << R"({"screens": [{"name": "roomy", "x": 0, "y": 0, "width": 1600,)"
                          R"( "height": 1000, "logicalDpi": 96}]})";
    // This overload throws when it fails, so no platform string is returned for a file that was
    // not put in place.
    std::filesystem::rename(own, file);
    return "offscreen:configfile=" + file;
  }();
  return platform.c_str();
}

// The application's main window over a model of fakes, offscreen.
class WindowTest : public ::testing::Test, protected bltest::ShellWindow {
protected:
  // Names the screen and makes the shell; the window comes on screen later, in open().
  WindowTest() : ShellWindow(roomyScreen()) { makeShell(); }

  // A fatal failure while the window is being shown ends open() before it settles.
  void open() {
    ASSERT_NO_FATAL_FAILURE(showWindow());
    ui.settle();
  }
  // Searches only below the item the route has loaded, so an item of the same name elsewhere in
  // the window is not taken for it. Gives null when nothing is loaded or no item has the name.
  // Call it again after a change of route, as the item found earlier belongs to the earlier
  // screen.
  QQuickItem *shown(const char *name) const {
    auto *routedItem = find("routed")->property("item").value<QQuickItem *>();
    return routedItem ? bltest::findItem(routedItem, QString::fromLatin1(name)) : nullptr;
  }
  // Walks the window's QObject children by object name and gives null when none has both the name
  // and the type. Sidebar rows and mode segments are looked up with bltest::findItem from the
  // content item instead.
  template <class T = QObject> T *find(const char *name) const {
    return window->findChild<T *>(QString::fromLatin1(name));
  }
  QString routed() const { return find("routed")->property("route").toString(); }

  // Two files of 400,000 and 900 bytes. The search rows look for a.bin, and the tests of trash,
  // collector and preview act on b.bin. GoogleTest makes a new fixture for each test, so the tree
  // is not shared between tests.
  std::shared_ptr<ScanTree> tree =
      buildTree(home, {file("docs/a.bin", 400000), folder("docs"), file("b.bin", 900)});
};

} // namespace

// The same pair of sizes as in the placement tests: 1320 × 840 wanted and 1080 × 660 at least. The
// wanted size comes through unshrunk because it fits the roomy screen.
TEST_F(WindowTest, TheWindowIsTheMainOneWithItsSizes) {
  open();
  EXPECT_EQ(window->objectName(), QStringLiteral("main"));
  EXPECT_EQ(window->title(), QStringLiteral("Baylark"));
  EXPECT_EQ(window->minimumWidth(), 1080);
  EXPECT_EQ(window->minimumHeight(), 660);
  EXPECT_EQ(window->width(), 1320);
  EXPECT_EQ(window->height(), 840);
}

TEST_F(WindowTest, TheFirstAppearanceStartsTheModelOnce) {
  open(); // "hasSeenWelcome" is unset in the fake home
  EXPECT_EQ(model->phase(), Phase::welcome());
  bltest::arrange(*model).setPhase(Phase::home());
  // Were the start to run again here, it would find the flag still unset and could send the model
  // back from home to the welcome.
  shell->windowModel().mainWindowAppeared(); // another window coming on screen
  EXPECT_EQ(model->phase(), Phase::home());
}

// Each row sets a phase, a screen and a search, and names the route they lead to. Welcome, missing
// access, idle and failure decide the route here whatever the screen says. A search wins over the
// screen once the phase is ready, but the last row, with the same text while scanning, stays on
// trends.
TEST_F(WindowTest, TheDetailFollowsThePhaseAndScreen) {
  open();
  struct Case {
    Phase phase;
    Screen screen;
    QString search;
    const char *route;
  };
  // Shown before the rows run, so that the ready ones have a tree behind them and "a.bin" has a
  // file to match.
  bltest::showTree(*model, tree);
  const std::vector<Case> cases{
      {Phase::welcome(), Screen::Kind::trends, "", "welcome"},
      {Phase::needsAccess(), Screen::Kind::explore, "", "access"},
      {Phase::scanning(1, 2), Screen::Kind::trends, "", "trends"},
      {Phase::home(), Screen::Kind::cloud, "", "cloud"},
      {Phase::idle(), Screen::Kind::explore, "", "scanning"},
      {Phase::failed("Cannot read /x"), Screen::Kind::explore, "", "failed"},
      {Phase::home(), Screen::Kind::explore, "", "home"},
      {Phase::ready(), Screen::Kind::reclaim, "", "reclaim"},
      {Phase::ready(), Screen::smart(StorageCategory::media), "", "smart"},
      {Phase::ready(), Screen::Kind::apps, "a.bin", "search"},
      {Phase::ready(), Screen::Kind::trends, "a.bin", "search"},
      {Phase::scanning(1, 2), Screen::Kind::trends, "a.bin", "trends"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.route);
    bltest::arrange(*model).setPhase(c.phase);
    model->show(c.screen);
    // Set in every row, also when empty, so that the text of one row cannot carry over into the
    // next.
    model->searchFor(c.search);
    ui.settle();
    EXPECT_EQ(routed(), QString::fromLatin1(c.route));
  }
  // The table ends on trends with a search still set, so both are put back before the failure: its
  // route was reached above with explore and no search.
  model->searchFor("");
  model->show(Screen::Kind::explore);
  bltest::arrange(*model).setPhase(Phase::failed("Cannot read /x"));
  ui.settle();
  ASSERT_NE(shown("unavailableTitle"), nullptr);
  EXPECT_EQ(shown("unavailableTitle")->property("text").toString(), QStringLiteral("Scan failed"));
  // The failure's own message goes into the detail unchanged, under a fixed title.
  EXPECT_EQ(shown("unavailableDetail")->property("text").toString(),
            QStringLiteral("Cannot read /x"));
}

TEST_F(WindowTest, OnboardingHidesTheSidebarAndItsToggle) {
  open();
  bltest::arrange(*model).setPhase(Phase::welcome());
  ui.settle();
  QObject *content = find("content");
  EXPECT_FALSE(content->property("sidebarShown").toBool());
  EXPECT_FALSE(find("sidebarToggle")->property("visible").toBool());
  // A scan that has counted nothing yet is enough to bring the sidebar and its toggle back.
  bltest::arrange(*model).setPhase(Phase::scanning(0, 0));
  ui.settle();
  EXPECT_TRUE(content->property("sidebarShown").toBool());
  EXPECT_TRUE(find("sidebarToggle")->property("visible").toBool());
}

TEST_F(WindowTest, TheToolbarShowsOnlyWhenReady) {
  open();
  bltest::showTree(*model, tree);
  // A tree is already there, so what keeps the two controls hidden is the phase and not a lack of
  // data.
  bltest::arrange(*model).setPhase(Phase::home());
  ui.settle();
  EXPECT_FALSE(find("rescan")->property("visible").toBool());
  EXPECT_FALSE(find("viewModeSwitch")->property("visible").toBool());
  bltest::arrange(*model).setPhase(Phase::ready());
  ui.settle();
  EXPECT_TRUE(find("rescan")->property("visible").toBool());
  EXPECT_TRUE(find("viewModeSwitch")->property("visible").toBool());
  // Still ready, but on a screen without the view modes: rescan stays while the switch goes, so
  // the two do not share one condition.
  model->show(Screen::Kind::history);
  ui.settle();
  EXPECT_TRUE(find("rescan")->property("visible").toBool());
  EXPECT_FALSE(find("viewModeSwitch")->property("visible").toBool());
}

TEST_F(WindowTest, EscapeClosesTheConfirmationAndClearsThePendingItem) {
  open();
  bltest::showTree(*model, tree);
  bltest::arrange(*model).setPendingTrash(*tree->find(home + "/b.bin"));
  ui.settle();
  QObject *dialog = find("confirmation");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->property("visible").toBool());
  // Matched only up to the opening parenthesis, which leaves the rest of the title free to change.
  EXPECT_TRUE(dialog->property("title").toString().startsWith(QStringLiteral("Move “b.bin” (")));
  // Qt delivers shortcuts in the active window, so activation is asked for before Escape is sent.
  window->requestActivate();
  ui.key(Qt::Key_Escape);
  // Both ends are checked: a dialog that hid itself but left the item pending would pass the
  // second line and fail this one.
  EXPECT_FALSE(model->pendingTrash());
  EXPECT_FALSE(dialog->property("visible").toBool());
}

TEST_F(WindowTest, TheReviewSheetShowsOverTheWindowAndEscapeClosesIt) {
  open();
  bltest::showTree(*model, tree);
  model->collect(*tree->find(home + "/b.bin"));
  model->openReview();
  ui.settle();
  auto *sheet = bltest::findItem(window->contentItem(), QStringLiteral("reviewSheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  window->requestActivate();
  ui.key(Qt::Key_Escape);
  EXPECT_FALSE(model->showReview());
  // The same pointer is read after closing and again after reopening, so closing must hide the
  // sheet and not destroy it.
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(model->collector().size(), 1u); // closing frees nothing
  model->openReview();                      // the toolbar's button opens it again
  ui.settle();
  EXPECT_TRUE(sheet->isVisible());
}

TEST_F(WindowTest, TheToolbarHoldsTheBreadcrumbsAndTheFlightsCoverTheWindow) {
  open();
  bltest::showTree(*model, tree);
  bltest::arrange(*model).setPhase(Phase::ready());
  ui.settle();
  EXPECT_TRUE(find<QQuickItem>("breadcrumbs")->isVisible());
  auto *flights = find<QQuickItem>("flights");
  ASSERT_NE(flights, nullptr);
  EXPECT_EQ(flights->size(), flights->parentItem()->size()); // the whole content, both columns
  // Comparing with the parent alone would also hold inside a single column; the window's width
  // rules that out.
  EXPECT_EQ(flights->width(), window->width());
}

TEST_F(WindowTest, TheToastShowsItsSeverityAndUndoWhileABatchCanBeUndone) {
  open();
  model->showToast("Nothing was removed", ToastSeverity::failure);
  ui.settle();
  EXPECT_EQ(find("toastText")->property("text").toString(), QStringLiteral("Nothing was removed"));
  EXPECT_EQ(shell->windowModel().toastSymbol(), QStringLiteral("xmark.octagon.fill"));
  // No batch has been set yet, so there is nothing to undo.
  EXPECT_FALSE(find("undo")->property("visible").toBool());
  OperationJournal::Batch batch;
  batch.id = "B";
  // Set before the toast is shown, so that Undo is on offer when it appears. An id is all the
  // batch needs for this.
  bltest::arrange(*model).setLastBatch(batch);
  model->showToast("Moved 1 item to the Trash", ToastSeverity::success);
  ui.settle();
  // The toast may still be fading in after settling, so the test waits until the opacity has
  // reached exactly 1.
  EXPECT_TRUE(
      bltest::waitUntil([&] { return find("toast")->property("opacity").toDouble() == 1; }));
  EXPECT_TRUE(find("undo")->property("visible").toBool());
  EXPECT_EQ(shell->windowModel().toastSymbol(), QStringLiteral("checkmark.circle.fill"));
  // Moves the fake executor's clock past the life of the toast, with no real waiting.
  fakes.executor->advance(6);
  ui.settle();
  EXPECT_FALSE(model->toastText());
  EXPECT_FALSE(shell->windowModel().hasToast());
}

// Rows are addressed by section and then by row, both counted from 0.
TEST_F(WindowTest, SidebarRowsCallTheModel) {
  open();
  bltest::arrange(*model).setPhase(Phase::home());
  ui.settle();
  WindowModel &windowModel = shell->windowModel();
  // Start section: Overview, Storage Weather, Keep in the Cloud.
  windowModel.activateSidebarRow(0, 1);
  EXPECT_EQ(model->screen(), Screen(Screen::Kind::trends));
  windowModel.activateSidebarRow(0, 0); // Overview
  EXPECT_EQ(model->screen(), Screen(Screen::Kind::explore));
  EXPECT_EQ(model->phase(), Phase::home());
  // Locations: the home folder scans it.
  windowModel.activateSidebarRow(1, 0);
  EXPECT_EQ(model->target(), model->env().homeTarget());
  // Only the kind is compared, because a scanning phase also carries figures.
  EXPECT_EQ(model->phase().kind(), Phase::Kind::scanning);
  // Out of range rows do nothing.
  windowModel.activateSidebarRow(7, 0);
  windowModel.activateSidebarRow(0, 99);
  windowModel.activateSidebarRow(-1, -1);
  bltest::arrange(*model).setPhase(Phase::home());
  ui.settle();
  EXPECT_NE(bltest::findItem(window->contentItem(), QStringLiteral("sidebarRow:Overview")),
            nullptr);
  EXPECT_NE(bltest::findItem(window->contentItem(), QStringLiteral("sidebarRow:Storage Weather")),
            nullptr);
}

TEST_F(WindowTest, MenuCommandsReadTheModelWhenTheyRun) {
  open();
  bltest::showTree(*model, tree);
  WindowModel &windowModel = shell->windowModel();
  // The can... answers are read after a refresh, here with nothing selected and further down with
  // b.bin selected.
  windowModel.refreshCommands();
  EXPECT_FALSE(windowModel.canMoveToTrash());
  EXPECT_FALSE(windowModel.canAddToCollector());
  EXPECT_FALSE(windowModel.canUndoMoveToTrash());
  const int focus = model->focus();
  windowModel.zoomIn(); // no selection: nothing
  EXPECT_EQ(model->focus(), focus);
  windowModel.moveSelectionToTrash();
  EXPECT_FALSE(model->pendingTrash());
  // Every mode is offered and taken; what is not a mode is refused.
  for (int mode : {0, 1, 2})
    EXPECT_TRUE(windowModel.viewModeAvailable(mode)) << mode;
  EXPECT_FALSE(windowModel.viewModeAvailable(7)); // not a mode
  model->showAs(ViewMode::rings);                 // as a launch argument may ask
  EXPECT_EQ(model->viewMode(), ViewMode::rings);
  windowModel.setViewMode(2);
  EXPECT_EQ(model->viewMode(), ViewMode::list);
  // The mode is list at this point, so a refused number that fell back to the map would be
  // noticed.
  for (int refused : {7, -1}) {
    windowModel.setViewMode(refused);
    EXPECT_EQ(model->viewMode(), ViewMode::list) << refused;
  }
  windowModel.setViewMode(0);
  EXPECT_EQ(model->viewMode(), ViewMode::map);

  const int b = *tree->find(home + "/b.bin");
  model->select(b);
  windowModel.refreshCommands();
  EXPECT_TRUE(windowModel.canMoveToTrash());
  EXPECT_TRUE(windowModel.canAddToCollector());
  windowModel.moveSelectionToTrash();
  // The command only puts the item up for confirmation; nothing is moved yet.
  EXPECT_EQ(model->pendingTrash(), b);
  model->cancelTrash();
  windowModel.addSelectionToCollector();
  EXPECT_EQ(model->collector(), std::vector<int>{b});
  windowModel.undoMoveToTrash(); // nothing to undo: nothing happens
  // Counts over the whole test: neither the cancelled confirmation nor the empty undo reached the
  // trash.
  EXPECT_EQ(fakes.trash->calls, 0);
}

// File > Quit and its shortcut end the application as the tray's Quit does, whatever engine
// the window was made in.
TEST_F(WindowTest, TheMenusQuitAsksTheApplicationToQuit) {
  open();
  int asked = 0;
  // The request is only counted, so the test program itself keeps running.
  QObject::connect(&shell->trayPresenter(), &TrayPresenter::quitRequested, [&] { ++asked; });
  // Its keys are the desktop's (Ctrl+Q on X11; none on the offscreen platform): the menu row's
  // action is what they trigger.
  auto *quit = find("quitAction");
  ASSERT_NE(quit, nullptr);
  QMetaObject::invokeMethod(quit, "trigger");
  ui.settle();
  EXPECT_EQ(asked, 1);
}

TEST_F(WindowTest, LinksReachTheModel) {
  open();
  bltest::arrange(*model).setPhase(Phase::home());
  shell->openLink(QStringLiteral("baylark://trends"));
  EXPECT_EQ(model->screen(), Screen(Screen::Kind::trends));
  // Put back to explore so that a link wrongly accepted below would show up as trends.
  model->show(Screen::Kind::explore);
  // Another scheme, the right scheme in capitals, and an encoded letter: %65 is "e", so decoding
  // it before the match would give trends. None of them may change the screen.
  for (const char *link : {"https://trends", "BAYLARK://trends", "baylark://tr%65nds"}) {
    shell->openLink(QString::fromLatin1(link));
    EXPECT_EQ(model->screen(), Screen(Screen::Kind::explore)) << link;
  }
  // 100,000 characters with no scheme at all: the link is ignored and the window stays up.
  shell->openLink(QString(100000, QLatin1Char('x')));
  EXPECT_EQ(model->screen(), Screen(Screen::Kind::explore));
  EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowTest, ClosingThePreviewClearsIt) {
  open();
  bltest::showTree(*model, tree);
  model->select(*tree->find(home + "/b.bin"));
  shell->windowModel().quickLook();
  ui.settle();
  QObject *panel = find("preview");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->property("visible").toBool());
  EXPECT_EQ(shell->windowModel().previewName(), QStringLiteral("b.bin"));
  window->requestActivate();
  ui.key(Qt::Key_Escape);
  EXPECT_FALSE(model->quickLookURL());
  EXPECT_FALSE(panel->property("visible").toBool());
  // The selection outlives the preview, so the command needs no new one.
  shell->windowModel().quickLook(); // the menu command opens it again
  ui.settle();
  EXPECT_TRUE(model->quickLookURL());
}

TEST_F(WindowTest, ModesAskedForAtLaunchAreHonouredAndAnUnknownOneGivesTheMap) {
  for (const auto &[argument, mode] :
       {std::pair{"--mode=list", ViewMode::list}, std::pair{"--mode=rings", ViewMode::rings},
        std::pair{"--mode=cube", ViewMode::map}}) {
    bltest::FakeModelEnv launchEnv;
    // Added before the model and the shell are built, so that whichever reads the arguments finds
    // this one.
    launchEnv.arguments.push_back(argument);
    AppModel launched(launchEnv.env());
    bltest::LiveShellServices shellServices;
    Shell launchedShell(launched, shellServices.services, "en_US.UTF-8");
    EXPECT_EQ(launched.viewMode(), mode) << argument;
    // Drops queued work while the model and the shell it may refer to still exist; both are
    // destroyed when this round of the loop ends.
    launchEnv.executor->discardPending();
  }
}

TEST_F(WindowTest, TheWelcomeAndAccessScreensShowTheApplicationsIcon) {
  open(); // "hasSeenWelcome" is unset in the fake home
  for (const Phase &phase : {Phase::welcome(), Phase::needsAccess()}) {
    bltest::arrange(*model).setPhase(phase);
    ui.settle();
    QQuickItem *image = shown("appIconImage");
    ASSERT_NE(image, nullptr) << routed().toStdString();
    EXPECT_TRUE(image->isVisible());
    // An image whose source failed to load can still be visible, so the status is checked as well.
    EXPECT_EQ(image->property("status").toInt(), 1) << "Image.Ready"; // the SVG was drawn
  }
}

TEST_F(WindowTest, EveryModeIsOfferedInTheSwitchAndTheMenu) {
  open();
  bltest::showTree(*model, tree);
  bltest::arrange(*model).setPhase(Phase::ready());
  ui.settle();
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    const QString name = QStringLiteral("viewModeSegment%1").arg(mode);
    QQuickItem *segment = bltest::findItem(window->contentItem(), name);
    ASSERT_NE(segment, nullptr);
    EXPECT_TRUE(segment->property("available").toBool());
    // For mode 0 only the segment in the switch is checked; modes 1 and 2 must also have an
    // enabled menu action.
    if (mode == 0)
      continue;
    // The joined string is a temporary that lives until the end of this statement, long enough for
    // find() to read its characters.
    QObject *action = find(("viewModeAction" + std::to_string(mode)).c_str());
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->property("enabled").toBool());
  }
}

TEST_F(WindowTest, EachScreenShowsTheWindowsOnePresenterEveryTime) {
  open();
  bltest::showTree(*model, tree);
  WindowModel &windowModel = shell->windowModel();
  const auto presenterShown = [this] {
    auto *view = find("routed")->property("item").value<QQuickItem *>();
    // With nothing loaded this gives null, and the comparison fails without touching a missing
    // item.
    return view ? view->property("presenter").value<QObject *>() : nullptr;
  };
  struct Case {
    Phase phase;
    Screen screen;
    QObject *presenter;
  };
  // Pointers are compared, so an equal but newly made presenter would fail. Explore comes back
  // after home and onboarding and again after apps, to show that returning to it brings the same
  // presenter; welcome and access share one.
  const std::vector<Case> cases{
      {Phase::ready(), Screen::Kind::explore, windowModel.explorePresenter()},
      {Phase::home(), Screen::Kind::explore, windowModel.homePresenter()},
      {Phase::welcome(), Screen::Kind::explore, windowModel.onboardingPresenter()},
      {Phase::needsAccess(), Screen::Kind::explore, windowModel.onboardingPresenter()},
      {Phase::scanning(1, 2), Screen::Kind::explore, windowModel.explorePresenter()},
      {Phase::ready(), Screen::Kind::apps, windowModel.appsPresenter()},
      {Phase::ready(), Screen::Kind::explore, windowModel.explorePresenter()},
  };
  for (const Case &c : cases) {
    bltest::arrange(*model).setPhase(c.phase);
    model->show(c.screen);
    ui.settle();
    // Set after settling, so a failure names the route that was really reached.
    SCOPED_TRACE(routed().toStdString());
    EXPECT_EQ(presenterShown(), c.presenter);
  }
  // Breadcrumbs and flights sit outside the routed item, so their presenters are checked once,
  // whatever screen the loop ended on.
  EXPECT_EQ(find("breadcrumbs")->property("presenter").value<QObject *>(),
            windowModel.explorePresenter());
  EXPECT_EQ(find("flights")->property("presenter").value<QObject *>(),
            windowModel.collectorPresenter());
}
