#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BuiltInActions.h"
#include "ToolPin.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;
using Road = ToolPin::Step::Road;
using Environment = std::map<std::string, std::string>;

namespace {

// The plan of `action` for the item at `itemPath`, every tool found in /tools.
ActionPlan planOf(const std::string &action, const std::string &itemPath) {
  return *BuiltInActions::plan(action, itemPath, "/h", [](const std::string &tool) {
    return std::optional<std::string>("/tools/" + tool);
  });
}

HeldFolder held(const std::string &path) {
  return {UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), path};
}

// What the application's environment holds: some of it names places tools would act on.
const Environment application = {
    {"HOME", "/h"},
    {"LANG", "C.UTF-8"},
    {"LC_TIME", "en_GB.UTF-8"},
    {"PATH", "/somewhere"},
    {"PYENV_ROOT", "/elsewhere/.pyenv"},
    {"CARGO_TARGET_DIR", "/shared-target"},
    {"CARGO_HOME", "/h/.cargo"},
    {"npm_config_cache", "/h/Documents"},
    {"XDG_CACHE_HOME", "/h/Documents"},
    {"OLLAMA_HOST", "far.away:11434"},
};

const Environment neutral = {{"HOME", "/h"}, {"LANG", "C.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}};

// A toolchain's own cargo and rustc (programs of their own, not rustup's proxies) in `folder`/bin.
void writeToolchain(const std::string &folder) {
  for (const char *program : {"cargo", "rustc"}) {
    const std::string path = folder + "/bin/" + program;
    bltest::writeFile(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
  }
}

Environment with(Environment environment, const Environment &more) {
  for (const auto &[name, value] : more)
    environment[name] = value;
  return environment;
}

} // namespace

// A tool gets who the user is and how text reads, the variables its row sets to the place held and
// those it needs to find itself; nothing else of the application's reaches it. Where the tool
// allows it, the place is named on its command line from the folder held; where it takes a full
// path, it is given the folder held by its descriptor ("{held}"), a version manager a root of
// Baylark's own whose entry is that folder ("{root}"), and what it writes beside its item (npm's
// logs) an empty folder of Baylark's own ("{own}"). Cargo starts the rustc beside its own file,
// pinned. A tool that cannot say where it acts, or whose engine is on another computer, never gets
// that far.
TEST(ToolPin, EachToolGetsOnlyWhatItsRowNames) {
  bltest::TempDir dir;
  bltest::makeDirs(dir / "versions/3.8.10");
  writeToolchain(dir / "toolchain");
  bltest::writeFile(dir / ".volta/bin/volta-shim", "");
  bltest::makeDirs(dir / "bin");
  std::filesystem::create_symlink(dir / ".volta/bin/volta-shim", dir / "bin/npm");
  bltest::writeFile(dir / "bin/uv", "#!" + dir / ".pyenv/shims/python3\n");
  bltest::writeFile(dir / ".pyenv/shims/python3", "#!/bin/sh\n");
  for (const char *program : {"bin/uv", ".pyenv/shims/python3"})
    ::chmod((dir / program).c_str(), 0755);
  struct Case {
    const char *action;
    std::string item; // below dir
    Road road;
    Environment environment;
    std::vector<std::string> arguments;
    std::vector<std::string> question; // empty: none
    Environment more{};                // the application's, beside `application`
    std::string executable{};          // the tool, when it must be there
  };
  const std::vector<std::string> cargoPins = {
      "--config", "build.build-dir=\"./target\"",
      "--config", "build.rustc-wrapper=\"\"",
      "--config", "build.rustc-workspace-wrapper=\"\"",
      "--config", "build.rustc=\"" + *realPath(dir / "toolchain/bin/rustc") + "\""};
  const auto withPins = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), cargoPins.begin(), cargoPins.end());
    return arguments;
  };
  const std::vector<Case> cases = {
      {"pyenv.uninstall",
       "versions/3.8.10",
       Road::run,
       with(neutral, {{"PYENV_ROOT", "{root}"}}),
       {"uninstall", "-f", "3.8.10"},
       {"root"}},
      {"cargo.clean",
       "versions/target",
       Road::run,
       with(neutral, {{"CARGO_HOME", "/h/.cargo"}}),
       withPins({"clean", "--manifest-path", "./Cargo.toml", "--target-dir", "./target"}),
       withPins({"metadata", "--format-version", "1", "--no-deps", "--offline", "--manifest-path",
                 "./Cargo.toml", "--config", "build.target-dir=\"./target\""}),
       {},
       dir / "toolchain/bin/cargo"},
      {"uv.pythonUninstall",
       "versions/cpython-3.12",
       Road::run,
       with(neutral, {{"UV_PYTHON_INSTALL_DIR", "{held}"},
                      {"UV_NO_CONFIG", "1"},
                      {"UV_PYTHON_BIN_DIR", "{own}/bin"},
                      {"UV_CACHE_DIR", "{own}/cache"}}),
       {"python", "uninstall", "cpython-3.12"},
       {"python", "dir"}},
      {"npm.cacheClean",
       "versions/_cacache",
       Road::run,
       with(neutral, {{"npm_config_cache", "{held}"}, {"npm_config_logs_dir", "{own}/logs"}}),
       {"cache", "clean", "--force"},
       {"config", "get", "cache"},
       {{"npm_config_logs_dir", "/h/Documents"}, {"npm_config_logs_max", "1"}}},
      {"go.cleanModCache",
       "versions/mod",
       Road::run,
       with(neutral, {{"GOENV", "off"},
                      {"GOTOOLCHAIN", "local"},
                      {"GOTELEMETRY", "off"},
                      {"GOMODCACHE", "{held}/mod"}}),
       {"clean", "-modcache"},
       {"env", "GOMODCACHE"},
       {{"GOFLAGS", "-modcacherw"}, {"GOMODCACHE", "/h/Documents"}}},
      {"go.cleanCache",
       "versions/go-build",
       Road::run,
       with(neutral, {{"GOENV", "off"},
                      {"GOTOOLCHAIN", "local"},
                      {"GOTELEMETRY", "off"},
                      {"GOCACHE", "{held}/go-build"}}),
       {"clean", "-cache"},
       {"env", "GOCACHE"},
       {{"GOCACHE", "/h/Pictures"}}},
      {"docker.prune",
       "versions/docker",
       Road::run,
       with(neutral, {{"DOCKER_HOST", "unix:///run/user/1000/docker.sock"}}),
       {"system", "prune", "--all", "--force"},
       {"info", "--format", "{{.DockerRootDir}}"},
       {{"DOCKER_HOST", "unix:///run/user/1000/docker.sock"}, {"DOCKER_CONTEXT", "remote"}}},
      {"docker.prune",
       "versions/docker",
       Road::run,
       with(neutral, {{"DOCKER_HOST", "unix:///var/run/docker.sock"}}),
       {"system", "prune", "--all", "--force"},
       {"info", "--format", "{{.DockerRootDir}}"}},
      {"docker.prune",
       "versions/docker",
       Road::refused,
       {},
       {},
       {},
       {{"DOCKER_HOST", "tcp://far.away:2375"}}},
      {"conda.envRemove",
       "versions/old",
       Road::run,
       neutral,
       {"env", "remove", "-p", "./old", "--yes"},
       {}},
      {"ollama.rm",
       "models/manifests/registry.ollama.ai/library/llama3/8b",
       Road::run,
       neutral,
       {"rm", "llama3:8b"},
       {"show", "--modelfile", "llama3:8b"}},
      // A version manager's shim picks the program from files where it runs: volta's program,
      // and a script run by a pyenv shim.
      {"npm.cacheClean", "versions/_cacache", Road::trash, {}, {}, {}, {}, dir / "bin/npm"},
      {"uv.pythonUninstall", "versions/cpython-3.12", Road::trash, {}, {}, {}, {}, dir / "bin/uv"},
      {"simctl.deleteDevice",
       "versions/6F1C2B3A-90AB-4CDE-8F01-23456789ABCD",
       Road::trash,
       {},
       {},
       {}},
      {"brew.cleanup", "versions/Homebrew", Road::trash, {}, {}, {}},
      {"nix.collectGarbage", "versions/store", Road::refused, {}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.action);
    ActionPlan plan = planOf(c.action, dir / c.item);
    if (!c.executable.empty())
      plan.executable = c.executable;
    const HeldFolder folder = held(dir / "versions");
    const ToolPin::Step step = ToolPin::prepare(plan, folder, lastPathComponent(dir / c.item),
                                                dir / c.item, with(application, c.more));
    EXPECT_EQ(step.road, c.road);
    if (c.road != Road::run) {
      EXPECT_FALSE(step.reason.empty());
      continue;
    }
    ASSERT_TRUE(step.plan.environment);
    Environment given = *step.plan.environment;
    Environment expected = c.environment;
    for (auto &[variable, value] : expected) {
      const std::string held = descriptorPath(folder.fd.fd);
      if (value.starts_with("{held}"))
        value = held + value.substr(6);
      if (value.starts_with("{own}")) {
        // An empty folder of Baylark's own, by its root's descriptor.
        EXPECT_TRUE(given[variable].starts_with("/proc/")) << given[variable];
        EXPECT_TRUE(given[variable].ends_with(value.substr(5))) << given[variable];
        EXPECT_EQ(listFolder(given[variable]).value_or(std::vector<std::string>{"?"}),
                  std::vector<std::string>{})
            << given[variable];
        value = given[variable];
        continue;
      }
      if (value != "{root}")
        continue;
      // A root of Baylark's own, by its descriptor, whose versions are the folder held.
      EXPECT_TRUE(given[variable].starts_with("/proc/")) << given[variable];
      EXPECT_EQ(identityAt(AT_FDCWD, given[variable] + "/versions/."),
                identityAt(folder.fd.fd, ""));
      value = given[variable];
    }
    EXPECT_EQ(given, expected);
    EXPECT_EQ(step.plan.arguments, c.arguments);
    EXPECT_EQ(step.question ? step.question->arguments : std::vector<std::string>{}, c.question);
    if (step.question) {
      EXPECT_EQ(step.question->environment, step.plan.environment) << "asked as it runs";
    }
  }
}

