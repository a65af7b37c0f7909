/*
 * Checks the figures and words shown for groups of items found by rules: the header, the cards,
 * their item rows and the goal menu. Most tests give modelOf() files and the rules that claim
 * them, take the model's smart groups and pass these to the figure functions, then compare the
 * results with sizes and texts worked out by hand. Collecting goes through the model, and the
 * collected set is handed back to the functions to see the buttons change. The dormancy test runs
 * a scan so that the model makes its own claims, and the last card tests build their groups
 * directly.
 */
#include <QObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "AppModel.h"
#include "CategoryFigures.h"
#include "RemovalVerdict.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::file;
using bltest::makeRule;
using Kind = Rule::Action::Kind;

namespace {

// Decimal, as the texts shown are: 3 * MB reads "3 MB".
constexpr uint64_t MB = 1'000'000;
// In seconds, like the file dates and the clock they are compared with.
constexpr int64_t day = 86'400;
// A fixed time handed to the row functions, so that "yesterday" or "3 days ago" do not depend on
// the day the tests run.
constexpr int64_t now = 1'797'000'000;

// A rule whose items can be moved to the Trash, unlike the command, app and none kinds made
// directly with makeRule(). No title is given, and the card then shows the id, as the dormancy
// test expects.
Rule rule(std::string id, Safety safety, std::string category = "dev.node") {
  return makeRule(std::move(id), safety, Kind::trash, std::nullopt, std::move(category));
}

// Bob's home beside "/home/bob2", whose path must not turn into "~2".
class CategoryFiguresTest : public ::testing::Test {
protected:
  // Set before a model is made from the fakes, because the environment is taken from them at that
  // point.
  void SetUp() override { fakes.user->home = "/home/bob"; }
  // Builds the tree from /home, so that both home folders lie in it, and shows it in a new model
  // with the given claims. Claims name their nodes relative to /home. The tree stays in the
  // fixture for at() and itemRows(), so a second call in one test would leave the first model's
  // nodes behind.
  std::unique_ptr<AppModel> modelOf(std::vector<bltest::TreeNode> nodes,
                                    const std::vector<std::pair<Rule, std::string>> &claims) {
    tree = bltest::buildTree("/home", std::move(nodes));
    auto model = std::make_unique<AppModel>(fakes.env());
    // Finishes what the model queued while it was made, so that it does not run after the tree is
    // shown.
    fakes.executor->runUntilIdle();
    std::vector<RuleMatch> matches;
    for (const auto &[claiming, path] : claims)
      matches.push_back({claiming, static_cast<uint32_t>(at(path))});
    bltest::showTree(*model, tree, matches);
    return model;
  }
  // The path must be in the tree, which has to be built already: the result of the lookup is used
  // without a check.
  int at(const std::string &relative) const { return *tree->find("/home/" + relative); }

  bltest::FakeModelEnv fakes;
  // Null until modelOf() or the test itself builds it.
  std::shared_ptr<ScanTree> tree;
  const TextContext text;
};

} // namespace

