/*
 * Checks how BuiltInActions::plan turns an action id and an item path into an executable,
 * arguments, a fallback and a summary; no tool is started here. Tools are looked up through a
 * resolver passed in by the caller, so FakeResolver can supply paths and record whether it was
 * asked at all. One table holds the expected plan for each action and is shared by two tests. The
 * others cover items that must not reach a tool, missing tools, unknown ids, the displayed command
 * line and translated summaries.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "BuiltInActions.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace baylark;
using Fallback = ActionPlan::Fallback;

namespace {

const std::string home = "/home/ann";
// Mixes upper and lower case on purpose: both are accepted, and the id reaches simctl unchanged.
const std::string uuid = "6F1C2B3A-90AB-4cde-8F01-23456789ABCD";

// Finds every tool in /tools and counts the calls.
struct FakeResolver {
  std::vector<std::string> asked;
  // The returned function keeps a pointer to this object, so the resolver must outlive every use
  // of it.
  BuiltInActions::ToolResolver function() {
    return [this](const std::string &tool) -> std::optional<std::string> {
      asked.push_back(tool);
      return "/tools/" + tool;
    };
  }
};

// A resolver for a machine on which no tool is installed.
std::optional<std::string> findNothing(const std::string &) { return std::nullopt; }

// What one call of plan must give for an id and an item path.
struct Expectation {
  std::string id;
  std::string path;
  // Empty when the plan has no program to run.
  std::optional<std::string> executable;
  std::vector<std::string> arguments;
  Fallback fallback;
  bool permanent;
};

// Where an action works on one item, the argument comes from the path: the last component is the
// name, a trailing slash is dropped (3.2.2/ gives 3.2.2), and .avd is cut off. Paths handed to a
// tool are relative to the folder holding the item, such as ./my env. For cargo that folder is the
// project, so /p/app/target leads to ./Cargo.toml. Actions that clean a whole cache ignore the
// path, which is /x in their rows.
const std::vector<Expectation> &tableRows() {
  // Some names are rebuilt from several parts. The folders below the SDK join with a semicolon,
  // platforms/android-34 giving platforms;android-34. VAGRANTSLASH between hyphens becomes a
  // slash. An Ollama manifest path gives model:tag, where the library part is dropped but another
  // owner stays, as in ann/llama3:8b, and anything after the tag is ignored.
  static const std::vector<Expectation> rows = {
      {"simctl.deleteDevice",
       "/d/Devices/" + uuid,
       "/usr/bin/xcrun",
       {"simctl", "delete", uuid},
       Fallback::trash,
       true},
      {"simctl.deleteRuntime",
       "/Library/Runtimes/iOS 18.simruntime",
       "/usr/bin/xcrun",
       {"simctl", "runtime", "delete", "--path", "./iOS 18.simruntime"},
       Fallback::none,
       true},
      {"avdmanager.delete",
       home + "/.android/avd/Pixel_7.avd",
       "/tools/avdmanager",
       {"delete", "avd", "-n", "Pixel_7"},
       Fallback::trash,
       true},
      {"sdkmanager.uninstall",
       home + "/Android/Sdk/platforms/android-34",
       "/tools/sdkmanager",
       {"--uninstall", "platforms;android-34"},
       Fallback::trash,
       true},
      {"sdkmanager.uninstall",
       home + "/Library/Android/sdk/build-tools/34.0.0",
       "/tools/sdkmanager",
       {"--uninstall", "build-tools;34.0.0"},
       Fallback::trash,
       true},
      {"brew.cleanup", "/x", "/tools/brew", {"cleanup", "--prune=all"}, Fallback::trash, true},
      {"npm.cacheClean", "/x", "/tools/npm", {"cache", "clean", "--force"}, Fallback::trash, true},
      {"pnpm.storePrune", "/x", "/tools/pnpm", {"store", "prune"}, Fallback::trash, true},
      {"uv.cacheClean", "/x", "/tools/uv", {"cache", "clean"}, Fallback::trash, true},
      {"uv.pythonUninstall",
       "/u/python/cpython-3.12.1-linux",
       "/tools/uv",
       {"python", "uninstall", "cpython-3.12.1-linux"},
       Fallback::trash,
       true},
      {"poetry.cacheClear",
       "/x",
       "/tools/poetry",
       {"cache", "clear", "--all", "-n", "pypi"},
       Fallback::trash,
       true},
      {"conda.clean", "/x", "/tools/conda", {"clean", "--all", "--yes"}, Fallback::trash, true},
      {"conda.envRemove",
       "/c/envs/my env",
       "/tools/conda",
       {"env", "remove", "-p", "./my env", "--yes"},
       Fallback::trash,
       true},
      {"pyenv.uninstall",
       "/p/versions/3.11.4",
       "/tools/pyenv",
       {"uninstall", "-f", "3.11.4"},
       Fallback::trash,
       true},
      {"rbenv.uninstall",
       "/r/versions/3.2.2/",
       "/tools/rbenv",
       {"uninstall", "-f", "3.2.2"},
       Fallback::trash,
       true},
      {"nvm.uninstall", "/n/versions/node/v18.0.0", std::nullopt, {}, Fallback::trash, false},
      {"rustup.toolchainUninstall",
       "/r/toolchains/nightly-x86_64",
       "/tools/rustup",
       {"toolchain", "uninstall", "nightly-x86_64"},
       Fallback::trash,
       true},
      {"cargo.clean",
       "/p/app/target",
       "/tools/cargo",
       {"clean", "--manifest-path", "./Cargo.toml"},
       Fallback::trash,
       true},
      {"go.cleanCache", "/x", "/tools/go", {"clean", "-cache"}, Fallback::trash, true},
      {"go.cleanModCache", "/x", "/tools/go", {"clean", "-modcache"}, Fallback::none, true},
      {"flutter.pubCacheClean",
       "/x",
       "/tools/dart",
       {"pub", "cache", "clean", "--force"},
       Fallback::trash,
       true},
      {"dotnet.nugetLocalsClear",
       "/x",
       "/tools/dotnet",
       {"nuget", "locals", "all", "--clear"},
       Fallback::trash,
       true},
      {"cypress.cachePrune", "/x", "/tools/cypress", {"cache", "prune"}, Fallback::trash, true},
      {"nix.collectGarbage", "/x", "/tools/nix-collect-garbage", {"-d"}, Fallback::none, true},
      {"macports.reclaim", "/x", std::nullopt, {}, Fallback::none, true},
      {"docker.prune",
       "/x",
       "/tools/docker",
       {"system", "prune", "--all", "--force"},
       Fallback::none,
       true},
      {"podman.prune",
       "/x",
       "/tools/podman",
       {"system", "prune", "--all", "--force"},
       Fallback::none,
       true},
      {"colima.prune", "/x", "/tools/colima", {"prune", "--force"}, Fallback::trash, true},
      {"lima.delete",
       "/l/default",
       "/tools/limactl",
       {"delete", "--force", "default"},
       Fallback::none,
       true},
      {"vagrant.boxRemove",
       "/v/boxes/hashicorp-VAGRANTSLASH-bionic64",
       "/tools/vagrant",
       {"box", "remove", "--all", "--force", "hashicorp/bionic64"},
       Fallback::none,
       true},
      {"ollama.rm",
       home + "/.ollama/models/manifests/registry.ollama.ai/library/llama3/8b",
       "/tools/ollama",
       {"rm", "llama3:8b"},
       Fallback::none,
       true},
      {"ollama.rm",
       home + "/.ollama/models/manifests/registry.ollama.ai/ann/llama3/8b/extra",
       "/tools/ollama",
       {"rm", "ann/llama3:8b"},
       Fallback::none,
       true},
      {"trash.empty", "/x", std::nullopt, {}, Fallback::none, true},
  };
  return rows;
}

// The ways a plan can turn out when the item cannot be passed to its tool: nothing is done at all,
// or the item goes to the Trash under an SDK or an Ollama summary.
enum class Substitute { refusal, sdkToTrash, ollamaToTrash };

struct SubstituteCase {
  std::string id;
  std::string path;
  Substitute expected;
};

} // namespace

TEST(BuiltInActions, EveryRowGivesItsExecutableArgumentsFallbackAndPermanence) {
  for (const Expectation &row : tableRows()) {
    // A new resolver for each row, so the count below belongs to that row alone.
    FakeResolver resolver;
    const std::optional<ActionPlan> plan =
        BuiltInActions::plan(row.id, row.path, home, resolver.function());
    ASSERT_TRUE(plan) << row.id;
    EXPECT_EQ(plan->actionID, row.id);
    EXPECT_EQ(plan->executable, row.executable) << row.id;
    EXPECT_EQ(plan->arguments, row.arguments) << row.id;
    EXPECT_EQ(plan->fallback, row.fallback) << row.id;
    EXPECT_EQ(plan->isPermanent, row.permanent) << row.id;
    EXPECT_FALSE(plan->summary.resolve({"en"}).empty()) << row.id;
    // French must differ from English; equal texts would mean that the translation is missing and
    // the English one was used instead.
    EXPECT_FALSE(plan->summary.resolve({"fr"}) == plan->summary.resolve({"en"})) << row.id;
    // The simctl rows use the fixed path /usr/bin/xcrun and some rows have no executable, so
    // neither may ask the resolver. The others must ask exactly once.
    const bool usesResolver = row.executable && row.executable->starts_with("/tools/");
    EXPECT_EQ(resolver.asked.size(), usesResolver ? 1u : 0u) << row.id;
  }
}

TEST(BuiltInActions, TableTestCoversAllThirtyOneActions) {
  // A set, because sdkmanager.uninstall and ollama.rm have two rows each: 33 rows cover 31 ids.
  std::set<std::string> covered;
  for (const Expectation &row : tableRows())
    covered.insert(row.id);
  const std::vector<std::string> ids = BuiltInActions::actionIDs();
  // The size is checked on the list itself, since a repeated id would vanish in the set comparison
  // below.
  EXPECT_EQ(ids.size(), 31u);
  EXPECT_EQ(covered, std::set<std::string>(ids.begin(), ids.end()));
}

TEST(BuiltInActions, UnsafeItemsGetTheirSubstitutePlanWithoutAskingForTheTool) {
  // A name starting with a hyphen would be read by the tool as an option, and the paths / and the
  // empty one leave no name at all. A simulator id must have the full UUID form: one case ends in
  // G, another has the right 36 characters but lacks a hyphen. SDK items must lie in a known SDK
  // folder under home, and Ollama items need a manifest path with both model and tag.
  const std::vector<SubstituteCase> cases = {
      {"uv.pythonUninstall", "/u/python/-rf", Substitute::refusal},
      {"pyenv.uninstall", "/p/versions/--version", Substitute::refusal},
      {"rbenv.uninstall", "/", Substitute::refusal},
      {"rustup.toolchainUninstall", "", Substitute::refusal},
      {"lima.delete", "/l/-x", Substitute::refusal},
      {"vagrant.boxRemove", "/v/boxes/-VAGRANTSLASH-x", Substitute::refusal},
      {"avdmanager.delete", "/a/-n.avd", Substitute::refusal},
      {"simctl.deleteDevice", "/d/Devices/-rf", Substitute::refusal},
      {"simctl.deleteDevice", "/d/Devices/device_set.plist", Substitute::refusal},
      {"simctl.deleteDevice", "/d/Devices/6F1C2B3A-90AB-4CDE-8F01-23456789ABCG",
       Substitute::refusal},
      {"simctl.deleteDevice", "/d/Devices/6F1C2B3A90AB-4CDE-8F01-23456789ABCDE",
       Substitute::refusal},
      {"sdkmanager.uninstall", "/opt/android-sdk/platforms/android-34", Substitute::sdkToTrash},
      {"sdkmanager.uninstall", home + "/Android/Sdk/-platforms", Substitute::sdkToTrash},
      {"ollama.rm", home + "/.ollama/models/blobs/sha256-1", Substitute::ollamaToTrash},
      {"ollama.rm", home + "/.ollama/models/manifests/registry.ollama.ai/library/llama3",
       Substitute::ollamaToTrash},
      {"ollama.rm", home + "/.ollama/models/manifests/r/library/--help/8b",
       Substitute::ollamaToTrash},
      {"conda.envRemove", "/", Substitute::refusal},
      {"cargo.clean", "/", Substitute::refusal},
      {"simctl.deleteRuntime", "", Substitute::refusal},
  };
  for (const SubstituteCase &c : cases) {
    FakeResolver resolver;
    const std::optional<ActionPlan> plan =
        BuiltInActions::plan(c.id, c.path, home, resolver.function());
    ASSERT_TRUE(plan) << c.id << " " << c.path;
    EXPECT_EQ(plan->actionID, c.id);
    EXPECT_FALSE(plan->executable) << c.path;
    EXPECT_TRUE(plan->arguments.empty());
    // The item is judged before the tool is looked up, so the answer does not depend on what is
    // installed.
    EXPECT_TRUE(resolver.asked.empty()) << c.path;
    const std::string english = plan->summary.resolve({"en"});
    switch (c.expected) {
    // Fallback none matters here: a refused item must not end up in the Trash instead.
    case Substitute::refusal:
      EXPECT_EQ(plan->fallback, Fallback::none) << c.path;
      EXPECT_TRUE(plan->isPermanent);
      EXPECT_EQ(english, "This item can't be handed to its tool safely: remove it from the "
                         "tool itself.");
      break;
    // Moving to the Trash can be undone, so unlike a refusal this plan is not permanent.
    case Substitute::sdkToTrash:
      EXPECT_EQ(plan->fallback, Fallback::trash) << c.path;
      EXPECT_FALSE(plan->isPermanent);
      EXPECT_EQ(english, "Removes this SDK component.");
      break;
    // The summary has to speak of all models, because it no longer describes the removal of a
    // single one.
    case Substitute::ollamaToTrash:
      EXPECT_EQ(plan->fallback, Fallback::trash) << c.path;
      EXPECT_FALSE(plan->isPermanent);
      EXPECT_EQ(english, "Moves all Ollama models to the Trash.");
      break;
    }
  }
}

// A tool runs in the folder holding its item and never gets a path it would resolve again: not
// the item's, not its folder's, not one beside it.
TEST(BuiltInActions, NoPlanHandsItsToolAPath) {
  // Every action is tried with every item, also with those meant for another action, since plan
  // must give an answer for any pairing.
  const std::vector<std::string> items = {home + "/miniconda3/envs/old-env",
                                          home + "/code/app/target", "/Library/R/iOS.simruntime",
                                          home + "/Android/Sdk/platforms/android-34",
                                          home + "/.ollama/models/manifests/r/library/llama3/8b"};
  for (const std::string &id : BuiltInActions::actionIDs())
    for (const std::string &item : items) {
      FakeResolver resolver;
      const auto plan = BuiltInActions::plan(id, item, home, resolver.function());
      ASSERT_TRUE(plan) << id;
      // The folder holding the item: /home/ann/code/app for /home/ann/code/app/target.
      const std::string folder = item.substr(0, item.rfind('/'));
      for (const std::string &argument : plan->arguments) {
        EXPECT_FALSE(argument.starts_with("/")) << id << ": " << argument;
        // Searches the whole argument, so a path embedded in something like
        // --path=/home/ann/code/app would be caught as well.
        EXPECT_EQ(argument.find(folder), std::string::npos) << id << ": " << argument;
        if (argument.starts_with("./")) {
          EXPECT_EQ(argument.find('/', 2), std::string::npos) << id << ": " << argument;
        }
      }
    }
}

TEST(BuiltInActions, UnknownOrMiscasedIdentifierGivesNoPlan) {
  FakeResolver resolver;
  // Ids are matched exactly, including case, and an unknown one is turned away before any tool is
  // looked up.
  EXPECT_FALSE(BuiltInActions::plan("Brew.cleanup", "/x", home, resolver.function()));
  EXPECT_FALSE(BuiltInActions::plan("", "/x", home, resolver.function()));
  EXPECT_TRUE(resolver.asked.empty());
}

TEST(BuiltInActions, MissingToolStillGivesAPlanForTheProbeItem) {
  for (const std::string &id : BuiltInActions::actionIDs()) {
    // A caller can thus learn an action's properties without a real item or an installed tool.
    // Returning no plan is reserved for unknown ids.
    const std::optional<ActionPlan> plan =
        BuiltInActions::plan(id, "/nonexistent/baylark-probe", "/nonexistent", findNothing);
    ASSERT_TRUE(plan) << id;
    // The simctl actions name a fixed path instead of asking the resolver, so findNothing does not
    // settle whether they can run.
    if (id != "simctl.deleteDevice" && id != "simctl.deleteRuntime") {
      EXPECT_FALSE(plan->isRunnable()) << id;
    }
  }
  // The fallback belongs to the action and must survive a missing tool: the build cache may go to
  // the Trash, the module cache may not.
  const auto go = BuiltInActions::plan("go.cleanCache", "/g", home, findNothing);
  const auto goModules = BuiltInActions::plan("go.cleanModCache", "/g", home, findNothing);
  EXPECT_EQ(go->fallback, Fallback::trash);
  EXPECT_EQ(goModules->fallback, Fallback::none);
}

TEST(BuiltInActions, CommandLineIsToolNameAndArgumentsUnquoted) {
  FakeResolver resolver;
  ActionPlan plan = *BuiltInActions::plan("brew.cleanup", "/x", home, resolver.function());
  // Only the last path component is shown, so the folder must not appear in the text.
  plan.executable = "/opt/homebrew/bin/brew";
  EXPECT_EQ(plan.commandLine(), "brew cleanup --prune=all");
  // A question mark takes the place of a missing tool. The space in my env stays unquoted, so the
  // text is for display and cannot be split back into arguments.
  const auto missing = BuiltInActions::plan("conda.envRemove", "/c/my env", home, findNothing);
  EXPECT_EQ(missing->commandLine(), "? env remove -p ./my env --yes");
}

TEST(BuiltInActions, SummaryUsesTheActionsTableThenTheTextsOwnLanguages) {
  // Declared before the ScopedEnv, so the folder still exists for as long as the variable points
  // to it.
  bltest::TempDir resources;
  // The table is keyed by the English summary, so rewording that text also detaches its
  // translations.
  bltest::writeFile(resources / "Actions/de.json",
                    R"({"Clears npm's cache.": "Leert den Cache von npm."})");
  bltest::ScopedEnv shipped("BAYLARK_RESOURCES", resources.path().c_str());
  FakeResolver resolver;
  const ActionPlan npm = *BuiltInActions::plan("npm.cacheClean", "/x", home, resolver.function());
  const ActionPlan uv = *BuiltInActions::plan("uv.cacheClean", "/x", home, resolver.function());
  // The regional tag de-AT finds the table for de.
  EXPECT_EQ(npm.localizedSummary({"de-AT"}), "Leert den Cache von npm.");
  EXPECT_EQ(uv.localizedSummary({"de"}), "Clears uv's cache."); // no entry: the text itself
  // This folder has no French table, so the text comes from the summary's own French value.
  EXPECT_EQ(npm.localizedSummary({"fr-CA"}), "Vide le cache de npm.");
  // The order of preference decides: English comes first, so the German entry is not used although
  // it exists.
  EXPECT_EQ(npm.localizedSummary({"en-GB", "de"}), "Clears npm's cache.");
  ActionPlan own = npm;
  // With neither a German entry nor an English text, the one language present is shown rather than
  // nothing.
  own.summary.values = {{"fr", "Seulement en français."}};
  EXPECT_EQ(own.localizedSummary({"de"}), "Seulement en français.");
}
