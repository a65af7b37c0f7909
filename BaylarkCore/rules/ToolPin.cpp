#include "ToolPin.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ActionRunner.h"
#include "HeldActs.h"
#include "JsonFields.h"
#include "TextSplit.h"

namespace baylark {

namespace {

// What a variable of the tool's is set to.
enum class Value {
  folder,      // the folder held, by its descriptor
  item,        // the item in it, through the folder's descriptor
  standInRoot, // a stand-in root whose entry `text` is the folder held
  localEngine, // the engine the application was started with (`text` when none), on this computer
  text,        // `text` as written
};

struct Setting {
  std::string_view variable;
  Value value;
  std::string_view text{};
};

// How a tool's answer names the places it will act on.
enum class Reading {
  argument,     // none is asked: the run names its place itself, from the folder held ("./env")
  lastLine,     // its last line is the place
  cargoFolders, // cargo metadata's JSON: "target_directory" and, where it has one,
                // "build_directory"
  limaHome,     // limactl info's JSON, "limaHome"
  modelBlob,    // ollama's Modelfile: the models folder holding the blob of its FROM line
};

struct Question {
  std::vector<std::string_view> arguments; // "{name}": the item's name; "{last}": the plan's last
  Reading reading;
  // From the place answered to the item: "{name}" the item's name, "{fromModels}" its path below
  // the models folder; empty when the answer is the item itself.
  std::string_view toItem{};
};

struct Row {
  std::string_view id;
  std::string_view what; // the item in words, for the failure after a run that left it
  std::vector<Setting> settings{};
  // Variables of the application's the tool needs to find itself (its toolchain, its runtime):
  // none of them chooses where it acts, which the row pins.
  std::vector<std::string_view> kept{};
  std::vector<std::string_view> added{}; // arguments added to the plan's, as in a question
  // How the tool says where it will act; none: it cannot, and never runs.
  std::optional<Question> question{};
  // rustup's proxy runs the toolchain a project's own file names, even one at a path in it: the
  // user's default is asked outside the project and set.
  bool toolchain = false;
};

std::vector<std::string_view> concatenated(std::vector<std::string_view> first,
                                           const std::vector<std::string_view> &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Cargo's places and the programs it runs, over what its configuration files and variables say:
// both build folders are the item, and rustc is the toolchain's own, never one a project's
// configuration names (a --config value outranks every file).
const std::vector<std::string_view> cargoPins = {
    "--config", "build.build-dir={quotedName}", "--config", "build.rustc=\"rustc\"",
    "--config", "build.rustc-wrapper=\"\"",     "--config", "build.rustc-workspace-wrapper=\"\""};

// The variables of Go's that outrank its own env file: none of that file is read, and the
// toolchain a module names is never fetched and run.
const Setting goEnvironmentOff{"GOENV", Value::text, "off"};
const Setting goLocalToolchain{"GOTOOLCHAIN", Value::text, "local"};

// Every tool's. The application's other variables never reach a tool: one that would choose
// another place for it (CARGO_TARGET_DIR, PYENV_ROOT, npm_config_cache, XDG_CACHE_HOME, ...) is
// left out. A row without a question never runs its tool.
const std::vector<Row> &table() {
  static const std::vector<Row> rows = {
      {"simctl.deleteDevice", "the simulator"},
      {"simctl.deleteRuntime", "the runtime"},
      // The emulator's own file names the folder it deletes, beside the item.
      {"avdmanager.delete", "the emulator"},
      {"sdkmanager.uninstall", "the SDK package"},
      {"brew.cleanup", "Homebrew's cache"},
      {"npm.cacheClean",
       "npm's cache",
       {{"npm_config_cache", Value::folder}},
       {},
       {},
       Question{{"config", "get", "cache"}, Reading::lastLine, "_cacache"}},
      {"pnpm.storePrune", "pnpm's store"},
      {"uv.cacheClean", "uv's cache"},
      {"uv.pythonUninstall",
       "this Python version",
       {{"UV_PYTHON_INSTALL_DIR", Value::folder}},
       {},
       {},
       Question{{"python", "dir"}, Reading::lastLine, "{name}"}},
      {"poetry.cacheClear", "Poetry's cache"},
      {"conda.clean", "conda's packages"},
      // Given the place itself, relative to the folder held.
      {"conda.envRemove", "the environment", {}, {}, {}, Question{{}, Reading::argument}},
      {"pyenv.uninstall",
       "this Python version",
       {{"PYENV_ROOT", Value::standInRoot, "versions"}},
       {},
       {},
       Question{{"root"}, Reading::lastLine, "versions/{name}"}},
      {"rbenv.uninstall",
       "this Ruby version",
       {{"RBENV_ROOT", Value::standInRoot, "versions"}},
       {},
       {},
       Question{{"root"}, Reading::lastLine, "versions/{name}"}},
      {"rustup.toolchainUninstall",
       "the toolchain",
       {{"RUSTUP_HOME", Value::standInRoot, "toolchains"}},
       {"CARGO_HOME"},
       {},
       Question{{"show", "home"}, Reading::lastLine, "toolchains/{name}"}},
      {"cargo.clean",
       "the build folder",
       {},
       {"CARGO_HOME", "RUSTUP_HOME", "RUSTUP_TOOLCHAIN"},
       concatenated({"--target-dir", "./{name}"}, cargoPins),
       Question{concatenated({"metadata", "--format-version", "1", "--no-deps", "--offline",
                              "--manifest-path", "./Cargo.toml", "--config",
                              "build.target-dir={quotedName}"},
                             cargoPins),
                Reading::cargoFolders},
       true},
      {"go.cleanCache",
       "Go's build cache",
       {goEnvironmentOff, goLocalToolchain, {"GOCACHE", Value::item}},
       {},
       {},
       Question{{"env", "GOCACHE"}, Reading::lastLine}},
      {"go.cleanModCache",
       "Go's module cache",
       {goEnvironmentOff, goLocalToolchain, {"GOMODCACHE", Value::item}},
       {},
       {},
       Question{{"env", "GOMODCACHE"}, Reading::lastLine}},
      {"flutter.pubCacheClean", "the package cache"},
      {"dotnet.nugetLocalsClear", "NuGet's caches"},
      {"cypress.cachePrune", "Cypress's cache"},
      {"nix.collectGarbage", "the Nix store"},
      // The engine is the one the application was started with (a variable over the user's
      // current context), asked where it keeps its data.
      {"docker.prune",
       "Docker's data",
       {{"DOCKER_HOST", Value::localEngine, "unix:///var/run/docker.sock"}},
       {},
       {},
       Question{{"info", "--format", "{{.DockerRootDir}}"}, Reading::lastLine}},
      {"podman.prune", "Podman's data"},
      {"colima.prune", "Colima's cache"},
      {"lima.delete",
       "the virtual machine",
       {{"LIMA_HOME", Value::folder}},
       {},
       {},
       Question{{"info"}, Reading::limaHome, "{name}"}},
      {"vagrant.boxRemove", "the box"},
      // The models' server decides where they lie: asked, it names the folder of a model's blob.
      {"ollama.rm",
       "the model",
       {},
       {},
       {},
       Question{{"show", "--modelfile", "{last}"}, Reading::modelBlob, "{fromModels}"}},
  };
  return rows;
}

const Row *rowOf(const std::string &actionID) {
  const auto &rows = table();
  const auto row =
      std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.id == actionID; });
  return row == rows.end() ? nullptr : &*row;
}

// Who the user is and how text reads: what every tool is given of the application's environment.
bool isNeutral(const std::string &variable) {
  static const std::vector<std::string_view> names = {
      "HOME", "USER", "LOGNAME", "LANG", "LANGUAGE", "TZ", "TMPDIR", "XDG_RUNTIME_DIR"};
  return variable.starts_with("LC_") ||
         std::find(names.begin(), names.end(), variable) != names.end();
}

std::string joined(const std::string &folder, const std::string &rest) {
  if (rest.empty())
    return folder;
  return folder.empty() || folder.back() == '/' ? folder + rest : folder + "/" + rest;
}

// The item's path below the models folder it lies in ("manifests/registry/library/model/tag").
std::string belowModels(const std::string &itemPath) {
  static const std::string marker = "/models/";
  const size_t at = itemPath.rfind(marker + "manifests/");
  return at == std::string::npos ? std::string() : itemPath.substr(at + marker.size());
}

// A TOML basic string: cargo reads --config values as TOML.
std::string tomlString(const std::string &text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string filled(std::string_view text, const ActionPlan &plan, const std::string &name,
                   const std::string &itemPath) {
  std::string out(text);
  const auto put = [&](const std::string &key, const std::string &value) {
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
      out.replace(at, key.size(), value);
  };
  put("{name}", name);
  put("{quotedName}", tomlString("./" + name));
  put("{last}", plan.arguments.empty() ? std::string() : plan.arguments.back());
  put("{fromModels}", belowModels(itemPath));
  return out;
}

// The program's own name, as messages show it.
std::string toolName(const ActionPlan &plan) {
  return plan.executable ? lastPathComponent(*plan.executable) : std::string("the tool");
}

std::string lastLine(const std::string &text) {
  std::vector<std::string> lines = splitDroppingEmpty(text, '\n');
  while (!lines.empty()) {
    std::string line = lines.back();
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    if (!line.empty())
      return line;
    lines.pop_back();
  }
  return {};
}

std::optional<std::string> modelsFolderOfBlob(const std::string &modelfile) {
  static const std::string blobs = "/blobs/";
  for (const std::string &line : splitDroppingEmpty(modelfile, '\n')) {
    if (!line.starts_with("FROM /"))
      continue;
    const size_t at = line.find(blobs);
    if (at != std::string::npos)
      return line.substr(5, at - 5);
  }
  return std::nullopt;
}

// cargo's build folders: "target_directory", and "build_directory" where this cargo has one.
std::vector<std::string> cargoFolders(const std::string &answer) {
  const nlohmann::json metadata = nlohmann::json::parse(answer, nullptr, false);
  const std::optional<std::string> target = json_fields::stringAt(metadata, "target_directory");
  if (!target)
    return {};
  std::vector<std::string> folders{*target};
  if (metadata.contains("build_directory")) {
    const std::optional<std::string> build = json_fields::stringAt(metadata, "build_directory");
    if (!build)
      return {};
    folders.push_back(*build);
  }
  return folders;
}

// The item takes its row's other road, for `reason`.
ToolPin::Step otherRoad(ToolPin::Step step, std::string reason) {
  step.road = step.plan.fallback == ActionPlan::Fallback::trash ? ToolPin::Step::Road::trash
                                                                : ToolPin::Step::Road::refused;
  step.reason = std::move(reason);
  return step;
}

ToolPin::Step stoppedStep(ToolPin::Step step) {
  step.road = ToolPin::Step::Road::stopped;
  step.reason = "the removal was stopped before " + toolName(step.plan) + " ran";
  return step;
}

// rustup's own program beside `executable` when that is one of its proxies (a link to it or the
// same file), where `rustup default` answers.
std::optional<std::string> rustupBeside(const std::string &executable) {
  const std::string rustup = joined(parentFolder(executable), "rustup");
  struct stat tool {};
  struct stat manager {};
  if (::stat(executable.c_str(), &tool) != 0 || ::stat(rustup.c_str(), &manager) != 0)
    return std::nullopt;
  if (tool.st_dev != manager.st_dev || tool.st_ino != manager.st_ino)
    return std::nullopt;
  return rustup;
}

// The user's default toolchain as `rustup default` names it ("stable-x86_64-unknown-linux-gnu
// (default)"): a name, never a path.
std::optional<std::string> toolchainNamed(const std::string &answer) {
  const std::string line = lastLine(answer);
  const std::string name = line.substr(0, line.find(' '));
  if (name.empty() || name.find('/') != std::string::npos || name.starts_with("-"))
    return std::nullopt;
  return name;
}

// Whether `place`, reached from `from` as the tool reaches it, is the item or lies inside it: the
// place itself (a link at its end not followed, as a tool removes the link), then each folder
// above it by "..". A place that is not there is neither.
bool isItemOrInside(int from, const std::string &place, const FileIdentity &item) {
  const std::optional<FileIdentity> there = identityAt(from, place);
  if (!there)
    return false;
  if (item.matches(*there, true))
    return true;
  struct stat facts {};
  const bool folder =
      ::fstatat(from, place.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(facts.st_mode);
  std::string start = place;
  if (!folder) {
    const size_t slash = start.find_last_of('/');
    start = slash == std::string::npos ? "." : slash == 0 ? "/" : start.substr(0, slash);
  }
  UniqueFd up(::openat(from, start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // Each folder above is looked at once; "/" is its own parent.
  while (up.fd >= 0) {
    const std::optional<FileIdentity> here = identityAt(up.fd, "");
    if (!here)
      return false;
    if (item.matches(*here, true))
      return true;
    UniqueFd parent(::openat(up.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<FileIdentity> above =
        parent.fd >= 0 ? identityAt(parent.fd, "") : std::nullopt;
    if (!above || (above->device == here->device && above->inode == here->inode))
      return false;
    up = std::move(parent);
  }
  return false;
}

// Where a stand-in root may be made, in order: the user's runtime folder, the temp folders.
std::vector<std::string> standInBases(const std::map<std::string, std::string> &application) {
  std::vector<std::string> bases;
  for (const char *variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const auto found = application.find(variable);
    if (found != application.end() && found->second.starts_with("/"))
      bases.push_back(found->second);
  }
  bases.push_back("/tmp");
  return bases;
}

} // namespace

class ToolPin::StandInRoot {
public:
  // A new private folder in the first of `bases` that takes one, whose entry `entry` leads to
  // `folder`.
  static Expected<std::shared_ptr<const StandInRoot>, ActError>
  make(const std::vector<std::string> &bases, const std::string &entry, const HeldFolder &folder) {
    Expected<std::shared_ptr<const StandInRoot>, ActError> made = ActError{ENOENT};
    for (const std::string &base : bases)
      if ((made = makeIn(base, entry, folder)))
        break;
    return made;
  }
  ~StandInRoot() { held::removeTree(base_.fd, name_); }
  StandInRoot(const StandInRoot &) = delete;
  StandInRoot &operator=(const StandInRoot &) = delete;

  // As the tool is given it: by its descriptor, never looked up again by name.
  std::string spelled() const { return descriptorPath(root_.fd); }

private:
  StandInRoot(UniqueFd base, std::string name, UniqueFd root)
      : base_(std::move(base)), name_(std::move(name)), root_(std::move(root)) {}

  static Expected<std::shared_ptr<const StandInRoot>, ActError>
  makeIn(const std::string &base, const std::string &entry, const HeldFolder &folder) {
    auto heldBase = held::holdFolder(base, false);
    if (!heldBase)
      return heldBase.error();
    static std::atomic<unsigned> made{0};
    std::random_device random;
    Act<UniqueFd> root = ActError{EEXIST};
    std::string name;
    for (int attempt = 0; attempt < 16 && !root && root.error().error == EEXIST; ++attempt) {
      name = "baylark-tool-" + std::to_string(::getpid()) + "-" + std::to_string(made++) + "-" +
             std::to_string(random());
      root = held::makeFolder(heldBase->fd, name, 0700);
    }
    if (!root)
      return root.error();
    auto standIn = std::shared_ptr<StandInRoot>(
        new StandInRoot(std::move(heldBase).value(), name, std::move(root).value()));
    if (const Act<Done> linked =
            held::makeLink(standIn->root_.fd, entry, descriptorPath(folder.fd.fd));
        !linked)
      return linked.error();
    return std::shared_ptr<const StandInRoot>(std::move(standIn));
  }

  UniqueFd base_;
  std::string name_;
  UniqueFd root_;
};

ToolPin::Step ToolPin::prepare(const ActionPlan &plan, const HeldFolder &folder,
                               const std::string &name, const std::string &itemPath,
                               const std::map<std::string, std::string> &application) {
  Step step;
  step.plan = plan;
  const Row *row = rowOf(plan.actionID);
  std::map<std::string, std::string> environment;
  for (const auto &[variable, value] : application)
    if (isNeutral(variable) ||
        (row && std::find(row->kept.begin(), row->kept.end(), variable) != row->kept.end()))
      environment[variable] = value;
  if (!row) {
    // Not a built-in action's (a command of the application's own): nothing names its place.
    step.plan.environment = std::move(environment);
    return step;
  }
  if (!row->question)
    return otherRoad(std::move(step), toolName(plan) +
                                          " cannot say where it would act, so Baylark cannot hold "
                                          "it to this item");
  const std::string held = descriptorPath(folder.fd.fd);
  for (const Setting &setting : row->settings) {
    std::string value(setting.text);
    switch (setting.value) {
    case Value::folder:
      value = held;
      break;
    case Value::item:
      value = joined(held, name);
      break;
    case Value::standInRoot: {
      auto root = StandInRoot::make(standInBases(application), value, folder);
      if (!root)
        return otherRoad(std::move(step),
                         toolName(plan) + "'s root could not be made: " + root.error().reason());
      step.root = std::move(root).value();
      value = step.root->spelled();
      break;
    }
    case Value::localEngine: {
      const auto given = application.find(std::string(setting.variable));
      if (given != application.end() && !given->second.empty())
        value = given->second;
      // An engine elsewhere keeps its data where no place here can be compared with the item.
      if (!value.starts_with("unix:///"))
        return otherRoad(std::move(step), toolName(plan) + " would act on the engine at " + value +
                                              ", not on this computer");
      break;
    }
    case Value::text:
      break;
    }
    environment[std::string(setting.variable)] = value;
  }
  for (const std::string_view argument : row->added)
    step.plan.arguments.push_back(filled(argument, plan, name, itemPath));
  step.plan.environment = environment;
  if (row->question->reading != Reading::argument) {
    ActionPlan question = step.plan;
    question.arguments.clear();
    for (const std::string_view argument : row->question->arguments)
      question.arguments.push_back(filled(argument, plan, name, itemPath));
    step.question = std::move(question);
  }
  const std::optional<std::string> rustup =
      row->toolchain && plan.executable && !environment.contains("RUSTUP_TOOLCHAIN")
          ? rustupBeside(*plan.executable)
          : std::nullopt;
  if (rustup) {
    ActionPlan toolchain = step.plan;
    toolchain.executable = *rustup;
    toolchain.arguments = {"default"};
    step.toolchainQuestion = std::move(toolchain);
  }
  return step;
}

std::vector<std::string> ToolPin::placesAnswered(const Step &step, const std::string &answer,
                                                 const std::string &name,
                                                 const std::string &itemPath) {
  const Row *row = rowOf(step.plan.actionID);
  if (!row || !row->question)
    return {};
  std::vector<std::string> places;
  switch (row->question->reading) {
  case Reading::argument:
    return {};
  case Reading::lastLine:
    places = {lastLine(answer)};
    break;
  case Reading::cargoFolders:
    places = cargoFolders(answer);
    break;
  case Reading::limaHome:
    places = {json_fields::stringAt(nlohmann::json::parse(answer, nullptr, false), "limaHome")
                  .value_or("")};
    break;
  case Reading::modelBlob:
    places = {modelsFolderOfBlob(answer).value_or("")};
    break;
  }
  const std::string toItem = filled(row->question->toItem, step.plan, name, itemPath);
  // A way below the models folder that the item's path does not give names no place.
  if (row->question->toItem == "{fromModels}" && toItem.empty())
    return {};
  for (std::string &place : places) {
    if (place.empty())
      return {};
    place = joined(place, toItem);
  }
  return places;
}

std::optional<std::string> ToolPin::askTool(const ActionPlan &question, const HeldFolder &folder,
                                            const CancelTest &stop) {
  return ActionRunner::ask(question, questionTimeout, &folder, answerByteCap, stop);
}

ToolPin::Step ToolPin::pin(const ActionPlan &plan, const HeldFolder &folder,
                           const std::string &name, const FileIdentity &identity,
                           const std::string &itemPath,
                           const std::map<std::string, std::string> &application, const Asker &ask,
                           const CancelTest &cancelled) {
  Step step = prepare(plan, folder, name, itemPath, application);
  if (step.road != Step::Road::run)
    return step;
  if (cancelRequested(cancelled))
    return stoppedStep(std::move(step));
  const std::string tool = toolName(plan);

  if (step.toolchainQuestion) {
    // Asked where no project is: its toolchain file is never read.
    const HeldFolder outside{UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"};
    const std::optional<std::string> answer = ask(*step.toolchainQuestion, outside);
    if (cancelRequested(cancelled))
      return stoppedStep(std::move(step));
    const std::optional<std::string> toolchain = answer ? toolchainNamed(*answer) : std::nullopt;
    if (!toolchain)
      return otherRoad(std::move(step),
                       tool + " would run the toolchain the project names, and rustup did not "
                              "say which toolchain is yours");
    (*step.plan.environment)["RUSTUP_TOOLCHAIN"] = *toolchain;
    if (step.question)
      (*step.question->environment)["RUSTUP_TOOLCHAIN"] = *toolchain;
  }

  std::vector<std::string> places;
  if (step.question) {
    const std::optional<std::string> answer = ask(*step.question, folder);
    if (cancelRequested(cancelled))
      return stoppedStep(std::move(step));
    // An answer of nothing but blanks says nothing either.
    if (!answer || lastLine(*answer).empty())
      return otherRoad(std::move(step), tool + " did not say where it would act");
    places = placesAnswered(step, *answer, name, itemPath);
    if (places.empty())
      return otherRoad(std::move(step), tool + "'s answer to where it would act could not be read");
  } else {
    // The run names its places itself, from the folder held.
    for (const std::string &argument : step.plan.arguments)
      if (argument.starts_with("./"))
        places.push_back(argument);
    if (places.empty())
      return otherRoad(std::move(step), tool + " names no place of this item");
  }
  for (const std::string &place : places) {
    // Resolved as the tool resolves it, from the folder it runs in.
    const bool absolute = place.starts_with("/");
    if (isItemOrInside(absolute ? AT_FDCWD : folder.fd.fd, place, identity))
      continue;
    return otherRoad(std::move(step), tool + " would act on " +
                                          (absolute ? place : joined(folder.path, place)) +
                                          ", not on this item");
  }
  return step;
}

std::string ToolPin::leftInPlace(const ActionPlan &plan) {
  const Row *row = rowOf(plan.actionID);
  const std::string what = row ? std::string(row->what) : std::string("the item");
  return toolName(plan) + " finished, but " + what + " is still there: nothing of it was removed";
}

} // namespace baylark
