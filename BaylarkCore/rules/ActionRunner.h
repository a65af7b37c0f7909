#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "BuiltInActions.h"
#include "Expected.h"
#include "LongJob.h"
#include "ScannedPath.h"

namespace baylark {

// Runs action plans as child processes under a deadline. A call blocks its thread until the
// tool has ended; callers run it off the main thread.
namespace ActionRunner {

struct Output {
  int32_t status = 0; // exit code, or 128 + the signal that ended the tool
  std::string output; // the last 4,000 bytes written, as UTF-8 with invalid sequences replaced
  bool succeeded() const { return status == 0; }
};

struct Failure {
  enum class Kind { timedOut, launchFailed, notRunnable, stopped };
  Kind kind = Kind::notRunnable;
  std::string commandLine; // timedOut, stopped: the plan's command line
  int32_t code = 0;        // launchFailed: the pipe's errno or the spawn's result code
  bool started = true;     // stopped: false when the stop came before the tool was started
  bool operator==(const Failure &) const = default;
  std::string description() const;
};

// Why the simulator runtime to delete could not be found.
struct RuntimeLookupError {
  enum class Kind { fileNotFound, invalidJSON };
  Kind kind = Kind::fileNotFound;
  std::string message; // invalidJSON: the parser's message
  std::string description() const;
};

using RunError = std::variant<Failure, RuntimeLookupError>;
std::string describe(const RunError &error);
// Whether the run ended because its caller stopped it, and whether that was before the tool
// was started.
bool wasStopped(const RunError &error);
bool stoppedBeforeStart(const RunError &error);

// What the process runner hands back.
struct Execution {
  int32_t status = 0;
  std::string output; // the last byteCap bytes, raw
  bool timedOut = false;
  bool stopped = false;
  bool started = true; // false: stopped before the tool was started
};

// The fixed folders searched for tools, also the tools' PATH.
std::vector<std::string> searchPath(const std::string &home);
// The first folder of searchPath holding an executable file of that name, as a full path.
std::optional<std::string> locateTool(const std::string &name, const std::string &home);

// Runs the plan with the application's environment (or the plan's own, made for its tool), PATH
// set to searchPath and HOMEBREW_NO_AUTO_UPDATE=1, CI=1. A non-zero exit status is an Output, not
// an error. Once `stop` answers yes the tool is not started, or is ended as a time-out ends it,
// and the run fails as stopped.
Expected<Output, RunError> run(const ActionPlan &plan, double timeoutSeconds,
                               const std::optional<std::string> &workingDirectory = std::nullopt,
                               const CancelTest &stop = {});
// The same in a folder found again along its road and held open: the tool enters it by its
// descriptor, never by a path resolved again.
Expected<Output, RunError> run(const ActionPlan &plan, double timeoutSeconds,
                               const HeldFolder *workingFolder, const CancelTest &stop = {});

// What a tool prints on its standard output when asked a question (where it will act), run as
// run() runs a plan, its standard error dropped: at most `byteCap` bytes, else nothing. A tool
// that fails, times out or cannot start gives nothing either: it did not say.
std::optional<std::string> ask(const ActionPlan &question, double timeoutSeconds,
                               const HeldFolder *workingFolder, size_t byteCap,
                               const CancelTest &stop = {});

Expected<Execution, Failure> execute(const std::string &executable,
                                     const std::vector<std::string> &arguments,
                                     const std::map<std::string, std::string> &environment,
                                     const std::optional<std::string> &workingDirectory,
                                     size_t byteCap, double timeoutSeconds, int workingFolder = -1,
                                     const CancelTest &stop = {});

// "NAME=value" for each variable, unquoted, in the map's order.
std::vector<std::string> environmentBlock(const std::map<std::string, std::string> &environment);
// The current process's environment.
std::map<std::string, std::string> processEnvironment();

// "simctl", "runtime", "delete", <identifier> for the runtime holding the item.
Expected<std::vector<std::string>, RunError> runtimeDeleteArguments(const std::string &itemPath);
// The first runtime identifier, in ascending order, with a path equal to, inside or around the
// item's path.
std::optional<std::string> runtimeIdentifier(const std::string &itemPath,
                                             const nlohmann::json &runtimes);

} // namespace ActionRunner

} // namespace baylark
