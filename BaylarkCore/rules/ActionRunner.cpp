/*
 * Runs an action plan as a child process and sorts its end into an output or an error. Both run
 * overloads meet in runIn, which builds the tool's environment, rewrites the arguments of a
 * runtime deletion, calls execute and then tells stopped, timed out and finished apart. The
 * rewrite starts a child process of its own first, to list the simulator runtimes and match the
 * item's path against them. ask goes straight to runProcess instead, because it wants standard
 * output alone and treats any failure as no answer. Nothing is remembered from one call to the
 * next.
 */
#include "ActionRunner.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "StringTable.h"
#include "Utf8.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

// POSIX leaves this declaration to the program. It has to stay outside the namespace: inside, it
// would name another variable than the C library's and fail to link.
extern char **environ;

namespace baylark {

namespace {

// The first cap bounds what is collected while a plan's tool runs, the second what is handed back.
// Of 10,000 bytes written, all are collected and the last 4,000 returned.
constexpr size_t toolByteCap = 65536;
constexpr size_t outputTail = 4000;
// The list is parsed whole, so it gets far more room (8 MiB). As the last bytes are the ones kept,
// a longer list would lose its opening brace and no longer parse.
constexpr size_t runtimeListByteCap = 8388608;
constexpr double runtimeListTimeout = 30;
const std::string simulatorTool = "/usr/bin/xcrun";
const std::string timedOutKey = "%@ took too long and was stopped.";

// Drops the firmlinked data-volume prefix and one trailing slash.
std::string normalisedRuntimePath(std::string path) {
  // The slash at the end keeps a sibling such as "/System/Volumes/Database" from matching. The
  // erase leaves that slash in place as the new root: "/System/Volumes/Data/Library/X/" ends as
  // "/Library/X".
  static const std::string dataVolume = "/System/Volumes/Data/";
  if (path.starts_with(dataVolume))
    path.erase(0, dataVolume.size() - 1);
  // The root itself becomes empty here, which is why runtimeIdentifier tests the length of both
  // paths before it compares them.
  if (!path.empty() && path.back() == '/')
    path.pop_back();
  return path;
}

// Tested both ways round because the item may be a folder around the runtime's path as well as one
// within it. The first test also covers equal paths.
bool pathsOverlap(const std::string &candidate, const std::string &item) {
  return paths::isSameOrInside(candidate, item) || paths::isInside(item, candidate);
}

} // namespace

std::string ActionRunner::Failure::description() const {
  // Languages are looked up at each call, so the text follows the current preference. The switch
  // has no default, which lets the compiler warn when a new kind lacks its text.
  const std::vector<std::string> languages = preferredLanguages();
  switch (kind) {
  case Kind::timedOut:
    return localizedFormat("Localizable", timedOutKey, {commandLine}, languages);
  case Kind::launchFailed:
    return localizedString("Localizable", "The tool could not be started.", languages);
  case Kind::notRunnable:
    return localizedString("Localizable", "The tool for this action is not installed.", languages);
  case Kind::stopped:
    return localizedFormat("Localizable", "%@ was stopped when Baylark quit.", {commandLine},
                           languages);
  }
  return {};
}

std::string ActionRunner::RuntimeLookupError::description() const {
  if (kind == Kind::invalidJSON)
    return "The simulator runtime list could not be read: " + message;
  return "The simulator runtime could not be found.";
}

std::string ActionRunner::describe(const RunError &error) {
  // The generic lambda needs description() on each alternative of RunError: a type added to the
  // variant without it does not compile.
  return std::visit([](const auto &e) { return e.description(); }, error);
}

bool ActionRunner::wasStopped(const RunError &error) {
  // A RuntimeLookupError gives a null pointer here and so counts as not stopped.
  const auto *failure = std::get_if<Failure>(&error);
  return failure && failure->kind == Failure::Kind::stopped;
}

bool ActionRunner::stoppedBeforeStart(const RunError &error) {
  // wasStopped has to be asked first: std::get throws when the error holds the other alternative.
  return wasStopped(error) && !std::get<Failure>(error).started;
}

std::vector<std::string> ActionRunner::searchPath(const std::string &home) {
  // The order is the precedence. locateTool takes the first hit, and toolEnvironment joins the
  // same list into PATH, so a program that a tool starts by name is looked for in the same order.
  return {
      "/opt/homebrew/bin",
      "/usr/local/bin",
      "/usr/bin",
      "/bin",
      home + "/.cargo/bin",
      home + "/.local/bin",
      home + "/.bun/bin",
      home + "/.pyenv/bin",
      home + "/.rbenv/bin",
      home + "/.nix-profile/bin",
      "/nix/var/nix/profiles/default/bin",
      home + "/miniconda3/bin",
      home + "/anaconda3/bin",
      home + "/miniforge3/bin",
      "/opt/homebrew/Caskroom/miniconda/base/bin",
      home + "/Library/Android/sdk/cmdline-tools/latest/bin",
      home + "/.dotnet",
      "/usr/local/share/dotnet",
      home + "/flutter/bin",
      home + "/development/flutter/bin",
      "/Applications/Docker.app/Contents/Resources/bin",
      home + "/.orbstack/bin",
      "/opt/local/bin",
      // Where the same tools live on Linux and nowhere above.
      "/home/linuxbrew/.linuxbrew/bin",
      "/snap/bin",
      home + "/Android/Sdk/cmdline-tools/latest/bin",
  };
}

std::optional<std::string> ActionRunner::locateTool(const std::string &name,
                                                    const std::string &home) {
  for (const std::string &folder : searchPath(home)) {
    const std::string candidate = folder + "/" + name;
    // stat follows links, so a link to an executable counts and a dangling one does not. The
    // regular-file test is needed because X_OK on a folder only means that it may be entered.
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

std::map<std::string, std::string> ActionRunner::processEnvironment() {
  std::map<std::string, std::string> environment;
  for (char **entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const size_t equals = text.find('=');
    // Entries with no "=" or with an empty name cannot be given back as "NAME=value", so they are
    // left out.
    if (equals == std::string_view::npos || equals == 0)
      continue;
    // The split is at the first "=", so "A=b=c" gives A the value "b=c". emplace keeps the first
    // entry when a name comes twice.
    environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

std::vector<std::string>
ActionRunner::environmentBlock(const std::map<std::string, std::string> &environment) {
  std::vector<std::string> block;
  block.reserve(environment.size());
  for (const auto &[name, value] : environment)
    block.push_back(name + "=" + value);
  return block;
}

Expected<ActionRunner::Execution, ActionRunner::Failure>
ActionRunner::execute(const std::string &executable, const std::vector<std::string> &arguments,
                      const std::map<std::string, std::string> &environment,
                      const std::optional<std::string> &workingDirectory, size_t byteCap,
                      double timeoutSeconds, int workingFolder, const CancelTest &stop) {
  ProcessRequest request;
  request.executable = executable;
  request.arguments = arguments;
  request.environment = environmentBlock(environment);
  request.workingFolder = workingFolder;
  request.workingDirectory = workingDirectory;
  request.byteCap = byteCap;
  request.timeoutSeconds = timeoutSeconds;
  request.stop = stop;
  int launchError = 0;
  // Only a failed launch is an error at this level. A time-out, a stop or a non-zero status comes
  // back inside the Execution, for the caller to judge.
  std::optional<ProcessRun> run = runProcess(request, &launchError);
  if (!run)
    return Failure{Failure::Kind::launchFailed, {}, launchError};
  return Execution{run->status, std::move(run->output), run->timedOut, run->stopped, run->started};
}

namespace {

Expected<ActionRunner::Output, ActionRunner::RunError>
runIn(const ActionPlan &plan, double timeoutSeconds,
      const std::optional<std::string> &workingDirectory, int workingFolder,
      const CancelTest &stop);

// The plan's own variables, else the application's, with the fixed PATH and settings over them.
std::map<std::string, std::string> toolEnvironment(const ActionPlan &plan) {
  // A plan's own variables replace the application's whole environment; the two are not merged.
  std::map<std::string, std::string> environment =
      plan.environment ? *plan.environment : ActionRunner::processEnvironment();
  std::string path;
  for (const std::string &folder : ActionRunner::searchPath(paths::homeFolder()))
    path += (path.empty() ? "" : ":") + folder;
  // Assigned after the copy, so these three win over the same names in the plan or the
  // application. They keep Homebrew from updating itself first and tell tools that look at CI that
  // nobody is there to answer.
  environment["PATH"] = path;
  environment["HOMEBREW_NO_AUTO_UPDATE"] = "1";
  environment["CI"] = "1";
  return environment;
}

} // namespace

std::optional<std::string> ActionRunner::ask(const ActionPlan &question, double timeoutSeconds,
                                             const HeldFolder *workingFolder, size_t byteCap,
                                             const CancelTest &stop) {
  if (!question.executable)
    return std::nullopt;
  ProcessRequest request;
  request.executable = *question.executable;
  request.arguments = question.arguments;
  request.environment = environmentBlock(toolEnvironment(question));
  request.workingFolder = workingFolder ? workingFolder->fd.fd : -1;
  // One byte more than may be kept: an answer that fills it was cut.
  request.byteCap = byteCap + 1;
  request.timeoutSeconds = timeoutSeconds;
  request.discardStandardError = true;
  request.stop = stop;
  int launchError = 0;
  const std::optional<ProcessRun> run = runProcess(request, &launchError);
  // With a byteCap of 100 the request allows 101: an answer of 100 bytes is kept, one that reaches
  // 101 is refused rather than returned cut.
  if (!run || run->timedOut || run->stopped || run->status != 0 || run->output.size() > byteCap)
    return std::nullopt;
  return run->output;
}

Expected<ActionRunner::Output, ActionRunner::RunError>
ActionRunner::run(const ActionPlan &plan, double timeoutSeconds,
                  const std::optional<std::string> &workingDirectory, const CancelTest &stop) {
  return runIn(plan, timeoutSeconds, workingDirectory, -1, stop);
}

Expected<ActionRunner::Output, ActionRunner::RunError>
ActionRunner::run(const ActionPlan &plan, double timeoutSeconds, const HeldFolder *workingFolder,
                  const CancelTest &stop) {
  // The tool's folder is given either by path or by descriptor, not both. A null folder passes -1,
  // which stands for no descriptor.
  return runIn(plan, timeoutSeconds, std::nullopt, workingFolder ? workingFolder->fd.fd : -1, stop);
}

namespace {

Expected<ActionRunner::Output, ActionRunner::RunError>
runIn(const ActionPlan &plan, double timeoutSeconds,
      const std::optional<std::string> &workingDirectory, int workingFolder,
      const CancelTest &stop) {
  using namespace ActionRunner;
  if (!plan.executable)
    return RunError(Failure{Failure::Kind::notRunnable, {}, 0});

  const std::map<std::string, std::string> environment = toolEnvironment(plan);
  std::vector<std::string> arguments = plan.arguments;
  // Of the plan's arguments only the last, the item, is used; the rest are replaced by the
  // identifier form. With the folder "/Library/R" held, "./iOS.simruntime" becomes
  // "/Library/R/iOS.simruntime".
  if (plan.actionID == "simctl.deleteRuntime") {
    // The simulator lists its runtimes by full path: the plan's place, beside the folder held.
    std::string item = arguments.empty() ? "" : arguments.back();
    if (item.starts_with("./")) {
      // A held folder is asked for its path now, so it wins over the path given. If no folder can
      // be told, the item becomes empty, runtimeIdentifier matches nothing and the run ends before
      // any deletion.
      const auto folder = workingFolder >= 0 ? pathOfDescriptor(workingFolder) : workingDirectory;
      item = folder ? *folder + (folder->ends_with("/") ? "" : "/") + item.substr(2) : "";
    }
    auto replaced = runtimeDeleteArguments(item);
    if (!replaced)
      return replaced.error();
    arguments = std::move(replaced).value();
  }

  auto execution = execute(*plan.executable, arguments, environment, workingDirectory, toolByteCap,
                           timeoutSeconds, workingFolder, stop);
  if (!execution)
    return RunError(execution.error());
  // Looked at before the time-out and the status, so a run ended by its caller is reported as
  // stopped whatever else is set.
  if (execution->stopped)
    return RunError(Failure{Failure::Kind::stopped, plan.commandLine(), 0, execution->started});
  if (execution->timedOut)
    return RunError(Failure{Failure::Kind::timedOut, plan.commandLine(), 0});
  const std::string &collected = execution->output;
  // The min keeps the subtraction below from wrapping on short output. Repair comes after the cut,
  // since the cut can fall in the middle of a UTF-8 character.
  const size_t tail = std::min(collected.size(), outputTail);
  return Output{execution->status,
                repairUtf8(std::string_view(collected).substr(collected.size() - tail))};
}

} // namespace

Expected<std::vector<std::string>, ActionRunner::RunError>
ActionRunner::runtimeDeleteArguments(const std::string &itemPath) {
  const RunError notFound = RuntimeLookupError{RuntimeLookupError::Kind::fileNotFound, {}};
  // This listing has its own 30-second limit, apart from the deadline given for the deletion.
  auto listed = execute(simulatorTool, {"simctl", "runtime", "list", "-j"}, processEnvironment(),
                        std::nullopt, runtimeListByteCap, runtimeListTimeout);
  if (!listed)
    return RunError(listed.error());
  // A list cut short by the time-out may lack the runtime looked for, so its output is not read.
  if (listed->timedOut || listed->status != 0)
    return notFound;
  nlohmann::json runtimes;
  try {
    runtimes = nlohmann::json::parse(listed->output);
  } catch (const nlohmann::json::parse_error &error) {
    return RunError(RuntimeLookupError{RuntimeLookupError::Kind::invalidJSON, error.what()});
  }
  if (!runtimes.is_object())
    return notFound;
  // One entry of another shape rejects the whole list before an identifier is chosen.
  // runtimeIdentifier, called on its own, merely skips such an entry.
  for (const auto &[key, value] : runtimes.items())
    if (!value.is_object())
      return notFound;
  const std::optional<std::string> identifier = runtimeIdentifier(itemPath, runtimes);
  if (!identifier)
    return notFound;
  return std::vector<std::string>{"simctl", "runtime", "delete", *identifier};
}

std::optional<std::string> ActionRunner::runtimeIdentifier(const std::string &itemPath,
                                                           const nlohmann::json &runtimes) {
  const std::string item = normalisedRuntimePath(itemPath);
  // An empty or root item path would lie around every runtime: it names none of them.
  if (item.size() <= 1 || !runtimes.is_object())
    return std::nullopt;
  for (const auto &[identifier, runtime] : runtimes.items()) { // keys in ascending order
    if (!runtime.is_object())
      continue;
    // A runtime may lack some of these keys; the first one present whose path overlaps decides.
    for (const char *key : {"mountPath", "path", "runtimeBundlePath"}) {
      const auto found = runtime.find(key);
      if (found == runtime.end() || !found->is_string())
        continue;
      const std::string candidate = normalisedRuntimePath(found->get<std::string>());
      // A candidate of "/" is empty by now and would lie around every item, so it is passed over
      // too.
      if (candidate.size() > 1 && pathsOverlap(candidate, item))
        return identifier;
    }
  }
  return std::nullopt;
}

} // namespace baylark
