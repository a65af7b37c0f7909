#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <variant>

#include "AppModel.h"
#include "Bytes.h"
#include "DiskScanner.h"
#include "Prefs.h"
#include "ScannedPath.h"
#include "StringTable.h"
#include "ToolPin.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

// One item handed to the removal: from here on the removal works on paths, not node indices.
// Outside the anonymous namespace, as `AppModel::RemovalRun` holds it.
struct RemovalEntry {
  std::string path;
  uint64_t bytes = 0; // the scanned size; the toast reports these, not a new measurement
  Removal removal;
  ScannedPath scanned; // checked again right before the tool or the move
  // The earlier file of a double download: the copy goes only while it is still there.
  std::optional<ScannedPath> mustStay{};
};

namespace {

// What one tool run left for the main thread.
struct ToolOutcome {
  bool succeeded = false;
  bool stopped = false; // by the application's quit
  // The tool ended well and its item is still there (whole or in part): the shown tree is
  // looked at again.
  bool leftItsItem = false;
  // The tool cannot be held to the item: the item goes to the Trash instead, for `failure`.
  bool toTrash = false;
  uint64_t freed = 0;
  std::string failure; // why it failed (or went to the Trash), when it did
  std::string command; // the command line as it ran
};

// What the Trash moves and the journal writes of a removal left for the main thread.
struct RemovalRecords {
  OperationJournal::TrashOutcome trash;
  int commandSaveError = 0;
  std::vector<bool> commandPathExists; // per command record, checked after the moves
  std::vector<std::string> failedGone; // failed moves of items no longer on the disk
};

ToolOutcome runTool(const decltype(ModelEnv::runAction) &runAction, const ActionPlan &plan,
                    const ScannedPath &scanned, const std::string &itemPath, uint64_t scannedBytes,
                    const std::atomic<bool> *stop) {
  ToolOutcome outcome;
  outcome.command = plan.commandLine();
  // A tool follows what it is given: it runs in the folder holding the item, found again along
  // the scan's road and held open, and the plan names the item there, so a folder swapped for a
  // link after this look changes nothing it does.
  auto reopened = scanned.reopen();
  if (!reopened) {
    outcome.failure = reopened.error().reason();
    return outcome;
  }
  ReopenedItem item = std::move(reopened).value();
  const HeldFolder folder{std::move(item.folder), item.folderPath};
  // Where it acts is its own to decide, from its settings and environment: it is held to the
  // item, and where it can say where it will act, that must be the item held.
  const ToolPin::Step step = ToolPin::pin(
      plan, folder, item.name, item.identity, itemPath, ActionRunner::processEnvironment(),
      [stop](const ActionPlan &question, const HeldFolder &held) {
        return ActionRunner::ask(question, ToolPin::questionTimeout, &held, ToolPin::answerByteCap,
                                 stop);
      });
  if (step.road != ToolPin::Step::Road::run) {
    outcome.toTrash = step.road == ToolPin::Step::Road::trash;
    outcome.failure = step.reason;
    return outcome;
  }
  outcome.command = step.plan.commandLine();
  const auto result = runAction(step.plan, AppModel::toolTimeout, &folder, stop);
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
    outcome.freed = scannedBytes;
    return outcome;
  }
  const auto place = pathOfDescriptor(folder.fd.fd);
  const uint64_t left =
      place ? allocatedBytesAtPath(*place + "/" + item.name).value_or(scannedBytes) : scannedBytes;
  outcome.freed = left >= scannedBytes ? 0 : scannedBytes - left;
  outcome.leftItsItem = outcome.succeeded;
  // Ended well but the item is there as it was: it acted elsewhere, or on nothing.
  if (outcome.succeeded && outcome.freed == 0 && now && item.identity.matches(*now, true)) {
    outcome.succeeded = false;
    outcome.failure = ToolPin::leftInPlace(plan);
  }
  return outcome;
}

