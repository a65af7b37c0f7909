#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ActionRunner.h"
#include "BuiltInActions.h"
#include "Expected.h"
#include "LongJob.h"
#include "OperationJournal.h"
#include "RemovalGuard.h"
#include "ScannedPath.h"

// The one road by which the application removes what a user chose: Free Up Space, the app
// uninstall and a project's hibernation all hand their items to runRemoval, with the removal's
// guard (the application's one RemovalGuard, a copy told the user's exclusions). Whether a file
// may go is answered by that guard alone, at the act: the Trash mover asks it about the place it
// holds just before the move, a tool's step about the place it runs in. The caller plans (which
// items, by which road) and words the report; it decides nothing about a file.
namespace baylark {

// One item of a removal, as its caller planned it.
struct RemovalStep {
  std::string path;   // as shown: History and the report name it so
  uint64_t bytes = 0; // the size the look gave it; the report counts these
  // The look's road to it, walked again before anything acts; none: it is never moved by its
  // path, for `unlooked` where there is a reason.
  std::optional<ScannedPath> road{};
  std::optional<ScanDrift> unlooked{};
  // A file that must still be there, as it was, for this one to go: the original of a duplicate.
  std::optional<ScannedPath> mustStay{};
  // Removed by this tool's command (a built-in action's) instead of moved to the Trash.
  std::optional<ActionPlan> tool{};
  // Not removed at all, for this reason (a verdict's): only reported as skipped.
  std::optional<std::string> blocked{};
};

// How a removal runs its tools: ActionRunner's own in the application, a stand-in in tests.
struct ToolRunner {
  // Runs one command in the folder held and waits for its end; ends it once `stop` answers yes.
  std::function<Expected<ActionRunner::Output, ActionRunner::RunError>(
      const ActionPlan &plan, double timeoutSeconds, const HeldFolder *folder,
      const CancelTest &stop)>
      run;
  // Asks a tool where it will act (ToolPin): what it printed, or nothing when it said nothing
  // (then it never runs: its item takes the other road). Ends the question once `stop` answers
  // yes; unset, no tool that must be asked runs.
  std::function<std::optional<std::string>(const ActionPlan &question, const HeldFolder &folder,
                                           const CancelTest &stop)>
      ask;
  // What a tool's environment is made from (the application's own).
  std::map<std::string, std::string> environment;
  double timeoutSeconds = 300;
};

// Where a removal is: the step it began, and the tool under way, if any.
struct RemovalProgress {
  size_t step = 0; // from 0
  size_t steps = 0;
  std::string tool; // the command line of a tool under way; empty between tools
  std::string path; // the item it works on
};

struct RemovalOptions {
  // Moved to the Trash by other means before the run (the desktop's Trash): the batch starts
  // with them.
  std::vector<OperationJournal::Item> alreadyTrashed{};
  // When the first item cannot go, nothing after it goes either (an app's leftovers without it).
  bool stopIfFirstFails = false;
};

// What a removal did, in the order of its steps.
struct RemovalReport {
  std::optional<OperationJournal::Batch> batch; // the Trash batch; none when nothing moved
  // The moves that failed, as the journal gave them (a refusal of an exclusion is a skip).
  std::vector<OperationJournal::Failure> moveFailures;
  struct Tool {
    OperationJournal::CommandItem command; // as History records it
    std::string failure;                   // why it failed, when it did
  };
  std::vector<Tool> tools; // each tool step that came to its command, in order
  struct Skipped {
    std::string path;
    std::string reason;
    bool excluded = false; // in or around a folder the user excluded; else a verdict's
  };
  std::vector<Skipped> skipped;
  // Items whose tool could not be held to them and that went to the Trash instead, with why.
  std::vector<std::pair<std::string, std::string>> trashedInstead;
  // What is no longer there: the items moved, the places tools freed whole, and the failed
  // moves of items gone since the look, in that order.
  std::vector<std::string> gone;
  // The Trash record each moved item left beside it, by the item's path in the Trash, as a walk
  // counts it; none where it could not be read.
  struct Record {
    uint64_t size = 0;    // allocated
    uint64_t logical = 0; // its length
  };
  std::map<std::string, Record> trashRecords;
  // A tool that ended well left something at its item: what is shown must be looked at again.
  bool lookAgain = false;
  int trashSaveError = 0;   // the Trash batch's record could not be written: its errno
  int commandSaveError = 0; // the same for the tools' record
  std::string keptAside;    // what stood in the journal's way, where it was set aside
  bool stopped = false;     // cancelled before its last step

  // The moves and commands that failed.
  int failed() const;
  // What the tools that ended well (or were stopped) freed, and whether one ended well.
  uint64_t freedByTools() const;
  bool toolSucceeded() const;
  // Why each failed: the moves' reasons, then the tools', in order.
  std::vector<std::string> failureReasons() const;
  // The commands stopped by the cancel, as History records them.
  std::vector<OperationJournal::CommandItem> stoppedTools() const;
};

// Removes the steps' items: first every tool, one after another, each held to its item
// (ToolPin: run only once it named the item as its place, else the item takes its row's other
// road) and waited for; then every item for the Trash, in one batch of `journal` (after
// `options.alreadyTrashed`); then the tools' record. Blocking: off the main thread. Once
// `cancelled` answers yes no further step begins, a tool under way is ended and no further item
// moves; what ran or moved is recorded. `progress` hears of each step and each tool. Both
// records are dated `date`, the caller's time of the removal (seconds since 1970).
RemovalReport runRemoval(int64_t date, const std::vector<RemovalStep> &steps,
                         OperationJournal &journal, const RemovalGuard &guard,
                         const ToolRunner &tools, const CancelTest &cancelled,
                         const OnProgress<RemovalProgress> &progress,
                         const RemovalOptions &options = {});

} // namespace baylark
