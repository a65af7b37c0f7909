#include "ToolPin.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <fcntl.h>
#include <functional>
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
#include "platform/Paths.h"

namespace baylark {

namespace {

// What a variable of the tool's is set to.
enum class Value {
  folder,      // the folder held, by its descriptor
  item,        // the item in it, through the folder's descriptor
  standInRoot, // a stand-in root whose entry `text` is the folder held
  // A folder of Baylark's own, `text` its name, empty, in the step's stand-in root: where the tool
  // writes what is neither its item nor the user's (its logs, its links, its locks).
  ownFolder,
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
  oneLine,      // its one line is the place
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
  // Cargo runs the toolchain a project's own file names (rustup's proxies, however cargo or rustc
  // is reached) and starts rustc as the project's configuration says: it is held to the user's
  // toolchain and rustc, or never runs.
  bool rustToolchain = false;
};

std::vector<std::string_view> concatenated(std::vector<std::string_view> first,
                                           const std::vector<std::string_view> &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Cargo's places and the programs it runs, over what its configuration files and variables say:
// both build folders are the item, and no wrapper runs (a --config value outranks every file);
// rustc is pinned to the toolchain's own once it is known.
const std::vector<std::string_view> cargoPins = {"--config", "build.build-dir={quotedName}",
                                                 "--config", "build.rustc-wrapper=\"\"",
                                                 "--config", "build.rustc-workspace-wrapper=\"\""};

// The variables of Go's that outrank its own env file: none of that file is read, the toolchain
// a module names is never fetched and run, and no counters are written beside the user's
// settings.
const Setting goEnvironmentOff{"GOENV", Value::text, "off"};
const Setting goLocalToolchain{"GOTOOLCHAIN", Value::text, "local"};
const Setting goTelemetryOff{"GOTELEMETRY", Value::text, "off"};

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
      // Its logs (and the old ones it clears there) go to a folder of Baylark's own.
      {"npm.cacheClean",
       "npm's cache",
       {{"npm_config_cache", Value::folder}, {"npm_config_logs_dir", Value::ownFolder, "logs"}},
       {},
       {},
       Question{{"config", "get", "cache"}, Reading::oneLine, "_cacache"}},
      {"pnpm.storePrune", "pnpm's store"},
      {"uv.cacheClean", "uv's cache"},
      // No configuration file is read; the links it removes beside the version and its cache
      // are in folders of Baylark's own.
      {"uv.pythonUninstall",
       "this Python version",
       {{"UV_PYTHON_INSTALL_DIR", Value::folder},
        {"UV_NO_CONFIG", Value::text, "1"},
        {"UV_PYTHON_BIN_DIR", Value::ownFolder, "bin"},
        {"UV_CACHE_DIR", Value::ownFolder, "cache"}},
       {},
       {},
       Question{{"python", "dir"}, Reading::oneLine, "{name}"}},
      {"poetry.cacheClear", "Poetry's cache"},
      {"conda.clean", "conda's packages"},
      // Given the place itself, relative to the folder held.
      {"conda.envRemove", "the environment", {}, {}, {}, Question{{}, Reading::argument}},
      {"pyenv.uninstall",
       "this Python version",
       {{"PYENV_ROOT", Value::standInRoot, "versions"}},
       {},
       {},
       Question{{"root"}, Reading::oneLine, "versions/{name}"}},
      {"rbenv.uninstall",
       "this Ruby version",
       {{"RBENV_ROOT", Value::standInRoot, "versions"}},
       {},
       {},
       Question{{"root"}, Reading::oneLine, "versions/{name}"}},
      {"rustup.toolchainUninstall",
       "the toolchain",
       {{"RUSTUP_HOME", Value::standInRoot, "toolchains"}},
       {"CARGO_HOME"},
       {},
       Question{{"show", "home"}, Reading::oneLine, "toolchains/{name}"}},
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
       {goEnvironmentOff, goLocalToolchain, goTelemetryOff, {"GOCACHE", Value::item}},
       {},
       {},
       Question{{"env", "GOCACHE"}, Reading::oneLine}},
      {"go.cleanModCache",
       "Go's module cache",
       {goEnvironmentOff, goLocalToolchain, goTelemetryOff, {"GOMODCACHE", Value::item}},
       {},
       {},
       Question{{"env", "GOMODCACHE"}, Reading::oneLine}},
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
       Question{{"info", "--format", "{{.DockerRootDir}}"}, Reading::oneLine}},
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

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

bool hasControl(std::string_view text) { return std::any_of(text.begin(), text.end(), isControl); }

// An answer of nothing but blanks and line ends says nothing.
bool saysNothing(const std::string &answer) {
  return answer.find_first_not_of(" \r\n") == std::string::npos;
}

// The one line an answer says, without its line end ("\n" or "\r\n"): none when more than one
// line is not blank, or when a control byte stands anywhere else (a NUL, a tab, a lone CR).
std::optional<std::string> oneLine(const std::string &answer) {
  std::optional<std::string> said;
  for (size_t start = 0; start < answer.size();) {
    const size_t end = std::min(answer.find('\n', start), answer.size());
    std::string_view line(answer.data() + start, end - start);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    if (hasControl(line))
      return std::nullopt;
    if (line.find_first_not_of(' ') != std::string_view::npos) {
      if (said)
        return std::nullopt;
      said = std::string(line);
    }
    start = end + 1;
  }
  return said;
}

// The models folder holding the blob of the Modelfile's one FROM line.
std::optional<std::string> modelsFolderOfBlob(const std::string &modelfile) {
  static const std::string blobs = "/blobs/";
  if (modelfile.find('\0') != std::string::npos)
    return std::nullopt;
  std::optional<std::string> folder;
  for (std::string line : splitDroppingEmpty(modelfile, '\n')) {
    if (line.ends_with('\r'))
      line.pop_back();
    if (!line.starts_with("FROM "))
      continue;
    const size_t at = line.find(blobs);
    if (folder || hasControl(line) || !line.starts_with("FROM /") || at == std::string::npos)
      return std::nullopt;
    folder = line.substr(5, at - 5);
  }
  return folder;
}

// cargo's build folders: "target_directory", and "build_directory" where this cargo has one.
std::vector<std::string> cargoFolders(const std::string &answer) {
  const std::optional<std::string> line = oneLine(answer);
  const nlohmann::json metadata = nlohmann::json::parse(line.value_or(""), nullptr, false);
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

// The files a program's path leads through: the path, each link's target in turn (relative to
// the link's own folder), then the file itself as the system resolves it. Empty when it leads to
// no file.
std::vector<std::string> linkChain(const std::string &program) {
  std::vector<std::string> hops{program};
  std::string at = program;
  for (int links = 0; links < 40; ++links) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), target, sizeof target);
    if (length < 0 || static_cast<size_t>(length) >= sizeof target)
      break;
    const std::string to(target, static_cast<size_t>(length));
    at = to.starts_with("/") ? to : joined(parentFolder(at), to);
    hops.push_back(at);
  }
  const std::optional<std::string> file = realPath(program);
  if (!file)
    return {};
  hops.push_back(*file);
  return hops;
}

