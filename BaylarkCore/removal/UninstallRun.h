#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LongJob.h"
#include "OperationJournal.h"
#include "RemovalGuard.h"
#include "RemovalRun.h"

// An app's uninstall as one run beside runRemoval: the caller plans the steps (the app first,
// then its desktop entry and leftovers) and words the report.
namespace baylark {

// The desktop's own move to the Trash: where the item went in the Trash, or nothing.
using DesktopRecycle = std::function<std::optional<std::string>(const std::string &path)>;

struct UninstallReport {
  RemovalReport removal; // the one batch, the app first
  bool appMoved = false;
  // Why the app stayed where nothing else may try it: its road changed since the look, it lies
  // where the user excluded, or the exclusions could not all be read. Empty otherwise.
  std::string refusal;
  bool byDesktop = false; // the desktop's Trash moved the app
};

// Moves the app, then (only once it went) the rest, on the removal road in one batch. An app the
// journal's mover cannot move for another reason goes to `recycle`, held to its road up to that
// call and asked of the guard there; then the rest follows in a batch that begins with it. Once
// `cancelled` answers yes nothing more moves. The batch is dated `date`, the caller's time of the
// uninstall. Blocking: off the main thread.
UninstallReport runUninstall(int64_t date, const std::vector<RemovalStep> &steps,
                             OperationJournal &journal, const RemovalGuard &guard,
                             const ToolRunner &tools, const CancelTest &cancelled,
                             const OnProgress<RemovalProgress> &progress,
                             const DesktopRecycle &recycle);

} // namespace baylark
