#include <algorithm>
#include <set>

#include "AppModel.h"
#include "HibernationRecord.h"
#include "Kit/Wording.h"
#include "Uuid.h"
#include "platform/FileSystem.h"

namespace baylark {

namespace {

struct RestoreOutcome {
  size_t pending = 0;
  size_t failed = 0;
  size_t leftoverRecords = 0; // items back whose Trash record stayed behind
  int saveError = 0;
  std::vector<std::string> awake; // projects whose every folder is back
};

// The projects with a record, each once: hibernated ones first, then the dormant ones.
std::vector<std::string> projectsWithRecords(const std::vector<DevProject> &hibernated,
                                             const std::vector<DevProject> &dormant) {
  std::vector<std::string> paths;
  std::set<std::string> seen;
  for (const auto *list : {&hibernated, &dormant})
    for (const DevProject &project : *list)
      if (project.hibernated && seen.insert(project.path).second)
        paths.push_back(project.path);
  return paths;
}

// Off the main thread: trims each record to the folders still missing; deletes the record of
// a project whose folders are all back and names that project in the result.
std::vector<std::string> bringRecordsUpToDate(const std::vector<std::string> &projects) {
  std::vector<std::string> awake;
  for (const std::string &project : projects) {
    const auto record = HibernationRecord::load(project);
    if (!record)
      continue;
    const auto remaining =
        record->remaining(project, [](const std::string &path) { return pathExists(path); });
    if (!remaining) {
      HibernationRecord::removeFile(project); // a record that stays is harmless
      awake.push_back(project);
    } else if (!(*remaining == *record)) {
      remaining->save(project);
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
      [journal = journal_, batchID,
       projects = projectsWithRecords(hibernatedProjects_, projects_)] {
        RestoreOutcome outcome;
        if (const auto batch = journal->batch(batchID))
          outcome.pending = batch->unrestoredItems().size();
        const OperationJournal::UndoOutcome undone = journal->undo(batchID);
        outcome.failed = undone.failures.size();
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
        // The items came back either way; what the user must still know is said after.
        if (outcome.leftoverRecords > 0)
          parts.push_back(model.localizedText("%lld Trash records could not be removed",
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