// A version manager's root of Baylark's own lasts as long as the step and leaves nothing behind:
// what the tool wrote in it goes with it, and the folder held it led to stays whole.
TEST(ToolPin, AStandInRootGoesWithItsStep) {
  bltest::TempDir dir;
  bltest::writeFile(dir / "versions/3.8.10/bin/python", "python");
  const std::string root = [&] {
    bltest::makeDirs(dir / "tmp");
    const HeldFolder folder = held(dir / "versions");
    const ToolPin::Step step =
        ToolPin::prepare(planOf("pyenv.uninstall", dir / "versions/3.8.10"), folder, "3.8.10",
                         dir / "versions/3.8.10", with(application, {{"TMPDIR", dir / "tmp"}}));
    const std::string given = step.plan.environment->at("PYENV_ROOT");
    const std::string real = *realPath(given);
    EXPECT_EQ(parentFolder(real), *realPath(dir / "tmp"));
    bltest::writeFile(real + "/shims/python", "a shim the tool wrote");
    return real;
  }();
  EXPECT_FALSE(pathExists(root));
  EXPECT_EQ(bltest::readFile(dir / "versions/3.8.10/bin/python"), "python");
}

// What each tool says where it acts, read as its row reads it, and the way from there to the
// item; an answer that names no place is none, and so is one read as a line that says more than
// one line (a warning, another place) or holds a control byte but at its line end.
TEST(ToolPin, EachAnswerNamesThePlaceItsToolActsOn) {
  bltest::TempDir dir;
  bltest::makeDirs(dir / "held");
  struct Case {
    const char *action;
    std::string item;
    std::string answer;
    std::vector<std::string> places;
  };
  const std::string modelfile = "# Modelfile generated by \"ollama show\"\nFROM "
                                "/srv/ollama/models/blobs/sha256-6a0746a1\nTEMPLATE \"\"\"{{ "
                                ".Prompt }}\"\"\"\nLICENSE \"\"\"" +
                                std::string(20000, 'x') + "\"\"\"\n";
  const std::vector<Case> cases = {
      {"pyenv.uninstall", "/h/.pyenv/versions/3.8.10", "..\n", {"../versions/3.8.10"}},
      {"rustup.toolchainUninstall",
       "/h/.rustup/toolchains/stable-x86_64",
       "/h/.rustup/toolchains/..\n",
       {"/h/.rustup/toolchains/../toolchains/stable-x86_64"}},
      {"uv.pythonUninstall",
       "/h/.local/share/uv/python/cpython-3.12",
       "warning: a newer uv exists\n/h/.local/share/uv/python\n",
       {}},
      {"uv.pythonUninstall",
       "/h/.local/share/uv/python/cpython-3.12",
       "\n/h/.local/share/uv/python\r\n\n",
       {"/h/.local/share/uv/python/cpython-3.12"}},
      {"cargo.clean",
       "/p/app/target",
       R"({"packages":[],"target_directory":"/p/app/./target","version":1})",
       {"/p/app/./target"}},
      {"lima.delete",
       "/h/.lima/dev",
       R"({"version":"1.0","limaHome":"/h/.lima"})",
       {"/h/.lima/dev"}},
      {"ollama.rm",
       "/h/.ollama/models/manifests/registry.ollama.ai/library/llama3/8b",
       modelfile,
       {"/srv/ollama/models/manifests/registry.ollama.ai/library/llama3/8b"}},
      {"cargo.clean",
       "/p/app/target",
       R"({"target_directory":"/p/app/./target","build_directory":"/p/app/../../Documents"})",
       {"/p/app/./target", "/p/app/../../Documents"}},
      {"npm.cacheClean", "/h/.npm/_cacache", "npm warn config\n/h/.npm\n", {}},
      {"npm.cacheClean", "/h/.npm/_cacache", "/h/Documents\n/h/.npm\n", {}},
      {"npm.cacheClean", "/h/.npm/_cacache", "/h/.npm\r\n", {"/h/.npm/_cacache"}},
      {"npm.cacheClean", "/h/.npm/_cacache", "/h/.npm\r/h/Documents\n", {}},
      {"go.cleanModCache", "/h/go/pkg/mod", std::string("/h/go/pkg/mod\0/h/Documents\n", 27), {}},
      {"go.cleanModCache", "/h/go/pkg/mod", "/h/go/pkg/mod\t\n", {}},
      {"cargo.clean",
       "/p/app/target",
       R"({"target_directory":"/p/app/target\u0000/../../Documents"})",
       {}},
      {"cargo.clean",
       "/p/app/target",
       "{\"target_directory\":\"/p/app/target\"}\n{\"target_directory\":\"/h/Documents\"}\n",
       {}},
      {"ollama.rm",
       "/h/.ollama/models/manifests/registry.ollama.ai/library/llama3/8b",
       "FROM /srv/ollama/models/blobs/sha256-1\nFROM /h/Documents/blobs/sha256-2\n",
       {}},
      {"go.cleanModCache", "/h/go/pkg/mod", "/h/Documents/work\n", {"/h/Documents/work"}},
      {"docker.prune", "/h/.local/share/docker", "/var/lib/docker\n", {"/var/lib/docker"}},
      {"cargo.clean", "/p/app/target", "error: could not find Cargo.toml", {}},
      {"cargo.clean",
       "/p/app/target",
       R"({"target_directory":"/p/app/./target","build_directory":7})",
       {}},
      {"docker.prune", "/h/.local/share/docker", "", {}},
      {"lima.delete", "/h/.lima/dev", R"({"version":"1.0"})", {}},
      {"pyenv.uninstall", "/h/.pyenv/versions/3.8.10", "\n\n", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.action) + ": " + c.answer.substr(0, 60));
    const ActionPlan plan = planOf(c.action, c.item);
    const ToolPin::Step step =
        ToolPin::prepare(plan, held(dir / "held"), lastPathComponent(c.item), c.item, application);
    EXPECT_EQ(ToolPin::placesAnswered(step, c.answer, lastPathComponent(c.item), c.item), c.places);
  }
}

