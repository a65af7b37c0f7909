#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "AppModel.h"
#include "Bytes.h"
#include "Prefs.h"
#include "RemovalRun.h"
#include "ScanJob.h"
#include "ScannedPath.h"
#include "StringTable.h"
#include "platform/Paths.h"

namespace baylark {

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

std::vector<std::string>
AppModel::reasonsToTell(const std::vector<OperationJournal::Failure> &failures) {
  std::vector<std::string> reasons = changedSinceLook(failures);
  for (const OperationJournal::Failure &failure : failures)
    if (failure.refusal == RemovalGuard::Refusal::exclusionsUnread)
      reasons.push_back(failure.reason);
  return reasons;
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
  // Said where the user acts, before anything leaves the Collector: while a folder the user
  // excluded may be missing, nothing goes, and what was collected stays for later.
  learnWhetherRemovalsRun();
  if (removalsRefused_) {
    showToast(QString::fromUtf8(RemovalGuard::reason(RemovalGuard::Refusal::exclusionsUnread)),
              ToastSeverity::failure);
    return;
  }
  // The model plans: each node as a step of its verdict's road. Whether its file may go is the
  // removal's guard's to say, at the act.
  std::vector<RemovalStep> steps;
  std::set<int> taken;
  for (const int node : nodes) {
    // Only nodes of the shown tree, each once, and never one already removed.
    if (!isCurrentNode(node) || tree_->isRemoved(node) || !taken.insert(node).second)
      continue;
    const Removal verdict = removalVerdict(node);
    RemovalStep step{tree_->path(node), tree_->size(node), ScannedPath::of(*tree_, node)};
    if (const auto plan = verdict.command())
      step.tool = *plan;
    if (const auto why = verdict.blockedMessage())
      step.blocked = *why;
    // The earlier file of a double download: the copy goes only while it is still there.
    for (const DownloadsHygiene::Finding &finding : downloadFindings_)
      if (finding.node == node && finding.kind == DownloadsHygiene::Kind::duplicateDownload &&
          isCurrentNode(finding.original))
        step.mustStay = ScannedPath::of(*tree_, finding.original);
    steps.push_back(std::move(step));
  }
  setIsRemoving(true);
  const uint64_t removal = beginRemoval();
  std::vector<int> collector = collector_;
  std::erase_if(collector, [&](int item) {
    return std::find(nodes.begin(), nodes.end(), item) != nodes.end();
  });
  setCollector(std::move(collector));
  if (showReview_)
    setShowReview(false);
  if (std::any_of(steps.begin(), steps.end(), [](const RemovalStep &s) { return s.tool; }))
    showToast(localizedText("Freeing up space\u2026"), ToastSeverity::success);
  submitRemoval(std::move(steps), {}, [this, removal](RemovalReport report) {
    reportRemoval(report);
    setIsRemoving(false);
    endRemoval(removal, report.batch);
  });
}

bool AppModel::hasFileWork() const {
  return fileWork_.pending() > 0 || settingsWork_.pending() > 0 || isRemoving_ ||
         !restoringBatches_.empty() || !uninstalling_.empty() || wakes_ > 0;
}

void AppModel::stopFileWork() {
  fileWorkStopped_ = true;
  removalsStopped_->store(true);
  stopWakes();
}

void AppModel::stopWakes() { wakesStopped_->store(true); }

AppModel::RemovalContext AppModel::removalContext(std::shared_ptr<std::atomic<bool>> stop) const {
  RemovalContext context{journal_,
                         env_.guard,
                         env_.prefs,
                         env_.user->homeFolder(),
                         {},
                         stop ? std::move(stop) : removalsStopped_,
                         static_cast<int64_t>(env_.executor->wallClock())};
  context.tools.run = env_.runAction;
  context.tools.ask = env_.askTool;
  if (env_.toolEnvironment)
    context.tools.environment = env_.toolEnvironment();
  context.tools.timeoutSeconds = toolTimeout;
  return context;
}

RemovalGuard AppModel::RemovalContext::removalGuard() const {
  RemovalGuard removal = *guard;
  const Prefs::ExclusionsRead exclusions = prefs->exclusionsRead();
  removal.knowExclusions(withRealPaths(normalizedExclusions(exclusions.stored, home)));
  // While the settings cannot be read whole, an exclusion may be missing, and nothing goes.
  if (!exclusions.complete)
    removal.knowExclusionsUnread();
  return removal;
}

CancelTest AppModel::RemovalContext::cancelled() const {
  return [stop = stop] { return stop->load(); };
}

void AppModel::submitRemoval(std::vector<RemovalStep> steps, RemovalOptions options,
                             std::function<void(RemovalReport)> done) {
  const QPointer<AppModel> self(this);
  // Reports which tool runs, for a quit that has to say so: only when that changes, not at every
  // step of a large batch. Called from the run's one thread.
  const OnProgress<RemovalProgress> progress =
      [executor = env_.executor.get(), self,
       told = std::make_shared<ToolRun>()](const RemovalProgress &now) {
        if (now.tool == told->command && now.path == told->path)
          return;
        *told = ToolRun{now.tool, now.path};
        executor->post([self, now] {
          if (!self)
            return;
          if (now.tool.empty())
            self->runningTool_.reset();
          else
            self->runningTool_ = ToolRun{now.tool, now.path};
        });
      };
  // One job, after the file work before it: the removal's guard is the application's, told the
  // exclusions there (reading thousands of them takes a while), then the run.
  fileWork_.submit(
      [context = removalContext(), steps = std::move(steps), options = std::move(options),
       progress] {
        return runRemoval(context.date, steps, *context.journal->open(), context.removalGuard(),
                          context.tools, context.cancelled(), progress, options);
      },
      [self, done = std::move(done)](RemovalReport report) {
        if (!self)
          return;
        self->runningTool_.reset();
        for (const OperationJournal::CommandItem &stopped : report.stoppedTools())
          self->stoppedTools_.push_back(stopped);
        done(std::move(report));
      });
}

void AppModel::reportRemoval(const RemovalReport &report) {
  const std::optional<OperationJournal::Batch> &batch = report.batch;
  setLastBatch(batch);
  std::vector<QString> parts;
  if (batch)
    parts.push_back(localizedText("%@ moved to the Trash", {Bytes::format(batch->totalBytes())}));
  std::vector<std::string> instead;
  for (const auto &[path, why] : report.trashedInstead)
    instead.push_back(why);
  if (!instead.empty())
    parts.push_back(localizedText("%lld moved to the Trash instead of by their tool: %@",
                                  {std::to_string(instead.size()), joinedReasons(instead)}));
  const uint64_t freedByTools = report.freedByTools();
  if (freedByTools > 0)
    parts.push_back(localizedText("%@ freed by their tool", {Bytes::format(freedByTools)}));
  const int failed = report.failed();
  if (failed > 0)
    parts.push_back(failedText(failed, report.failureReasons()));
  // What the user excluded is left out as silently as before the request.
  const int skipped = static_cast<int>(std::count_if(report.skipped.begin(), report.skipped.end(),
                                                     [](const auto &s) { return !s.excluded; }));
  if (skipped > 0)
    parts.push_back(localizedText("%lld skipped", {std::to_string(skipped)}));
  // The moves happened; only their record is missing, which the user must know.
  const bool unsaved = report.trashSaveError != 0 || report.commandSaveError != 0;
  if (unsaved)
    parts.push_back(localizedText("the History could not be saved"));
  // Its notes of the moves under way could be written only once that was out of the way.
  if (!report.keptAside.empty())
    parts.push_back(
        localizedText("what stood in the History's way was kept as %@", {report.keptAside}));
  const bool didSomething = batch || report.toolSucceeded();
  const bool partly =
      failed > 0 || skipped > 0 || unsaved || !instead.empty() || !report.keptAside.empty();
  const ToastSeverity severity = !didSomething ? ToastSeverity::failure
                                 : partly      ? ToastSeverity::partial
                                               : ToastSeverity::success;
  showToast(parts.empty() ? localizedText("Nothing was removed") : joinedToast(parts), severity);

  if (batch || freedByTools > 0)
    playRemovalFeedback(batch.has_value());
  if (forgetRemoval(batch, report.trashRecords, report.gone) || report.lookAgain)
    scan(target_, true);
  // A tool's freeing shows in the free space the screens show.
  if (freedByTools > 0)
    readVolumes();
  refreshGhostReport();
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