// A version manager's program that picks the program it runs from files in the folder it runs in
// and above (.tool-versions, .nvmrc, .node-version, .python-version, .ruby-version, package.json's
// packageManager): a shim in a "shims" folder (asdf, mise, pyenv, rbenv, nodenv, goenv, corepack),
// corepack's own scripts, volta's and mise's programs.
bool isShim(const std::string &file) {
  static const std::vector<std::string_view> programs = {"volta-shim", "mise", "rtx"};
  const std::string folder = parentFolder(file);
  const std::string folderName = lastPathComponent(folder);
  return folderName == "shims" ||
         (folderName == "dist" && lastPathComponent(parentFolder(folder)) == "corepack") ||
         std::find(programs.begin(), programs.end(), lastPathComponent(file)) != programs.end();
}

// The program a script names on its first line ("#!/bin/bash", "#!/usr/bin/env node"), found as
// env finds it, on the tools' search path. None for a file that is no script.
std::optional<std::string> interpreterOf(const std::string &file) {
  const UniqueFd script(openForReadingAt(AT_FDCWD, file));
  char head[256];
  const ssize_t length = script.fd >= 0 ? ::read(script.fd, head, sizeof head) : -1;
  if (length < 2 || head[0] != '#' || head[1] != '!')
    return std::nullopt;
  std::string line(head + 2, static_cast<size_t>(length) - 2);
  line = line.substr(0, line.find('\n'));
  std::replace(line.begin(), line.end(), '\t', ' ');
  const std::vector<std::string> words = splitDroppingEmpty(line, ' ');
  if (words.empty())
    return std::nullopt;
  if (lastPathComponent(words[0]) != "env")
    return words[0];
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "-u" || words[i] == "-C") // options that take the next word
      ++i;
    else if (!words[i].starts_with("-") && words[i].find('=') == std::string::npos)
      return words[i].find('/') != std::string::npos
                 ? std::optional(words[i])
                 : ActionRunner::locateTool(words[i], paths::homeFolder());
  }
  return std::nullopt;
}

