/*
 * Checks how build artefacts found in a scan are grouped into projects, and how projects with a
 * hibernation record are found again. Each test writes a folder tree, sets the dates it depends on
 * and only then runs DiskScanner, because the ScanTree keeps what it saw at that moment.
 * ProjectFinder::find takes the tree with rule matches, made by hand or by a real RuleMatcher,
 * while hibernatedProjects needs only the tree. Tree nodes are plain indices, and index 0 is the
 * scan root.
 */
#include <gtest/gtest.h>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DiskScanner.h"
#include "IsoDate.h"
#include "ProjectFinder.h"
#include "RuleMatcher.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;

using bltest::setModified;

namespace {

// A fixed instant, so dates can be written as small offsets and the results do not depend on the
// clock.
const int64_t kBase = *parseIsoDate("2026-06-01T00:00:00Z");

// The size matters more than the content, because projects and their artefacts are ordered by
// size.
void fill(const std::string &path, size_t bytes) {
  bltest::writeFile(path, std::string(bytes, 'x'));
}

// Sets only the rule id and the node, which is what these tests vary to control the kind and the
// place of an artefact. The rule matcher is not needed.
RuleMatch matchOf(int node, const std::string &ruleId) {
  RuleMatch match;
  match.rule.id = ruleId;
  match.node = node;
  return match;
}

// Builds a rule for a folder name that counts only with a marker beside it. The root "~" stands
// for the home folder passed to the RuleMatcher.
Rule anywhereRule(const std::string &id, const std::string &dirName,
                  std::vector<std::string> markers) {
  Rule rule;
  rule.id = id;
  Rule::AnywhereSpec spec;
  spec.dirName = dirName;
  spec.siblingMarkers = std::move(markers);
  spec.roots = {"~"};
  rule.match = Rule::Match::anywhere(spec);
  return rule;
}

// A missing path records a test failure and yields 0, the scan root, so the test runs on and
// reports its other results as well.
int nodeAt(const ScanTree &tree, const std::string &path) {
  const auto node = tree.find(path);
  EXPECT_TRUE(node) << path;
  return node.value_or(0);
}

} // namespace

