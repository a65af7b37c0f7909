#include "RemovalRun.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/stat.h>

#include "DiskScanner.h"
#include "ToolPin.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

// The Trash record of an item in the Trash, as the walk counts a file.
std::optional<RemovalReport::Record> recordOf(const std::string &trashed) {
  struct stat facts {};
  if (::lstat(FreedesktopTrash::recordPathOf(trashed).c_str(), &facts) != 0 ||
      !S_ISREG(facts.st_mode))
    return std::nullopt;
  return RemovalReport::Record{static_cast<uint64_t>(facts.st_blocks) * 512,
                               static_cast<uint64_t>(facts.st_size)};
}

// What one tool step came to.
struct ToolStep {
  enum class Road { ran, trash, excluded, notBegun };
  Road road = Road::ran;
  bool succeeded = false;
  bool stopped = false;     // by the cancel
  bool leftItsItem = false; // it ended well and its item is still there, whole or in part
  uint64_t freed = 0;
  std::string failure; // why it failed (or went to the Trash, or was skipped)
  std::string command; // the command line as it ran
};

// One tool, held to the item it was shown: in the folder holding the item, found again along the
// look's road and held open, named there; the guard asked about that place; its environment and
// its root pinned there, and every place it says it will act on the item held, or it never runs.
ToolStep runTool(const RemovalStep &step, const RemovalGuard &guard, const ToolRunner &tools,
                 const CancelTest &cancelled,
                 const std::function<void(const std::string &command)> &starting) {
  ToolStep outcome;
  const ActionPlan &plan = *step.tool;
  outcome.command = plan.commandLine();
  if (!step.road) {
    outcome.failure = step.unlooked ? step.unlooked->reason() : "it was not looked at";
    return outcome;
  }
  auto reopened = step.road->reopen();
  if (!reopened) {
    outcome.failure = reopened.error().reason();
    return outcome;
  }
  ReopenedItem item = std::move(reopened).value();
  const HeldFolder folder{std::move(item.folder), item.folderPath};
  // A tool may clean what the system keeps (its claim's scope), never home nor what holds it,
  // nor what the user excluded.
  const auto realFolder = pathOfDescriptor(folder.fd.fd);
  if (!realFolder) {
    outcome.failure = ScanDrift{ScanDrift::Kind::vanished}.reason();
    return outcome;
  }
  const RemovalGuard::Place place =
      RemovalGuard::placeOf(std::string(paths::withoutTrailingSlashes(step.path)), *realFolder,
                            item.name, item.identity, isMountPointAt(folder.fd.fd, item.name));
  // A tool may clean what the system keeps, never where an exclusion may lie unread.
  if (guard.exclusionsUnread()) {
    outcome.failure = RemovalGuard::reason(RemovalGuard::Refusal::exclusionsUnread);
    return outcome;
  }
  if (guard.excludes(place)) {
    outcome.road = ToolStep::Road::excluded;
    outcome.failure = RemovalGuard::reason(RemovalGuard::Refusal::excluded);
    return outcome;
  }
  if (const auto refusal = guard.check(place, RemovalGuard::Scope::claim)) {
    outcome.failure = RemovalGuard::reason(*refusal);
    return outcome;
  }
  const ToolPin::Step pinned = ToolPin::pin(
      plan, folder, item.name, item.identity, step.path, tools.environment,
      [&](const ActionPlan &question, const HeldFolder &held) {
        return tools.ask ? tools.ask(question, held, cancelled) : std::nullopt;
      },
      cancelled);
  switch (pinned.road) {
  case ToolPin::Step::Road::run:
    break;
  case ToolPin::Step::Road::stopped:
    outcome.road = ToolStep::Road::notBegun;
    return outcome;
  case ToolPin::Step::Road::trash:
  case ToolPin::Step::Road::refused:
    outcome.road =
        pinned.road == ToolPin::Step::Road::trash ? ToolStep::Road::trash : ToolStep::Road::ran;
    outcome.failure = pinned.reason;
    return outcome;
  }
  // The road walked again: what changed while the tool was asked is not acted on.
  if (const auto again = step.road->reopen(); !again) {
    outcome.failure = again.error().reason();
    return outcome;
  }
  outcome.command = pinned.plan.commandLine();
  starting(outcome.command);
  // The last look at the cancel before the tool starts; the runner looks again at its start.
  if (cancelRequested(cancelled)) {
    outcome.road = ToolStep::Road::notBegun;
    return outcome;
  }
  const auto result = tools.run(pinned.plan, tools.timeoutSeconds, &folder, cancelled);
  if (!result && ActionRunner::stoppedBeforeStart(result.error())) {
    outcome.road = ToolStep::Road::notBegun;
    return outcome;
  }
  outcome.succeeded = result && result->status == 0;
  outcome.stopped = !result && ActionRunner::wasStopped(result.error());
  if (!result)
    outcome.failure = ActionRunner::describe(result.error());
  else if (!outcome.succeeded)
    outcome.failure = "its tool ended with status " + std::to_string(result->status);
  // A failed run frees nothing, whatever it left; a stopped one freed what it had done.
  if (!outcome.succeeded && !outcome.stopped)
    return outcome;
  // What is left at the item's name in the folder held is measured; a size that cannot be read
  // counts as nothing freed.
  const auto now = identityAt(folder.fd.fd, item.name);
  if (!now && errno == ENOENT) {
    outcome.freed = step.bytes;
    return outcome;
  }
  const auto held = pathOfDescriptor(folder.fd.fd);
  const uint64_t left =
      held ? allocatedBytesAtPath(*held + "/" + item.name).value_or(step.bytes) : step.bytes;
  outcome.freed = left >= step.bytes ? 0 : step.bytes - left;
  outcome.leftItsItem = outcome.succeeded;
  // Ended well but the item is there as it was: it acted elsewhere, or on nothing.
  if (outcome.succeeded && outcome.freed == 0 && now && item.identity.matches(*now, true)) {
    outcome.succeeded = false;
    outcome.failure = ToolPin::leftInPlace(plan);
  }
  return outcome;
}

