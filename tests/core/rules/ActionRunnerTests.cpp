/*
 * Runs a fixture program through ActionRunner::run, where the first argument selects how the
 * program behaves, and checks the captured output, the exit status or the Failure that comes back.
 * fixturePlan builds the plan for such a run and failureOf unwraps the error. A tool that ran to
 * an end, even a bad one, is a result with a status; one that could not start or ran out of time
 * is an error. The later tests call the helpers around a run directly: tool lookup, search path,
 * environment block, runtime matching and UTF-8 repair.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>

#include "ActionRunner.h"
#include "Utf8.h"
#include "core/rules/FixtureSupport.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using namespace baylark;
using Failure = ActionRunner::Failure;

namespace {

// Sets only the id, the tool and the arguments; everything else in the plan keeps its default.
ActionPlan fixturePlan(std::vector<std::string> arguments) {
  ActionPlan plan;
  plan.actionID = "test.fixture";
  plan.executable = bltest::fixtureToolPath();
  plan.arguments = std::move(arguments);
  return plan;
}

// Gives nullopt both for a successful run and for an error of another alternative, so one
// ASSERT_TRUE on the returned value checks that the run failed and that it failed with a Failure.
std::optional<Failure>
failureOf(const Expected<ActionRunner::Output, ActionRunner::RunError> &result) {
  if (result || !std::holds_alternative<Failure>(result.error()))
    return std::nullopt;
  return std::get<Failure>(result.error());
}

// Only the mode bits matter to the lookup test: the script is found but never run.
void makeExecutable(const std::string &path) {
  bltest::writeFile(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), 0755);
}

} // namespace

TEST(ActionRunner, ItemNamesReachTheToolAsOneArgumentEach) {
  // Each name holds something a shell would split, expand or execute, so any shell between the
  // plan and the tool would change the list that comes back.
  const std::vector<std::string> names = {
      "My Device (2)", "it's \"quoted\"", "a; rm -rf ~", "$(reboot)", "`id`", "*",
      "two\nlines",    "tab\there"};
  // In this mode the tool prints its own argument vector separated by NUL bytes. A newline could
  // not serve as separator because one of the names contains one.
  std::vector<std::string> arguments = {"argv"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  const auto result = ActionRunner::run(fixturePlan(arguments), 30);
  ASSERT_TRUE(result);
  // The tool's own path comes first, then the mode word, then the eight names: ten entries in all.
  std::vector<std::string> expected = {bltest::fixtureToolPath()};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(bltest::splitNul(result->output), expected);
}

TEST(ActionRunner, ToolGetsTheAppEnvironmentWithTheFixedPathAndSettings) {
  // PATH and CI are given values that the runner must replace, while BAYLARK_TEST_VALUE must pass
  // through untouched.
  setenv("PATH", "/somewhere/else", 1);
  setenv("BAYLARK_TEST_VALUE", "a=b:c", 1);
  setenv("CI", "0", 1);
  const auto result = ActionRunner::run(fixturePlan({"env"}), 30);
  ASSERT_TRUE(result);
  // The counts catch a name that is present twice, such as an inherited CI=0 next to an added
  // CI=1. The values map alone would hide that, since a later entry overwrites an earlier one.
  std::map<std::string, int> seen;
  std::map<std::string, std::string> values;
  for (const std::string &entry : bltest::splitNul(result->output)) {
    // Splits at the first equals sign only: BAYLARK_TEST_VALUE=a=b:c gives the value a=b:c.
    const std::string name = entry.substr(0, entry.find('='));
    ++seen[name];
    values[name] = entry.substr(entry.find('=') + 1);
  }
  std::string path;
  for (const std::string &folder : ActionRunner::searchPath(paths::homeFolder()))
    path += (path.empty() ? "" : ":") + folder;
  EXPECT_EQ(values["PATH"], path);
  EXPECT_EQ(values["HOMEBREW_NO_AUTO_UPDATE"], "1");
  EXPECT_EQ(values["CI"], "1");
  EXPECT_EQ(values["BAYLARK_TEST_VALUE"], "a=b:c");
  EXPECT_EQ(values["HOME"], paths::homeFolder());
  for (const auto &[name, count] : seen)
    EXPECT_EQ(count, 1) << name;
}

TEST(ActionRunner, OutputKeepsExactlyTheLastFourThousandBytes) {
  // Far more than the 4000 bytes kept and than a Linux pipe holds by default, so the tool can
  // finish only if its output is drained while it runs. The expected text starts at byte 996,000.
  const size_t total = 1'000'000;
  const auto result = ActionRunner::run(fixturePlan({"bytes", std::to_string(total)}), 60);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->succeeded());
  // Bytes above 0x7F are not valid UTF-8 on their own: compare after the same repair.
  EXPECT_EQ(result->output, repairUtf8(bltest::patternBytes(total).substr(total - 4000)));
}

TEST(ActionRunner, StubbornToolTimesOutWithItsCommandLine) {
  bltest::TempDir dir;
  // The tool writes the process id of a child of its own here, so the test can check what became
  // of that child.
  const std::string pidFile = dir / "grandchild.pid";
  const auto result = ActionRunner::run(fixturePlan({"stubborn", pidFile}), 1);
  const std::optional<Failure> failure = failureOf(result);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, Failure::Kind::timedOut);
  // The command line shows the tool's file name without its folder.
  EXPECT_EQ(failure->commandLine, "bl_fixture_tool stubborn " + pidFile);
  EXPECT_EQ(failure->description(),
            "bl_fixture_tool stubborn " + pidFile + " took too long and was stopped.");
  // Stopping the tool alone is not enough: the process it started must be gone too.
  EXPECT_TRUE(bltest::fixtureChildEnded(pidFile));
}

// The child inherits the output pipe, so end of file does not arrive when the tool exits. The run
// must still report the tool's own status and the text received so far, not a timeout.
TEST(ActionRunner, ToolThatExitsWhileItsChildHoldsTheOutputReturnsItsStatus) {
  bltest::TempDir dir;
  const std::string pidFile = dir / "grandchild.pid";
  const auto result = ActionRunner::run(fixturePlan({"background", pidFile}), 1);
  // Comes before the assertions because a failing ASSERT leaves the test at once and the child
  // would stay running.
  bltest::stopFixtureChild(pidFile);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 0);
  EXPECT_EQ(result->output, "started");
}

TEST(ActionRunner, NonZeroStatusIsAnOutputNotAnError) {
  struct Case {
    std::vector<std::string> arguments;
    int32_t status;
  };
  // A tool ended by a signal reports 128 plus the signal number, as shells do: SIGKILL is 9, which
  // gives 137.
  for (const Case &c : std::vector<Case>{{{"exit", "3"}, 3}, {{"selfkill"}, 137}}) {
    const auto result = ActionRunner::run(fixturePlan(c.arguments), 30);
    ASSERT_TRUE(result) << c.arguments[0];
    EXPECT_EQ(result->status, c.status);
    EXPECT_FALSE(result->succeeded());
  }
}

TEST(ActionRunner, LaunchProblemsGiveTheirFailures) {
  bltest::TempDir dir;
  ActionPlan missingTool = fixturePlan({});
  missingTool.executable = dir / "no-such-tool";
  ActionPlan noTool = fixturePlan({});
  // A plan without an executable is notRunnable, which is kept apart from launchFailed, where a
  // path is given but cannot be started.
  noTool.executable.reset();

  const std::optional<Failure> launch = failureOf(ActionRunner::run(missingTool, 30));
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->kind, Failure::Kind::launchFailed);
  EXPECT_EQ(launch->description(), "The tool could not be started.");

  // Here the tool exists and only the working folder is missing, yet the kind is the same as for a
  // missing tool.
  const std::optional<Failure> folder =
      failureOf(ActionRunner::run(fixturePlan({"pwd"}), 30, dir / "gone"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, Failure::Kind::launchFailed);

  const std::optional<Failure> notRunnable = failureOf(ActionRunner::run(noTool, 30));
  ASSERT_TRUE(notRunnable);
  EXPECT_EQ(notRunnable->kind, Failure::Kind::notRunnable);
  EXPECT_EQ(notRunnable->description(), "The tool for this action is not installed.");

  // Cleared first so that ECHILD can only come from waitpid. A return of 0 would mean a child is
  // still running, and a positive one that an ended child had not been collected.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1); // nothing left to reap
  EXPECT_EQ(errno, ECHILD);
}

TEST(ActionRunner, FailureDescriptionsFollowTheUsersLanguage) {
  // The language is looked up when description() is called, not when the Failure is made: the same
  // timedOut object reads French under fr_CA and English under de, for which the test expects no
  // translation.
  setenv("LANGUAGE", "fr_CA", 1);
  const Failure timedOut{Failure::Kind::timedOut, "brew cleanup --prune=all", 0};
  EXPECT_EQ(timedOut.description(),
            "brew cleanup --prune=all a pris trop de temps et a été arrêté.");
  EXPECT_EQ((Failure{Failure::Kind::notRunnable, {}, 0}.description()),
            "L'outil de cette action n'est pas installé.");
  setenv("LANGUAGE", "de", 1);
  EXPECT_EQ(timedOut.description(), "brew cleanup --prune=all took too long and was stopped.");
  // Later tests in this process must not inherit the setting.
  unsetenv("LANGUAGE");
}

TEST(ActionRunner, WorkingDirectoryIsTheToolsCurrentFolder) {
  bltest::TempDir dir;
  const auto result = ActionRunner::run(fixturePlan({"pwd"}), 30, dir.path());
  ASSERT_TRUE(result);
  // The comparison is exact, so the tool must print the folder without a trailing newline.
  EXPECT_EQ(result->output, dir.path());
}

TEST(ActionRunner, LocateToolTakesTheFirstSearchFolderHoldingAnExecutable) {
  bltest::TempDir home;
  // Two folders hold a runnable bltool, and .local/bin must win over miniconda3/bin.
  makeExecutable(home / ".local/bin/bltool");
  makeExecutable(home / "miniconda3/bin/bltool");
  // A file without execute permission must be passed over, wherever its folder stands in the
  // search order.
  bltest::writeFile(home / ".cargo/bin/bltool", "not executable");
  // A folder with mode 0755 passes a plain execute check, so the lookup must also ask for a
  // regular file. bldir therefore counts as not found.
  bltest::makeDirs(home / ".bun/bin/bldir");
  ::chmod((home / ".bun/bin/bldir").c_str(), 0755);
  // This folder is the last one in the search path, so finding the tool shows that the lookup goes
  // through to the end.
  makeExecutable(home / "Android/Sdk/cmdline-tools/latest/bin/avdmanager-test");

  EXPECT_EQ(ActionRunner::locateTool("bltool", home.path()), home / ".local/bin/bltool");
  EXPECT_EQ(ActionRunner::locateTool("bldir", home.path()), std::nullopt);
  EXPECT_EQ(ActionRunner::locateTool("avdmanager-test", home.path()),
            home / "Android/Sdk/cmdline-tools/latest/bin/avdmanager-test");
  EXPECT_EQ(ActionRunner::locateTool("baylark-no-such-tool", home.path()), std::nullopt);
}

TEST(ActionRunner, SearchPathIsTheFixedListThenTheLinuxFolders) {
  const std::vector<std::string> folders = ActionRunner::searchPath("/h");
  // An ASSERT, because the indexes up to 25 below are valid only with 26 entries. Indexes 0 to 22
  // are the fixed list and 23 to 25 the Linux folders.
  ASSERT_EQ(folders.size(), 26u);
  EXPECT_EQ(folders[0], "/opt/homebrew/bin");
  EXPECT_EQ(folders[4], "/h/.cargo/bin");
  EXPECT_EQ(folders[15], "/h/Library/Android/sdk/cmdline-tools/latest/bin");
  EXPECT_EQ(folders[22], "/opt/local/bin");
  EXPECT_EQ(folders[23], "/home/linuxbrew/.linuxbrew/bin");
  EXPECT_EQ(folders[24], "/snap/bin");
  EXPECT_EQ(folders[25], "/h/Android/Sdk/cmdline-tools/latest/bin");
}

TEST(ActionRunner, EnvironmentBlockIsNameEqualsValueInMapOrder) {
  EXPECT_TRUE(ActionRunner::environmentBlock({}).empty());
  // An equals sign inside a value is not escaped: A with 1=2 becomes A=1=2.
  EXPECT_EQ(ActionRunner::environmentBlock({{"A", "1=2"}, {"B", "x:y"}}),
            (std::vector<std::string>{"A=1=2", "B=x:y"}));
}

TEST(ActionRunner, RuntimeIdentifierMatchesByNormalisedPaths) {
  // The path may sit under any of three keys, and a value that is not a string, such as the 7, is
  // ignored. The parsed object is ordered by key, so A-RUNTIME is tried before B-RUNTIME although
  // it is written second.
  const nlohmann::json runtimes = nlohmann::json::parse(R"({
    "B-RUNTIME": {"mountPath": "/Library/Developer/CoreSimulator/Volumes/iOS_22A3351"},
    "A-RUNTIME": {"path": "/Library/Developer/CoreSimulator/Volumes/iOS_22A3351/Runtime/"},
    "ROOT": {"mountPath": "/", "path": 7},
    "C-RUNTIME": {"runtimeBundlePath": "/System/Volumes/Data/Library/Images/iOS_21.dmg"}
  })");
  struct Case {
    std::string item;
    std::optional<std::string> identifier;
  };
  // A match holds in both directions: the item may lie inside a runtime's path or be a folder
  // around it. Both sides are compared without a trailing slash and without the
  // /System/Volumes/Data prefix, which is how /Library/Images/iOS_21.dmg finds C-RUNTIME.
  const std::vector<Case> cases = {
      {"/System/Volumes/Data/Library/Developer/CoreSimulator/Volumes/iOS_22A3351/",
       "A-RUNTIME"}, // both match: the first identifier in order
      {"/Library/Developer/CoreSimulator/Volumes/iOS_22A3351/Runtime/x", "A-RUNTIME"},
      {"/Library/Developer/CoreSimulator/Volumes", "A-RUNTIME"},
      {"/Library/Images/iOS_21.dmg", "C-RUNTIME"},
      {"/Library/Other", std::nullopt},
      {"/", std::nullopt}, // a root item would lie around every runtime
      {"", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ActionRunner::runtimeIdentifier(c.item, runtimes), c.identifier) << c.item;
  // With a root mount as the only entry, no other runtime can influence the answer: a path of /
  // must not count as containing every item.
  EXPECT_EQ(ActionRunner::runtimeIdentifier(
                "/Library/x", nlohmann::json::parse(R"({"ONLY-ROOT": {"mountPath": "/"}})")),
            std::nullopt);
}

TEST(ActionRunner, RuntimeDeletionWithoutTheSimulatorToolStartsNothing) {
  // The resolver finds nothing, but this action names /usr/bin/xcrun itself, so the plan still has
  // an executable and the run is attempted.
  ActionPlan plan = *BuiltInActions::plan("simctl.deleteRuntime", "/Library/R/iOS.simruntime", "/h",
                                          [](const std::string &) { return std::nullopt; });
  const auto result = ActionRunner::run(plan, 30);
  ASSERT_FALSE(result);
  // Where xcrun is installed the run fails in some other way, so the kind is checked only on
  // machines without it.
  if (::access("/usr/bin/xcrun", X_OK) != 0) {
    const Failure *failure = std::get_if<Failure>(&result.error());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Failure::Kind::launchFailed);
  }
}

TEST(ActionRunner, OutputRepairReplacesEachInvalidSequenceOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // U+FFFD, the replacement character, in its UTF-8 form.
  const std::string replacement = "\xEF\xBF\xBD";
  // A cut-off but valid beginning counts as one sequence, so E2 82 gives one replacement. C0 can
  // never start a character and A0 may not follow ED, so those bytes are replaced one by one. The
  // literal for A9 is split from abc because a, b and c are hex digits and would be read as part
  // of the escape.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xA9"
       "abc",
       replacement + "abc"},                                     // a cut-off first character
      {"abc\xE2\x82", "abc" + replacement},                      // a cut-off last character
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // four bytes
      {"\xC0\xAF", replacement + replacement},                   // overlong
      {"\xED\xA0\x80", replacement + replacement + replacement}, // surrogate
  };
  for (const Case &c : cases)
    EXPECT_EQ(repairUtf8(c.bytes), c.text);
}
