/*
 * Checks how the shell turns the state of a model into what the window shows: routes, toolbar,
 * sidebar, trash confirmation, command states, preview, review totals and the Trash's card. The
 * routing and look tests pass literal values to free functions. The others build an AppModel from
 * FakeModelEnv, give it a small made-up tree with showTree, set further state through arrange and
 * then read the result. Fakes that the model reads while starting, such as the journal file, have
 * to be in place before it is built. The sidebar's sections are a snapshot, so they are asked for
 * again after a change. The later tests put one item before several parts of the window and
 * require the same answer from each.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "AppModel.h"
#include "AppsFigures.h"
#include "Bytes.h"
#include "CategoryFigures.h"
#include "CollectorFigures.h"
#include "CollectorPresenter.h"
#include "InspectorFigures.h"
#include "ListFigures.h"
#include "OperationJournal.h"
#include "RemovalVerdict.h"
#include "RuleMatcher.h"
#include "ShellState.h"
#include "TrashFolders.h"
#include "TreemapMenu.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"
#include "support/Volumes.h"

using namespace baylark;
using namespace baylark::shell;
using bltest::buildTree;
using bltest::file;
using bltest::folder;
using bltest::makeRule;
using RuleKind = Rule::Action::Kind;

namespace {

// Trees rooted here name their files relative to it, while the trees rooted at "/" spell the same
// folder out as "home/tester/...". Both spellings have to change together, or the lookups by full
// path find nothing.
const std::string home = "/home/tester";
// Fixed so that sizes are worded the same on any machine; the expected "3 MB" of the scan status
// depends on it.
const std::string locale = "en_US.UTF-8";

// One phase of each kind the routing table has a row for. The routing test compares the two
// lengths, so a phase added here needs a row in phaseRows as well.
std::vector<Phase> allPhases() {
  return {Phase::idle(),         Phase::needsAccess(),
          Phase::welcome(),      Phase::home(),
          Phase::scanning(3, 4), Phase::analyzing(),
          Phase::ready(),        Phase::failed("The folder could not be read")};
}

std::vector<Screen> allScreens() {
  std::vector<Screen> screens;
  for (auto kind : {Screen::Kind::explore, Screen::Kind::systemData, Screen::Kind::projects,
                    Screen::Kind::downloads, Screen::Kind::apps, Screen::Kind::reclaim,
                    Screen::Kind::history, Screen::Kind::trends, Screen::Kind::cloud})
    screens.emplace_back(kind);
  // A Smart View also carries a category, so it is made by its own factory and not from a bare
  // kind in the loop. One category stands for them all here, which gives ten screens.
  screens.push_back(Screen::smart(StorageCategory::developer));
  return screens;
}

// What the window shows in each phase on an ordinary screen, on the trends screen and on the
// cloud screen; nothing where it shows the screen itself. A query typed in the ready phase shows
// its results on every screen.
struct PhaseRow {
  Phase phase;
  // Empty in the ready phase alone, where the route comes from screenRows instead.
  std::optional<Route> onScreen;
  // Not optional: the ready phase, too, names a route for these two screens, so the test can read
  // them without a check.
  Route onTrends, onCloud;
};
// The expected routes, kept apart from the code under test. Access and welcome hold back the
// trends and cloud screens too; in the other phases those two show themselves, even while a scan
// runs or after it failed.
std::vector<PhaseRow> phaseRows() {
  return {
      {Phase::idle(), Route::scanning, Route::trends, Route::cloud},
      {Phase::needsAccess(), Route::access, Route::access, Route::access},
      {Phase::welcome(), Route::welcome, Route::welcome, Route::welcome},
      {Phase::home(), Route::home, Route::trends, Route::cloud},
      {Phase::scanning(3, 4), Route::scanning, Route::trends, Route::cloud},
      {Phase::analyzing(), Route::scanning, Route::trends, Route::cloud},
      {Phase::ready(), std::nullopt, Route::trends, Route::cloud},
      {Phase::failed("The folder could not be read"), Route::failed, Route::trends, Route::cloud},
  };
}

// The screen each one shows once the scan is ready and nothing is searched.
std::vector<std::pair<Screen, Route>> screenRows() {
  // The trends and cloud rows are here so that those screens are visited. Their route in this
  // table never decides the outcome, because the test replaces it with the phase row's onTrends or
  // onCloud, or with the search route.
  return {
      {Screen(Screen::Kind::explore), Route::explore},
      {Screen(Screen::Kind::systemData), Route::systemData},
      {Screen(Screen::Kind::projects), Route::projects},
      {Screen(Screen::Kind::downloads), Route::downloads},
      {Screen(Screen::Kind::apps), Route::apps},
      {Screen(Screen::Kind::reclaim), Route::reclaim},
      {Screen(Screen::Kind::history), Route::history},
      {Screen(Screen::Kind::trends), Route::trends},
      {Screen(Screen::Kind::cloud), Route::cloud},
      {Screen::smart(StorageCategory::developer), Route::smart},
  };
}

} // namespace

// Walks 8 phases, 10 screens and both query states, 160 combinations in all. The expected route is
// worked out by precedence: a query in the ready phase wins, then the trends or cloud column, then
// the phase's own route, and last the screen's. In the home phase with a query on Explore, for
// example, the value starts as search and ends as home, since the query counts in the ready phase
// only.
TEST(ShellRouting, EveryPhaseAndScreenPairFollowsTheTable) {
  // Catches a phase or screen added to one list and not to its table. Only the lengths are
  // compared, so replacing one entry by another goes unnoticed here.
  ASSERT_EQ(phaseRows().size(), allPhases().size());
  ASSERT_EQ(screenRows().size(), allScreens().size());
  for (const PhaseRow &row : phaseRows())
    for (const auto &[screen, screenRoute] : screenRows())
      for (bool searchIsEmpty : {true, false}) {
        // The enums are written as their numbers, enough to tell which combination failed among
        // the many in one test.
        SCOPED_TRACE(std::to_string(int(row.phase.kind())) + " / " +
                     std::to_string(int(screen.kind)) + (searchIsEmpty ? "" : " with a query"));
        Route expected = searchIsEmpty ? screenRoute : Route::search;
        if (!searchIsEmpty && row.phase.kind() == Phase::Kind::ready)
          expected = Route::search;
        else if (screen.kind == Screen::Kind::trends)
          expected = row.onTrends;
        else if (screen.kind == Screen::Kind::cloud)
          expected = row.onCloud;
        else if (row.onScreen)
          expected = *row.onScreen;
        EXPECT_EQ(route(row.phase, screen, searchIsEmpty), expected);
      }
}

// Literal pairs that do not go through the precedence logic of the table test, so a mistake made
// alike in that logic and in route() would still show. The same query gives search on the trends
// screen when ready but leaves trends in place in the home phase.
TEST(ShellRouting, SpotChecksOfTheEdgeRows) {
  EXPECT_EQ(route(Phase::welcome(), Screen::Kind::trends, true), Route::welcome);
  EXPECT_EQ(route(Phase::scanning(0, 0), Screen::Kind::trends, true), Route::trends);
  EXPECT_EQ(route(Phase::home(), Screen::Kind::cloud, true), Route::cloud);
  EXPECT_EQ(route(Phase::failed("x"), Screen::Kind::cloud, true), Route::cloud);
  EXPECT_EQ(route(Phase::idle(), Screen::Kind::explore, true), Route::scanning);
  EXPECT_EQ(route(Phase::ready(), Screen::Kind::trends, false), Route::search);
  EXPECT_EQ(route(Phase::ready(), Screen::Kind::cloud, false), Route::search);
  EXPECT_EQ(route(Phase::home(), Screen::Kind::trends, false), Route::trends);
  EXPECT_EQ(route(Phase::scanning(0, 0), Screen::Kind::cloud, false), Route::cloud);
  EXPECT_EQ(route(Phase::ready(), Screen::Kind::history, false), Route::search);
  EXPECT_EQ(route(Phase::ready(), Screen::Kind::reclaim, true), Route::reclaim);
}

// The expected value is computed from the kind for each phase, so the phases that are not
// onboarding are checked as well as the two that are.
TEST(ShellRouting, OnboardingIsTheWelcomeAndAccessPhasesOnly) {
  for (const Phase &phase : allPhases())
    EXPECT_EQ(isOnboarding(phase),
              phase.kind() == Phase::Kind::welcome || phase.kind() == Phase::Kind::needsAccess);
}

TEST(ShellRouting, ScreensRiseInTheOthersDoNot) {
  for (Route r :
       {Route::trends, Route::cloud, Route::explore, Route::smart, Route::reclaim,
        Route::systemData, Route::projects, Route::downloads, Route::apps, Route::history})
    EXPECT_TRUE(entersWithScreenTransition(r)) << routeName(r);
  for (Route r :
       {Route::access, Route::welcome, Route::scanning, Route::failed, Route::home, Route::search})
    EXPECT_FALSE(entersWithScreenTransition(r)) << routeName(r);
}

// The flags stand for toolbar items, and {} is the toolbar's default value. On the ready phase
// Explore has all three, while Apps and a Smart View keep only the third; the other phases tried
// offer the default even on Explore.
TEST(ShellToolbar, ItemsByPhaseAndScreen) {
  struct Case {
    Phase phase;
    Screen screen;
    Toolbar expected;
  };
  const std::vector<Case> cases{
      {Phase::home(), Screen::Kind::explore, {}},
      {Phase::scanning(1, 1), Screen::Kind::explore, {}},
      {Phase::failed("x"), Screen::Kind::explore, {}},
      {Phase::ready(), Screen::Kind::explore, {true, true, true}},
      {Phase::ready(), Screen::Kind::apps, {false, false, true}},
      {Phase::ready(), Screen::smart(StorageCategory::ai), {false, false, true}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(toolbar(c.phase, c.screen), c.expected);
}

TEST(ShellToast, SignAndColourFollowTheSeverity) {
  EXPECT_EQ(toastLook(ToastSeverity::success).symbol, "checkmark.circle.fill");
  EXPECT_EQ(toastLook(ToastSeverity::partial).symbol, "exclamationmark.triangle.fill");
  EXPECT_EQ(toastLook(ToastSeverity::failure).symbol, "xmark.octagon.fill");
  EXPECT_NE(toastLook(ToastSeverity::success).color, toastLook(ToastSeverity::failure).color);
  EXPECT_NE(toastLook(ToastSeverity::partial).color, toastLook(ToastSeverity::failure).color);
  // Green for success only.
  EXPECT_GT(toastLook(ToastSeverity::success).color.g, toastLook(ToastSeverity::success).color.r);
  // Comparing the channels, not whole colours, leaves the exact shades free to change as long as
  // success leans to green and failure to red.
  EXPECT_GT(toastLook(ToastSeverity::failure).color.r, toastLook(ToastSeverity::failure).color.g);
}

// The test framework makes a new fixture for each test, so changes to the fakes do not reach the
// next one. The models are built inside the test bodies, after the fakes are adjusted, and are
// gone before the fakes they were made from.
class ShellModelTest : public ::testing::Test {
protected:
  bltest::FakeModelEnv fakes;
  // A folder that tests can have a rule claim, and a file beside it that stays unclaimed unless a
  // test says otherwise. The file's 1,234,567 bytes are what later tests expect to read as "1.23
  // MB".
  std::shared_ptr<ScanTree> tree = buildTree(
      home, {file("claimed/inner.bin", 5000), folder("claimed"), file("other.bin", 1234567)});

  // Turns a path below home into its node number. The lookup's result is used unchecked, so the
  // path has to be one the fixture's tree holds.
  int node(const std::string &relative) const { return *tree->find(home + "/" + relative); }
};

// The label and message depend on the verdict: a command rule whose tool is installed names the
// command and warns that it cannot be undone here, a rule of kind app gives a hint instead, and a
// plain move mentions undo. The title has one form for all three.
TEST_F(ShellModelTest, ConfirmationWordingByVerdict) {
  struct Case {
    const char *name;
    Rule rule;
    std::set<std::string> tools;
    const char *item;
    const char *label;
    std::string message;
  };
  // Of kind app: the item is to be removed by its own application, so the confirmation carries the
  // hint and not the undo text.
  Rule hinted = makeRule("r", Safety::review, RuleKind::app);
  const std::vector<Case> cases{
      {"command",
       makeRule("r", Safety::safe, RuleKind::command, "npm.cacheClean"),
       {"npm"},
       "claimed",
       "Remove",
       "Clears npm's cache. It runs “npm cache clean --force” and "
       "cannot be undone from Baylark; the tool can recreate it later."},
      {"blocked", hinted, {}, "claimed", "Move to Trash", "Remove it from its own app."},
      {"trash",
       makeRule("r", Safety::safe, RuleKind::trash),
       {},
       "other.bin",
       "Move to Trash",
       "You can undo with Ctrl+Z or restore it from History."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the model is built, so that a model never starts with the tools of the case
    // before.
    fakes.tools->installed = c.tools;
    AppModel model(fakes.env());
    // The rule claims the folder "claimed" in each case. The trash case asks about other.bin, so
    // its wording is that of an item the rule does not cover.
    bltest::showTree(model, tree, {RuleMatch{c.rule, node("claimed")}});
    // Set directly, since askToTrash leaves nothing pending for the blocked items tried in the
    // Trash test below, and the wording for a blocked item is wanted here.
    bltest::arrange(model).setPendingTrash(node(c.item));
    const Confirmation confirmation = trashConfirmation(model, locale);
    EXPECT_TRUE(confirmation.shown);
    EXPECT_EQ(confirmation.confirmLabel, QString::fromUtf8(c.label));
    EXPECT_EQ(confirmation.message.toStdString(), c.message);
    // Both the name and the size come from the same functions the rest of the program can call, so
    // this checks how the sentence is put together and not the number format.
    EXPECT_EQ(confirmation.title,
              QStringLiteral("Move “%1” (%2) to the Trash?")
                  .arg(model.displayName(node(c.item)),
                       QString::fromStdString(Bytes::format(tree->size(node(c.item)), locale))));
  }
}

// Writes the item's name out literally, where the test above takes it from displayName; a wrong
// display name would therefore show here.
TEST_F(ShellModelTest, ConfirmationTitleCarriesTheFormattedSize) {
  AppModel model(fakes.env());
  bltest::showTree(model, tree);
  bltest::arrange(model).setPendingTrash(node("other.bin"));
  EXPECT_EQ(trashConfirmation(model, locale).title,
            QStringLiteral("Move “other.bin” (%1) to the Trash?")
                .arg(QString::fromStdString(Bytes::format(tree->size(node("other.bin")), locale))));
}

// With nothing pending the texts are empty, yet the button keeps a label, so the dialog has a
// defined wording at any time.
TEST_F(ShellModelTest, NothingPendingGivesEmptyTextsAndTheTrashLabel) {
  AppModel model(fakes.env());
  bltest::showTree(model, tree);
  const Confirmation confirmation = trashConfirmation(model, locale);
  EXPECT_FALSE(confirmation.shown);
  EXPECT_TRUE(confirmation.title.isEmpty());
  EXPECT_TRUE(confirmation.message.isEmpty());
  EXPECT_EQ(confirmation.confirmLabel, QStringLiteral("Move to Trash"));
}

// The executor is not run before the check: the pending item has to be gone as soon as
// confirmTrash returns, whatever becomes of the move itself.
TEST_F(ShellModelTest, ConfirmingClearsThePendingItem) {
  AppModel model(fakes.env());
  bltest::showTree(model, tree);
  model.select(node("other.bin"));
  bltest::arrange(model).setPendingTrash(node("other.bin"));
  model.confirmTrash();
  EXPECT_FALSE(model.pendingTrash());
}

// The first two flags follow the selection and the third follows the journal. Two models, one
// started with a recorded batch and one without, show that neither source affects the other's
// flags.
TEST_F(ShellModelTest, CommandStatesFollowTheSelectionAndTheJournal) {
  // A batch recorded by an earlier run of the application, not undone.
  OperationJournal::Batch batch;
  batch.id = "0F5E3C2A-0000-4000-8000-000000000001";
  batch.date = 1797235200;
  OperationJournal::Item item;
  item.original = home + "/other.bin";
  item.trashed = home + "/.local/share/Trash/files/other.bin";
  item.bytes = 10;
  batch.items.push_back(item);
  {
    std::error_code ignored;
    // An output stream does not create missing folders, so the journal's parent has to exist
    // before the file is opened.
    std::filesystem::create_directories(std::filesystem::path(fakes.journalFile).parent_path(),
                                        ignored);
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // model built next therefore finds the complete file.
    std::ofstream(fakes.journalFile) << OperationJournal::toJson({batch}).dump(2);
  }
  AppModel withBatch(fakes.env());
  fakes.executor->runUntilIdle(); // the journal is read off the main thread
  bltest::showTree(withBatch, tree);
  EXPECT_EQ(commandStates(withBatch), (CommandStates{false, false, true}));
  withBatch.select(node("other.bin"));
  EXPECT_EQ(commandStates(withBatch), (CommandStates{true, true, true}));

  // Removed before the second model is built, so that this one starts with no history.
  std::filesystem::remove(fakes.journalFile);
  AppModel without(fakes.env());
  // Lets the read of the missing journal finish. Without it the false third flag could merely mean
  // that the journal had not been read yet.
  fakes.executor->runUntilIdle();
  bltest::showTree(without, tree);
  EXPECT_EQ(commandStates(without), (CommandStates{false, false, false}));
  without.select(node("claimed"));
  EXPECT_EQ(commandStates(without), (CommandStates{true, true, false}));
}

namespace {

// The headers in display order; the section without a heading comes out as an empty string, which
// tells the sidebar before a scan from the one after it.
std::vector<QString> headers(const std::vector<SidebarSection> &sections) {
  std::vector<QString> result;
  for (const auto &section : sections)
    result.push_back(section.header);
  return result;
}

// Gives the first match in section order, or null when no row has the title; the phase test uses
// the null to show that Overview is gone once a scan is ready.
const SidebarRow *rowTitled(const std::vector<SidebarSection> &sections, const QString &title) {
  for (const auto &section : sections)
    for (const auto &row : section.rows)
      if (row.title == title)
        return &row;
  return nullptr;
}

// Leaves out the one figure of volumeInfo that the location tests have no use for by passing 0, so
// they state only the total and the free space.
VolumeInfo volume(std::string path, std::string name, uint64_t total, uint64_t free,
                  bool internal) {
  return bltest::volumeInfo(std::move(path), std::move(name), total, free, 0, internal);
}

} // namespace

// One model is taken through the phases in turn, so the sections must follow the present phase and
// keep nothing of the one before. In the ready phase the untitled section gives way to Explore and
// Smart Views, and Locations moves to the front.
TEST_F(ShellModelTest, SidebarSectionsByPhase) {
  AppModel model(fakes.env());
  for (const Phase &phase : allPhases()) {
    bltest::arrange(model).setPhase(phase);
    const auto sections = sidebarSections(model);
    if (phase.kind() == Phase::Kind::ready) {
      EXPECT_EQ(headers(sections), (std::vector<QString>{"Locations", "Explore", "Smart Views"}));
      EXPECT_EQ(rowTitled(sections, "Overview"), nullptr);
    } else {
      EXPECT_EQ(headers(sections), (std::vector<QString>{"", "Locations"}));
      // The rows are read by index below, so a wrong count has to end the test here and not read
      // past the end.
      ASSERT_EQ(sections[0].rows.size(), 3u);
      EXPECT_EQ(sections[0].rows[0].title, "Overview");
      EXPECT_EQ(sections[0].rows[1].screen, Screen(Screen::Kind::trends));
      EXPECT_EQ(sections[0].rows[2].screen, Screen(Screen::Kind::cloud));
    }
  }
}

// Tells two cases apart: a row with no figure at all, when there is nothing to count yet, and a
// row showing 0, when there are entries but none adds anything.
TEST_F(ShellModelTest, SidebarBadges) {
  AppModel model(fakes.env());
  bltest::showTree(model, tree);
  auto sections = sidebarSections(model);
  // Once a tree is shown the model is ready, so index 1 is the Explore section.
  ASSERT_EQ(sections[1].rows.size(), 9u);
  // Node 0 is the tree's root, so the Map's figure is the size of everything scanned.
  EXPECT_EQ(rowTitled(sections, "Map")->bytes, tree->size(0));
  EXPECT_EQ(rowTitled(sections, "Free Up Space")->bytes, uint64_t(0)); // always shown
  for (const char *title : {"Downloads Cleanup", "Uninstall Apps", "Projects",
                            "System Data, explained", "History", "Storage Weather"})
    EXPECT_FALSE(rowTitled(sections, title)->bytes) << title;

  // Lists holding only items that add nothing show 0.
  InstalledApp protectedApp;
  // Its 900 bytes must not count, because the app is protected. The second app has no size set, so
  // the list holds two entries and still adds up to 0.
  protectedApp.isProtected = true;
  protectedApp.bytes = 900;
  InstalledApp unmeasured;
  bltest::arrange(model)
      .setInstalledApps({protectedApp, unmeasured})
      .setDownloadFindings({{node("other.bin"), DownloadsHygiene::Kind::duplicateDownload, "x"}});
  // Asked for again because the earlier sections still hold the figures from before the lists were
  // set.
  sections = sidebarSections(model);
  EXPECT_EQ(rowTitled(sections, "Uninstall Apps")->bytes, uint64_t(0));
  // A duplicate download does count, so the row shows the full 1,234,567 bytes of other.bin.
  EXPECT_EQ(rowTitled(sections, "Downloads Cleanup")->bytes, tree->size(node("other.bin")));
}

// The limit itself is not enough: 50,000,001 bytes gives a row and exactly 50,000,000 gives none,
// so of the three categories two are left.
TEST_F(ShellModelTest, SmartViewsStartAboveFiftyMillionBytes) {
  AppModel model(fakes.env());
  bltest::showTree(model, tree);
  bltest::arrange(model).setCategoryTotals({{StorageCategory::developer, 50000001},
                                            {StorageCategory::media, 50000000},
                                            {StorageCategory::caches, 90000000000}});
  const auto sections = sidebarSections(model);
  ASSERT_EQ(sections[2].rows.size(), 2u);
  // Developer stays ahead of caches although caches are far larger, so the rows are not ordered by
  // size.
  EXPECT_EQ(sections[2].rows[0].screen, Screen::smart(StorageCategory::developer));
  EXPECT_EQ(sections[2].rows[0].symbol, "hammer.fill");
  EXPECT_EQ(sections[2].rows[1].screen, Screen::smart(StorageCategory::caches));
  EXPECT_EQ(sections[2].rows[1].bytes, uint64_t(90000000000));
}

// A Smart View's row and its screen give one figure: the screen leads with the category's total,
// the row's figure, then what the rules found of it; Free Up Space keeps its own line.
TEST_F(ShellModelTest, ASmartViewsScreenSaysWhatItsRowsFigureHolds) {
  AppModel model(fakes.env());
  // The rule's match is other.bin with its 1,234,567 bytes, far less than the category total set
  // next. The two figures in the header thus cannot be mistaken for each other.
  bltest::showTree(
      model, tree,
      {{makeRule("other.bin", Safety::safe), static_cast<uint32_t>(node("other.bin"))}});
  bltest::arrange(model).setCategoryTotals({{StorageCategory::developer, 350'000'000}});
  const SidebarRow *row = rowTitled(sidebarSections(model), "Developer");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->bytes);
  const TextContext text;
  EXPECT_EQ(categoryScreen(model, StorageCategory::developer, {}, 0, text).header.found,
            text.bytes(*row->bytes) +
                " in this category \u00B7 1.23 MB found \u00B7 1.23 MB safe to remove right away");
  // No category means Free Up Space: its line starts at once with what was found and has no
  // category total.
  EXPECT_EQ(categoryScreen(model, std::nullopt, {}, 0, text).header.found,
            "1.23 MB found \u00B7 1.23 MB safe to remove right away");
  // Media has no entry in the totals, so the part about the category is dropped and not shown as
  // 0, while the found and safe figures do read 0.
  EXPECT_EQ(categoryScreen(model, StorageCategory::media, {}, 0, text).header.found,
            "0 bytes found \u00B7 0 bytes safe to remove right away")
      << "a category the scan holds nothing of";
}

// The Uninstall Apps row and its screen's count give one total: both count the entry a removed
// app left as its row shows it, with what it left behind.
TEST_F(ShellModelTest, TheUninstallAppsRowAndItsScreenGiveOneTotal) {
  AppModel model(fakes.env());
  bltest::showTree(model, tree);
  InstalledApp kept;
  kept.url = home + "/Applications/Kept";
  kept.bytes = 7'510'000;
  InstalledApp gone;
  gone.url = home + "/.local/share/applications/gone.desktop";
  gone.bytes = 12'288;
  // Marks an entry whose program is gone. The screen counts it under "left behind" and not as an
  // app, but its bytes still go into the total.
  gone.programMissing = true;
  bltest::arrange(model).setInstalledApps({kept, gone});
  Leftover settings;
  settings.path = home + "/.config/gone";
  settings.bytes = 20'000'000;
  // Leftovers are looked up by the app's url, so the key has to be the same string the entry above
  // carries. The kept app has none.
  bltest::arrange(model).setAppLeftovers({{gone.url, {settings}}});
  const SidebarRow *row = rowTitled(sidebarSections(model), "Uninstall Apps");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->bytes);
  // The three parts add up to 27,522,288 bytes: the kept app, the small entry of the removed one
  // and the settings folder found for it.
  EXPECT_EQ(*row->bytes, 7'510'000u + 12'288u + 20'000'000u);
  const TextContext text;
  EXPECT_EQ(countsText(model.installedApps(), model.appLeftovers(), {}, text),
            "1 app and 1 left behind \u00B7 " + text.bytes(*row->bytes));
}

// Expects the home folder, the startup volume, the other volume and the folder chooser, in that
// order. A row is marked as current when its target is the model's, so marking moves with
// setTarget.
TEST_F(ShellModelTest, LocationRows) {
  fakes.volumes->startup = "/";
  // The startup volume has a label of its own that differs from startupName, and the second volume
  // is external with a total of 0, the case in which no fraction can be computed.
  fakes.volumes->volumes = {volume("/", "root-label", 1000, 250, true),
                            volume("/media/usb", "USB", 0, 5, false)};
  fakes.volumes->startupName = "Computer";
  AppModel model(fakes.env());
  model.updateVolumes(fakes.volumes->volumes);
  bltest::arrange(model).setTarget(model.env().homeTarget());
  const auto sections = sidebarSections(model);
  const auto &rows = sections[1].rows;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].target, model.env().homeTarget());
  EXPECT_TRUE(rows[0].isCurrentTarget);
  // The home folder is not a volume, so it has neither a free figure nor a bar.
  EXPECT_FALSE(rows[0].bytes);
  EXPECT_FALSE(rows[0].usedFraction);
  EXPECT_EQ(rows[1].target, model.env().startupTarget());
  EXPECT_EQ(rows[1].target->symbol, "internaldrive.fill");
  EXPECT_FALSE(rows[1].isCurrentTarget);
  // The figure beside a volume is its free space, while the bar shows the used part: 250 of 1000
  // free gives (1000 - 250) / 1000 = 0.75.
  EXPECT_EQ(rows[1].bytes, uint64_t(250));
  EXPECT_DOUBLE_EQ(*rows[1].usedFraction, 0.75);
  EXPECT_EQ(rows[2].target->symbol, "externaldrive.fill");
  EXPECT_EQ(rows[2].title, "USB");
  EXPECT_FALSE(rows[2].usedFraction); // a total of 0 draws no bar
  EXPECT_EQ(rows[3].kind, SidebarRow::Kind::chooseFolder);
  EXPECT_EQ(rows[3].title, QStringLiteral("Scan a Folder…"));

  // A chosen folder is no location row's target.
  bltest::arrange(model).setTarget(ScanTarget::folder(home + "/work"));
  const auto afterChoosing = sidebarSections(model);
  for (const auto &row : afterChoosing[1].rows)
    EXPECT_FALSE(row.isCurrentTarget);
}

// Outside a scan the text is empty and while analyzing it is fixed. For the running scan only the
// 3,000,000 bytes shown as "3 MB" are checked, which leaves the rest of the sentence free.
TEST_F(ShellModelTest, TheScanStatusCountsFilesAndBytes) {
  EXPECT_EQ(scanStatus(Phase::home(), locale), QString());
  EXPECT_EQ(scanStatus(Phase::analyzing(), locale), QStringLiteral("Analyzing…"));
  EXPECT_TRUE(scanStatus(Phase::scanning(12, 3000000), locale).contains(QStringLiteral("3 MB")));
}

// Goes by what follows the last dot of the last path component, ignoring case. "/a.png/b"
// therefore fails because the dot is in a folder's name, and "/a/b.png.txt" because its last
// extension is txt.
TEST(ShellPreview, ImagesByExtension) {
  for (const char *path : {"/a/b.png", "/a/B.JPG", "/a/c.jpeg", "/a/d.webp", "/a/e.gif", "/x.bmp"})
    EXPECT_TRUE(isPreviewableImage(path)) << path;
  for (const char *path : {"/a/b.svg", "/a/png", "/a.png/b", "/a/b.png.txt", "/a/b.", ""})
    EXPECT_FALSE(isPreviewableImage(path)) << path;
}

TEST_F(ShellModelTest, ThePreviewShowsFactsAndDecodesOnlyRegularImages) {
  AppModel model(fakes.env());
  EXPECT_FALSE(preview(model, locale).shown);

  // A real folder in the test's temp home: a picture, a FIFO named like one, a link to it.
  const std::string dir = paths::xdgDataHome() + "/preview";
  std::filesystem::create_directories(dir);
  // The content is no picture, and the preview is still expected to offer it as an image: the
  // decision rests on the name and on the file being a regular one.
  std::ofstream(dir + "/photo.png") << "not really a png";
  // Opening a FIFO for reading waits until something writes to it, so a preview that tried to
  // decode this one could hang the window. The link leads to the same pipe, which a check of the
  // link's own name would miss.
  ASSERT_EQ(::mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir + "/pipe.png", dir + "/link.png");
  struct Case {
    const char *name;
    bool image;
  };
  for (const Case &c :
       {Case{"photo.png", true}, Case{"pipe.png", false}, Case{"link.png", false}}) {
    bltest::arrange(model).setQuickLookURL(
        QUrl::fromLocalFile(QString::fromStdString(dir + "/" + c.name)));
    const Preview shown = preview(model, locale);
    EXPECT_TRUE(shown.shown);
    EXPECT_EQ(shown.name, QString::fromLatin1(c.name));
    EXPECT_EQ(!shown.image.isEmpty(), c.image) << c.name;
    EXPECT_TRUE(shown.size.isEmpty()); // not a node of a tree
  }

  bltest::showTree(model, tree);
  model.select(node("other.bin"));
  model.toggleQuickLook();
  const Preview shown = preview(model, locale);
  EXPECT_EQ(shown.name, QStringLiteral("other.bin"));
  EXPECT_EQ(shown.size, QString::fromStdString(Bytes::format(1234567, locale)));
  // A path below the home folder is shortened with "~"; the size is now filled in because the item
  // is a node of the shown tree.
  EXPECT_EQ(shown.path, QStringLiteral("~/other.bin"));
  EXPECT_TRUE(shown.image.isEmpty());
}

// One item the verdict blocks (the system's own), one of the user's and one under /usr/local:
// the inspector's button, the map's, the list's and the Edit menu's Move to Trash and the review's
// total all follow the same verdict. A skipped item adds nothing to the total.
TEST(VerdictAgreement, TheInspectorTheMenusAndTheReviewTotalAgreeOnEachItem) {
  bltest::FakeModelEnv fakes;
  AppModel model(fakes.env());
  // Rooted at "/", so that system folders and the home folder lie in one tree and the paths in the
  // cases can be absolute.
  const auto tree = buildTree("/", {file("usr/lib/libbig.so", 5'000'000),
                                    file("usr/local/share/tool.tar", 3'000'000),
                                    file("home/tester/big.iso", 2'000'000)});
  bltest::showTree(model, tree);
  // Made once and read again for each case, so its title and rows have to follow the collector as
  // it changes.
  CollectorPresenter review(model);
  const struct {
    const char *path;
    bool goes;
    const char *total; // the review's title with this item alone collected
  } cases[] = {
      {"/usr/lib/libbig.so", false, "Free up 0 bytes"},
      {"/usr/local/share/tool.tar", true, "Free up 3 MB"},
      {"/home/tester/big.iso", true, "Free up 2 MB"},
  };
  // The table goes to the test's output as an aid to reading a failure; the expectations below do
  // the checking.
  std::printf("%-28s %-9s %-9s %-9s %-9s %s\n", "item", "inspector", "map menu", "list menu",
              "Edit menu", "review total");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const int node = *tree->find(c.path);
    const Removal verdict = model.removalVerdict(node);
    const auto safety = claimSafety(model.categorizer().get(), node);
    const bool inspector = !inspectorControls(verdict, safety, false, false).primary.disabled;
    // Move to Trash is expected as the first entry of both menus; the title check below confirms
    // it for the map's.
    const MapMenuItem map = contextMenuItems(model, node).at(0);
    const ListMenuItem list = listMenu(node, verdict, safety, false).at(0);
    model.select(node);
    const bool edit = commandStates(model).moveToTrash;
    // Placed in the collector directly, even when blocked. That is how the review comes to show a
    // blocked row with a total of 0 bytes.
    bltest::arrange(model).setCollector({node});
    const std::string total = review.reviewTitle().toStdString();
    std::printf("%-28s %-9s %-9s %-9s %-9s %s\n", c.path, inspector ? "on" : "off",
                map.enabled ? "on" : "off", list.enabled ? "on" : "off", edit ? "on" : "off",
                total.c_str());
    EXPECT_EQ(inspector, c.goes);
    EXPECT_EQ(map.title, QStringLiteral("Move to Trash…"));
    EXPECT_EQ(map.enabled, c.goes);
    EXPECT_EQ(map.tooltip.isEmpty(), c.goes) << "a blocked item says why";
    EXPECT_EQ(list.enabled, c.goes);
    EXPECT_EQ(edit, c.goes);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(review.reviewRows().at(0).toMap().value("isBlocked").toBool(), !c.goes);
  }
  // With all three collected only 3 MB + 2 MB count. Had the blocked library been added, the title
  // would read 10 MB.
  bltest::arrange(model).setCollector({*tree->find("/usr/lib/libbig.so"),
                                       *tree->find("/usr/local/share/tool.tar"),
                                       *tree->find("/home/tester/big.iso")});
  EXPECT_EQ(review.reviewTitle(), QStringLiteral("Free up 5 MB"));
  EXPECT_EQ(review.freeButtonText(), QStringLiteral("Free Up 5 MB"));
}

// A goal takes the safe matches first, and the review says what it could not reach and what is
// to be looked at first.
TEST(GoalNote, TheReviewSaysWhatTheGoalFoundAndWhatToReview) {
  // The arguments are the bytes asked for, the bytes found and the number of chosen items to
  // review. With 12 GB found for 10 GB asked and nothing to review there is nothing to say, so the
  // note is empty.
  EXPECT_EQ(goalNote(10'000'000'000, 12'000'000'000, 0), "");
  EXPECT_EQ(goalNote(10'000'000'000, 2'560'000'000, 0),
            "Found 2.56 GB of the 10 GB you asked for: Baylark knows of nothing else that can go.");
  EXPECT_EQ(goalNote(10'000'000'000, 2'560'000'000, 1),
            "Found 2.56 GB of the 10 GB you asked for: Baylark knows of nothing else that can go. "
            "1 chosen item is one to review first.");
  // The goal was reached here, so the first sentence is left out and only the one about reviewing
  // remains, in the plural.
  EXPECT_EQ(goalNote(1'000'000, 3'000'000, 2), "2 chosen items are ones to review first.");

  bltest::FakeModelEnv fakes;
  AppModel model(fakes.env());
  const auto tree = buildTree(
      home, {folder("cache"), file("cache/a", 2'000'000), folder("old"), file("old/b", 500'000)});
  bltest::showTree(model, tree,
                   {RuleMatch{makeRule("cache", Safety::safe), *tree->find(home + "/cache")},
                    RuleMatch{makeRule("old", Safety::review), *tree->find(home + "/old")}});
  CollectorPresenter sheet(model);
  // The goal is far beyond what the tree holds, so both matches are taken: 2,000,000 safe bytes
  // and 500,000 to review. That shortfall and the one review item are what the note then reports.
  EXPECT_EQ(model.collectForGoal(10'000'000'000), 2'500'000u);
  EXPECT_EQ(model.collector().front(), *tree->find(home + "/cache")) << "safe first";
  EXPECT_EQ(sheet.goalNote(),
            QStringLiteral("Found 2.5 MB of the 10 GB you asked for: Baylark knows of nothing "
                           "else that can go. 1 chosen item is one to review first."));
  bltest::arrange(model).setCollector({}); // the user's own change: the goal's word goes with it
  EXPECT_EQ(sheet.goalNote(), QString());
}

// Places in the home Trash and in a volume's trash, one row each: nothing there is offered by
// the inspector, a menu, the Collector or Free Up Space, nor counted as found; the Trash rule's
// card keeps its size and says how the Trash is emptied. A ".Trash-5" of a project is the
// project's own folder.
TEST(TrashPlaces, NothingInATrashIsOfferedAndTheTrashRuleExplainsItself) {
  bltest::FakeModelEnv fakes;
  AppModel model(fakes.env());
  constexpr uint64_t MB = 1'000'000;
  // A volume's trash carries the user's numeric id in its path, as ".Trash-<uid>" or
  // ".Trash/<uid>", so the tree has to be built with the id the test really runs under.
  const std::string uid = std::to_string(::getuid());
  bltest::TreeNode usb = folder("media/usb");
  // Marks the folder as the top of a volume. The two trash folders directly below it are thereby a
  // volume's trash, while proj carries no such mark and its ".Trash-5" stays an ordinary folder.
  usb.flags = BL_FLAG_MOUNT_POINT;
  const auto tree =
      buildTree("/", {file("home/tester/.local/share/Trash/files/old.iso", 400 * MB),
                      file("home/tester/.local/share/Trash/files/build/node_modules/x.js", 30 * MB),
                      file("home/tester/.local/share/Trash/info/old.iso.trashinfo", 4096),
                      file("home/tester/.cache/thumbnails/large/a.png", 20 * MB),
                      file("home/tester/proj/.Trash-5/junk.bin", 3 * MB),
                      file("home/tester/Documents/a.pdf", 2 * MB), usb,
                      file("media/usb/.Trash-" + uid + "/files/movie.mkv", 700 * MB),
                      file("media/usb/.Trash/" + uid + "/files/clip.mkv", 50 * MB)});
  // The catalog shipped with the program, in English, since the test compares the Trash rule's own
  // wording and not that of a made-up rule.
  const std::optional<RuleCatalog> catalog = RuleCatalog::loadBundled({"en"});
  ASSERT_TRUE(catalog);
  const RuleMatcher matcher(*catalog, home, 1'800'000'000,
                            std::make_shared<const RemovalGuard>(home, nullptr));
  bltest::showTree(model, tree, matcher.match(*tree));
  const std::string trash = home + "/.local/share/Trash";
  const std::string emptyIt = "Empty the Trash from Files when you are sure.";
  // Three reasons are told apart: the Trash folder itself gives its rule's advice, anything inside
  // a trash says that it is in one, and a folder above says that it holds one. The last two places
  // have no reason and must be offered everywhere.
  const struct {
    std::string path;
    const char *reason; // the blocked verdict's; none: offered
  } cases[] = {
      {trash, emptyIt.c_str()},
      {trash + "/files", inTrashReason},
      {trash + "/files/old.iso", inTrashReason},
      {trash + "/files/build/node_modules", inTrashReason},
      {trash + "/info/old.iso.trashinfo", inTrashReason},
      {home + "/.local/share", holdsTrashReason},
      {"/media/usb/.Trash-" + uid, inTrashReason},
      {"/media/usb/.Trash-" + uid + "/files/movie.mkv", inTrashReason},
      {"/media/usb/.Trash/" + uid + "/files/clip.mkv", inTrashReason},
      {home + "/proj/.Trash-5/junk.bin", nullptr},
      {home + "/Documents/a.pdf", nullptr},
  };
  std::printf("%-52s %-9s %-9s %-9s %-9s %s\n", "place", "trash", "collect", "map menu",
              "Edit menu", "reason");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const int node = *tree->find(c.path);
    const Removal verdict = model.removalVerdict(node);
    const auto safety = claimSafety(model.categorizer().get(), node);
    const InspectorControls inspector =
        inspectorControls(verdict, safety, false, true, model.mayCollect(node));
    const std::vector<MapMenuItem> map = contextMenuItems(model, node);
    model.select(node);
    const CommandStates edit = commandStates(model);
    const bool offered = c.reason == nullptr;
    std::printf("%-52s %-9s %-9s %-9s %-9s %s\n", c.path.c_str(),
                inspector.primary.disabled ? "off" : "on",
                inspector.collector.disabled ? "off" : "on", map.at(0).enabled ? "on" : "off",
                edit.addToCollector ? "on" : "off",
                verdict.blockedMessage() ? verdict.blockedMessage()->c_str() : "");
    if (offered) {
      EXPECT_EQ(verdict.blockedMessage(), nullptr);
    } else {
      ASSERT_NE(verdict.blockedMessage(), nullptr);
      // One side is a std::string, so the texts are compared and not the pointers.
      EXPECT_EQ(*verdict.blockedMessage(), c.reason);
    }
    EXPECT_EQ(!inspector.primary.disabled, offered) << "Move to Trash";
    EXPECT_EQ(!inspector.collector.disabled, offered) << "Add to Collector";
    EXPECT_EQ(map.at(0).enabled, offered);
    EXPECT_EQ(map.at(1).enabled, offered);
    EXPECT_EQ(edit.moveToTrash, offered);
    EXPECT_EQ(edit.addToCollector, offered);
    // Asked anyway (a key, a stale menu): nothing is asked about, nothing collected.
    model.askToTrash(node);
    EXPECT_EQ(model.pendingTrash().has_value(), offered);
    // Cleared so that the next place starts with nothing pending; otherwise an item offered here
    // could pass for one that the next request let through.
    bltest::arrange(model).setPendingTrash(std::nullopt);
    model.collect(node);
    EXPECT_EQ(model.collector().size(), offered ? 1u : 0u);
    model.collectMany({node});
    // Emptied for the same reason: the size check expects exactly one item, or none, from the
    // present place alone.
    bltest::arrange(model).setCollector({});
  }

  // Free Up Space: the Trash's card shows its size and how to empty it, with no collect button
  // and no row's Move to Trash; nothing of a Trash is found, collected, or picked for a goal.
  const auto &groups = model.smartGroups(std::nullopt);
  const auto trashGroup = std::find_if(
      groups.begin(), groups.end(), [](const SmartGroup &g) { return g.rule.id == "user.trash"; });
  ASSERT_NE(trashGroup, groups.end());
  // The card stands for the Trash folder as a whole. Items inside, even a node_modules that
  // another rule could match, are not listed beside it.
  EXPECT_EQ(trashGroup->nodes, std::vector<int>{*tree->find(trash)});
  const TextContext text;
  const GroupCard card = groupCard(*trashGroup, {}, true, text);
  // The 400 MB image and the 30 MB script folder; the 4,096 bytes of the info file vanish in the
  // rounding, and the trash on the USB volume is not part of this card.
  EXPECT_EQ(card.bytes, "430 MB");
  EXPECT_FALSE(card.collectable);
  // The advice on the card is the same sentence the inspector gives for the Trash folder, so both
  // have to change together.
  EXPECT_EQ(
      groupHowTo(*trashGroup, card.explain, [&](int node) { return model.removalVerdict(node); }),
      emptyIt);
  for (const ItemRow &row : itemRows(*trashGroup, *tree, {}, {}, 0, home, text))
    EXPECT_FALSE(row.collectable) << "no Move to Trash, no collect";
  // Adds up the groups independently of the code under test. The Trash's group and those that only
  // explain are left out, and the safe sum takes only groups whose rule is safe.
  uint64_t foundBytes = 0, safeBytes = 0;
  for (const SmartGroup &group : groups) {
    for (const int node : group.nodes) {
      if (group.rule.id != "user.trash") {
        EXPECT_FALSE(TrashFolders(*tree, home).holding(node)) << tree->path(node);
      }
    }
    if (group.rule.id != "user.trash" && !onlyExplains(group.rule)) {
      foundBytes += group.bytes;
      safeBytes += group.rule.safety == Safety::safe ? group.bytes : 0;
    }
  }
  const CategoryHeader header = categoryHeader(std::nullopt, groups, text);
  EXPECT_EQ(header.found, text.bytes(foundBytes) + " found \u00B7 " + text.bytes(safeBytes) +
                              " safe to remove right away");
  // The figure behind the sidebar's Free Up Space row is the safe part only, not the whole of what
  // was found.
  EXPECT_EQ(model.reclaimable(), safeBytes) << "the badge and the header: one value";
  model.collectMany(safeNodes(groups));
  // The goal of 100 GB is many times the whole tree, so everything that may be picked is picked,
  // and an item from a trash would turn up in the loop below.
  model.collectForGoal(100'000'000'000);
  for (const int node : model.collector())
    EXPECT_FALSE(TrashFolders(*tree, home).holding(node)) << tree->path(node);
}

// The Trash's card is an explanation only: no collect button and no verdict chip, its text says
// what the Trash is and the card how it is emptied, never that something waits for review here.
TEST(TrashPlaces, TheTrashCardExplainsAndAsksNothing) {
  bltest::FakeModelEnv fakes;
  AppModel model(fakes.env());
  const auto tree =
      buildTree("/", {file("home/tester/.local/share/Trash/files/old.iso", 500'000'000),
                      file("home/tester/Music/a.mp3", 9'000'000)});
  const std::optional<RuleCatalog> catalog = RuleCatalog::loadBundled({"en"});
  ASSERT_TRUE(catalog);
  bltest::showTree(model, tree,
                   RuleMatcher(*catalog, home, 1'800'000'000,
                               std::make_shared<const RemovalGuard>(home, nullptr))
                       .match(*tree));
  const TextContext text;
  // No category stands for Free Up Space, the screen on which the Trash's card appears.
  const CategoryScreen screen = categoryScreen(model, std::nullopt, {}, 0, text);
  const auto card = std::find_if(screen.cards.begin(), screen.cards.end(),
                                 [](const GroupCard &c) { return c.ruleID == "user.trash"; });
  // The card is looked up by its rule's id and read through the iterator below, so a missing card
  // has to end the test here.
  ASSERT_NE(card, screen.cards.end());
  EXPECT_FALSE(card->collectable);
  EXPECT_FALSE(card->showsSafety);
  EXPECT_EQ(card->explain,
            "Files you already moved to the Trash. Emptying it deletes them for good.");
  EXPECT_EQ(card->howTo, "Empty the Trash from Files when you are sure.");
}