// The shim a program runs through, itself or as its script's interpreter, links followed.
std::optional<std::string> shimOf(const std::string &program, int depth = 0) {
  const std::vector<std::string> chain = linkChain(program);
  for (const std::string &hop : chain)
    if (isShim(hop))
      return hop;
  if (chain.empty() || depth >= 4)
    return std::nullopt;
  const std::optional<std::string> interpreter = interpreterOf(chain.back());
  return interpreter ? shimOf(*interpreter, depth + 1) : std::nullopt;
}

// The rustup a program is a proxy of: rustup's own file reached through links, or a "rustup"
// beside the program, a link on its way or its file, that is that same file (a hard link).
std::optional<std::string> rustupOf(const std::string &program) {
  const std::vector<std::string> chain = linkChain(program);
  if (chain.empty())
    return std::nullopt;
  if (lastPathComponent(chain.back()) == "rustup")
    return chain.back();
  struct stat file {};
  if (::stat(chain.back().c_str(), &file) != 0)
    return std::nullopt;
  for (const std::string &hop : chain) {
    const std::string beside = joined(parentFolder(hop), "rustup");
    struct stat other {};
    if (::stat(beside.c_str(), &other) == 0 && other.st_dev == file.st_dev &&
        other.st_ino == file.st_ino)
      return beside;
  }
  return std::nullopt;
}

// The user's default toolchain as `rustup default` names it ("stable-x86_64-unknown-linux-gnu
// (default)"): a name, never a path.
std::optional<std::string> toolchainNamed(const std::string &answer) {
  const std::string line = oneLine(answer).value_or("");
  const std::string name = line.substr(0, line.find(' '));
  if (name.empty() || name.find('/') != std::string::npos || name.starts_with("-"))
    return std::nullopt;
  return name;
}

