/*
 * Checks what removing an item comes to: the Trash, a command, or a refusal with its text. The
 * decision table puts one rule on a folder of a small tree, shows both to a fresh AppModel and
 * asks for a node's verdict; further tests ask with no tree, with no categoriser and with indexes
 * outside the tree. The last test calls removalVerdict directly with a RemovalGuard, so the
 * guard's refusals are seen without AppModel.
 */
#include <gtest/gtest.h>

#include "AppModel.h"
#include "RemovalVerdict.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;
using bltest::folder;
using bltest::makeRule;
using Kind = Rule::Action::Kind;

namespace {

const std::string home = "/home/tester";

enum class Verdict { trash, command, blocked };

// The rule sits on the claimed folder whatever the item is, so a row whose item lies inside or
// beside that folder shows how far a claim reaches.
struct Case {
  const char *name;
  Rule rule;          // claims home + "/claimed"
  std::string item;   // the node asked about, relative to home
  bool toolInstalled; // whether the rule's tool is found
  Verdict expected;
  std::string expectedText; // blocked: the reason; command: the executable
};

// The French text differs from the English one, so a row that expects the English hint fails if
// the wrong language is picked.
Rule withHint(Rule rule, const char *hint) {
  rule.action.hint = LocalizedText({{"en", hint}, {"fr", "Indice"}});
  return rule;
}

Rule withExplain(Rule rule, const char *explain) {
  rule.explain = LocalizedText({{"en", explain}});
  return rule;
}

// Neighbouring rows show what tips a verdict: npm.cacheClean gives a command with its tool and the
// Trash without it, while docker.prune without its tool is blocked. A hint or explain text
// replaces the general sentence, and an offload rule blocks under keep but not under review.
std::vector<Case> cases() {
  return {
      {"TrashAction", makeRule("r", Safety::safe, Kind::trash), "claimed", false, Verdict::trash,
       ""},
      {"ItemInsideAClaimedFolderGoesToTheTrash", makeRule("r", Safety::keep, Kind::app),
       "claimed/inner.bin", false, Verdict::trash, ""},
      {"UnclaimedItem", makeRule("r", Safety::keep, Kind::none), "other.bin", false, Verdict::trash,
       ""},
      {"CommandWithoutID", makeRule("r", Safety::safe, Kind::command), "claimed", true,
       Verdict::trash, ""},
      {"CommandWithUnknownID", makeRule("r", Safety::safe, Kind::command, "no.such.action"),
       "claimed", true, Verdict::trash, ""},
      {"CommandWithInstalledTool", makeRule("r", Safety::safe, Kind::command, "npm.cacheClean"),
       "claimed", true, Verdict::command, "/opt/tools/npm"},
      {"MissingToolFallsBackToTheTrash",
       makeRule("r", Safety::safe, Kind::command, "npm.cacheClean"), "claimed", false,
       Verdict::trash, ""},
      {"MissingToolWithoutFallbackIsBlockedWithTheSummary",
       makeRule("r", Safety::review, Kind::command, "docker.prune"), "claimed", false,
       Verdict::blocked,
       "Removes stopped containers, unused images and build cache (volumes are kept)."},
      {"AppActionWithHint", withHint(makeRule("r", Safety::review, Kind::app), "Use the app."),
       "claimed", false, Verdict::blocked, "Use the app."},
      {"AppActionWithoutHint", makeRule("r", Safety::review, Kind::app), "claimed", false,
       Verdict::blocked, "Remove it from its own app."},
      {"NoActionWithExplain",
       withExplain(makeRule("r", Safety::keep, Kind::none), "Managed by the system."), "claimed",
       false, Verdict::blocked, "Managed by the system."},
      {"NoActionWithoutExplain", makeRule("r", Safety::keep, Kind::none), "claimed", false,
       Verdict::blocked, "The system manages this space itself."},
      {"OffloadUnderReviewGoesToTheTrash", makeRule("r", Safety::review, Kind::offload), "claimed",
       false, Verdict::trash, ""},
      {"OffloadOfYourDataIsBlocked", makeRule("r", Safety::keep, Kind::offload), "claimed", false,
       Verdict::blocked, "This is your data: offload it instead (coming soon)."},
  };
}

// What is neither a command nor blocked counts as the Trash here, without asking isTrash().
Verdict kindOf(const Removal &removal) {
  if (removal.command())
    return Verdict::command;
  if (removal.blockedMessage())
    return Verdict::blocked;
  return Verdict::trash;
}

class VerdictTest : public ::testing::Test {
protected:
  bltest::FakeModelEnv fakes;
  std::shared_ptr<ScanTree> tree =
      buildTree(home, {file("claimed/inner.bin", 5000), folder("claimed"), file("other.bin", 10)});
};

} // namespace

