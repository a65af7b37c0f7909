#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AppModel.h"
#include "Bytes.h"
#include "HibernationRecord.h"
#include "HibernationRun.h"
#include "Kit/PathDisplay.h"
#include "Kit/Wording.h"
#include "Prefs.h"
#include "ScannedPath.h"
#include "platform/FileSystem.h"

namespace baylark {

namespace {

// The project's artefact folders as the shown tree places them, directly inside the project's
// own node; nothing when the tree and the project no longer agree on one of them.
std::optional<HibernationPlan> hibernationPlan(const ScanTree &tree, const DevProject &project) {
  auto shown = [&](int node) { return node >= 0 && node < tree.count() && !tree.isRemoved(node); };
  if (!shown(project.node) || tree.path(project.node) != project.path)
    return std::nullopt;
  HibernationPlan moves;
  moves.project = ScannedPath::of(tree, project.node);
  for (const DevProject::Artefact &artefact : project.artefacts) {
    if (!shown(artefact.node) || tree.parent(artefact.node) != project.node)
      continue;
    const std::string path = tree.path(artefact.node);
    if (!path.starts_with(project.path + "/"))
      continue;
    // Moved only while the road to it is still the scanned one: never through a project
    // folder that became a link.
    moves.folders.push_back({path, artefact.bytes, ScannedPath::of(tree, artefact.node)});
    moves.entries.push_back({path.substr(project.path.size() + 1), artefact.kind, artefact.bytes});
  }
  if (moves.folders.size() < project.artefacts.size())
    return std::nullopt;
  return moves;
}

// Where an item came back, when a restore put it beside what took its place.
std::optional<std::string> restoredBeside(const OperationJournal::Item &item) {
  if (!item.restoredTo || *item.restoredTo == item.original || !pathExists(*item.restoredTo))
    return std::nullopt;
  return item.restoredTo;
}

// The hibernating projects with `project` asleep under `record`, in place of any earlier entry.
std::vector<DevProject> withAsleep(std::vector<DevProject> hibernated, const DevProject &project,
                                   HibernationRecord record, ScannedPath road) {
  std::erase_if(hibernated, [&](const DevProject &p) { return p.path == project.path; });
  DevProject asleep;
  asleep.node = project.node;
  asleep.path = project.path;
  asleep.name = project.name;
  asleep.lastActivity = project.lastActivity;
  // Every folder of the record has just gone to the Trash.
  for (const HibernationRecord::Entry &entry : record.entries)
    asleep.wakeFacts.inTrash.push_back(entry.folder);
  asleep.hibernated = std::move(record);
  asleep.road = std::move(road);
  asleep.recordedHere = true;
  hibernated.push_back(std::move(asleep));
  return hibernated;
}

} // namespace

void AppModel::knowRecords(std::vector<DevProject> &projects, const OperationJournal &journal) {
  for (DevProject &project : projects) {
    if (!project.hibernated)
      continue;
    // The project folder as the scan saw it, or where the list kept no road, by its path.
    std::optional<HeldFolder> folder;
    if (project.road) {
      if (auto found = project.road->reopenFolder())
        folder = std::move(found).value();
    } else if (auto looked = ScannedPath::look(parentFolder(project.path), project.path)) {
      if (auto found = looked->reopenFolder())
        folder = std::move(found).value();
    }
    if (!folder)
      continue; // no longer the folder the scan saw: nothing is promised of it
    WakeLook look = lookBeforeWake(*project.hibernated, *folder, journal);
    project.recordedHere = look.recordedHere;
    project.wakeFacts = std::move(look.facts);
    for (const HibernationRecord::Entry &entry : project.hibernated->entries)
      if (const auto moved = look.moved.find(entry.folder); moved != look.moved.end())
        if (const auto beside = restoredBeside(moved->second.item))
          project.restoredBeside.emplace_back(entry.folder, *beside);
  }
}

void AppModel::hibernateProject(const DevProject &project) {
  if (!tree_)
    return;
  // Two operations on one project at once would race on its dependency folders.
  if (busyProjects_.count(project.path))
    return;
  PathSet busy = busyProjects_;
  busy.insert(project.path);
  setBusyProjects(busy);
  auto notBusy = [this, path = project.path] {
    PathSet rest = busyProjects_;
    rest.erase(path);
    setBusyProjects(std::move(rest));
  };

  std::optional<HibernationPlan> plan = hibernationPlan(*tree_, project);
  if (!plan) {
    // The tree and the project no longer agree: nothing moves, a fresh scan settles it.
    notBusy();
    scan(target_, true);
    return;
  }
  const RemovalContext context = removalContext();
  plan->date = context.date;

  const QPointer<AppModel> self(this);
  const uint64_t removal = beginRemoval();
  fileWork_.submit(
      [context, plan = *plan] {
        return runHibernation(plan, *context.journal->open(), context.removalGuard(), context.tools,
                              context.cancelled(), {});
      },
      [self, project, pairCount = plan->folders.size(), road = plan->project, notBusy,
       removal](HibernationReport outcome) {
        if (!self)
          return;
        AppModel &model = *self;
        if (!outcome.record) {
          model.endRemoval(removal, std::nullopt);
          notBusy();
          std::vector<QString> parts{model.localizedText(
              "%@ could not hibernate: its folders could not be moved to the Trash",
              {project.name})};
          if (const auto changed = reasonsToTell(outcome.trash.moveFailures); !changed.empty())
            parts.push_back(QString::fromStdString(joinedReasons(changed)));
          model.showToast(joinedToast(parts), ToastSeverity::failure);
          return;
        }
        if (outcome.recordError != 0) {
          std::vector<std::string> why{outcome.recordFailure};
          for (std::string &changed : changedSinceLook(outcome.putBackFailures))
            why.push_back(std::move(changed));
          model.failHibernation(project.name, outcome.putBack, outcome.trash.trashRecords,
                                joinedReasons(why));
          notBusy();
          model.endRemoval(removal, outcome.putBack);
          return;
        }
        const OperationJournal::Batch &batch = *outcome.trash.batch;
        model.setLastBatch(batch);
        const size_t failed = pairCount - batch.items.size();
        const std::string freed = Bytes::format(outcome.record->totalBytes());
        std::vector<QString> parts{
            failed == 0
                ? model.localizedText("%@ is hibernating \u00B7 %@ freed", {project.name, freed})
                : model.localizedText("%@ is hibernating \u00B7 %@ freed \u00B7 %lld failed",
                                      {project.name, freed, std::to_string(failed)})};
        if (outcome.trash.trashSaveError != 0)
          parts.push_back(model.localizedText("the History could not be saved"));
        model.showToast(joinedToast(parts), failed == 0 && outcome.trash.trashSaveError == 0
                                                ? ToastSeverity::success
                                                : ToastSeverity::partial);
        model.setHibernatedProjects(
            withAsleep(model.hibernatedProjects_, project, std::move(*outcome.record), road));
        const bool lookAgain =
            model.forgetRemoval(outcome.trash.batch, outcome.trash.trashRecords, {});
        // Only once the list shows it asleep: a press meanwhile would find it still dormant.
        notBusy();
        if (lookAgain)
          model.scan(model.target_, true);
        model.endRemoval(removal, batch);
      });
}

void AppModel::failHibernation(const std::string &name,
                               const std::optional<OperationJournal::Batch> &putBack,
                               const std::map<std::string, RemovalReport::Record> &records,
                               const std::string &why) {
  std::vector<QString> parts{
      localizedText("%@ could not hibernate: its record could not be written", {name})};
  if (!why.empty())
    parts.push_back(QString::fromStdString(why));
  const size_t stillTrashed = putBack ? putBack->unrestoredItems().size() : 0;
  if (stillTrashed > 0) {
    // What could not come back stays undoable, from the toast as from History.
    parts.push_back(localizedText(countedKey("%lld folder is still in the Trash",
                                             "%lld folders are still in the Trash", stillTrashed),
                                  {std::to_string(stillTrashed)}));
    setLastBatch(putBack);
  }
  showToast(joinedToast(parts), ToastSeverity::failure);
  if (forgetRemoval(putBack, records, {}))
    scan(target_, true);
}

void AppModel::wakeProject(const DevProject &project) {
  // Only a project the model itself lists with a record wakes, with the record it read.
  const DevProject *known = nullptr;
  for (const auto *list : {&hibernatedProjects_, &projects_})
    for (const DevProject &candidate : *list)
      if (!known && candidate.path == project.path && candidate.hibernated)
        known = &candidate;
  // Busy until the list shows what its last wake or hibernation left: a second press never
  // wakes it again from the record the first one began with.
  if (!known || busyProjects_.count(project.path))
    return;
  PathSet busy = busyProjects_;
  busy.insert(project.path);
  setBusyProjects(busy);
  ++wakes_;
  RemovalContext context = removalContext(wakesStopped_);
  WakePlan plan{known->path,  known->road,  *known->hibernated,
                context.home, context.date, env_.locateTool};
  context.tools.timeoutSeconds = wakeStepTimeout;
  const QPointer<AppModel> self(this);
  // One run on a thread of its own: its steps only wait for their tools, for many minutes.
  env_.executor->run(
      TaskPriority::blocking,
      [plan = std::move(plan), context = std::move(context)](const CancelToken &) {
        return runWake(plan, *context.journal->open(), context.removalGuard(), context.tools,
                       context.cancelled(), {});
      },
      [self, name = known->name, path = known->path](WakeReport report) {
        if (self)
          self->finishWake(name, path, report);
      });
}

void AppModel::finishWake(const std::string &name, const std::string &path,
                          const WakeReport &report) {
  --wakes_;
  if (report.stopped)
    stoppedWakes_.push_back({name, path, report.manual});
  const bool awake = report.awake();
  if (awake)
    dropHibernated({path});
  // The hibernation's batch is no longer the last removal to take back: its folders are back,
  // rebuilt, or what the user still has to rebuild by hand.
  setLastBatch(std::nullopt);
  // The project stays busy until the scan below shows it as the wake left it.
  settlingProjects_.insert(path);
  if (!report.changed.empty()) {
    // The folder is not the project's any more: nothing of it was run or put back.
    showToast(localizedText("%@ could not wake: %@", {name, report.changed}),
              ToastSeverity::failure);
    scan(target_, true);
    return;
  }
  const bool someDone = !report.putBack.empty() || !report.alreadyThere.empty() ||
                        report.manual.size() < report.steps.size();
  showToast(joinedToast(wakeToastParts(name, report)), awake      ? ToastSeverity::success
                                                       : someDone ? ToastSeverity::partial
                                                                  : ToastSeverity::failure);
  scan(target_, true);
}

std::vector<QString> AppModel::wakeToastParts(const std::string &name,
                                              const WakeReport &report) const {
  // What became of each of the user's folders: back from the Trash, there already (and whether
  // its hibernated copy stays in the Trash), not back and why, or no longer there to come back.
  const auto quoted = [](const std::vector<std::string> &lines) {
    std::string commands;
    for (const std::string &line : lines)
      commands += (commands.empty() ? "" : ", then ") + ("\u201C" + line + "\u201D");
    return commands;
  };
  std::vector<QString> parts;
  if (report.awake()) {
    parts.push_back(localizedText("%@ is awake", {name}));
  } else if (!report.manual.empty()) {
    parts.push_back(localizedText("%@ is still hibernating: run %@ in its folder",
                                  {name, quoted(report.manual)}));
  } else {
    parts.push_back(localizedText("%@ is still hibernating", {name}));
  }
  const TextContext words = textContext();
  if (!report.putBack.empty())
    parts.push_back(localizedText(countedKey("%@ is back from the Trash",
                                             "%@ are back from the Trash", report.putBack.size()),
                                  {words.list(report.putBack)}));
  std::vector<std::string> there;
  for (const std::string &folder : report.alreadyThere)
    if (std::find(report.keptInTrash.begin(), report.keptInTrash.end(), folder) ==
        report.keptInTrash.end())
      there.push_back(folder);
  if (!report.keptInTrash.empty())
    parts.push_back(localizedText(
        countedKey("%@ was already there; the hibernated copy stays in the Trash and History",
                   "%@ were already there; the hibernated copies stay in the Trash and History",
                   report.keptInTrash.size()),
        {words.list(report.keptInTrash)}));
  if (!there.empty())
    parts.push_back(
        localizedText(countedKey("%@ was already there", "%@ were already there", there.size()),
                      {words.list(there)}));
  for (const auto *list : {&report.notPutBack, &report.cannotComeBack})
    for (const auto &[folder, why] : *list)
      parts.push_back(localizedText("%@ could not come back from the Trash: %@", {folder, why}));
  for (const WakeReport::Left &left : report.leftToUser)
    parts.push_back(localizedText("%@ is left to you: %@", {quoted(left.commands), left.why}));
  if (!report.goneFromTrash.empty())
    parts.push_back(
        localizedText(countedKey("%@ was no longer in the Trash", "%@ were no longer in the Trash",
                                 report.goneFromTrash.size()),
                      {words.list(report.goneFromTrash)}));
  const std::string home = env_.user->homeFolder();
  for (const auto &[folder, from] : report.leftInTrash)
    parts.push_back(localizedText("the hibernated %@ stays in the Trash, moved there from %@",
                                  {folder, displayPath(from, home)}));
  return parts;
}

void AppModel::settleProjects() {
  if (settlingProjects_.empty())
    return;
  PathSet busy = busyProjects_;
  for (const std::string &path : settlingProjects_)
    busy.erase(path);
  settlingProjects_.clear();
  setBusyProjects(std::move(busy));
}

} // namespace baylark