// The entries outside every exclusion, as the removal guard told of them answers: an item inside
// an excluded folder, or holding one, stays, whether it is reached by its path, by its folder's
// real path (a linked home) or through a bind mount of a folder above it. Reads the disk: off the
// main thread.
std::vector<RemovalEntry> outsideExclusions(std::vector<RemovalEntry> entries,
                                            const std::string &home,
                                            const std::vector<std::string> &exclusions) {
  RemovalGuard guard(home, nullptr);
  guard.knowExclusions(exclusions);
  std::erase_if(entries, [&](const RemovalEntry &entry) {
    const auto realFolder = realPath(parentFolder(entry.path));
    const auto realItem =
        realFolder
            ? AppModel::normalizedScanPath(*realFolder + "/" + lastPathComponent(entry.path), "/")
            : std::nullopt;
    return guard.excludes({entry.path, realItem.value_or(entry.path)});
  });
  return entries;
}

} // namespace

struct AppModel::RemovalRun {
  std::vector<RemovalEntry> entries;
  size_t next = 0;
  std::vector<OperationJournal::Entry> trashList;
  std::vector<OperationJournal::CommandItem> commands;
  std::vector<std::string> toolFailures; // the reason of each failed command, in order
  // Each item whose tool could not be held to it, sent to the Trash instead, with why.
  std::vector<std::pair<std::string, std::string>> trashedInstead;
  bool toolLeftItsItem = false; // a tool that ended well left its item: the tree is looked at again
  int skipped = 0;
};

namespace {

// The moves to the Trash, then the record of the commands that ran, then whether each command's
// place is still there. Off the main thread.
RemovalRecords recordRemoval(OperationJournal &journal,
                             const std::vector<OperationJournal::Entry> &trashList,
                             const std::vector<OperationJournal::CommandItem> &commands) {
  RemovalRecords records;
  records.trash = journal.recordTrash(trashList, {}, false);
  records.commandSaveError = journal.recordCommands(commands).saveError;
  for (const OperationJournal::CommandItem &command : commands)
    records.commandPathExists.push_back(pathExists(command.path));
  // An item deleted since the scan cannot move, and its row must not stay to be tried again.
  for (const OperationJournal::Failure &failure : records.trash.failures)
    if (!pathExists(failure.path, Unexaminable::present))
      records.failedGone.push_back(failure.path);
  return records;
}

// What a removal's moves and tools came to.
struct RemovalTally {
  int failed = 0; // moves and commands
  uint64_t freedByTools = 0;
  bool toolSucceeded = false;
};

RemovalTally tallyOf(const RemovalRecords &records,
                     const std::vector<OperationJournal::CommandItem> &commands) {
  RemovalTally tally;
  tally.failed = static_cast<int>(records.trash.failures.size());
  for (const OperationJournal::CommandItem &command : commands) {
    if (!command.succeeded) {
      ++tally.failed;
      continue;
    }
    tally.toolSucceeded = true;
    tally.freedByTools += command.bytes;
  }
  return tally;
}

// Why each failed item failed: the moves' reasons, then the commands', in order.
std::vector<std::string> failureReasons(const RemovalRecords &records,
                                        const std::vector<std::string> &toolFailures) {
  std::vector<std::string> reasons;
  for (const OperationJournal::Failure &failure : records.trash.failures)
    reasons.push_back(failure.reason.empty() ? failure.message : failure.reason);
  reasons.insert(reasons.end(), toolFailures.begin(), toolFailures.end());
  return reasons;
}

// What a removal took from the shown tree: the items moved and the places of the commands that
// freed theirs, and whether a command that succeeded left its place behind.
struct RemovalLeft {
  std::vector<std::string> forgotten;
  bool leftBehind = false;
};

RemovalLeft leftOf(const RemovalRecords &records,
                   const std::vector<OperationJournal::CommandItem> &commands) {
  RemovalLeft left;
  if (records.trash.batch)
    for (const OperationJournal::Item &item : records.trash.batch->items)
      left.forgotten.push_back(item.original);
  left.forgotten.insert(left.forgotten.end(), records.failedGone.begin(), records.failedGone.end());
  for (size_t i = 0; i < commands.size(); ++i) {
    if (!commands[i].succeeded)
      continue;
    if (records.commandPathExists[i])
      left.leftBehind = true;
    else
      left.forgotten.push_back(commands[i].path);
  }
  return left;
}

} // namespace