TEST_F(VerdictTest, DecisionTable) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    // The fakes outlive the row, so the whole set is assigned each time; otherwise a tool from an
    // earlier row would still count as installed.
    fakes.tools->installed =
        c.toolInstalled ? std::set<std::string>{"npm", "docker"} : std::set<std::string>{};
    AppModel model(fakes.env());
    const int claimed = *tree->find(home + "/claimed");
    bltest::showTree(model, tree, {RuleMatch{c.rule, claimed}});
    const Removal verdict = model.removalVerdict(*tree->find(home + "/" + c.item));
    // This must stop the test on a mismatch: the lines below dereference the message or the
    // command, which a verdict of another kind does not have.
    ASSERT_EQ(kindOf(verdict), c.expected);
    if (c.expected == Verdict::blocked) {
      EXPECT_EQ(*verdict.blockedMessage(), c.expectedText);
    }
    if (c.expected == Verdict::command) {
      EXPECT_EQ(verdict.command()->executable, c.expectedText);
      // These arguments belong to npm.cacheClean, the one row that expects a command; a row with
      // another command needs its own.
      EXPECT_EQ(verdict.command()->arguments,
                (std::vector<std::string>{"cache", "clean", "--force"}));
    }
  }
}

TEST_F(VerdictTest, WithoutATreeEverythingIsBlockedWithNoText) {
  AppModel model(fakes.env());
  const Removal verdict = model.removalVerdict(0);
  // A refusal is told by the pointer, not by the text: here the message exists and is empty.
  ASSERT_NE(verdict.blockedMessage(), nullptr);
  EXPECT_EQ(*verdict.blockedMessage(), "");
}

TEST_F(VerdictTest, WithoutACategoriserEverythingGoesToTheTrash) {
  AppModel model(fakes.env());
  // setTree is used in place of showTree so that the model has a tree but no categoriser.
  bltest::arrange(model).setTree(tree);
  EXPECT_TRUE(model.removalVerdict(1).isTrash());
}

TEST_F(VerdictTest, AnIndexOutsideTheTreeIsBlockedNeverTrashed) {
  AppModel model(fakes.env());
  bltest::showTree(model, tree);
  // One below the first index, one past the last, and one far beyond.
  for (int node : {-1, tree->count(), 1 << 30}) {
    const Removal verdict = model.removalVerdict(node);
    ASSERT_NE(verdict.blockedMessage(), nullptr) << node;
  }
}

TEST_F(VerdictTest, TheToolIsLookedUpInTheUsersHomeOnlyForCommandRules) {
  AppModel model(fakes.env());
  const int claimed = *tree->find(home + "/claimed");
  bltest::showTree(model, tree, {RuleMatch{makeRule("r", Safety::safe, Kind::trash), claimed}});
  model.removalVerdict(claimed);
  EXPECT_EQ(fakes.tools->lookups, 0);
  bltest::showTree(
      model, tree,
      {RuleMatch{makeRule("r", Safety::safe, Kind::command, "npm.cacheClean"), claimed}});
  model.removalVerdict(claimed);
  // The count is not reset after the first half, so 1 means one lookup for the command rule and
  // none for the trash rule.
  EXPECT_EQ(fakes.tools->lookups, 1);
}

TEST(RemovalVerdictOfTheSystem, WhatTheDistributionOwnsReadsAsTheSystemsSpace) {
  // The package lists own one tool outside the system's trees.
  struct OneTool final : PackageFiles {
    // The second prefix ends in a slash, so "/opt/tool/bin" is owned but "/opt/toolbox" is not.
    bool owns(const std::string &path) const override {
      return path == "/opt/tool" || path.rfind("/opt/tool/", 0) == 0;
    }
  };
  const auto tree = buildTree("/", {file("opt/tool/bin/tool", 10), file("opt/mine/a.bin", 10),
                                    file("usr/lib/libx.so", 10), file("etc/hosts", 10),
                                    file("home/tester/a.bin", 10)});
  const RemovalGuard guard(home, std::make_shared<OneTool>());
  // The context holds a plain pointer to the guard, which therefore has to outlive it.
  VerdictContext context{home, {"en"}, {}, &guard};
  const struct {
    const char *path;
    std::optional<std::string> blocked; // nothing: the Trash
  } cases[] = {
      {"/opt/tool/bin/tool", "The system manages this space itself."},
      {"/opt/tool", "The system manages this space itself."},
      {"/usr/lib/libx.so", "The system manages this space itself."},
      {"/etc/hosts", "The system manages this space itself."},
      {"/opt/mine/a.bin", std::nullopt},
      {"/home/tester/a.bin", std::nullopt},
      {"/home/tester", "This is your home folder."},
  };
  // OneTool does not own /usr/lib/libx.so or /etc/hosts, so those rows show that the guard refuses
  // the system's trees without the package lists.
  for (const auto &c : cases) {
    const Removal verdict = removalVerdict(tree.get(), nullptr, *tree->find(c.path), context);
    if (c.blocked) {
      ASSERT_NE(verdict.blockedMessage(), nullptr) << c.path;
      EXPECT_EQ(*verdict.blockedMessage(), *c.blocked) << c.path;
    } else {
      EXPECT_TRUE(verdict.isTrash()) << c.path;
    }
  }
}
