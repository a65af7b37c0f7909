#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ActionRunner.h"
#include "AppModel.h"
#include "Bytes.h"
#include "HibernationRecord.h"
#include "Prefs.h"
#include "RemovalRun.h"
#include "ScannedPath.h"
#include "platform/FileSystem.h"

namespace baylark {

namespace {

struct HibernationOutcome {
  RemovalReport trash;
  std::optional<HibernationRecord> record; // none when nothing moved
  int recordError = 0;                     // the record's write failed: its folders were put back
  std::string recordFailure;               // why, when the project folder changed
  std::optional<OperationJournal::Batch> putBack; // the batch after that
  std::vector<std::string> putBackChanged;        // folders kept in the Trash: their road changed
};

// The folders a hibernation moves, each with its entry in the project's record.
struct HibernationMoves {
  std::vector<RemovalStep> pairs;
  std::vector<HibernationRecord::Entry> entries; // the record's entry of each pair
  ScannedPath project;                           // where the record goes
};

// The project's artefact folders as the shown tree places them, directly inside the project's
// own node; nothing when the tree and the project no longer agree on one of them.
std::optional<HibernationMoves> hibernationMoves(const ScanTree &tree, const DevProject &project) {
  auto shown = [&](int node) { return node >= 0 && node < tree.count() && !tree.isRemoved(node); };
  if (!shown(project.node) || tree.path(project.node) != project.path)
    return std::nullopt;
  HibernationMoves moves;
  moves.project = ScannedPath::of(tree, project.node);
  for (const DevProject::Artefact &artefact : project.artefacts) {
    if (!shown(artefact.node) || tree.parent(artefact.node) != project.node)
      continue;
    const std::string path = tree.path(artefact.node);
    if (!path.starts_with(project.path + "/"))
      continue;
    // Moved only while the road to it is still the scanned one: never through a project
    // folder that became a link.
    moves.pairs.push_back({path, artefact.bytes, ScannedPath::of(tree, artefact.node)});
    moves.entries.push_back({path.substr(project.path.size() + 1), artefact.kind, artefact.bytes});
  }
  if (moves.pairs.size() < project.artefacts.size())
    return std::nullopt;
  return moves;
}

// Moves the folders to the Trash on the removal road, then writes the project's record of what
// moved. Without its record the project could never wake: its folders go back at once. Off the
// main thread.
HibernationOutcome hibernate(OperationJournal &journal, const RemovalGuard &guard,
                             const HibernationMoves &moves, int64_t date,
                             const CancelTest &cancelled) {
  HibernationOutcome outcome;
  outcome.trash = runRemoval(moves.pairs, journal, guard, {}, cancelled, {});
  if (!outcome.trash.batch)
    return outcome;
  std::set<std::string> moved;
  for (const OperationJournal::Item &item : outcome.trash.batch->items)
    moved.insert(item.original);
  HibernationRecord record;
  record.version = 1;
  record.date = date;
  for (size_t i = 0; i < moves.pairs.size(); ++i)
    if (moved.count(moves.pairs[i].path))
      record.entries.push_back(moves.entries[i]);
  // Into the project folder found again along its road, never into one that took its place.
  if (const auto project = moves.project.reopenFolder()) {
    outcome.recordError = record.save(*project);
  } else {
    outcome.recordError = project.error().errorCode();
    outcome.recordFailure = project.error().reason();
  }
  outcome.record = std::move(record);
  if (outcome.recordError != 0) {
    outcome.putBackChanged =
        AppModel::changedSinceLook(journal.undo(outcome.trash.batch->id, guard).failures);
    outcome.putBack = journal.batch(outcome.trash.batch->id);
  }
  return outcome;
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
  asleep.hibernated = std::move(record);
  asleep.road = std::move(road);
  asleep.recordedHere = true;
  hibernated.push_back(std::move(asleep));
  return hibernated;
}

// The absolute program of one restore step, or nothing when it must be run by hand. Only the
// restore table's tools run by name, found by the tool lookup; a tool written with "/" is a
// regular executable file inside the project, never taken from PATH or through a link that
// leaves the project. Blocking (it looks at files); off the main thread.
std::optional<std::string> restoreProgram(const RestoreStep &step, const std::string &project,
                                          const decltype(ModelEnv::locateTool) &locate,
                                          const std::string &home) {
  std::string program;
  if (step.isProjectRelative()) {
    if (!staysInsideProject(project, step.tool))
      return std::nullopt;
    program = project + "/" + step.tool;
  } else {
    if (!RestoreToolTable::isRestoreTool(step.tool))
      return std::nullopt;
    const auto located = locate(step.tool, home);
    if (!located)
      return std::nullopt;
    program = *located;
  }
  if (program.empty() || program.front() != '/' || !isExecutableFile(program))
    return std::nullopt;
  // The environment "python3 -m venv" creates must not be written through a link.
  if (step.arguments.size() == 3 && step.arguments[0] == "-m" && step.arguments[1] == "venv" &&
      !staysInsideProject(project, step.arguments[2]))
    return std::nullopt;
  return program;
}

ActionPlan wakePlan(const RestoreStep &step, std::string program) {
  ActionPlan plan;
  plan.actionID = "wake";
  plan.executable = std::move(program);
  plan.arguments = step.arguments;
  plan.fallback = ActionPlan::Fallback::none;
  plan.isPermanent = false;
  plan.summary = LocalizedText::english(step.commandLine());
  return plan;
}

} // namespace

struct AppModel::WakeRun {
  std::string path;
  std::string name;
  std::optional<ScannedPath> road; // the project folder as its look saw it
  std::vector<RestoreStep> steps;
  size_t next = 0;
  std::vector<std::string> manual; // command lines to run by hand, in step order
  std::string changed;             // why the project folder is no longer the one seen
  bool stopped = false;            // by the application's quit
};

namespace {

// What a wake starts from: the project folder's road (looked at now when the project list kept
// none) and the steps its entries call for. Off the main thread.
struct WakeStart {
  std::optional<ScannedPath> road;
  std::vector<RestoreStep> steps;
  std::string changed;
};

// The command lines of the steps, in order.
std::vector<std::string> commandLines(const std::vector<RestoreStep> &steps) {
  std::vector<std::string> lines;
  for (const RestoreStep &step : steps)
    lines.push_back(step.commandLine());
  return lines;
}

// The project's record on disk with the wake that has begun, or has not finished: `commands`
// are still to run. A project with no record left has nothing to keep.
void markWake(const HeldFolder &project, int64_t started, std::vector<std::string> commands) {
  auto record = HibernationRecord::load(project.path);
  if (!record)
    return;
  record->wake =
      HibernationRecord::Wake{record->wake ? record->wake->started : started, std::move(commands)};
  record->save(project);
}

WakeStart startWake(const std::string &path, std::optional<ScannedPath> road,
                    const HibernationRecord &record, const std::string &home, int64_t now) {
  WakeStart start;
  if (!road) {
    auto looked = ScannedPath::look(ScannedPath::anchorFor(path, home), path);
    if (!looked) {
      start.changed = looked.error().reason();
      return start;
    }
    road = std::move(looked).value();
  }
  const auto project = road->reopenFolder();
  if (!project) {
    start.changed = project.error().reason();
    return start;
  }
  std::set<std::string> names;
  for (std::string &name : listFolder(project->fd.get()).value_or(std::vector<std::string>{}))
    names.insert(std::move(name));
  start.road = std::move(road);
  start.steps = record.restoreSteps(names);
  // Before the first step: a quit, a crash or a failed step leaves the record saying so, and a
  // later restore does not take the folders a step began to rebuild for the project's own.
  if (!start.steps.empty())
    markWake(*project, now, commandLines(start.steps));
  return start;
}

// One wake step: in the project folder found again along its road, entered by its descriptor,
// so a folder that took the project's place never runs the project's tools.
struct WakeStep {
  bool succeeded = false;
  bool stopped = false; // by the application's quit
  std::string changed;
};

} // namespace

void AppModel::knowRecords(std::vector<DevProject> &projects, const OperationJournal &journal) {
  const auto folderOf = [](const DevProject &project, const HibernationRecord::Entry &entry) {
    return project.path + "/" + entry.folder;
  };
  std::set<std::string> folders;
  for (const DevProject &project : projects)
    if (project.hibernated)
      for (const HibernationRecord::Entry &entry : project.hibernated->entries)
        folders.insert(folderOf(project, entry));
  const std::map<std::string, OperationJournal::Item> items = journal.lastItemsFrom(folders);
  for (DevProject &project : projects) {
    if (!project.hibernated)
      continue;
    for (const HibernationRecord::Entry &entry : project.hibernated->entries) {
      const auto found = items.find(folderOf(project, entry));
      if (found == items.end())
        continue;
      project.recordedHere = true;
      if (const auto beside = restoredBeside(found->second))
        project.restoredBeside.emplace_back(entry.folder, *beside);
    }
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

  std::optional<HibernationMoves> moves = hibernationMoves(*tree_, project);
  if (!moves) {
    // The tree and the project no longer agree: nothing moves, a fresh scan settles it.
    notBusy();
    scan(target_, true);
    return;
  }

  const int64_t date = static_cast<int64_t>(env_.executor->wallClock());
  const QPointer<AppModel> self(this);
  const uint64_t removal = beginRemoval();
  fileWork_.submit(
      [journal = journal_, guard = env_.guard, prefs = env_.prefs, home = env_.user->homeFolder(),
       moves = *moves, date, stop = toolsStopped_] {
        return hibernate(*journal->open(), withExclusions(*guard, *prefs, home), moves, date,
                         [stop] { return stop->load(); });
      },
      [self, project, pairCount = moves->pairs.size(), road = moves->project, notBusy,
       removal](HibernationOutcome outcome) {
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
          why.insert(why.end(), outcome.putBackChanged.begin(), outcome.putBackChanged.end());
          model.failHibernation(project.name, outcome.putBack, outcome.trash.trashRecords,
                                joinedReasons(why));
          notBusy();
          model.endRemoval(removal, outcome.putBack);
          return;
        }
        const OperationJournal::Batch &batch = *outcome.trash.batch;
        model.setLastBatch(batch);
        notBusy();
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
        if (model.forgetRemoval(outcome.trash.batch, outcome.trash.trashRecords, {}))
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
  if (!known || busyProjects_.count(project.path))
    return;
  PathSet busy = busyProjects_;
  busy.insert(project.path);
  setBusyProjects(busy);
  ++wakes_;
  auto run = std::make_shared<WakeRun>();
  run->path = known->path;
  run->name = known->name;
  const QPointer<AppModel> self(this);
  fileWork_.submit(
      [path = known->path, road = known->road, record = *known->hibernated,
       home = env_.user->homeFolder(), now = static_cast<int64_t>(env_.executor->wallClock())] {
        return startWake(path, road, record, home, now);
      },
      [self, run](WakeStart start) {
        run->road = std::move(start.road);
        run->steps = std::move(start.steps);
        run->changed = std::move(start.changed);
        if (!run->changed.empty())
          run->next = run->steps.size();
        if (self)
          self->runNextWakeStep(run);
      });
}

void AppModel::runNextWakeStep(std::shared_ptr<WakeRun> run) {
  if (run->next == run->steps.size()) {
    finishWake(std::move(run));
    return;
  }
  const RestoreStep step = run->steps[run->next++];
  const QPointer<AppModel> self(this);
  // A step only waits for its tool: it runs on a thread of its own.
  env_.executor->run(
      TaskPriority::blocking,
      [locate = env_.locateTool, runAction = env_.runAction, step, road = *run->road,
       home = env_.user->homeFolder(), stop = wakesStopped_](const CancelToken &) {
        WakeStep outcome;
        const auto project = road.reopenFolder();
        if (!project) {
          outcome.changed = project.error().reason();
          return outcome;
        }
        const auto program = restoreProgram(step, project->path, locate, home);
        if (!program)
          return outcome;
        const auto result = runAction(wakePlan(step, *program), AppModel::wakeStepTimeout,
                                      &*project, [stop] { return stop->load(); });
        outcome.succeeded = result && result->status == 0;
        outcome.stopped = !result && ActionRunner::wasStopped(result.error());
        return outcome;
      },
      [self, run, step](WakeStep outcome) {
        run->stopped = run->stopped || outcome.stopped;
        if (!outcome.succeeded) {
          // A later step may need what this one should have made (pip inside the venv): it
          // and the rest are left to the user, in order.
          for (size_t i = run->next - 1; i < run->steps.size(); ++i)
            run->manual.push_back(run->steps[i].commandLine());
          run->next = run->steps.size();
          run->changed = std::move(outcome.changed);
        }
        if (self)
          self->runNextWakeStep(run);
      });
}

void AppModel::finishWake(std::shared_ptr<WakeRun> run) {
  const QPointer<AppModel> self(this);
  const bool awake = run->manual.empty() && run->changed.empty();
  fileWork_.submit(
      [road = run->road, awake, changed = !run->changed.empty(), manual = run->manual] {
        // A folder that is no longer the project's keeps whatever record it holds.
        if (!road || changed)
          return;
        const auto project = road->reopenFolder();
        if (!project)
          return;
        if (awake)
          HibernationRecord::removeFile(*project); // a record left behind only asks again
        else
          markWake(*project, 0, manual);
      },
      [self, run, awake] {
        if (!self)
          return;
        AppModel &model = *self;
        --model.wakes_;
        if (run->stopped)
          model.stoppedWakes_.push_back({run->name, run->path, run->manual});
        if (awake)
          model.dropHibernated({run->path});
        // The hibernation's batch is no longer the last removal to take back: its folders are
        // rebuilt, or are what the user still has to rebuild by hand.
        model.setLastBatch(std::nullopt);
        PathSet busy = model.busyProjects_;
        busy.erase(run->path);
        model.setBusyProjects(std::move(busy));
        if (awake) {
          model.showToast(model.localizedText("%@ is awake", {run->name}), ToastSeverity::success);
        } else if (!run->changed.empty()) {
          // The folder is not the project's any more: nothing of it was run.
          model.showToast(model.localizedText("%@ could not wake: %@", {run->name, run->changed}),
                          ToastSeverity::failure);
        } else {
          std::string commands;
          for (const std::string &line : run->manual)
            commands += (commands.empty() ? "" : ", then ") + ("\u201C" + line + "\u201D");
          const bool someRan = run->manual.size() < run->steps.size();
          model.showToast(model.localizedText("%@ is still hibernating: run %@ in its folder",
                                              {run->name, commands}),
                          someRan ? ToastSeverity::partial : ToastSeverity::failure);
        }
        model.scan(model.target_, true);
      });
}

} // namespace baylark