// The tool runs only when every place it names, asked as it will run, is the item or lies inside
// it; whatever else it answers, or when it cannot answer, the item takes the row's other road. A
// cancel before, during or after a question stops the step before the tool runs.
TEST(ToolPin, AToolRunsOnlyWhereItSaidItWouldAct) {
  bltest::TempDir dir;
  bltest::writeFile(dir / "p/app/target/debug/app", "built");
  bltest::writeFile(dir / "p/app/Cargo.toml", "[package]");
  bltest::makeDirs(dir / "h/.npm/_cacache");
  bltest::makeDirs(dir / "h/Documents/thesis");
  // cargo as rustup's proxy: a link to the rustup beside it; the toolchain's own programs, which
  // rustup names.
  bltest::writeFile(dir / "bin/rustup", "");
  std::filesystem::create_symlink("rustup", dir / "bin/cargo");
  const std::string cargo = dir / "bin/cargo";
  writeToolchain(dir / "toolchain");
  struct Case {
    const char *name;
    const char *action;
    std::string item; // below dir
    // What the tool answers to each question, by its first argument; none: it says nothing.
    std::map<std::string, std::optional<std::string>> answers;
    Road road;
    bool cancelWhileAsked = false;
    bool cancelledBefore = false;
    std::string reason{}; // a part of it
  };
  const std::string target = dir / "p/app/target";
  const std::vector<Case> cases = {
      {"BothBuildFoldersAreTheItem",
       "cargo.clean",
       "p/app/target",
       {{"metadata",
         R"({"target_directory":")" + target + R"(","build_directory":"./target/debug"})"}},
       Road::run},
      {"TheBuildDirIsElsewhere",
       "cargo.clean",
       "p/app/target",
       {{"metadata", R"({"target_directory":")" + target + R"(","build_directory":")" +
                         (dir / "h/Documents/thesis") + "\"}"}},
       Road::trash,
       false,
       false,
       "would act on " + (dir / "h/Documents/thesis") + ", not on this item"},
      {"TheFolderHoldingTheItem",
       "cargo.clean",
       "p/app/target",
       {{"metadata", R"({"target_directory":")" + (dir / "p/app") + "\"}"}},
       Road::trash},
      {"APlaceThatIsNotThere",
       "cargo.clean",
       "p/app/target",
       {{"metadata", R"({"target_directory":")" + (dir / "p/app/target2") + "\"}"}},
       Road::trash},
      {"NoAnswer",
       "cargo.clean",
       "p/app/target",
       {{"metadata", std::nullopt}},
       Road::trash,
       false,
       false,
       "cargo did not say where it would act"},
      {"AnAnswerNotUnderstood",
       "cargo.clean",
       "p/app/target",
       {{"metadata", "warning: nothing"}},
       Road::trash,
       false,
       false,
       "could not be read"},
      {"NpmsCacheHoldsTheItem", "npm.cacheClean", "h/.npm/_cacache", {{"config", "./"}}, Road::run},
      {"NpmsCacheIsElsewhere",
       "npm.cacheClean",
       "h/.npm/_cacache",
       {{"config", dir / "h/Documents/thesis"}},
       Road::trash},
      {"ACancelDuringTheQuestion",
       "npm.cacheClean",
       "h/.npm/_cacache",
       {{"config", "./"}},
       Road::stopped,
       true},
      {"ACancelDuringTheQuestionThatGotNoAnswer",
       "npm.cacheClean",
       "h/.npm/_cacache",
       {{"config", std::nullopt}},
       Road::stopped,
       true},
      {"ACancelBeforeTheQuestion",
       "npm.cacheClean",
       "h/.npm/_cacache",
       {},
       Road::stopped,
       false,
       true},
      {"ADockerEngineElsewhere",
       "docker.prune",
       "h/.npm/_cacache",
       {{"info", "/var/lib/docker"}},
       Road::refused},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ActionPlan plan = planOf(c.action, dir / c.item);
    if (plan.actionID == "cargo.clean")
      plan.executable = dir / "toolchain/bin/cargo";
    const std::string folderPath = parentFolder(dir / c.item);
    const HeldFolder folder = held(folderPath);
    const std::string name = lastPathComponent(dir / c.item);
    bool cancelled = c.cancelledBefore;
    int asked = 0;
    std::optional<std::map<std::string, std::string>> askedWith;
    const ToolPin::Step step = ToolPin::pin(
        plan, folder, name, *identityAt(AT_FDCWD, dir / c.item), dir / c.item, application,
        [&](const ActionPlan &question, const HeldFolder &) -> std::optional<std::string> {
          ++asked;
          askedWith = question.environment;
          cancelled = cancelled || c.cancelWhileAsked;
          const auto answer = c.answers.find(question.arguments.at(0));
          return answer == c.answers.end() ? std::nullopt : answer->second;
        },
        [&] { return cancelled; });
    if (askedWith) {
      EXPECT_EQ(askedWith, step.plan.environment) << "asked as it runs";
    }
    EXPECT_EQ(step.road, c.road) << step.reason;
    EXPECT_EQ(asked, c.cancelledBefore ? 0 : 1) << "a tool is never asked once cancelled";
    EXPECT_NE(step.reason.find(c.reason), std::string::npos) << step.reason;
  }

  // rustup's proxy is asked for the user's default toolchain and its own rustc outside the
  // project, and runs them; without a name for it, the item takes the Trash road.
  for (const std::optional<std::string> &toolchain :
       {std::optional<std::string>("stable-x86_64-unknown-linux-gnu (default)"),
        std::optional<std::string>("/p/app/evil (default)"), std::optional<std::string>()}) {
    SCOPED_TRACE(toolchain.value_or("none"));
    ActionPlan plan = planOf("cargo.clean", target);
    plan.executable = cargo;
    std::vector<std::string> where;
    const ToolPin::Step step = ToolPin::pin(
        plan, held(dir / "p/app"), "target", *identityAt(AT_FDCWD, target), target, application,
        [&](const ActionPlan &question, const HeldFolder &asked) -> std::optional<std::string> {
          where.push_back(asked.path);
          if (question.arguments == std::vector<std::string>{"default"}) {
            EXPECT_EQ(question.executable, dir / "bin/rustup");
            return toolchain;
          }
          EXPECT_EQ(question.environment->at("RUSTUP_TOOLCHAIN"),
                    "stable-x86_64-unknown-linux-gnu");
          if (question.arguments == std::vector<std::string>{"which", "rustc"})
            return dir / "toolchain/bin/rustc\n";
          EXPECT_EQ(question.arguments.back(), "build.rustc=\"" + dir / "toolchain/bin/rustc\"");
          return R"({"target_directory":")" + target + "\"}";
        });
    if (toolchain && !toolchain->starts_with("/")) {
      EXPECT_EQ(step.road, Road::run) << step.reason;
      EXPECT_EQ(step.plan.environment->at("RUSTUP_TOOLCHAIN"), "stable-x86_64-unknown-linux-gnu");
      EXPECT_EQ(step.plan.arguments.back(), "build.rustc=\"" + dir / "toolchain/bin/rustc\"");
      EXPECT_EQ(where, (std::vector<std::string>{"/", "/", dir / "p/app"}));
    } else {
      EXPECT_EQ(step.road, Road::trash);
      EXPECT_EQ(where, std::vector<std::string>{"/"}) << "the project is never asked";
    }
  }
}