bool AppModel::pathsOverlap(const std::string &a, const std::string &b) {
  // The startup disk has no data-volume alias on Linux: the prefix to take off is empty.
  return paths::isSameOrInside(a, b) || paths::isInside(b, a);
}

QString AppModel::localizedText(const char *english,
                                const std::vector<std::string> &arguments) const {
  return QString::fromStdString(
      baylark::localizedFormat(english, arguments, env_.user->preferredLanguages()));
}

QString AppModel::joinedToast(const std::vector<QString> &parts) {
  QString text;
  for (const QString &part : parts) {
    if (!text.isEmpty())
      text += QStringLiteral(" \u00B7 ");
    text += part;
  }
  return text;
}

std::string AppModel::joinedReasons(const std::vector<std::string> &reasons) {
  constexpr size_t shownReasons = 3;
  std::vector<std::string> distinct;
  for (const std::string &reason : reasons)
    if (!reason.empty() && std::find(distinct.begin(), distinct.end(), reason) == distinct.end())
      distinct.push_back(reason);
  std::string why;
  for (size_t i = 0; i < distinct.size() && i < shownReasons; ++i)
    why += (i == 0 ? "" : "; ") + distinct[i];
  if (distinct.size() > shownReasons)
    why += "; \u2026";
  return why;
}

std::vector<std::string>
AppModel::changedSinceLook(const std::vector<OperationJournal::Failure> &failures) {
  std::vector<std::string> messages;
  for (const OperationJournal::Failure &failure : failures)
    if (failure.changedSinceLook)
      messages.push_back(failure.message);
  return messages;
}

QString AppModel::failedText(int failed, const std::vector<std::string> &reasons) const {
  const std::string why = joinedReasons(reasons);
  if (why.empty())
    return localizedText("%lld failed", {std::to_string(failed)});
  return localizedText("%lld failed: %@", {std::to_string(failed), why});
}

void AppModel::freeItems(const std::vector<int> &nodes) {
  if (!tree_ || isRemoving_)
    return;
  auto run = std::make_shared<RemovalRun>();
  std::set<int> taken;
  for (const int node : nodes) {
    // Only nodes of the shown tree, each once, and never one already removed.
    if (!isCurrentNode(node) || tree_->isRemoved(node) || !taken.insert(node).second)
      continue;
    RemovalEntry entry{tree_->path(node), tree_->size(node), removalVerdict(node),
                       ScannedPath::of(*tree_, node)};
    for (const DownloadsHygiene::Finding &finding : downloadFindings_)
      if (finding.node == node && finding.kind == DownloadsHygiene::Kind::duplicateDownload &&
          isCurrentNode(finding.original))
        entry.mustStay = ScannedPath::of(*tree_, finding.original);
    run->entries.push_back(std::move(entry));
  }
  setIsRemoving(true);
  std::vector<int> collector = collector_;
  std::erase_if(collector, [&](int item) {
    return std::find(nodes.begin(), nodes.end(), item) != nodes.end();
  });
  setCollector(std::move(collector));
  if (showReview_)
    setShowReview(false);
  const bool runsTools = std::any_of(run->entries.begin(), run->entries.end(),
                                     [](const RemovalEntry &e) { return e.removal.command(); });
  if (runsTools)
    showToast(localizedText("Freeing up space\u2026"), ToastSeverity::success);
  // The exclusions are read and their folders resolved off the main thread (thousands of them
  // take a while); the items inside one are dropped there, and the removal goes on from the
  // event loop.
  env_.executor->run(
      TaskPriority::userInitiated,
      [entries = std::move(run->entries), prefs = env_.prefs,
       home = env_.user->homeFolder()](const CancelToken &) mutable {
        return outsideExclusions(std::move(entries), home,
                                 withRealPaths(normalizedExclusions(prefs->exclusions(), home)));
      },
      [self = QPointer<AppModel>(this), run](std::vector<RemovalEntry> entries) {
        run->entries = std::move(entries);
        if (self)
          self->runNextRemovalStep(run);
      });
}

