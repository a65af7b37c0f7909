#include <algorithm>
#include <set>

#include "AppModel.h"
#include "HibernationRecord.h"
#include "HibernationRun.h"
#include "Kit/PathDisplay.h"
#include "Kit/Wording.h"
#include "Uuid.h"
#include "platform/FileSystem.h"

namespace baylark {

namespace {

struct RestoreOutcome {
  size_t pending = 0;
  size_t failed = 0;
  // Why items whose road or Trash record changed since the move stayed: the place each names.
  std::vector<std::string> changed;
  size_t leftoverRecords = 0; // items back whose Trash record stayed behind
  int saveError = 0;
  std::vector<std::string> awake; // projects whose every folder is back
  // Items that came back elsewhere than to their own places: where each now is.
  std::vector<std::string> beside;    // beside what stands at its place now
  std::vector<std::string> elsewhere; // into its folder where that folder now stands
};

// A project with a record: its folder, the road the project list saw it by, and the record.
struct RecordedProject {
  std::string path;
  std::optional<ScannedPath> road;
  std::optional<HibernationRecord> record;
};

// The projects with a record of this application's, each once: hibernated ones first, then the
// dormant ones. A record that came with its folder is not ours to trim or delete.
std::vector<RecordedProject> projectsWithRecords(const std::vector<DevProject> &hibernated,
                                                 const std::vector<DevProject> &dormant) {
  std::vector<RecordedProject> projects;
  std::set<std::string> seen;
  for (const auto *list : {&hibernated, &dormant})
    for (const DevProject &project : *list)
      if (project.hibernated && project.recordedHere && seen.insert(project.path).second)
        projects.push_back({project.path, project.road, project.hibernated});
  return projects;
}

// Off the main thread: trims each record to the folders still missing; deletes the record of
// a project whose folders are all back and names that project in the result. A record is
// written or deleted only in the project folder found again along its road. A record of a wake
// that did not finish stays as it is: its folders are back only in part, whatever is there.
std::vector<std::string> bringRecordsUpToDate(const std::vector<RecordedProject> &projects) {
  std::vector<std::string> awake;
  for (const RecordedProject &project : projects) {
    const auto record = HibernationRecord::load(project.path);
    if (!record || record->wake)
      continue;
    const auto remaining =
        record->remaining(project.path, [](const std::string &path) { return pathExists(path); });
    if (remaining && *remaining == *record)
      continue;
    // A project the list kept no road for: by its path, never through a link at it.
    if (!project.road) {
      if (remaining) {
        remaining->save(project.path);
        continue;
      }
      HibernationRecord::removeFile(project.path); // a record that stays is harmless
      awake.push_back(project.path);
      continue;
    }
    const auto folder = project.road->reopenFolder();
    if (!folder)
      continue; // no longer the project's folder: its record is not ours to change
    if (!remaining) {
      HibernationRecord::removeFile(*folder);
      awake.push_back(project.path);
    } else {
      remaining->save(*folder);
    }
  }
  return awake;
}

} // namespace

void AppModel::restoreBatch(const std::string &requestedID) {
  // A copy first: the toast's Undo hands in lastBatch's own identifier, cleared just below.
  // In the journal's own form, so one batch is one entry of restoringBatches however written.
  const std::string batchID = uuid::canonical(requestedID).value_or(requestedID);
  // Cleared at once, so a second tap on Undo finds nothing to offer.
  setLastBatch(std::nullopt);
  // A second ask (Restore twice, or Restore and the toast's Undo) would find nothing left and
  // put a failure over the first one's toast.
  if (restoringBatches_.count(batchID))
    return;
  BatchSet restoring = restoringBatches_;
  restoring.insert(batchID);
  setRestoringBatches(std::move(restoring));
  const QPointer<AppModel> self(this);
  fileWork_.submit(
      [context = removalContext(), batchID,
       projects = projectsWithRecords(hibernatedProjects_, projects_)] {
        const auto journal = context.journal->open();
        RestoreOutcome outcome;
        OperationJournal::UndoScope scope{};
        std::set<std::string> pending;
        if (const auto batch = journal->batch(batchID)) {
          for (const OperationJournal::Item &item : batch->unrestoredItems())
            pending.insert(item.original);
          // A project renamed since its hibernation gets its folders back where it stands now.
          for (const RecordedProject &project : projects)
            if (project.record && project.road)
              scope.into.merge(intoMovedProject(*project.record, *project.road, *batch));
        }
        outcome.pending = pending.size();
        const OperationJournal::UndoOutcome undone =
            journal->undo(batchID, *context.guard, context.cancelled(), scope);
        if (const auto batch = journal->batch(batchID))
          for (const OperationJournal::Item &item : batch->items)
            if (pending.count(item.original) && item.restoredTo &&
                *item.restoredTo != item.original)
              (parentFolder(*item.restoredTo) == parentFolder(item.original) ? outcome.beside
                                                                             : outcome.elsewhere)
                  .push_back(*item.restoredTo);
        outcome.failed = undone.failures.size();
        outcome.changed = AppModel::changedSinceLook(undone.failures);
        outcome.leftoverRecords = undone.leftoverRecords.size();
        outcome.saveError = undone.saveError;
        outcome.awake = bringRecordsUpToDate(projects);
        return outcome;
      },
      [self, batchID](RestoreOutcome outcome) {
        if (!self)
          return;
        AppModel &model = *self;
        BatchSet restoring = model.restoringBatches_;
        restoring.erase(batchID);
        model.setRestoringBatches(std::move(restoring));
        model.dropHibernated(outcome.awake);
        const size_t restored = outcome.pending - std::min(outcome.failed, outcome.pending);
        std::vector<QString> parts{
            outcome.failed == 0
                ? model.localizedText(
                      countedKey("Restored %lld item", "Restored %lld items", outcome.pending),
                      {std::to_string(outcome.pending)})
                : model.localizedText(
                      "%lld restored \u00B7 %lld could not be restored (still in History)",
                      {std::to_string(restored), std::to_string(outcome.failed)})};
        for (QString &where : model.restoredWhereParts(outcome.beside, outcome.elsewhere))
          parts.push_back(std::move(where));
        if (!outcome.changed.empty())
          parts.push_back(QString::fromStdString(AppModel::joinedReasons(outcome.changed)));
        // The items came back either way; what the user must still know is said after.
        if (outcome.leftoverRecords > 0)
          parts.push_back(model.localizedText(countedKey("%lld Trash record could not be removed",
                                                         "%lld Trash records could not be removed",
                                                         outcome.leftoverRecords),
                                              {std::to_string(outcome.leftoverRecords)}));
        if (outcome.saveError != 0)
          parts.push_back(model.localizedText("the History could not be saved"));
        const bool clean =
            outcome.failed == 0 && outcome.leftoverRecords == 0 && outcome.saveError == 0;
        model.showToast(joinedToast(parts), restored == 0 ? ToastSeverity::failure
                                            : clean       ? ToastSeverity::success
                                                          : ToastSeverity::partial);
        model.scan(model.target_, true);
        // A restored app is installed again: a list already shown lists it again.
        if (restored > 0 && model.appsLoaded_)
          model.loadApps(true);
      });
}

std::vector<QString> AppModel::restoredWhereParts(const std::vector<std::string> &beside,
                                                  const std::vector<std::string> &elsewhere) const {
  // A few names say it; the rest is in the folders.
  const auto shown = [](const std::vector<std::string> &places, const auto &name) {
    constexpr size_t most = 3;
    std::string text;
    for (size_t i = 0; i < places.size() && i < most; ++i)
      text += (i == 0 ? "" : ", ") + name(places[i]);
    return places.size() > most ? text + ", \u2026" : text;
  };
  std::vector<QString> parts;
  if (!beside.empty())
    parts.push_back(localizedText(
        "%lld beside what stands there now: %@",
        {std::to_string(beside.size()),
         shown(beside, [](const std::string &path) { return lastPathComponent(path); })}));
  const std::string home = env_.user->homeFolder();
  if (!elsewhere.empty())
    parts.push_back(localizedText(
        "%lld where their folder now is: %@",
        {std::to_string(elsewhere.size()),
         shown(elsewhere, [&](const std::string &path) { return displayPath(path, home); })}));
  return parts;
}

void AppModel::undoLastRemoval() {
  const auto taken = [this](const auto &matches) {
    return std::any_of(pendingUndos_.begin(), pendingUndos_.end(), matches);
  };
  // The user's last removal is the last one started that no earlier press took, not the batch
  // the journal recorded before it.
  for (auto it = removalsUnderWay_.rbegin(); it != removalsUnderWay_.rend(); ++it)
    if (!taken([&](const PendingUndo &undo) { return undo.removal == *it; })) {
      pendingUndos_.push_back({*it, {}});
      showToast(localizedText("The removal under way will be undone once it is recorded"),
                ToastSeverity::partial);
      return;
    }
  const auto journal = openedJournal();
  if (!journal)
    return;
  // A batch being restored already, or left to a press before this one, was seen undone.
  std::set<std::string> claimed = restoringBatches_;
  for (const PendingUndo &undo : pendingUndos_)
    claimed.insert(undo.batch);
  if (const auto batch = journal->lastUndoableBatch(claimed)) {
    pendingUndos_.push_back({std::nullopt, batch->id});
    runPendingUndos();
  }
}

void AppModel::runPendingUndos() {
  const auto journal = openedJournal();
  while (!pendingUndos_.empty() && !pendingUndos_.front().removal) {
    const std::string batch = pendingUndos_.front().batch;
    pendingUndos_.pop_front();
    // History may have restored it meanwhile: nothing is left to undo, nothing to say.
    const auto recorded = journal && !batch.empty() ? journal->batch(batch) : std::nullopt;
    if (recorded && !recorded->undone)
      restoreBatch(batch);
  }
}

uint64_t AppModel::beginRemoval() {
  removalsUnderWay_.push_back(++removalsStarted_);
  emit removalsUnderWayChanged();
  return removalsStarted_;
}

void AppModel::endRemoval(uint64_t removal, const std::optional<OperationJournal::Batch> &batch) {
  std::erase(removalsUnderWay_, removal);
  emit removalsUnderWayChanged();
  const auto awaited =
      std::find_if(pendingUndos_.begin(), pendingUndos_.end(),
                   [&](const PendingUndo &undo) { return undo.removal == removal; });
  if (awaited == pendingUndos_.end())
    return;
  awaited->removal.reset();
  // A removal that moved nothing leaves nothing to undo: its own toast says what happened.
  if (batch && !batch->unrestoredItems().empty())
    awaited->batch = batch->id;
  runPendingUndos();
}

void AppModel::updateHibernationRecords() {
  const QPointer<AppModel> self(this);
  fileWork_.submit([projects = projectsWithRecords(
                        hibernatedProjects_, projects_)] { return bringRecordsUpToDate(projects); },
                   [self](std::vector<std::string> awake) {
                     if (self)
                       self->dropHibernated(awake);
                   });
}

void AppModel::dropHibernated(const std::vector<std::string> &paths) {
  if (paths.empty())
    return;
  std::vector<DevProject> hibernated = hibernatedProjects_;
  std::erase_if(hibernated, [&](const DevProject &p) {
    return std::find(paths.begin(), paths.end(), p.path) != paths.end();
  });
  setHibernatedProjects(std::move(hibernated));
}

} // namespace baylark