// Found is 3 + 5 + 7 = 15 MB: the kept photos count as found but not as safe, and the 999,999
// bytes of "tiny" fall just short of a card and count in neither figure. That leaves 3 MB safe.
TEST_F(CategoryFiguresTest, HeaderByScreenAndByWhatWasFound) {
  auto model = modelOf({file("bob/npm", 3 * MB), file("bob/models", 5 * MB),
                        file("bob/tiny", 999'999), file("bob/photos", 7 * MB)},
                       {{rule("npm", Safety::safe), "bob/npm"},
                        {rule("models", Safety::review, "ai"), "bob/models"},
                        {rule("tiny", Safety::safe), "bob/tiny"},
                        {rule("photos", Safety::keep, "media"), "bob/photos"}});
  struct Case {
    const char *name;
    std::optional<StorageCategory> category;
    CategoryHeader header;
  };
  // Of the closing flags, the first two are set only in the row for all categories. The third
  // needs something safe, so it is off for the AI models, and the fourth is set where there is no
  // group.
  const std::vector<Case> cases = {
      {"all categories: goal menu and ghost card",
       std::nullopt,
       {"sparkles",
        {0.18f, 0.75f, 0.61f},
        "Free Up Space",
        "15 MB found \u00B7 3 MB safe to remove right away",
        true,
        true,
        true,
        false,
        true}},
      {"one category",
       StorageCategory::developer,
       {"hammer.fill", tint(StorageCategory::developer), "Developer",
        "3 MB found \u00B7 3 MB safe to remove right away", false, false, true, false, true}},
      {"nothing safe",
       StorageCategory::ai,
       {"cpu.fill", tint(StorageCategory::ai), "AI Models",
        "5 MB found \u00B7 0 bytes safe to remove right away", false, false, false, false, true}},
      {"no group: 999,999 bytes make no card",
       StorageCategory::games,
       {"gamecontroller.fill", tint(StorageCategory::games), "Games & 3D",
        "0 bytes found \u00B7 0 bytes safe to remove right away", false, false, false, true,
        false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The groups are asked for with the same category as the header, so the figures cover just
    // what that screen lists.
    EXPECT_EQ(categoryHeader(c.category, model->smartGroups(c.category), text), c.header);
  }
  // Without a tree there are no groups, and even the header for all categories is empty.
  bltest::arrange(*model).setTree(nullptr);
  EXPECT_TRUE(categoryHeader(std::nullopt, model->smartGroups(std::nullopt), text).empty);
}

TEST_F(CategoryFiguresTest, CardsOfOneNodeOfManyAndOfKeepRules) {
  std::vector<bltest::TreeNode> nodes{file("bob/one", 2 * MB), file("bob/mine", 4 * MB)};
  std::vector<std::pair<Rule, std::string>> claims{{rule("single", Safety::safe), "bob/one"},
                                                   {rule("mine", Safety::keep), "bob/mine"}};
  // Each file is one byte larger than the one before, so the order by size has no ties: 119 comes
  // first, and the 50th row is 70.
  for (int i = 0; i < 120; ++i) {
    const std::string name = "bob/cache/" + std::to_string(i);
    nodes.push_back(file(name, MB + static_cast<uint64_t>(i)));
    claims.push_back({rule("many", Safety::review), name});
  }
  auto model = modelOf(nodes, claims);
  const auto &groups = model->smartGroups(std::nullopt);
  // Largest group first: 120 files of a little over 1 MB each, then 4 MB, then 2 MB. The indexes
  // below rely on this order.
  ASSERT_EQ(groups.size(), 3u);
  const CollectedSet none;

  const GroupCard many = groupCard(groups[0], none, false, text);
  EXPECT_EQ(many.ruleID, "many");
  EXPECT_EQ(many.itemCount, "120 items");
  EXPECT_TRUE(many.collectable);
  EXPECT_EQ(many.expandAccessibleName, "Show Items");
  // The empty argument is the insight lookup, not needed here.
  const auto rows = itemRows(groups[0], *tree, {}, none, now, "/home/bob", text);
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front().node, at("bob/cache/119")); // the 50 largest, largest first
  EXPECT_EQ(rows.back().node, at("bob/cache/70"));

  // Passed as expanded this time, which turns the button's name into "Hide Items".
  const GroupCard kept = groupCard(groups[1], none, true, text);
  EXPECT_EQ(kept.ruleID, "mine");
  EXPECT_FALSE(kept.collectable);
  EXPECT_EQ(kept.expandAccessibleName, "Hide Items");
  const auto keptRows = itemRows(groups[1], *tree, {}, none, now, "/home/bob", text);
  ASSERT_EQ(keptRows.size(), 1u);
  EXPECT_FALSE(keptRows[0].collectable); // only Reveal stays

  const GroupCard single = groupCard(groups[2], none, false, text);
  // A group of one node leaves its count empty.
  EXPECT_EQ(single.itemCount, "");
  EXPECT_EQ(single.bytes, "2 MB");
}

TEST_F(CategoryFiguresTest, ThePartialThenFullGroupToggle) {
  auto model = modelOf({file("bob/c/a", 3 * MB), file("bob/c/b", 2 * MB), file("bob/c/d", MB)},
                       {{rule("c", Safety::safe), "bob/c/a"},
                        {rule("c", Safety::safe), "bob/c/b"},
                        {rule("c", Safety::safe), "bob/c/d"}});
  // A copy, so the group stays as it was while the model's collector changes.
  const SmartGroup group = model->smartGroups(std::nullopt).at(0);
  // The middle item by size goes in first, which makes the group partly collected and tells the
  // order of adding apart from the order by size.
  model->collect(at("bob/c/b"));
  GroupCard card = groupCard(group, collectedSet(model->collector()), false, text);
  // One of three collected is not all, so the button still adds.
  EXPECT_FALSE(card.allCollected);
  EXPECT_EQ(card.collect,
            (CollectButton{"plus.circle", false, 1.0, "Add to Collector", "Add all to Collector"}));

  model->collectMany(group.nodes); // only the others come in
  // The item already there keeps its place, and the others follow in the group's order, 3 MB
  // before 1 MB. A second entry for bob/c/b would make the lists differ.
  EXPECT_EQ(model->collector(), (std::vector<int>{at("bob/c/b"), at("bob/c/a"), at("bob/c/d")}));
  card = groupCard(group, collectedSet(model->collector()), false, text);
  EXPECT_TRUE(card.allCollected);
  EXPECT_EQ(card.collect, (CollectButton{"checkmark.circle.fill", true, 1.08,
                                         "Remove from Collector", "Remove all from Collector"}));

  model->uncollectMany(group.nodes); // pressed again: every one of them goes out
  EXPECT_TRUE(model->collector().empty());
}

TEST_F(CategoryFiguresTest, AddAllSafeItemsTwiceCollectsNothingTheSecondTime) {
  auto model = modelOf({file("bob/s1", 2 * MB), file("bob/s2", 3 * MB), file("bob/r", 4 * MB),
                        file("bob/k", 5 * MB)},
                       {{rule("s", Safety::safe), "bob/s1"},
                        {rule("s", Safety::safe), "bob/s2"},
                        {rule("r", Safety::review), "bob/r"},
                        {rule("k", Safety::keep), "bob/k"}});
  int changes = 0;
  // Counts the signal and not just the content, since a call that changed nothing could still
  // announce a change.
  QObject::connect(model.get(), &AppModel::collectorChanged, [&] { ++changes; });
  const auto &groups = model->smartGroups(std::nullopt);
  // Only the safe rule's nodes, largest first: 3 MB before 2 MB. The larger review and keep items
  // are left out.
  EXPECT_EQ(safeNodes(groups), (std::vector<int>{at("bob/s2"), at("bob/s1")}));
  model->collectMany(safeNodes(groups));
  model->collectMany(safeNodes(groups));
  EXPECT_EQ(model->collector(), (std::vector<int>{at("bob/s2"), at("bob/s1")}));
  // The second call finds both nodes already collected and sends no signal.
  EXPECT_EQ(changes, 1);
}

// Groups Baylark does not offer to remove (the Trash's built-in action that only explains, an
// app's or the system's own space) keep their card and size, say what to do instead, and are
// neither collectable nor found; the badge reads the header's safe figure, one value rounded
// once; "Goal" is greyed with nothing to pick.
TEST_F(CategoryFiguresTest, GroupsThatOnlyExplainAreShownNotOfferedNorFound) {
  // The three rules differ in what they carry: this one has a command and no hint set here, the
  // next an explanation, the last a hint. Their advice therefore comes by different ways.
  Rule trash = makeRule("user.trash", Safety::review, Kind::command, "trash.empty", "caches.trash");
  Rule apt = makeRule("apt", Safety::safe, Kind::none, std::nullopt, "system.packages");
  apt.explain = LocalizedText::english("Run sudo apt clean in a terminal.");
  Rule steam = makeRule("steam", Safety::review, Kind::app, std::nullopt, "dev.games");
  steam.action.hint = LocalizedText::english("Uninstall from Steam.");
  // The Trash rule claims the folder while its bytes lie in a file further down, so the group's
  // size has to come from the whole subtree.
  auto model =
      modelOf({file("bob/.local/share/Trash/files/old.iso", 561 * MB),
               file("bob/apt/x.deb", 40 * MB), file("bob/steam/game", 90 * MB),
               file("bob/npm", 3 * MB), file("bob/npm2/a", 999'999), file("bob/models", 5 * MB)},
              {{trash, "bob/.local/share/Trash"},
               {apt, "bob/apt"},
               {steam, "bob/steam"},
               {rule("npm", Safety::safe), "bob/npm"},
               {rule("npm2", Safety::safe), "bob/npm2/a"},
               {rule("models", Safety::review, "ai"), "bob/models"}});
  const auto &groups = model->smartGroups(std::nullopt);
  // Lets groupHowTo() ask for the verdict on a node without knowing the model.
  const auto verdictOf = [&](int node) { return model->removalVerdict(node); };
  struct Row {
    const char *id;
    bool collectable;
    const char *howTo;
  };
  // One row for each group expected to have a card; npm2, with 999,999 bytes, is left out of the
  // list.
  for (const Row &row : {Row{"user.trash", false, "Empty the Trash from Files when you are sure."},
                         Row{"apt", false, ""}, // its explanation says it already
                         Row{"steam", false, "Uninstall from Steam."}, Row{"npm", true, ""},
                         Row{"models", true, ""}}) {
    SCOPED_TRACE(row.id);
    // Looked up by rule and not by position, so the rows do not depend on the order of the groups.
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const SmartGroup &g) { return g.rule.id == row.id; });
    ASSERT_NE(group, groups.end());
    const GroupCard card = groupCard(*group, {}, true, text);
    EXPECT_EQ(card.collectable, row.collectable);
    EXPECT_EQ(groupHowTo(*group, card.explain, verdictOf), row.howTo);
    // Rows have to agree with their card: an item in a group that only explains must not offer a
    // button of its own.
    for (const ItemRow &item : itemRows(*group, *tree, {}, {}, now, "/home/bob", text))
      EXPECT_EQ(item.collectable, row.collectable);
  }
  const CategoryHeader header = categoryHeader(std::nullopt, groups, text);
  // 3 MB of npm and 5 MB of models. The 561, 40 and 90 MB that cannot be removed here are left
  // out, although apt's rule is marked safe.
  EXPECT_EQ(header.found, "8 MB found \u00B7 3 MB safe to remove right away");
  EXPECT_TRUE(header.goalEnabled);
  // A rule's safety is not enough: apt is safe too, but its node is not offered.
  EXPECT_EQ(safeNodes(groups), std::vector<int>{at("bob/npm")});
  EXPECT_EQ(model->reclaimable(), 3 * MB) << "not the 999,999 bytes no card shows";
  // The same two sums as in the header's text, here as bytes: found first, then safe.
  EXPECT_EQ(groupTotals(groups), (GroupTotals{8 * MB, 3 * MB}));

  // Only what Baylark cannot remove: nothing found, Add All Safe Items and Goal greyed alike.
  const std::vector<SmartGroup> explained = {groups[0]};
  // The Trash comes first because its 561 MB make it the largest group; the checks below mean
  // nothing for another one.
  ASSERT_EQ(explained[0].rule.id, "user.trash");
  const CategoryHeader nothing = categoryHeader(std::nullopt, explained, text);
  EXPECT_EQ(nothing.found, "0 bytes found \u00B7 0 bytes safe to remove right away");
  EXPECT_FALSE(nothing.addAllSafeEnabled);
  EXPECT_FALSE(nothing.goalEnabled);
  EXPECT_FALSE(nothing.empty) << "its card still shows";
}

// A project's dependencies are safe to remove only once the project is dormant, by the test the
// Projects screen makes its list with: changed within the window, they are to be reviewed, and
// the card says why; neither Add All Safe Items, nor the header's safe figure, nor a goal's safe
// picks, nor the review's dot (the claim's safety) take them as safe.
TEST_F(CategoryFiguresTest, AProjectChangedWithinTheDormancyWindowIsNeverSafe) {
  // Read from the fake executor and not from the fixed time above, because the model measures the
  // age of a project by this clock.
  const auto clock = static_cast<int64_t>(fakes.executor->wallClock());
  // Two projects lie well to either side of the 30-day window and two at its edge: exactly 30 days
  // still counts as active, and 60 seconds more makes it dormant.
  const struct {
    const char *name;
    int64_t changed; // its package.json, beside its node_modules
    bool safe;
  } cases[] = {
      {"fresh-site", clock - 32 * 60, false},
      {"month", clock - 30 * day, false}, // exactly the window: not dormant yet
      {"past-month", clock - 30 * day - 60, true},
      {"old-site", clock - 400 * day, true},
  };
  // The rule says safe for all four folders, so a review verdict can only come from the age of the
  // project.
  Rule modules = rule("project.node_modules", Safety::safe, "dev.projects");
  Rule::AnywhereSpec spec;
  spec.dirName = "node_modules";
  // A node_modules folder matches only with a package.json beside it, which is why the loop below
  // makes both.
  spec.siblingMarkers = {"package.json"};
  modules.match = Rule::Match::anywhere(spec);
  RuleCatalog catalog;
  catalog.rules = {modules};
  // Put in place before the model exists, so that the scan works with this one rule.
  fakes.rules->setBundled(catalog);
  std::vector<bltest::TreeNode> nodes;
  // Only package.json is given a date, while the 5 MB lie in node_modules. A project's age
  // therefore has to be read from the file beside the folder.
  for (const auto &c : cases) {
    nodes.push_back(file(std::string("bob/code/") + c.name + "/node_modules/lib.js", 5 * MB));
    nodes.push_back(file(std::string("bob/code/") + c.name + "/package.json", 10, c.changed));
  }
  tree = bltest::buildTree("/home", nodes);
  // What the fake scanner hands out for the scan below: the tree made here, so at() finds the same
  // nodes.
  fakes.scanners->push({{}, tree, std::nullopt});
  AppModel model(fakes.env());
  // The model's own start is finished first; the scan is then queued and run to its end by the
  // second call.
  fakes.executor->runUntilIdle();
  model.scan(ScanTarget::folder("/home"), false);
  fakes.executor->runUntilIdle();
  ASSERT_EQ(model.phase(), Phase::ready());

  const auto &groups = model.smartGroups(std::nullopt);
  const std::vector<int> safe = safeNodes(groups);
  // Names are collected here so that each case can be checked against what that screen offers.
  std::set<std::string> offered; // by the Projects screen
  for (const DevProject &project : model.projects())
    offered.insert(project.name);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The claim is on the folder, not on the file inside it.
    const int node = at(std::string("bob/code/") + c.name + "/node_modules");
    // Searched by node, because the two groups come from one rule and share its id.
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const SmartGroup &g) {
      return std::find(g.nodes.begin(), g.nodes.end(), node) != g.nodes.end();
    });
    ASSERT_NE(group, groups.end());
    const GroupCard card = groupCard(*group, {}, false, text);
    // The card's safety comes from the project's age here, not from the rule as written in the
    // catalogue.
    EXPECT_EQ(card.safety, c.safe ? Safety::safe : Safety::review);
    EXPECT_EQ(card.howTo, c.safe ? ""
                                 : "In projects changed in the last 30 days: their tools may "
                                   "still use them");
    // Both cards carry the same title, so safety and advice are what tell them apart.
    EXPECT_EQ(card.title, "project.node_modules");
    EXPECT_EQ(std::count(safe.begin(), safe.end(), node), c.safe ? 1 : 0);
    // The claim itself carries the changed safety, so code that reads claims and not groups gets
    // the same answer.
    EXPECT_EQ(model.categorizer()->claim(node)->rule.safety,
              c.safe ? Safety::safe : Safety::review);
    EXPECT_EQ(offered.count(c.name) > 0, c.safe) << "the Projects screen decides alike";
  }
  // One rule splits into two groups of two folders each, safe and to be reviewed.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_NE(groups[0].key(), groups[1].key()) << "two cards, each opened on its own";
  // Four folders of 5 MB are found, and the two dormant ones make the 10 MB that are safe.
  EXPECT_EQ(categoryHeader(std::nullopt, groups, text).found,
            "20 MB found · 10 MB safe to remove right away");
  EXPECT_EQ(model.reclaimable(), 10 * MB);
  // A goal takes the dormant ones as safe first, then the active ones to review.
  EXPECT_EQ(model.collectForGoal(100'000 * MB), 20 * MB);
  ASSERT_TRUE(model.goalOutcome());
  // The goal of 100,000 MB is far above the 20 MB there is, so all four folders are taken: two
  // safe, and the two active ones counted here.
  EXPECT_EQ(model.goalOutcome()->reviewed, 2u);
}

TEST_F(CategoryFiguresTest, GoalMenuOffersDecimalGigabytes) {
  // The amounts are powers of ten, so "10 GB" asks for exactly 10,000,000,000 bytes and not for
  // 1024-based units.
  EXPECT_EQ(goalChoices(text), (std::vector<GoalChoice>{{"Free 10 GB", 10'000'000'000},
                                                        {"Free 25 GB", 25'000'000'000},
                                                        {"Free 50 GB", 50'000'000'000},
                                                        {"Free 100 GB", 100'000'000'000}}));
  const GoalMenu menu = goalMenu(text);
  EXPECT_EQ(menu.title, "Goal");
  EXPECT_EQ(menu.symbol, "scope");
  EXPECT_EQ(menu.tooltip, "Baylark picks the safest items to reach your goal.");
}

TEST_F(CategoryFiguresTest, ItemRowsPathsInsightsAndDates) {
  // The sizes differ, and the expected rows follow them from 5 MB down to 2 MB, not the order
  // given here. The third file has no date of its own, and its name holds a line break and a byte
  // that is not valid UTF-8.
  auto model = modelOf({file("bob/.cache/thumbs", 2 * MB, now - 3 * day),
                        file("bob2/.cache/x", 3 * MB, now - day), file("bob/odd\nna\xffme", 4 * MB),
                        file("bob/.android/avd/Pixel.avd", 5 * MB, now - 2 * day)},
                       {{rule("r", Safety::safe), "bob/.cache/thumbs"},
                        {rule("r", Safety::safe), "bob2/.cache/x"},
                        {rule("r", Safety::safe), "bob/odd\nna\xffme"},
                        {rule("r", Safety::safe), "bob/.android/avd/Pixel.avd"}});
  const SmartGroup group = model->smartGroups(std::nullopt).at(0);
  const int avd = at("bob/.android/avd/Pixel.avd");
  // Knows only the virtual device. Its time of an hour ago differs from the file's date of two
  // days ago, so the row shows which of the two was used.
  const InsightOf insight = [&](int node) -> std::optional<ItemInsight> {
    if (node == avd)
      return ItemInsight{"Pixel 8", "Android 15", now - 3600};
    return std::nullopt;
  };
  // One of the four is collected, so its row alone has the checkmark and the button that removes.
  model->collect(at("bob2/.cache/x"));
  const auto rows =
      itemRows(group, *tree, insight, collectedSet(model->collector()), now, "/home/bob", text);
  // Holds just the fields under test, so that whole rows can be compared at once with readable
  // expected values.
  struct Shown {
    std::string insightLine, path, date;
    bool lastUsed, collected;
    std::string size, collectSymbol, collectName;
    bool operator==(const Shown &) const = default;
  };
  std::vector<Shown> shown;
  for (const ItemRow &row : rows)
    shown.push_back({row.insightLine, row.path, row.date, row.lastUsed, row.collected, row.size,
                     row.collect.symbol, row.collect.accessibleName});
  // The insight's time wins over the file's date and marks the row as last used. The undated file
  // reads 56 years because the fixed time lies about 56.9 years after 1970. Its line break becomes
  // "?" and its stray byte U+FFFD. The path under bob2 stays whole: "/home/bob" begins it as text
  // but not as a folder.
  const std::vector<Shown> expected = {
      {"Pixel 8 \u00B7 Android 15", "~/.android/avd/Pixel.avd", "1 hour ago", true, false, "5 MB",
       "plus.circle", "Add to Collector"},
      {"", "~/odd?na\uFFFDme", "56 years ago", false, false, "4 MB", "plus.circle",
       "Add to Collector"},
      {"", "/home/bob2/.cache/x", "yesterday", false, true, "3 MB", "checkmark.circle.fill",
       "Remove from Collector"},
      {"", "~/.cache/thumbs", "3 days ago", false, false, "2 MB", "plus.circle",
       "Add to Collector"},
  };
  EXPECT_EQ(shown, expected);
}

TEST_F(CategoryFiguresTest, ARuleTitleWithALineBreakOrStrayBytesShowsOnOneLine) {
  // Made by hand, with no tree or model: the card is filled from the rule and the size alone.
  SmartGroup group{rule("odd", Safety::review), {1}, 2 * MB};
  // Given in English only, so it also shows that a French reader gets the English title when there
  // is no other.
  group.rule.title = LocalizedText::english("Cache\nof \xff");
  // Has both languages, and the context below picks the French one.
  group.rule.explain = LocalizedText{{"en", "English"}, {"fr", "Fran\u00E7ais"}};
  TextContext french;
  french.languages = {"fr"};
  const GroupCard card = groupCard(group, {}, false, french);
  // The line break becomes "?" and the invalid byte U+FFFD, one character for each.
  EXPECT_EQ(card.title, "Cache?of \uFFFD");
  EXPECT_EQ(card.explain, "Fran\u00E7ais");
}

// A card with a button carries its verdict's chip, and so does a keep card ("Your data"); a card
// that only explains carries none, so it never reads as something to review first.
TEST_F(CategoryFiguresTest, OnlyCardsThatOfferSomethingOrKeepItCarryTheVerdictsChip) {
  // The first three cases cover the kinds that only explain: command, none and app. Apt is marked
  // safe and still gets no chip, so safety alone does not decide.
  Rule steam = makeRule("steam", Safety::review, Kind::app, std::nullopt, "dev.games");
  steam.action.hint = LocalizedText::english("Uninstall from Steam.");
  const struct {
    Rule rule;
    bool chip;
  } cases[] = {
      {makeRule("user.trash", Safety::review, Kind::command, "trash.empty", "caches.trash"), false},
      {makeRule("apt", Safety::safe, Kind::none, std::nullopt, "system.packages"), false},
      {steam, false},
      {rule("npm", Safety::safe), true},
      {rule("models", Safety::review, "ai"), true},
      {rule("photos", Safety::keep, "media"), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rule.id);
    // The groups have no nodes, so whether the chip shows is settled by the rule.
    EXPECT_EQ(groupCard(SmartGroup{c.rule, {}, 2 * MB}, {}, false, text).showsSafety, c.chip);
  }
}