bool AppModel::hasFileWork() const {
  return fileWork_.pending() > 0 || isRemoving_ || !restoringBatches_.empty() ||
         !uninstalling_.empty() || wakes_ > 0;
}

void AppModel::stopFileWork() {
  fileWorkStopped_ = true;
  toolsStopped_->store(true);
  stopWakes();
  journal_->stopMoving();
}

void AppModel::stopWakes() { wakesStopped_->store(true); }

void AppModel::runNextRemovalStep(std::shared_ptr<RemovalRun> run) {
  // Once stopped, the tools that ran are recorded and nothing more starts.
  while (run->next < run->entries.size() && !fileWorkStopped_) {
    const RemovalEntry &entry = run->entries[run->next++];
    if (entry.removal.blockedMessage()) {
      ++run->skipped;
      continue;
    }
    if (entry.removal.isTrash()) {
      run->trashList.push_back({entry.path, entry.bytes, entry.scanned, entry.mustStay});
      continue;
    }
    // A tool command: it runs on a thread of its own (it only waits for the tool), and the
    // next entry waits for its end.
    const ActionPlan plan = *entry.removal.command();
    const QPointer<AppModel> self(this);
    runningTool_ = ToolRun{plan.commandLine(), entry.path};
    env_.executor->run(
        TaskPriority::blocking,
        [runAction = env_.runAction, plan, scanned = entry.scanned, path = entry.path,
         bytes = entry.bytes, stop = toolsStopped_](const CancelToken &) {
          return runTool(runAction, plan, scanned, path, bytes, stop.get());
        },
        [self, run, plan, entry](ToolOutcome outcome) {
          run->toolLeftItsItem = run->toolLeftItsItem || outcome.leftItsItem;
          if (outcome.toTrash) {
            run->trashList.push_back({entry.path, entry.bytes, entry.scanned, entry.mustStay});
            run->trashedInstead.push_back({entry.path, outcome.failure});
          } else {
            const OperationJournal::CommandItem command{entry.path,        plan.actionID,
                                                        outcome.command,   outcome.freed,
                                                        outcome.succeeded, outcome.stopped};
            run->commands.push_back(command);
            if (!outcome.succeeded)
              run->toolFailures.push_back(outcome.failure);
            if (self && command.stopped)
              self->stoppedTools_.push_back(command);
          }
          if (!self)
            return;
          self->runningTool_.reset();
          self->runNextRemovalStep(run);
        });
    return;
  }
  finishRemoval(std::move(run));
}

void AppModel::trashInJournal(std::vector<OperationJournal::Entry> entries,
                              std::function<void(OperationJournal::TrashOutcome)> done,
                              std::vector<OperationJournal::Item> alreadyTrashed,
                              bool stopIfFirstFails) {
  fileWork_.submit(
      [journal = journal_, entries = std::move(entries), alreadyTrashed = std::move(alreadyTrashed),
       stopIfFirstFails] {
        return journal->open()->recordTrash(entries, alreadyTrashed, stopIfFirstFails);
      },
      [self = QPointer<AppModel>(this),
       done = std::move(done)](OperationJournal::TrashOutcome outcome) {
        if (self)
          done(std::move(outcome));
      });
}

