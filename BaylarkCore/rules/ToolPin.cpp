#include "ToolPin.h"

#include <algorithm>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "JsonFields.h"
#include "TextSplit.h"

namespace baylark {

namespace {

// A place beside the item a variable is set to: the folder held (the tool's current folder), the
// folder holding it, or the root of the SDK package the arguments name (as many folders above the
// held one as the package path has parts after its first).
enum class Place { folder, aboveFolder, packageRoot };
// How the place is spelled: relative to the folder held, so the tool resolves it from the folder
// it runs in, or as the kernel names the held folder now (for the tools that want a full path).
enum class Spelling { relative, absolute };

struct Setting {
  std::string_view variable;
  Place place;
  Spelling spelling;
};

// How a tool's answer names the place it will act on.
enum class Reading {
  lastLine,        // its last line is the place
  targetDirectory, // cargo metadata's JSON, "target_directory"
  limaHome,        // limactl info's JSON, "limaHome"
  modelBlob,       // ollama's Modelfile: the models folder holding the blob of its FROM line
};

struct Question {
  std::vector<std::string_view> arguments; // "{name}": the item's name; "{last}": the plan's last
  Reading reading;
  // From the place answered to the item: "{name}" the item's name, "{fromModels}" its path below
  // the models folder; empty when the answer is the item itself.
  std::string_view toItem;
};

struct Row {
  std::string_view id;
  std::string_view what; // the item in words, for the failure after a run that left it
  std::vector<Setting> settings;
  // Variables of the application's the tool needs to find itself (its toolchain, its runtime):
  // none of them chooses where it acts, which the row pins on the command line.
  std::vector<std::string_view> kept{};
  std::vector<std::string_view> added{}; // arguments added to the plan's, as in a question
  std::optional<Question> question{};
  // The tool looks the item up where it cannot be told to: it is never run for it.
  bool unpinnable = false;
};

// Every tool's. The application's other variables never reach a tool: one that would choose
// another place for it (CARGO_TARGET_DIR, PYENV_ROOT, npm_config_cache, XDG_CACHE_HOME, ...) is
// left out, so a tool that the row does not pin acts where the catalog looked, its default under
// home.
const std::vector<Row> &table() {
  static const std::vector<Row> rows = {
      {"simctl.deleteDevice", "the simulator", {}, {}, {}, std::nullopt, true},
      // The runner looks the runtime up by its place in the simulator's own list.
      {"simctl.deleteRuntime", "the runtime", {}},
      {"avdmanager.delete",
       "the emulator",
       {{"ANDROID_AVD_HOME", Place::folder, Spelling::absolute}},
       {"JAVA_HOME"}},
      // Its own option over ANDROID_HOME, named from the folder held like every argument.
      {"sdkmanager.uninstall", "the SDK package", {}, {"JAVA_HOME"}, {"--sdk_root={packageRoot}"}},
      {"brew.cleanup", "Homebrew's cache", {}},
      {"npm.cacheClean", "npm's cache", {}},
      {"pnpm.storePrune", "pnpm's store", {}},
      {"uv.cacheClean", "uv's cache", {}},
      {"uv.pythonUninstall",
       "this Python version",
       {{"UV_PYTHON_INSTALL_DIR", Place::folder, Spelling::absolute}},
       {},
       {},
       Question{{"python", "dir"}, Reading::lastLine, "{name}"}},
      {"poetry.cacheClear", "Poetry's cache", {}},
      {"conda.clean", "conda's packages", {}},
      // Given the place itself, relative to the folder held.
      {"conda.envRemove", "the environment", {}},
      {"pyenv.uninstall",
       "this Python version",
       {{"PYENV_ROOT", Place::aboveFolder, Spelling::relative}},
       {},
       {},
       Question{{"root"}, Reading::lastLine, "versions/{name}"}},
      {"rbenv.uninstall",
       "this Ruby version",
       {{"RBENV_ROOT", Place::aboveFolder, Spelling::relative}},
       {},
       {},
       Question{{"root"}, Reading::lastLine, "versions/{name}"}},
      {"rustup.toolchainUninstall",
       "the toolchain",
       {{"RUSTUP_HOME", Place::aboveFolder, Spelling::relative}},
       {"CARGO_HOME"},
       {},
       Question{{"show", "home"}, Reading::lastLine, "toolchains/{name}"}},
      {"cargo.clean",
       "the build folder",
       {},
       {"CARGO_HOME", "RUSTUP_HOME", "RUSTUP_TOOLCHAIN"},
       {"--target-dir", "./{name}"},
       Question{{"metadata", "--format-version", "1", "--no-deps", "--offline", "--manifest-path",
                 "./Cargo.toml", "--config", "build.target-dir={quotedName}"},
                Reading::targetDirectory,
                ""}},
      {"go.cleanCache", "Go's build cache", {}},
      {"go.cleanModCache", "Go's module cache", {}},
      {"flutter.pubCacheClean", "the package cache", {}},
      {"dotnet.nugetLocalsClear", "NuGet's caches", {}, {"DOTNET_ROOT"}},
      {"cypress.cachePrune", "Cypress's cache", {}},
      {"nix.collectGarbage", "the Nix store", {}},
      {"docker.prune", "Docker's data", {}},
      {"podman.prune", "Podman's data", {}},
      {"colima.prune", "Colima's cache", {}},
      {"lima.delete",
       "the virtual machine",
       {{"LIMA_HOME", Place::folder, Spelling::absolute}},
       {},
       {},
       Question{{"info"}, Reading::limaHome, "{name}"}},
      {"vagrant.boxRemove", "the box", {{"VAGRANT_HOME", Place::aboveFolder, Spelling::absolute}}},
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

// The parts of the SDK package path after its first ("platforms;android-34": one).
size_t packageDepth(const ActionPlan &plan) {
  if (plan.arguments.size() < 2)
    return 0;
  const std::string &package = plan.arguments[1];
  return static_cast<size_t>(std::count(package.begin(), package.end(), ';'));
}

std::string spelled(Place place, Spelling spelling, const ActionPlan &plan,
                    const std::string &heldPath) {
  size_t up = 0;
  if (place == Place::aboveFolder)
    up = 1;
  else if (place == Place::packageRoot)
    up = packageDepth(plan);
  if (spelling == Spelling::relative) {
    std::string relative = up == 0 ? "." : "..";
    for (size_t i = 1; i < up; ++i)
      relative += "/..";
    return relative;
  }
  std::string absolute = heldPath;
  for (size_t i = 0; i < up; ++i)
    absolute = parentFolder(absolute);
  return absolute;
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
                   const std::string &itemPath, const std::string &packageRoot) {
  std::string out(text);
  const auto put = [&](const std::string &key, const std::string &value) {
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
      out.replace(at, key.size(), value);
  };
  put("{name}", name);
  put("{quotedName}", tomlString("./" + name));
  put("{last}", plan.arguments.empty() ? std::string() : plan.arguments.back());
  put("{fromModels}", belowModels(itemPath));
  put("{packageRoot}", packageRoot);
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

} // namespace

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
  if (row->unpinnable) {
    const bool toTrash = plan.fallback == ActionPlan::Fallback::trash;
    step.road = toTrash ? Step::Road::trash : Step::Road::refused;
    step.reason =
        toolName(plan) + " looks it up in a place of its own that Baylark cannot hold it to";
    return step;
  }
  // The kernel's name of the folder held now: what a tool that wants a full path is given.
  const std::string heldPath = pathOfDescriptor(folder.fd.fd).value_or(folder.path);
  const std::string packageRoot = spelled(Place::packageRoot, Spelling::relative, plan, heldPath);
  for (const Setting &setting : row->settings)
    environment[std::string(setting.variable)] =
        spelled(setting.place, setting.spelling, plan, heldPath);
  for (const std::string_view argument : row->added)
    step.plan.arguments.push_back(filled(argument, plan, name, itemPath, packageRoot));
  step.plan.environment = environment;
  if (row->question) {
    ActionPlan question = step.plan;
    question.arguments.clear();
    for (const std::string_view argument : row->question->arguments)
      question.arguments.push_back(filled(argument, plan, name, itemPath, packageRoot));
    step.question = std::move(question);
  }
  return step;
}

std::optional<std::string> ToolPin::placeAnswered(const Step &step, const std::string &answer,
                                                  const std::string &name,
                                                  const std::string &itemPath) {
  const Row *row = rowOf(step.plan.actionID);
  if (!row || !row->question)
    return std::nullopt;
  std::optional<std::string> place;
  switch (row->question->reading) {
  case Reading::lastLine:
    place = lastLine(answer);
    break;
  case Reading::targetDirectory:
    place =
        json_fields::stringAt(nlohmann::json::parse(answer, nullptr, false), "target_directory");
    break;
  case Reading::limaHome:
    place = json_fields::stringAt(nlohmann::json::parse(answer, nullptr, false), "limaHome");
    break;
  case Reading::modelBlob:
    place = modelsFolderOfBlob(answer);
    break;
  }
  if (!place || place->empty())
    return std::nullopt;
  const std::string toItem = filled(row->question->toItem, step.plan, name, itemPath, {});
  // A way below the models folder that the item's path does not give names no place.
  if (row->question->toItem == "{fromModels}" && toItem.empty())
    return std::nullopt;
  return joined(*place, toItem);
}

ToolPin::Step ToolPin::pin(const ActionPlan &plan, const HeldFolder &folder,
                           const std::string &name, const FileIdentity &identity,
                           const std::string &itemPath,
                           const std::map<std::string, std::string> &application,
                           const Asker &ask) {
  Step step = prepare(plan, folder, name, itemPath, application);
  if (step.road != Step::Road::run || !step.question)
    return step;
  const std::optional<std::string> answer = ask(*step.question, folder);
  const std::optional<std::string> place =
      answer ? placeAnswered(step, *answer, name, itemPath) : std::nullopt;
  if (!place)
    return step; // it cannot say: it runs as the row pins it
  // Resolved as the tool resolves it, from the folder it runs in; the last step is not followed,
  // as a tool removes a link there, not what it points to.
  const int from = place->starts_with("/") ? AT_FDCWD : folder.fd.fd;
  const std::optional<FileIdentity> there = identityAt(from, *place);
  if (there && identity.matches(*there, true))
    return step;
  const std::string shown = place->starts_with("/") ? *place : joined(folder.path, *place);
  step.road =
      plan.fallback == ActionPlan::Fallback::trash ? Step::Road::trash : Step::Road::refused;
  step.reason = toolName(plan) + " would act on " + shown + ", not on this item";
  return step;
}

std::string ToolPin::leftInPlace(const ActionPlan &plan) {
  const Row *row = rowOf(plan.actionID);
  const std::string what = row ? std::string(row->what) : std::string("the item");
  return toolName(plan) + " finished, but " + what + " is still there: nothing of it was removed";
}

} // namespace baylark