OperationJournal::Entry entryOf(const RemovalStep &step) {
  OperationJournal::Entry entry{step.path, step.bytes, step.road, step.mustStay};
  entry.unlooked = step.unlooked;
  return entry;
}

bool isExclusion(const OperationJournal::Failure &failure) {
  return failure.refusal == RemovalGuard::Refusal::excluded;
}

} // namespace

int RemovalReport::failed() const {
  int count = static_cast<int>(moveFailures.size());
  for (const Tool &tool : tools)
    count += tool.command.succeeded ? 0 : 1;
  return count;
}

uint64_t RemovalReport::freedByTools() const {
  uint64_t freed = 0;
  for (const Tool &tool : tools)
    if (tool.command.succeeded)
      freed += tool.command.bytes;
  return freed;
}

bool RemovalReport::toolSucceeded() const {
  for (const Tool &tool : tools)
    if (tool.command.succeeded)
      return true;
  return false;
}

std::vector<std::string> RemovalReport::failureReasons() const {
  std::vector<std::string> reasons;
  for (const OperationJournal::Failure &failure : moveFailures)
    reasons.push_back(failure.reason.empty() ? failure.message : failure.reason);
  for (const Tool &tool : tools)
    if (!tool.command.succeeded)
      reasons.push_back(tool.failure);
  return reasons;
}

std::vector<OperationJournal::CommandItem> RemovalReport::stoppedTools() const {
  std::vector<OperationJournal::CommandItem> stopped;
  for (const Tool &tool : tools)
    if (tool.command.stopped)
      stopped.push_back(tool.command);
  return stopped;
}

