/*
 * Checks how catalog rules are matched against a scanned folder tree and which matches end up as
 * claims. Tests write a small tree under a temp folder, scan it, and ask the matcher at one of
 * three stages: directMatches for a single path or children rule, sweepMatches for rules that
 * search by name or extension, and match for the final claims. The first two give candidates;
 * match then settles rule order, nesting, trash folders and the guarded places. Files must be
 * written and dated before the scan, because matching works on the scanned tree.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "RuleMatcher.h"
#include "support/FixtureTree.h"
#include "support/TempDir.h"

using namespace baylark;
using namespace bltest;
using Strings = std::vector<std::string>;

namespace {

// One hour before the fixture's fixed clock, so it counts as new under a limit of whole days.
constexpr int64_t recent = fixtureNow - 3600;

// Holds the temp folder and the home path, and turns matches into short strings, so that expected
// results do not depend on where the temp folder lies.
class MatcherTest : public ::testing::Test {
protected:
  // Must stay declared before home, whose initializer uses it; members are initialized in the
  // order of declaration.
  TempDir temp;
  std::string home = temp / "home";

  // Builds a fresh matcher from the current value of home, for both the matcher and its guard, so
  // a test may reassign home between calls.
  RuleMatcher matcher(std::vector<Rule> rules) const {
    return RuleMatcher(RuleCatalog{1, std::nullopt, std::move(rules)}, home, fixtureNow,
                       std::make_shared<const RemovalGuard>(home, nullptr));
  }

  // "id path" for each match, paths relative to the temp folder.
  Strings claims(const std::vector<Rule> &rules, const ScanTree &tree) const {
    // Keeps the order in which match returns its results; tests that don't care about that order
    // sort the strings afterwards.
    Strings result;
    for (const auto &m : matcher(rules).match(tree))
      result.push_back(m.rule.id + " " + relative(tree, static_cast<int>(m.node)));
    return result;
  }

  Strings names(const ScanTree &tree, const std::vector<int> &nodes) const {
    Strings result;
    for (int n : nodes)
      result.push_back(relative(tree, n));
    return result;
  }

  std::string relative(const ScanTree &tree, int node) const {
    const std::string path = tree.path(node);
    // rfind with position 0 can match just at the start, so it serves as a prefix test. The slash
    // keeps a sibling folder with a longer name from passing, and a path outside the temp folder,
    // or the temp folder itself, is returned whole.
    return path.rfind(temp.path() + "/", 0) == 0 ? path.substr(temp.path().size() + 1) : path;
  }
};

} // namespace

TEST_F(MatcherTest, EarlierRuleWinsAndClaimsNeverNest) {
  writeFile(home + "/.cache/app/sub/data.bin", std::string(5000, 'x'));
  writeFile(home + "/.cache/other/data.bin", "x");
  const auto tree = scanFixture(home);
  // "first" takes app. "container" would enclose that claim, "inside" lies within it and "same"
  // repeats it, so all three come away empty. "rest" still gets the one child that is free, other.
  const std::vector<Rule> rules{
      pathRule("first", "~/.cache/app"),      pathRule("container", "~/.cache"),
      pathRule("inside", "~/.cache/app/sub"), pathRule("same", "~/.cache/app"),
      childrenRule("rest", "~/.cache"),
  };
  EXPECT_EQ(claims(rules, *tree), (Strings{"first home/.cache/app", "rest home/.cache/other"}));
}

TEST_F(MatcherTest, ChildrenSkipHiddenEntriesCacheTagsAndUnmatchedNames) {
  writeFile(home + "/logs/a.log", "x");
  writeFile(home + "/logs/b.txt", "x");
  writeFile(home + "/logs/.hidden.log", "x");
  writeFile(home + "/logs/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55");
  writeFile(home + "/logs/old.log.d/x", "x");
  const auto tree = scanFixture(home);
  const auto m = matcher({});
  // The pattern has to cover the whole name: old.log.d contains ".log" but doesn't end with it.
  // The hidden log matches the pattern and is still left out.
  EXPECT_EQ(names(*tree, m.directMatches(childrenRule("r", "~/logs", "*.log"), *tree)),
            Strings{"home/logs/a.log"});
  auto bracketed = names(*tree, m.directMatches(childrenRule("r", "~/logs", "[ab].*"), *tree));
  std::sort(bracketed.begin(), bracketed.end());
  EXPECT_EQ(bracketed, (Strings{"home/logs/a.log", "home/logs/b.txt"}));
  Rule command = childrenRule("r", "~/logs");
  // With a command action plain files are no longer offered, so a.log and b.txt drop out and the
  // folder is the sole result.
  command.action.type = Rule::Action::Kind::command;
  EXPECT_EQ(names(*tree, m.directMatches(command, *tree)), Strings{"home/logs/old.log.d"});
  // The path of the rule names a file, which has no children to offer.
  EXPECT_TRUE(m.directMatches(childrenRule("r", "~/logs/a.log"), *tree).empty());
}

TEST_F(MatcherTest, KeepNewestSparesTheHighestVersions) {
  for (const char *version : {"9.0", "16.0", "17.0"})
    writeFile(home + "/sdk/" + version + "/lib", "x");
  writeFile(home + "/sdk/notes.txt", std::string(9000, 'x'));
  const auto tree = scanFixture(home);
  Rule rule = childrenRule("sdk", "~/sdk");
  // 17.0 and 16.0 are spared, leaving 9.0; compared as text, 9.0 would have ranked highest. The
  // file notes.txt is neither offered nor counted as a version while keepNewest is in force.
  rule.keepNewest = 2;
  const auto m = matcher({});
  EXPECT_EQ(names(*tree, m.directMatches(rule, *tree)), Strings{"home/sdk/9.0"});
  rule.keepNewest = 0;
  // Zero turns the sparing off, and notes.txt comes back too: three versions plus one file make 4.
  EXPECT_EQ(m.directMatches(rule, *tree).size(), 4u);

  const int v9 = nodeAt(*tree, home + "/sdk/9.0"), v16 = nodeAt(*tree, home + "/sdk/16.0"),
            v17 = nodeAt(*tree, home + "/sdk/17.0");
  EXPECT_TRUE(RuleMatcher::newerFirst(v17, v16, *tree));
  EXPECT_TRUE(RuleMatcher::newerFirst(v16, v9, *tree));
  EXPECT_FALSE(RuleMatcher::newerFirst(v9, v17, *tree));
}

TEST_F(MatcherTest, KeepNewestBreaksCaseOnlyTiesByModification) {
  writeFileAt(home + "/tools/Tool/bin", "x", fixtureNow - 10 * day);
  writeFileAt(home + "/tools/tool/bin", "x", fixtureNow - 20 * day);
  // Dates are set on the folders after their files are written, because creating an entry updates
  // the modification time of its folder.
  setModified(home + "/tools/Tool", fixtureNow - 10 * day);
  setModified(home + "/tools/tool", fixtureNow - 20 * day);
  const auto tree = scanFixture(home);
  Rule rule = childrenRule("tools", "~/tools");
  rule.keepNewest = 1;
  // The names differ in case alone and so tie. Tool, changed 10 days ago, counts as newer and is
  // kept; tool, at 20 days, is offered.
  EXPECT_EQ(names(*tree, matcher({}).directMatches(rule, *tree)), Strings{"home/tools/tool"});
}

TEST_F(MatcherTest, NewerFirstOrdersNamesCaselessWithNumbersByValue) {
  // Listed from newest to oldest. Digit runs compare as numbers, so v2.10 precedes v2.9 and 007
  // precedes 6, while letter case has no say: v10 precedes V9.
  const Strings ordered{"v10", "V9", "v2.10", "v2.9", "alpha-2", "Alpha-1", "007", "6"};
  for (const auto &name : ordered)
    makeDirs(home + "/n/" + name);
  const auto tree = scanFixture(home);
  // Neighbours are compared both ways round, since a comparison that holds in both directions
  // would break sorting.
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    const int a = nodeAt(*tree, home + "/n/" + ordered[i]);
    const int b = nodeAt(*tree, home + "/n/" + ordered[i + 1]);
    EXPECT_TRUE(RuleMatcher::newerFirst(a, b, *tree)) << ordered[i] << " before " << ordered[i + 1];
    EXPECT_FALSE(RuleMatcher::newerFirst(b, a, *tree)) << ordered[i + 1];
  }
}

TEST_F(MatcherTest, MinAgeDaysIsStrictAndOffWhenNotPositive) {
  // The two files lie one second apart on either side of the 30-day limit: an age of exactly 30
  // days is not yet old enough.
  writeFileAt(home + "/old/exactly30", "x", fixtureNow - 30 * day);
  writeFileAt(home + "/old/older", "x", fixtureNow - 30 * day - 1);
  const auto tree = scanFixture(home);
  const auto m = matcher({});
  struct Case {
    std::optional<int64_t> minAgeDays;
    Strings expected;
  };
  // Zero and negative limits act like no limit. The largest int64_t would overflow if it were
  // simply multiplied into seconds, and it must come out as "nothing is old enough", not wrap
  // round to match everything.
  const std::vector<Case> cases{
      {30, {"home/old/older"}},
      {0, {"home/old/exactly30", "home/old/older"}},
      {-5, {"home/old/exactly30", "home/old/older"}},
      {std::nullopt, {"home/old/exactly30", "home/old/older"}},
      {std::numeric_limits<int64_t>::max(), {}},
  };
  for (const auto &c : cases) {
    Rule rule = childrenRule("old", "~/old");
    rule.minAgeDays = c.minAgeDays;
    auto found = names(*tree, m.directMatches(rule, *tree));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.expected) << c.minAgeDays.value_or(-999);
  }
  // Path rules obey the same strict limit: a file aged 30 days fails at 30 and passes at 29.
  Rule path = pathRule("p", "~/old/exactly30");
  path.minAgeDays = 30;
  EXPECT_TRUE(m.directMatches(path, *tree).empty());
  path.minAgeDays = 29;
  EXPECT_EQ(m.directMatches(path, *tree).size(), 1u);
}

TEST_F(MatcherTest, TildeExpandsOnlyAloneOrBeforeASlash) {
  writeFile(home + "/Library/x", "x");
  // A real folder called "~a" is in the tree, yet looking up "~a/Library" finds nothing: the tilde
  // isn't expanded there, and the path isn't tried relative to the scanned folder.
  writeFile(temp / "~a/Library/x", "x");
  const auto tree = scanFixture(temp.path());
  const auto m = matcher({});
  EXPECT_EQ(m.locate("~", *tree), tree->find(home));
  EXPECT_EQ(m.locate("~/Library", *tree), tree->find(home + "/Library"));
  EXPECT_EQ(m.locate(home + "/Library", *tree), tree->find(home + "/Library"));
  EXPECT_FALSE(m.locate("~a/Library", *tree).has_value());
  EXPECT_FALSE(m.locate("~/Nothing", *tree).has_value());
  EXPECT_TRUE(m.directMatches(pathRule("r", "~/Nothing"), *tree).empty());
  EXPECT_TRUE(m.match(*tree).empty());
}

TEST_F(MatcherTest, DefaultExclusionsCoverLibraryAndTrash) {
  writeFile(home + "/Library/junk/x", "x");
  writeFile(home + "/.Trash/junk/x", "x");
  writeFile(home + "/proj/junk/x", "x");
  const auto tree = scanFixture(home);
  // In excludeUnder, nullopt stands for the default exclusions, an empty list for none at all, and
  // a filled list replaces the defaults.
  Rule::AnywhereSpec junk{"junk", {}, {"~"}, std::nullopt, {}};
  Rule::AnywhereSpec library{"Library", {}, {"~"}, std::nullopt, {}};
  const auto sweepOf = [&](const std::vector<Rule> &rules) {
    // Asks sweepMatches, because match would refuse the trash by itself and hide what the
    // exclusions do. The result is keyed by the position of the rule, here 0.
    auto found = names(*tree, matcher(rules).sweepMatches(*tree).at(0));
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(sweepOf({anywhereRule("j", junk)}), Strings{"home/proj/junk"});
  // An excluded folder can't be matched itself either, not just what lies below it.
  EXPECT_TRUE(sweepOf({anywhereRule("l", library)}).empty());
  junk.excludeUnder = Strings{};
  library.excludeUnder = Strings{};
  EXPECT_EQ(sweepOf({anywhereRule("j", junk)}),
            (Strings{"home/.Trash/junk", "home/Library/junk", "home/proj/junk"}));
  EXPECT_EQ(sweepOf({anywhereRule("l", library)}), Strings{"home/Library"});
  // Naming ~/proj brings Library and the trash back into the search, as the defaults no longer
  // apply. An excluded path that isn't in the tree has no effect.
  junk.excludeUnder = Strings{"~/proj", "~/absent"};
  EXPECT_EQ(sweepOf({anywhereRule("j", junk)}), (Strings{"home/.Trash/junk", "home/Library/junk"}));
}

TEST_F(MatcherTest, DefaultExclusionsCoverTheFreedesktopTrashPlaces) {
  const std::string uid = std::to_string(::getuid());
  // The trash places are the one in the home folder and, at the top of the scanned folder,
  // .Trash-uid, .Trash-1234 and .Trash/uid. The number need not be that of the current user. Both
  // project folders serve as the counterpart where matches must remain.
  for (const std::string &folder :
       {home + "/.local/share/Trash/files", temp / (".Trash-" + uid + "/files"),
        temp / ".Trash-1234/files", temp / (".Trash/" + uid + "/files"), home + "/proj",
        home + "/proj/.Trash-5"}) {
    writeFile(folder + "/junk/x", "x");
    writeFile(folder + "/old.iso", "iso");
  }
  const auto tree = scanFixture(temp.path());
  const Strings roots{temp.path()};
  const std::vector<Rule> rules{
      anywhereRule("junk", {"junk", {}, roots, std::nullopt, {}}),
      filesRule("images", {{"iso"}, 0, roots, std::nullopt}),
  };
  Strings found = claims(rules, *tree);
  std::sort(found.begin(), found.end());
  // A ".Trash-5" inside a project is no volume trash.
  EXPECT_EQ(found, (Strings{"images home/proj/.Trash-5/old.iso", "images home/proj/old.iso",
                            "junk home/proj/.Trash-5/junk", "junk home/proj/junk"}));
}

// Rules that look into the Trash on purpose (no exclusions, a path inside it) claim nothing
// there: only a rule of the Trash folder itself does, to show what emptying it frees.
TEST_F(MatcherTest, NothingInsideATrashIsClaimedButTheTrashItselfMayBe) {
  const std::string uid = std::to_string(::getuid());
  for (const std::string &folder :
       {home + "/.local/share/Trash/files", temp / (".Trash-" + uid + "/files"), home + "/proj"}) {
    writeFile(folder + "/junk/x", "x");
    writeFile(folder + "/old.iso", "iso");
  }
  const auto tree = scanFixture(temp.path());
  const Strings roots{temp.path()};
  // An empty exclusion list lets the two searches enter the trash, so what keeps them from
  // claiming there is match itself.
  const std::vector<Rule> rules{
      anywhereRule("junk", {"junk", {}, roots, Strings{}, {}}),
      filesRule("images", {{"iso"}, 0, roots, Strings{}}),
      pathRule("inside", "~/.local/share/Trash/files/old.iso"),
      pathRule("volume", temp / (".Trash-" + uid + "/files")),
      pathRule("trash", "~/.local/share/Trash"),
  };
  Strings found = claims(rules, *tree);
  std::sort(found.begin(), found.end());
  // "volume" gets nothing because it names the files folder within a trash, not the trash folder.
  // "trash" names the trash folder itself and is granted.
  EXPECT_EQ(found, (Strings{"images home/proj/old.iso", "junk home/proj/junk",
                            "trash home/.local/share/Trash"}));
}

TEST_F(MatcherTest, SiblingMarkersRequireAndExcludeNeighbours) {
  // Only p1 qualifies. One of the two required markers is enough, so the absent yarn.lock does no
  // harm. p2 has no marker, and p3 is ruled out by .keep despite its package.json. In p4 the
  // marker lies inside the inner node_modules, not beside either folder.
  writeFile(home + "/p1/package.json", "{}");
  writeFile(home + "/p1/node_modules/x/index.js", "x");
  writeFile(home + "/p2/node_modules/x/index.js", "x");
  writeFile(home + "/p3/package.json", "{}");
  writeFile(home + "/p3/.keep", "");
  writeFile(home + "/p3/node_modules/x/index.js", "x");
  writeFile(home + "/p4/node_modules/node_modules/package.json", "x");
  const auto tree = scanFixture(home);
  const std::vector<Rule> rules{anywhereRule(
      "modules", {"node_modules", {"package.json", "yarn.lock"}, {"~"}, {}, {".keep"}})};
  EXPECT_EQ(claims(rules, *tree), Strings{"modules home/p1/node_modules"});
}

TEST_F(MatcherTest, TheSweepStopsAtAMatchAndSharesOneWalkPerRoot) {
  // The walk ends at the outer build folder, so neither the inner build nor x.log is reached, even
  // though the log would suit another rule.
  writeFile(home + "/a/build/build/x.o", "x");
  writeFile(home + "/a/build/x.log", "x");
  writeFile(home + "/b/target/x", "x");
  const auto tree = scanFixture(home);
  const std::vector<Rule> rules{
      anywhereRule("build", {"build", {}, {"~"}, std::nullopt, {}}),
      anywhereRule("target", {"target", {}, {"~"}, std::nullopt, {}}),
      filesRule("logs", {{"log"}, 0, {"~"}, std::nullopt}),
      pathRule("direct", "~/a"),
  };
  const auto sweep = matcher(rules).sweepMatches(*tree);
  ASSERT_EQ(sweep.size(), 3u);
  EXPECT_EQ(names(*tree, sweep.at(0)), Strings{"home/a/build"});
  EXPECT_EQ(names(*tree, sweep.at(1)), Strings{"home/b/target"});
  // A search rule without matches still has an entry, an empty one, whereas the path rule at index
  // 3 has no key. Use of at() depends on that difference.
  EXPECT_TRUE(sweep.at(2).empty());
  EXPECT_EQ(sweep.count(3), 0u);
}

TEST_F(MatcherTest, FilesGoToTheFirstRuleAndEmptyFilesToNone) {
  writeFile(home + "/a.log", "0123456789");
  writeFile(home + "/empty.log", "");
  writeFile(home + "/UPPER.LOG", "x");
  writeFile(home + "/small.dat", "x");
  writeFile(home + "/big.dat", std::string(20000, 'x'));
  writeFile(home + "/keep/kept.dat", std::string(20000, 'x'));
  writeFile(home + "/noext", "x");
  const auto tree = scanFixture(home);
  // Order decides before size: big.dat has 20000 bytes and would suit "big", but "logs-again"
  // comes first and takes it. kept.dat passes on to "big" because "logs-again" excludes ~/keep,
  // and 20000 reaches its minimum of 16384. UPPER.LOG shows that extensions ignore case.
  const std::vector<Rule> rules{
      filesRule("logs", {{"log"}, 0, {"~"}, std::nullopt}),
      filesRule("logs-again", {{"log", "dat"}, 0, {"~"}, Strings{"~/keep"}}),
      filesRule("big", {{"dat"}, 16384, {"~"}, std::nullopt}),
  };
  Strings found = claims(rules, *tree);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Strings{"big home/keep/kept.dat", "logs home/UPPER.LOG", "logs home/a.log",
                            "logs-again home/big.dat", "logs-again home/small.dat"}));
}

TEST_F(MatcherTest, GuardNeverClaimsScanRootOrHome) {
  writeFile(home + "/x", "x");
  writeFile(temp / "other/x", "x");
  const auto tree = scanFixture(temp.path());
  // Home and the scanned folder are approached by path, by name and as children. The name rule has
  // no exclusions, so those can't be what stops it. Of the two children, home is refused and other
  // is claimed.
  const std::vector<Rule> rules{
      pathRule("home", "~"),
      pathRule("home-slash", home + "/"),
      pathRule("root", temp.path()),
      anywhereRule("home-by-name", {"home", {}, {temp.path()}, Strings{}, {}}),
      childrenRule("children", temp.path()),
  };
  EXPECT_EQ(claims(rules, *tree), Strings{"children other"});
}

// The guard is the application's, handed in: a matcher given none claims none of the places it
// would have asked about.
TEST_F(MatcherTest, WithoutAGuardNoPlaceItWouldBeAskedAboutIsClaimed) {
  writeFile(home + "/x", "x");
  writeFile(temp / "other/x", "x");
  const auto tree = scanFixture(temp.path());
  const std::vector<Rule> rules{pathRule("home", "~"), childrenRule("children", temp.path())};
  // Built by hand, because the fixture's matcher() supplies a guard every time.
  const RuleMatcher unguarded(RuleCatalog{1, std::nullopt, rules}, home, fixtureNow, nullptr);
  Strings found;
  for (const auto &m : unguarded.match(*tree))
    found.push_back(m.rule.id + " " + relative(*tree, static_cast<int>(m.node)));
  EXPECT_EQ(found, Strings{"children other"});
}

TEST_F(MatcherTest, GuardNeverClaimsHomeOrWhatHoldsItAlsoThroughALink) {
  const std::string realHome = temp / "srv/users/ann";
  writeFile(realHome + "/.cache/junk/x", "x");
  writeFile(temp / "srv/users/bob/x", "x");
  // The link lies outside the scanned srv folder, so it can be recognized as ann's home only by
  // resolving it, not by comparing paths as text.
  std::filesystem::create_directory_symlink(realHome, temp / "home-link");
  const auto tree = scanFixture(temp / "srv");
  const std::vector<Rule> rules{
      pathRule("home-parent", temp / "srv/users"),
      pathRule("home", realHome),
      childrenRule("users", temp / "srv/users"),
      anywhereRule("by-name", {"ann", {}, {temp / "srv"}, Strings{}, {}}),
      anywhereRule("parent-by-name", {"users", {}, {temp / "srv"}, Strings{}, {}}),
      pathRule("cache", realHome + "/.cache/junk"),
  };
  for (const std::string &spelling : {realHome, temp / "home-link", temp / "home-link/"}) {
    SCOPED_TRACE(spelling);
    // The rules keep the real paths while home takes each spelling in turn, a trailing slash
    // included; matcher() reads the new value on the next call.
    home = spelling;
    // Refusing ann does not block what lies below it: the cache folder in ann's home is still
    // claimed, and so is bob beside it.
    EXPECT_EQ(claims(rules, *tree),
              (Strings{"users srv/users/bob", "cache srv/users/ann/.cache/junk"}));
  }
}

TEST_F(MatcherTest, ScanInsideARuleRootStartsAtTheTreeRoot) {
  writeFile(home + "/Projects/app/node_modules/x.js", "x");
  writeFile(home + "/Projects/app/package.json", "{}");
  // The rule root ~ lies above the scanned folder and is not in the tree itself, so the search
  // begins at the tree's own root.
  const auto tree = scanFixture(home + "/Projects");
  // "~/Pro" is a textual prefix of "~/Projects" but not a parent folder of it. Comparing without
  // regard to the slash would wrongly let "elsewhere" claim app.
  const std::vector<Rule> rules{
      anywhereRule("modules", {"node_modules", {}, {"~"}, std::nullopt, {}}),
      anywhereRule("elsewhere", {"app", {}, {"~/Pro"}, std::nullopt, {}}),
  };
  EXPECT_EQ(claims(rules, *tree), Strings{"modules home/Projects/app/node_modules"});
}

TEST_F(MatcherTest, AFolderAtTheTreeRootNeverMatchesByName) {
  writeFile(home + "/junk/x", "x");
  const auto tree = scanFixture(home + "/junk");
  const auto sweep =
      matcher({anywhereRule("junk", {"junk", {}, {"~"}, Strings{}, {}})}).sweepMatches(*tree);
  // The root of the tree bears the very name sought and has no exclusions against it, yet a search
  // by name never offers it.
  EXPECT_TRUE(sweep.at(0).empty());
}

TEST_F(MatcherTest, OverlappingRootsClaimEachNodeOnce) {
  writeFile(home + "/proj/junk/x", "x");
  const auto tree = scanFixture(home);
  const std::vector<Rule> rules{
      anywhereRule("junk", {"junk", {}, {"~", "~/proj"}, std::nullopt, {}})};
  // sweepMatches reports the folder once for each root that reaches it, here twice; match reduces
  // that to a single claim.
  EXPECT_EQ(matcher(rules).sweepMatches(*tree).at(0).size(), 2u);
  EXPECT_EQ(claims(rules, *tree), Strings{"junk home/proj/junk"});
}

TEST_F(MatcherTest, FolderAgeIsJudgedBySiblings) {
  // The three build folders are equally old, 100 days, so their neighbours decide under the 60-day
  // limit: a has a src from an hour ago and is spared, b has one of 90 days and qualifies, and c
  // has none and is judged by its own age.
  writeFileAt(home + "/a/build/x", "x", fixtureNow - 100 * day);
  writeFileAt(home + "/a/src/y", "x", recent);
  writeFileAt(home + "/b/build/x", "x", fixtureNow - 100 * day);
  writeFileAt(home + "/b/src/y", "x", fixtureNow - 90 * day);
  writeFileAt(home + "/c/build/x", "x", fixtureNow - 100 * day);
  // Set after the last file is written, since writing into a folder would renew its date.
  for (const char *dir : {"/a/build", "/b/build", "/c/build"})
    setModified(home + dir, fixtureNow - 100 * day);
  setModified(home + "/a/src", recent);
  setModified(home + "/b/src", fixtureNow - 90 * day);
  const auto tree = scanFixture(home);
  Rule rule = anywhereRule("build", {"build", {}, {"~"}, std::nullopt, {}});
  rule.minAgeDays = 60;
  Strings found = claims({rule}, *tree);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Strings{"build home/b/build", "build home/c/build"}));

  const int onlyChild = nodeAt(*tree, home + "/c/build");
  // Without siblings the function falls back on the node's own time. This holds for an only child
  // and for the root, node 0.
  EXPECT_EQ(newestSiblingModification(*tree, onlyChild), tree->raw(onlyChild).mtime);
  EXPECT_EQ(newestSiblingModification(*tree, 0), tree->raw(0).mtime);
  EXPECT_EQ(newestSiblingModification(*tree, nodeAt(*tree, home + "/a/build")), recent);
}

TEST_F(MatcherTest, EmptyCatalogAndUnknownPlacesGiveNothing) {
  writeFile(home + "/x", "x");
  const auto tree = scanFixture(home);
  EXPECT_TRUE(matcher({}).match(*tree).empty());
  // Four ways to come up empty: an absolute path that isn't there, a relative path, a file rule
  // without extensions, which matches no file rather than every file, and an unknown search root.
  const std::vector<Rule> rules{pathRule("a", "/nonexistent/place"), childrenRule("b", "relative"),
                                filesRule("c", {{}, 0, {"~"}, std::nullopt}),
                                anywhereRule("d", {"x", {}, {"/nonexistent"}, std::nullopt, {}})};
  EXPECT_TRUE(matcher(rules).match(*tree).empty());
}

TEST_F(MatcherTest, MatchCarriesAFullCopyOfTheRule) {
  writeFile(home + "/.cache/x", "x");
  const auto tree = scanFixture(home);
  Rule rule = pathRule("cache", "~/.cache");
  rule.explain = LocalizedText::english("Rebuilt on demand.");
  // The matcher is a temporary that is gone after this statement, so the rule read from the match
  // below can't depend on the matcher's storage.
  const auto matches = matcher({rule}).match(*tree);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].rule.explain, rule.explain);
  EXPECT_EQ(matches[0].node, nodeAt(*tree, home + "/.cache"));
}

TEST_F(MatcherTest, GuardNeverClaimsATopLevelFolderOfTheSystem) {
  // Only "/" itself is read: every entry in it is excluded from the walk.
  std::vector<std::string> topLevel;
  for (const auto &entry : std::filesystem::directory_iterator("/"))
    topLevel.push_back(entry.path().string());
  ASSERT_FALSE(topLevel.empty());
  const auto tree = DiskScanner::scan("/", 2, topLevel);
  // One node for each excluded entry plus the root: excluded entries stay in the tree as nodes and
  // are just not entered.
  ASSERT_EQ(tree->count(), static_cast<int>(topLevel.size()) + 1);
  // Drops the leading slash, since a search by name expects the bare folder name, such as "usr"
  // for "/usr".
  const std::string name = topLevel.front().substr(1);
  const std::vector<Rule> rules{
      pathRule("top", topLevel.front()),
      childrenRule("all", "/"),
      anywhereRule("by-name", {name, {}, {"/"}, Strings{}, {}}),
  };
  const auto m = matcher(rules);
  // directMatches does offer the entries of "/" apart from those starting with a dot, where the
  // character after the slash is '.'. The empty result of match below is therefore a refusal, not
  // a lack of candidates.
  EXPECT_EQ(m.directMatches(rules[1], *tree).size(),
            topLevel.size() - std::count_if(topLevel.begin(), topLevel.end(),
                                            [](const std::string &p) { return p[1] == '.'; }));
  EXPECT_TRUE(m.match(*tree).empty());
}