// Calls `visit` with each folder from `start` (held open) up to "/", each reached from the one
// below by "..", as a tool's own walk up reaches it, until `visit` says it is done.
void eachFolderUp(UniqueFd start, const std::function<bool(int folder)> &visit) {
  for (UniqueFd up = std::move(start); up.fd >= 0;) {
    if (visit(up.fd))
      return;
    UniqueFd parent(::openat(up.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<FileIdentity> here = identityAt(up.fd, "");
    const std::optional<FileIdentity> above =
        parent.fd >= 0 ? identityAt(parent.fd, "") : std::nullopt;
    // "/" is its own parent.
    if (!here || !above || (above->device == here->device && above->inode == here->inode))
      return;
    up = std::move(parent);
  }
}

UniqueFd openHeld(int from, const std::string &folder) {
  return UniqueFd(::openat(from, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

std::string pathIn(int folder, const std::string &name) {
  return joined(pathOfDescriptor(folder).value_or("?"), name);
}

// Whether `place`, reached from `from` as the tool reaches it, is the item or lies inside it: the
// place itself (a link at its end not followed, as a tool removes the link), then each folder
// above it. A place that is not there is neither.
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
  bool inside = false;
  eachFolderUp(openHeld(from, start), [&](int up) {
    const std::optional<FileIdentity> here = identityAt(up, "");
    inside = here && item.matches(*here, true);
    return inside || !here;
  });
  return inside;
}

// The first of `names` in the held folder or a folder above it, as a tool that looks for it from
// where it runs finds it: its path, or none.
std::optional<std::string> fileAbove(int from, const std::vector<std::string_view> &names) {
  std::optional<std::string> found;
  eachFolderUp(openHeld(from, "."), [&](int folder) {
    for (const std::string_view name : names) {
      struct stat facts {};
      if (::fstatat(folder, std::string(name).c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0)
        found = pathIn(folder, std::string(name));
    }
    return found.has_value();
  });
  return found;
}

// Whether a configuration of cargo's may set what the programs cargo starts run with: an [env]
// table (rustc started with LD_PRELOAD), or another file it includes. Read as text; a file that
// cannot be read whole, or is no plain file, may.
bool maySetWhatCargoRuns(int configFolder, const std::string &name) {
  constexpr size_t cap = size_t(1) << 20;
  const UniqueFd file(openForReadingAt(configFolder, name));
  struct stat facts {};
  if (file.fd < 0 || ::fstat(file.fd, &facts) != 0 || !S_ISREG(facts.st_mode))
    return true;
  std::string text(cap + 1, '\0');
  size_t length = 0;
  for (ssize_t got; length < text.size() &&
                    (got = ::read(file.fd, text.data() + length, text.size() - length)) != 0;) {
    if (got < 0)
      return true;
    length += static_cast<size_t>(got);
  }
  text.resize(length);
  // A key may be spelled with escapes ("\u0065nv"): those are not read.
  static constexpr std::string_view words[] = {"env", "include", "\\u", "\\U"};
  return length > cap ||
         std::any_of(std::begin(words), std::end(words),
                     [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

// A configuration of cargo's in the held folder or a folder above it, as cargo finds them from
// where it runs, that may set what the programs it starts run with; the user's own (CARGO_HOME's)
// is the user's choice. Its path, or none.
std::optional<std::string> projectCargoConfig(int from, const std::string &cargoHome) {
  struct stat own {};
  const bool hasOwn = ::stat(cargoHome.c_str(), &own) == 0;
  std::optional<std::string> found;
  eachFolderUp(openHeld(from, "."), [&](int folder) {
    const UniqueFd config = openHeld(folder, ".cargo");
    struct stat facts {};
    if (config.fd < 0 || ::fstat(config.fd, &facts) != 0 ||
        (hasOwn && facts.st_dev == own.st_dev && facts.st_ino == own.st_ino))
      return false;
    for (const char *name : {"config.toml", "config"}) {
      struct stat entry {};
      if (::fstatat(config.fd, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
          maySetWhatCargoRuns(config.fd, name))
        found = pathIn(config.fd, name);
    }
    return found.has_value();
  });
  return found;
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
  // A new private folder in the first of `bases` that takes one.
  static Expected<std::shared_ptr<StandInRoot>, ActError>
  make(const std::vector<std::string> &bases) {
    Expected<std::shared_ptr<StandInRoot>, ActError> made = ActError{ENOENT};
    for (const std::string &base : bases)
      if ((made = makeIn(base)))
        break;
    return made;
  }
  ~StandInRoot() { held::removeTree(base_.fd, name_); }
  StandInRoot(const StandInRoot &) = delete;
  StandInRoot &operator=(const StandInRoot &) = delete;

  // Its entry `entry` leads to `folder`, by the folder's descriptor.
  Act<Done> lead(const std::string &entry, const HeldFolder &folder) const {
    return held::makeLink(root_.fd, entry, descriptorPath(folder.fd.fd));
  }
  // Its entry `entry` is an empty folder of its own.
  Act<Done> makeFolder(const std::string &entry) const {
    const Act<UniqueFd> made = held::makeFolder(root_.fd, entry, 0700);
    if (!made)
      return made.error();
    return Done{};
  }

  // As the tool is given it: by its descriptor, never looked up again by name.
  std::string spelled() const { return descriptorPath(root_.fd); }

private:
  StandInRoot(UniqueFd base, std::string name, UniqueFd root)
      : base_(std::move(base)), name_(std::move(name)), root_(std::move(root)) {}

  static Expected<std::shared_ptr<StandInRoot>, ActError> makeIn(const std::string &base) {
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
    return std::shared_ptr<StandInRoot>(
        new StandInRoot(std::move(heldBase).value(), name, std::move(root).value()));
  }

  UniqueFd base_;
  std::string name_;
  UniqueFd root_;
};

namespace {

// rustc pinned for the question and the run: a --config value outranks every file.
void pinRustc(ToolPin::Step &step, const std::string &rustc) {
  for (ActionPlan *plan : {&step.plan, step.question ? &*step.question : nullptr})
    if (plan)
      plan->arguments.insert(plan->arguments.end(),
                             {"--config", "build.rustc=" + tomlString(rustc)});
}

// The questions that hold cargo to the user's toolchain, asked of `rustup` where no project is:
// the default toolchain (unless the application names one) and, when `ownRustc`, its rustc.
void askToolchainOf(ToolPin::Step &step, const std::string &rustup, bool ownRustc) {
  ActionPlan asked = step.plan;
  asked.executable = rustup;
  asked.arguments = {"default"};
  if (!step.plan.environment->contains("RUSTUP_TOOLCHAIN"))
    step.toolchainQuestion = asked;
  asked.arguments = {"which", "rustc"};
  if (ownRustc)
    step.rustcQuestion = std::move(asked);
}

// Holds cargo to the user's toolchain and rustc. Cargo that is rustup's proxy, or whose rustc
// is, is run with the default toolchain and that toolchain's own rustc, as rustup names them;
// cargo that is a program of its own starts the rustc beside its file (else the first on the
// tools' path), pinned. A project's configuration that may set what cargo starts its programs
// with is never read by a run. Why it cannot be held, or none.
std::optional<std::string> holdToToolchain(ToolPin::Step &step, const HeldFolder &folder) {
  const std::map<std::string, std::string> &environment = *step.plan.environment;
  const std::string tool = toolName(step.plan);
  const auto home = environment.find("HOME");
  const auto cargoHome = environment.find("CARGO_HOME");
  const std::string userCargo = cargoHome != environment.end() ? cargoHome->second
                                : home != environment.end()    ? home->second + "/.cargo"
                                                               : std::string();
  if (const auto config = projectCargoConfig(folder.fd.fd, userCargo))
    return "the project's configuration " + *config + " may set what " + tool +
           " starts its programs with";
  if (const auto rustup = rustupOf(*step.plan.executable)) {
    askToolchainOf(step, *rustup, true);
    return std::nullopt;
  }
  const std::vector<std::string> chain = linkChain(*step.plan.executable);
  const std::string beside = chain.empty() ? "" : joined(parentFolder(chain.back()), "rustc");
  const std::optional<std::string> rustc =
      isExecutableFile(beside) ? std::optional(beside)
                               : ActionRunner::locateTool("rustc", paths::homeFolder());
  if (!rustc)
    return tool + " would start a rustc that Baylark cannot name";
  if (const auto shim = shimOf(*rustc))
    return "rustc runs through " + *shim +
           ", a version manager's shim that picks the program from files where it runs";
  if (const auto rustup = rustupOf(*rustc)) {
    askToolchainOf(step, *rustup, true);
    return std::nullopt;
  }
  pinRustc(step, realPath(*rustc).value_or(*rustc));
  // A proxy not told by its place (a hard link of rustup's elsewhere) would read the project's
  // toolchain file: where there is one, a rustup on the tools' path names the user's toolchain.
  const auto file = fileAbove(folder.fd.fd, {"rust-toolchain.toml", "rust-toolchain"});
  if (!file)
    return std::nullopt;
  const auto rustup = ActionRunner::locateTool("rustup", paths::homeFolder());
  if (!rustup)
    return "the project names its own toolchain in " + *file +
           ", and no rustup was found to hold " + tool + " to yours";
  askToolchainOf(step, *rustup, false);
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
  if (!row->question)
    return otherRoad(std::move(step), toolName(plan) +
                                          " cannot say where it would act, so Baylark cannot hold "
                                          "it to this item");
  if (const auto shim = plan.executable ? shimOf(*plan.executable) : std::nullopt)
    return otherRoad(std::move(step),
                     toolName(plan) + " runs through " + *shim +
                         ", a version manager's shim that picks the program from files where "
                         "it runs");
  const std::string held = descriptorPath(folder.fd.fd);
  std::shared_ptr<StandInRoot> root;
  for (const Setting &setting : row->settings) {
    std::string value(setting.text);
    switch (setting.value) {
    case Value::folder:
      value = held;
      break;
    case Value::item:
      value = joined(held, name);
      break;
    case Value::standInRoot:
    case Value::ownFolder: {
      if (!root) {
        auto made = StandInRoot::make(standInBases(application));
        if (!made)
          return otherRoad(std::move(step),
                           toolName(plan) + "'s root could not be made: " + made.error().reason());
        root = std::move(made).value();
      }
      const Act<Done> entry =
          setting.value == Value::standInRoot ? root->lead(value, folder) : root->makeFolder(value);
      if (!entry)
        return otherRoad(std::move(step),
                         toolName(plan) + "'s root could not be made: " + entry.error().reason());
      value =
          setting.value == Value::standInRoot ? root->spelled() : joined(root->spelled(), value);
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
  step.root = std::move(root);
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
  if (row->rustToolchain && plan.executable)
    if (const auto why = holdToToolchain(step, folder))
      return otherRoad(std::move(step), *why);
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
  case Reading::oneLine:
    places = {oneLine(answer).value_or("")};
    break;
  case Reading::cargoFolders:
    places = cargoFolders(answer);
    break;
  case Reading::limaHome:
    places = {json_fields::stringAt(
                  nlohmann::json::parse(oneLine(answer).value_or(""), nullptr, false), "limaHome")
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
    // A place read whole or not at all: a NUL or another control byte in it is not read past.
    if (place.empty() || hasControl(place))
      return {};
    place = joined(place, toItem);
  }
  return places;
}

std::optional<std::string> ToolPin::askTool(const ActionPlan &question, const HeldFolder &folder,
                                            const CancelTest &stop) {
  return ActionRunner::ask(question, questionTimeout, &folder, answerByteCap, stop);
}

namespace {

// Asks rustup, where no project is, for the user's default toolchain and its own rustc, and holds
// the step to both. The step as it is, or taking its other road, or stopped.
ToolPin::Step askForToolchain(ToolPin::Step step, const ToolPin::Asker &ask,
                              const CancelTest &cancelled) {
  const std::string tool = toolName(step.plan);
  // Its toolchain file is never read where no project is.
  const HeldFolder outside{UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"};
  if (step.toolchainQuestion) {
    const std::optional<std::string> answer = ask(*step.toolchainQuestion, outside);
    if (cancelRequested(cancelled))
      return stoppedStep(std::move(step));
    const std::optional<std::string> toolchain = answer ? toolchainNamed(*answer) : std::nullopt;
    if (!toolchain)
      return otherRoad(std::move(step),
                       tool + " would run the toolchain the project names, and rustup did not "
                              "say which toolchain is yours");
    for (ActionPlan *plan : {&step.plan, step.question ? &*step.question : nullptr,
                             step.rustcQuestion ? &*step.rustcQuestion : nullptr})
      if (plan)
        (*plan->environment)["RUSTUP_TOOLCHAIN"] = *toolchain;
  }
  if (step.rustcQuestion) {
    const std::optional<std::string> answer = ask(*step.rustcQuestion, outside);
    if (cancelRequested(cancelled))
      return stoppedStep(std::move(step));
    const std::optional<std::string> rustc = answer ? oneLine(*answer) : std::nullopt;
    // The toolchain's own program, never another proxy or a shim.
    if (!rustc || !rustc->starts_with("/") || !isExecutableFile(*rustc) || rustupOf(*rustc) ||
        shimOf(*rustc))
      return otherRoad(std::move(step),
                       tool + " would start a rustc that rustup did not name as your toolchain's");
    pinRustc(step, *rustc);
  }
  return step;
}

} // namespace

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

  step = askForToolchain(std::move(step), ask, cancelled);
  if (step.road != Step::Road::run)
    return step;

  std::vector<std::string> places;
  if (step.question) {
    const std::optional<std::string> answer = ask(*step.question, folder);
    if (cancelRequested(cancelled))
      return stoppedStep(std::move(step));
    if (!answer || saysNothing(*answer))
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