RemovalReport runRemoval(int64_t date, const std::vector<RemovalStep> &steps,
                         OperationJournal &journal, const RemovalGuard &guard,
                         const ToolRunner &tools, const CancelTest &cancelled,
                         const OnProgress<RemovalProgress> &progress,
                         const RemovalOptions &options) {
  RemovalReport report;
  const auto tell = [&](size_t step, std::string tool = {}, std::string path = {}) {
    if (progress)
      progress({step, steps.size(), std::move(tool), std::move(path)});
  };
  // Tools first, one after another: every command has ended before the first item moves.
  std::vector<OperationJournal::Entry> trashList;
  std::vector<OperationJournal::CommandItem> commands;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (cancelRequested(cancelled)) {
      report.stopped = true;
      break;
    }
    const RemovalStep &step = steps[i];
    tell(i);
    if (step.blocked) {
      // One the user excluded is skipped for that, whatever its verdict.
      const bool excluded = guard.excludes(RemovalGuard::placeAt(step.path));
      report.skipped.push_back(
          {step.path,
           excluded ? RemovalGuard::reason(RemovalGuard::Refusal::excluded) : *step.blocked,
           excluded});
      continue;
    }
    if (!step.tool) {
      trashList.push_back(entryOf(step));
      continue;
    }
    const ToolStep ran = runTool(step, guard, tools, cancelled,
                                 [&](const std::string &command) { tell(i, command, step.path); });
    tell(i);
    if (ran.road == ToolStep::Road::notBegun) {
      report.stopped = true;
      break;
    }
    report.lookAgain = report.lookAgain || ran.leftItsItem;
    // A tool the cancel ended is the removal's stop, also when it was the last step.
    report.stopped = report.stopped || ran.stopped;
    if (ran.road == ToolStep::Road::excluded) {
      report.skipped.push_back({step.path, ran.failure, true});
      continue;
    }
    if (ran.road == ToolStep::Road::trash) {
      trashList.push_back(entryOf(step));
      report.trashedInstead.emplace_back(step.path, ran.failure);
      continue;
    }
    const OperationJournal::CommandItem command{step.path, step.tool->actionID, ran.command,
                                                ran.freed, ran.succeeded,       ran.stopped};
    commands.push_back(command);
    report.tools.push_back({command, ran.succeeded ? std::string() : ran.failure});
  }

  if (!trashList.empty() || !options.alreadyTrashed.empty()) {
    OperationJournal::TrashOutcome moved = journal.recordTrash(
        date, trashList, options.alreadyTrashed, options.stopIfFirstFails, guard, cancelled);
    report.batch = std::move(moved.batch);
    report.trashSaveError = moved.saveError;
    report.keptAside = std::move(moved.keptAside);
    for (OperationJournal::Failure &failure : moved.failures) {
      if (isExclusion(failure))
        report.skipped.push_back({failure.path, failure.reason, true});
      else
        report.moveFailures.push_back(std::move(failure));
    }
  }
  // Only those that moved went to the Trash instead: the others are among the failures.
  std::erase_if(report.trashedInstead, [&](const auto &instead) {
    return !report.batch ||
           std::none_of(report.batch->items.begin(), report.batch->items.end(),
                        [&](const auto &item) { return item.original == instead.first; });
  });
  report.commandSaveError = journal.recordCommands(date, commands).saveError;

  if (report.batch)
    for (const OperationJournal::Item &item : report.batch->items) {
      report.gone.push_back(item.original);
      if (const auto record = recordOf(item.trashed))
        report.trashRecords[item.trashed] = *record;
    }
  // An item deleted since the look cannot move, and must not stay shown to be tried again.
  for (const OperationJournal::Failure &failure : report.moveFailures)
    if (!pathExists(failure.path, Unexaminable::present))
      report.gone.push_back(failure.path);
  for (const OperationJournal::CommandItem &command : commands) {
    if (!command.succeeded)
      continue;
    if (pathExists(command.path))
      report.lookAgain = true;
    else
      report.gone.push_back(command.path);
  }
  return report;
}

} // namespace baylark