void AppModel::finishRemoval(std::shared_ptr<RemovalRun> run) {
  const QPointer<AppModel> self(this);
  // Every command has ended before the first item goes to the Trash.
  fileWork_.submit(
      [journal = journal_, run] {
        return recordRemoval(*journal->open(), run->trashList, run->commands);
      },
      [self, run](RemovalRecords records) {
        if (!self)
          return;
        AppModel &model = *self;
        const std::optional<OperationJournal::Batch> &batch = records.trash.batch;
        model.setLastBatch(batch);
        const RemovalTally tally = tallyOf(records, run->commands);

        std::vector<QString> parts;
        if (batch)
          parts.push_back(
              model.localizedText("%@ moved to the Trash", {Bytes::format(batch->totalBytes())}));
        // Those that moved: one that could not is among the failures, with why.
        std::vector<std::string> instead;
        for (const auto &[path, why] : run->trashedInstead)
          if (batch && std::any_of(batch->items.begin(), batch->items.end(),
                                   [&](const auto &item) { return item.original == path; }))
            instead.push_back(why);
        if (!instead.empty())
          parts.push_back(
              model.localizedText("%lld moved to the Trash instead of by their tool: %@",
                                  {std::to_string(instead.size()), joinedReasons(instead)}));
        if (tally.freedByTools > 0)
          parts.push_back(
              model.localizedText("%@ freed by their tool", {Bytes::format(tally.freedByTools)}));
        if (tally.failed > 0)
          parts.push_back(
              model.failedText(tally.failed, failureReasons(records, run->toolFailures)));
        if (run->skipped > 0)
          parts.push_back(model.localizedText("%lld skipped", {std::to_string(run->skipped)}));
        // The moves happened; only their record is missing, which the user must know.
        const bool unsaved = records.trash.saveError != 0 || records.commandSaveError != 0;
        if (unsaved)
          parts.push_back(model.localizedText("the History could not be saved"));
        // Its notes of the moves under way could be written only once that was out of the way.
        if (!records.trash.keptAside.empty())
          parts.push_back(model.localizedText("what stood in the History's way was kept as %@",
                                              {records.trash.keptAside}));
        const bool didSomething = batch || tally.toolSucceeded;
        const ToastSeverity severity = !didSomething ? ToastSeverity::failure
                                       : (tally.failed > 0 || run->skipped > 0 || unsaved ||
                                          !instead.empty() || !records.trash.keptAside.empty())
                                           ? ToastSeverity::partial
                                           : ToastSeverity::success;
        model.showToast(parts.empty() ? model.localizedText("Nothing was removed")
                                      : joinedToast(parts),
                        severity);

        const RemovalLeft left = leftOf(records, run->commands);
        if (batch || tally.freedByTools > 0)
          model.playRemovalFeedback(batch.has_value());
        model.forgetRemoved(left.forgotten);
        if (left.leftBehind || run->toolLeftItsItem)
          model.scan(model.target_, true);
        model.refreshGhostReport();
        model.setIsRemoving(false);
      });
}

void AppModel::playRemovalFeedback(bool trashed) {
  if (trashed)
    env_.desktop.playTrashSound();
  env_.performHaptic();
}

void AppModel::refreshGhostReport() {
  const QPointer<AppModel> self(this);
  env_.executor->run(
      TaskPriority::utility,
      [collect = env_.collectGhostReport](const CancelToken &) { return collect(); },
      [self](GhostReport report) {
        if (self)
          self->setGhostReport(std::move(report));
      });
}

void AppModel::beginQuitting(int32_t pid) {
  ProcessSet holders = quittingHolders_;
  holders.insert(pid);
  setQuittingHolders(std::move(holders));
}

void AppModel::endQuitting(int32_t pid) {
  ProcessSet holders = quittingHolders_;
  holders.erase(pid);
  setQuittingHolders(std::move(holders));
}

void AppModel::confirmTrash() {
  if (!pendingTrash_ || isRemoving_)
    return;
  const int node = *pendingTrash_;
  setPendingTrash(std::nullopt);
  if (selection_ == node)
    setSelection(std::nullopt);
  freeItems({node});
}

void AppModel::cancelTrash() { setPendingTrash(std::nullopt); }

void AppModel::freeCollected() {
  if (collector_.empty() || isRemoving_)
    return;
  freeItems(std::vector<int>(collector_)); // the removal rewrites the Collector
}

} // namespace baylark