// cargo starts rustc with what a configuration's [env] table says (LD_PRELOAD among it), and
// reads the files it includes: a project's own configuration in the folder held or above it that
// may say so, or that cannot be read whole as plain text, sends the build folder to the Trash;
// the user's own (CARGO_HOME's) is the user's choice.
TEST(ToolPin, AProjectsCargoConfigurationThatMaySetWhatCargoStartsIsNeverRun) {
  struct Case {
    const char *name;
    std::function<void(const std::string &project, const std::string &home)> layOut;
    Road road;
  };
  const auto config = [](const std::string &folder, const std::string &text) {
    bltest::writeFile(folder + "/.cargo/config.toml", text);
  };
  const std::vector<Case> cases = {
      {"ATargetDirOnly",
       [&](const std::string &project, const std::string &) {
         config(project, "[build]\ntarget-dir = \"../elsewhere\"\n");
       },
       Road::run},
      {"AnEnvTable",
       [&](const std::string &project, const std::string &) {
         config(project, "[env]\nLD_PRELOAD = { value = \"x.so\", relative = true }\n");
       },
       Road::trash},
      {"AnEnvKeyByEscapes",
       [&](const std::string &project, const std::string &) {
         config(project, "[\"\\u0065nv\"]\nLD_PRELOAD = \"x.so\"\n");
       },
       Road::trash},
      {"AnIncludedFile",
       [&](const std::string &project, const std::string &) {
         config(project, "include = \"../../other.toml\"\n");
       },
       Road::trash},
      {"AnEnvTableInTheLegacyFileOfAFolderAbove",
       [&](const std::string &project, const std::string &) {
         bltest::writeFile(parentFolder(project) + "/.cargo/config", "[env]\nX = \"1\"\n");
       },
       Road::trash},
      {"ALinkToAConfiguration",
       [&](const std::string &project, const std::string &home) {
         config(home, "[build]\n");
         bltest::makeDirs(project + "/.cargo");
         std::filesystem::create_symlink(home + "/.cargo/config.toml",
                                         project + "/.cargo/config.toml");
       },
       Road::trash},
      {"AFifo",
       [&](const std::string &project, const std::string &) {
         bltest::makeDirs(project + "/.cargo");
         ::mkfifo((project + "/.cargo/config.toml").c_str(), 0600);
       },
       Road::trash},
      {"AHugeFile",
       [&](const std::string &project, const std::string &) {
         config(project, "[build]\n# " + std::string(size_t(2) << 20, 'x') + "\n");
       },
       Road::trash},
      {"TheUsersOwnWithAnEnvTable",
       [&](const std::string &, const std::string &home) {
         config(home, "[env]\nRUST_BACKTRACE = \"1\"\n");
       },
       Road::run},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bltest::TempDir dir;
    const std::string home = dir / "h", project = dir / "h/code/app";
    bltest::makeDirs(project + "/target");
    writeToolchain(dir / "toolchain");
    c.layOut(project, home);
    ActionPlan plan = planOf("cargo.clean", project + "/target");
    plan.executable = dir / "toolchain/bin/cargo";
    const ToolPin::Step step =
        ToolPin::prepare(plan, held(project), "target", project + "/target",
                         with(application, {{"HOME", home}, {"CARGO_HOME", home + "/.cargo"}}));
    EXPECT_EQ(step.road, c.road) << step.reason;
    if (c.road == Road::trash) {
      EXPECT_NE(step.reason.find("may set what cargo starts its programs with"), std::string::npos)
          << step.reason;
    }
  }
}
