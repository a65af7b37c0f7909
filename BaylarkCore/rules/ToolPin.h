#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "BuiltInActions.h"
#include "ScannedPath.h"
#include "platform/FileSystem.h"

// A tool decides for itself where it acts, from its configuration and its environment: the folder
// it runs in changes nothing there. So each built-in action's tool is held to the item it was
// shown: the place is named on its command line relative to the folder held where the tool
// allows it (cargo's --target-dir ./target), its root variable is set to the scanned root where it
// has one (PYENV_ROOT, RUSTUP_HOME, ...), its environment is made from a table of what it needs
// rather than the application's whole one, and where the tool can say where it will act (cargo
// metadata, pyenv root, rustup show home, ...) that place must be the item held before it runs.
namespace baylark {

namespace ToolPin {

// What one tool step becomes for the item `name` of the folder held.
struct Step {
  enum class Road {
    run,     // the tool runs, pinned
    trash,   // the tool cannot be held to the item: the item goes to the Trash instead
    refused, // ... and the Trash is no way for it either: nothing is done
  };
  Road road = Road::run;
  ActionPlan plan;                    // as it runs: pinned, its environment made for it
  std::optional<ActionPlan> question; // asks the tool where it will act, where it can say
  std::string reason;                 // trash, refused: why, in words that follow a path and ": "
};

// The step for `plan` (a built-in action's) and the item `name` in `folder`, spelled `itemPath`
// by its road. `application` is the application's environment: only what the table names is
// taken from it. Reads the held folder's path; no tool runs.
Step prepare(const ActionPlan &plan, const HeldFolder &folder, const std::string &name,
             const std::string &itemPath, const std::map<std::string, std::string> &application);

// Asks a tool a question in the folder held and gives what it printed, or nothing when it said
// nothing (ActionRunner::ask in the application).
using Asker =
    std::function<std::optional<std::string>(const ActionPlan &question, const HeldFolder &folder)>;
inline constexpr double questionTimeout = 30;
inline constexpr size_t answerByteCap = size_t(1) << 20;

// prepare(), then the question asked: a tool that names another place than the item held (its
// identity now is not `identity`) takes the row's other road with the place named in the reason.
// A tool that cannot say runs as pinned.
Step pin(const ActionPlan &plan, const HeldFolder &folder, const std::string &name,
         const FileIdentity &identity, const std::string &itemPath,
         const std::map<std::string, std::string> &application, const Asker &ask);

// The place a tool's answer names for the item, as the step's question reads it, or nothing when
// the answer names none. Relative places are relative to the folder held.
std::optional<std::string> placeAnswered(const Step &step, const std::string &answer,
                                         const std::string &name, const std::string &itemPath);

// After a run that ended well and left the item as it was: why that is a failure ("cargo
// finished, but the build folder is still there: nothing of it was removed").
std::string leftInPlace(const ActionPlan &plan);

} // namespace ToolPin

} // namespace baylark
