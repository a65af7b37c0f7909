#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuiltInActions.h"
#include "LongJob.h"
#include "ScannedPath.h"
#include "platform/FileSystem.h"

// A tool decides for itself where it acts, from its configuration and its environment: the folder
// it runs in changes nothing there. So each built-in action's tool is held to the item it was
// shown, and runs only once it has said so itself. Its place is given where an option or a
// variable outranks its own files: named on its command line from the folder held (cargo's
// --target-dir ./target), or set to the folder held by its descriptor, never by a name looked up
// again (GOMODCACHE, npm's cache, a version manager's root); its environment is made from a table
// of what it needs rather than the application's whole one. Then it is asked, in the same folder
// with the same environment and overrides, where it will act: every place it names must be the
// item held or lie inside it. A tool that cannot say, says nothing, says too much or what cannot be
// read, or names any other place, never runs: the item takes its row's other road (the Trash, or a
// refusal where the Trash is no way, with why). What runs is held too, since a file in the folder
// held or above it may choose it: a version manager's shim never runs, cargo is held to the
// user's toolchain and its own rustc, and a project's configuration that may set what cargo starts
// its programs with sends the item to the other road.
namespace baylark {

namespace ToolPin {

// A private folder of Baylark's given to a tool: as a version manager's root, its entry (the
// manager's "versions", "toolchains") is the folder held, reached by its descriptor; its other
// entries are empty folders of its own where the tool writes what is neither its item nor the
// user's (npm's logs). Removed, with whatever the tool wrote in it, when the last step holding it
// goes.
class StandInRoot;

// What one tool step becomes for the item `name` of the folder held.
struct Step {
  enum class Road {
    run,     // the tool runs, pinned, having named the item held
    trash,   // the tool cannot be held to the item: the item goes to the Trash instead
    refused, // ... and the Trash is no way for it either: nothing is done
    stopped, // the removal was cancelled before the tool ran: nothing is done
  };
  Road road = Road::run;
  ActionPlan plan;                    // as it runs: pinned, its environment made for it
  std::optional<ActionPlan> question; // asks the tool where it will act
  // Asked first, outside the item's folder, of the rustup cargo's or rustc's proxies belong to:
  // the user's default toolchain (unless the application names one), set as RUSTUP_TOOLCHAIN for
  // the question and the run; then that toolchain's own rustc, which cargo is given. A toolchain
  // a project's own file names is never run.
  std::optional<ActionPlan> toolchainQuestion;
  std::optional<ActionPlan> rustcQuestion;
  std::string reason; // trash, refused: why, in words that follow a path and ": "
  std::shared_ptr<const StandInRoot> root; // the root the tool is given, while the step lasts
};

// The step for `plan` (a built-in action's) and the item `name` in `folder`, spelled `itemPath`
// by its road. `application` is the application's environment: only what the table names is
// taken from it. Makes the step's stand-in root (a version manager's root, the tool's own
// folders) and looks at the programs and files that would choose what runs; no tool runs.
Step prepare(const ActionPlan &plan, const HeldFolder &folder, const std::string &name,
             const std::string &itemPath, const std::map<std::string, std::string> &application);

// Asks a tool a question in the folder given and gives what it printed, or nothing when it said
// nothing (ActionRunner::ask in the application).
using Asker =
    std::function<std::optional<std::string>(const ActionPlan &question, const HeldFolder &folder)>;
inline constexpr double questionTimeout = 30;
inline constexpr size_t answerByteCap = size_t(1) << 20;
// How the application asks: ActionRunner::ask in `folder` with the deadline and byte cap above,
// ended once `stop` answers yes.
std::optional<std::string> askTool(const ActionPlan &question, const HeldFolder &folder,
                                   const CancelTest &stop);

// prepare(), then the questions asked. The step runs only when every place the tool names is the
// item (its identity now is `identity`) or inside it; otherwise it takes the row's other road with
// the reason. Once `cancelled` answers yes, before, during or after a question, it is stopped.
Step pin(const ActionPlan &plan, const HeldFolder &folder, const std::string &name,
         const FileIdentity &identity, const std::string &itemPath,
         const std::map<std::string, std::string> &application, const Asker &ask,
         const CancelTest &cancelled = {});

// Every place a tool's answer names, as the step's question reads it, or none when the answer
// cannot be read: one that says a line cannot say more than one that is not blank, nor hold a
// control byte but at a line end ("\n", "\r\n"), and no place holds one. Relative places are
// relative to the folder held.
std::vector<std::string> placesAnswered(const Step &step, const std::string &answer,
                                        const std::string &name, const std::string &itemPath);

// After a run that ended well and left the item as it was: why that is a failure ("cargo
// finished, but the build folder is still there: nothing of it was removed").
std::string leftInPlace(const ActionPlan &plan);

} // namespace ToolPin

} // namespace baylark