TEST(ProjectFinder, GroupsArtefactsByProjectLargestFirst) {
  TempDir root;
  const std::string r = root.path();
  // The artefacts of web add up to 90,000 + 12,000 = 102,000 bytes, which puts it behind api with
  // 200,000. The 300,000 bytes in misc would come first if an unknown rule id made a project.
  fill(r + "/web/node_modules/lib.js", 90'000);
  fill(r + "/web/.next/page.js", 12'000);
  fill(r + "/web/package.json", 10);
  fill(r + "/api/target/debug.bin", 200'000);
  fill(r + "/lonely/.venv/pyvenv.cfg", 5'000);
  fill(r + "/misc/stuff/file", 300'000);
  fill(r + "/same-b/target/x", 40'000);
  fill(r + "/same-a/target/x", 40'000);
  fill(r + "/node_modules/top.js", 1'000);
  // A scanned folder carries the newest date of its subtree.
  for (const auto &[path, date] :
       std::vector<std::pair<std::string, int64_t>>{{"/web/node_modules/lib.js", 10},
                                                    {"/web/node_modules", 10},
                                                    {"/web/.next/page.js", 30},
                                                    {"/web/.next", 30},
                                                    {"/web/package.json", 20},
                                                    {"/lonely/.venv/pyvenv.cfg", 99},
                                                    {"/lonely/.venv", 99}})
    setModified(r + path, kBase + date);
  // The record is saved after the dates above were set, so its own file needs a date as well. With
  // 25 it stays below the 30 of .next and does not decide the last activity.
  const auto record = HibernationRecord(kBase, {{"dist", ArtefactKind::other, 7}});
  ASSERT_EQ(record.save(r + "/web"), 0);
  setModified(r + "/web/.baylark-hibernation.json", kBase + 25);
  const auto tree = DiskScanner::scan(r, 2);

  // The two matches of web are apart and the sizes are in no order, so both the grouping and the
  // sorting have to come from find.
  const std::vector<RuleMatch> matches = {
      matchOf(nodeAt(*tree, r + "/web/node_modules"), "node.modules"),
      matchOf(nodeAt(*tree, r + "/misc/stuff"), "misc.stuff"), // unknown name, neither prefix
      matchOf(nodeAt(*tree, r + "/api/target"), "rust.target"),
      matchOf(nodeAt(*tree, r + "/same-b/target"), "rust.target"),
      matchOf(nodeAt(*tree, r + "/lonely/.venv"), "python.venv"),
      matchOf(nodeAt(*tree, r + "/web/.next"), "next.build"),
      matchOf(nodeAt(*tree, r + "/same-a/target"), "rust.target"),
      matchOf(nodeAt(*tree, r + "/node_modules"), "node.modules"),
      matchOf(0, "project.root"), // the scan root itself has no parent
  };
  const auto projects = ProjectFinder::find(*tree, matches);
  std::vector<std::string> names;
  for (const DevProject &p : projects)
    names.push_back(p.name);
  EXPECT_EQ(names[0], "api");
  EXPECT_EQ(names[1], "web");
  // same-b stands before same-a in the matches, so this order can only come from comparing the
  // paths.
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.begin() + 4),
            (std::vector<std::string>{"same-a", "same-b"})); // equal totals by path
  // The six are api, web, same-a, same-b, lonely and the scan root, which holds a node_modules
  // itself. The misc match and the match on node 0 add none.
  ASSERT_EQ(projects.size(), 6u);

  const DevProject &web = projects[1];
  EXPECT_EQ(web.path, r + "/web");
  ASSERT_EQ(web.artefacts.size(), 2u);
  // Artefacts within a project are ordered by size too: 90,000 bytes before 12,000.
  EXPECT_EQ(web.artefacts[0].kind, ArtefactKind::nodeModules);
  EXPECT_EQ(web.artefacts[1].kind, ArtefactKind::nextBuild);
  EXPECT_EQ(web.artefactBytes(), web.artefacts[0].bytes + web.artefacts[1].bytes);
  EXPECT_EQ(web.artefacts[0].bytes, tree->size(web.artefacts[0].node));
  // Beside node_modules lie .next with 30, the record with 25 and package.json with 20, so 30 is
  // the result.
  EXPECT_EQ(web.lastActivity, kBase + 30); // newest sibling of the first artefact
  EXPECT_EQ(web.hibernated, record);
  EXPECT_FALSE(projects[0].hibernated);

  for (const DevProject &p : projects) {
    if (p.name == "lonely") {
      EXPECT_EQ(p.lastActivity, kBase + 99); // nothing beside it: its own date
    }
    if (p.node == 0) {
      EXPECT_EQ(p.path, r); // an artefact directly in the scan root
    }
  }
}

// A project is dormant only when more than the given days have passed: exactly 30 days is not
// enough, one second more is. A clock that reads earlier than the last activity never makes a
// project dormant.
TEST(DevProject, DormancyBoundary) {
  DevProject project;
  project.lastActivity = kBase;
  struct Case {
    int days;
    int64_t now;
    bool dormant;
  };
  for (const Case &c : std::vector<Case>{{30, kBase + 30 * 86400, false},
                                         {30, kBase + 30 * 86400 + 1, true},
                                         {0, kBase + 1, true},
                                         {0, kBase, false},
                                         {1, kBase - 86400 * 5, false}})
    EXPECT_EQ(project.isDormant(c.days, c.now), c.dormant) << c.days << " " << c.now - kBase;
}

TEST(ProjectFinder, HibernatedProjectsByExactRecordName) {
  TempDir root;
  const std::string r = root.path();
  // The sizes add up to 500 + 700 = 1200, which is compared below as the total of the record that
  // was read back.
  const HibernationRecord record(kBase, {{"node_modules", ArtefactKind::nodeModules, 500},
                                         {"target", ArtefactKind::rustTarget, 700}});
  bltest::makeDirs(r + "/one");
  bltest::makeDirs(r + "/removed");
  ASSERT_EQ(record.save(r + "/one"), 0);
  ASSERT_EQ(record.save(r + "/removed"), 0);
  // Three things that must not count: a valid record whose name differs only in case, a folder
  // with the right name, and a file with the right name but incomplete content.
  bltest::writeFile(r + "/caps/.Baylark-Hibernation.json", *record.encode());
  bltest::makeDirs(r + "/folder/.baylark-hibernation.json");
  bltest::writeFile(r + "/broken/.baylark-hibernation.json", "{\"version\":1}");
  bltest::makeDirs(r + "/deep/two");
  ASSERT_EQ(record.save(r + "/deep/two"), 0);
  const auto tree = DiskScanner::scan(r, 2);
  // The record stays on disk and leaves only the tree, so the tree decides which projects are
  // reported.
  tree->remove(nodeAt(*tree, r + "/removed/.baylark-hibernation.json"));

  const auto projects = ProjectFinder::hibernatedProjects(*tree);
  ASSERT_EQ(projects.size(), 2u);
  // In the index order of the record files (not of the project folders).
  const std::string recordName(HibernationRecord::fileName);
  EXPECT_LT(nodeAt(*tree, projects[0].path + "/" + recordName),
            nodeAt(*tree, projects[1].path + "/" + recordName));
  EXPECT_EQ((std::set<std::string>{projects[0].path, projects[1].path}),
            (std::set<std::string>{r + "/one", r + "/deep/two"}));
  for (const DevProject &p : projects) {
    // Nothing lies beside the record, so the date stored in it serves as the last activity. The
    // date of the record file, written just now, is not used.
    EXPECT_EQ(p.lastActivity, kBase);
    // The record lists two folders, but they are not in the tree, so they do not appear as
    // artefacts and add no bytes.
    EXPECT_TRUE(p.artefacts.empty());
    EXPECT_EQ(p.artefactBytes(), 0u);
    ASSERT_TRUE(p.hibernated);
    EXPECT_EQ(p.hibernated->totalBytes(), 1200u);
  }
}

// Hibernation writes the record and moves folders out; neither is a change of the project. A
// later scan dates it by what stands beside its record.
TEST(ProjectFinder, AHibernatedProjectKeepsTheLastChangeOfItsFiles) {
  TempDir root;
  const std::string r = root.path();
  // Dated later than every project file below, so the expectation fails if the record's date takes
  // part.
  const HibernationRecord record(kBase + 5000, {{"node_modules", ArtefactKind::nodeModules, 500}});
  fill(r + "/site/package.json", 10);
  fill(r + "/site/src/index.js", 10);
  ASSERT_EQ(record.save(r + "/site"), 0);
  setModified(r + "/site/package.json", kBase - 90 * 86400);
  setModified(r + "/site/src/index.js", kBase - 100 * 86400);
  // Of the entries beside the record, src is the newest at 80 days before kBase, ahead of
  // package.json at 90.
  setModified(r + "/site/src", kBase - 80 * 86400);
  const auto tree = DiskScanner::scan(r, 2);
  const auto projects = ProjectFinder::hibernatedProjects(*tree);
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].lastActivity, kBase - 80 * 86400);
  // Exactly 80 days have passed at kBase, so this holds as long as dormantAfterDays is below 80.
  EXPECT_TRUE(projects[0].isDormant(ProjectFinder::dormantAfterDays, kBase));
}

// The record name may lead to something other than a regular file. Such an entry has to be skipped
// without waiting on it or reading it without end.
TEST(ProjectFinder, HostileRecordsInClonedProjectsAreSkippedWithoutHanging) {
  TempDir root;
  const std::string r = root.path(), name(HibernationRecord::fileName);
  const HibernationRecord record(kBase, {{"node_modules", ArtefactKind::nodeModules, 500}});
  bltest::makeDirs(r + "/good");
  ASSERT_EQ(record.save(r + "/good"), 0);
  bltest::makeDirs(r + "/zero");
  // Reading this device never reaches an end of file.
  ASSERT_EQ(::symlink("/dev/zero", (r + "/zero/" + name).c_str()), 0);
  bltest::makeDirs(r + "/fifo");
  // Opening a FIFO for reading normally blocks until a writer appears, and here none ever does.
  ASSERT_EQ(::mkfifo((r + "/fifo/" + name).c_str(), 0600), 0);
  bltest::makeDirs(r + "/link");
  // The target is a valid record, so the link itself must be the reason for the skip. Following it
  // would report a second project.
  ASSERT_EQ(::symlink((r + "/good/" + name).c_str(), (r + "/link/" + name).c_str()), 0);
  const auto tree = DiskScanner::scan(r, 2);

  const auto projects = ProjectFinder::hibernatedProjects(*tree);
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].path, r + "/good");
}

// Runs matcher and finder together: the matcher drops the node_modules without a marker, so only
// two projects reach the finder's result.
TEST(ProjectFinder, WorksOverTheRuleMatchersResult) {
  const std::string home = bltest::testHome();
  const std::string code = home + "/code";
  fill(code + "/site/node_modules/a.js", 50'000);
  fill(code + "/site/package.json", 10);
  fill(code + "/notes/node_modules/a.js", 50'000); // no package.json beside it
  // With 30,000 bytes against 50,000 the game comes second. Its marker is a folder, while that of
  // site is a file.
  fill(code + "/game/Library/cache", 30'000);
  fill(code + "/game/ProjectSettings/x", 10);
  RuleCatalog catalog;
  catalog.rules = {anywhereRule("node.modules", "node_modules", {"package.json"}),
                   anywhereRule("unity.library", "Library", {"ProjectSettings"})};
  const auto tree = DiskScanner::scan(code, 2);
  const RuleMatcher matcher(catalog, home, kBase,
                            std::make_shared<const RemovalGuard>(home, nullptr));
  const auto projects = ProjectFinder::find(*tree, matcher.match(*tree));
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].name, "site");
  EXPECT_EQ(projects[0].artefacts[0].kind, ArtefactKind::nodeModules);
  EXPECT_EQ(projects[1].name, "game");
  EXPECT_EQ(projects[1].artefacts[0].kind, ArtefactKind::unityLibrary);
  // This tree lies in the test home, not in a TempDir, so nothing else here removes it.
  bltest::removeTree(code);
}
