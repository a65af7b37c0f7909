#include "HibernationRun.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "ActionRunner.h"
#include "platform/FileSystem.h"

namespace baylark {

namespace {

// The absolute program of one restore step, or nothing when it must be run by hand. Only the
// restore table's tools run by name, found by the tool lookup; a tool written with "/" is a
// regular executable file inside the project, never taken from PATH or through a link that
// leaves the project.
std::optional<std::string> restoreProgram(const RestoreStep &step, const std::string &project,
                                          const WakePlan &plan) {
  std::string program;
  if (step.isProjectRelative()) {
    if (!staysInsideProject(project, step.tool))
      return std::nullopt;
    program = project + "/" + step.tool;
  } else {
    if (!RestoreToolTable::isRestoreTool(step.tool) || !plan.locate)
      return std::nullopt;
    const auto located = plan.locate(step.tool, plan.home);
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

std::vector<std::string> commandLines(const std::vector<RestoreStep> &steps, size_t from = 0) {
  std::vector<std::string> lines;
  for (size_t i = from; i < steps.size(); ++i)
    lines.push_back(steps[i].commandLine());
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

// The project's record after a wake that did not finish: the folders back (from the Trash, or
// there already) leave it, and it says which commands are still to run, if any.
void keepWhatIsLeft(const HeldFolder &project, const WakeReport &report) {
  auto record = HibernationRecord::load(project.path);
  if (!record)
    return;
  const auto back = [&](const std::string &folder) {
    for (const auto *list : {&report.putBack, &report.alreadyThere})
      if (std::find(list->begin(), list->end(), folder) != list->end())
        return true;
    return false;
  };
  std::erase_if(record->entries,
                [&](const HibernationRecord::Entry &entry) { return back(entry.folder); });
  if (report.manual.empty())
    record->wake.reset();
  else
    record->wake = HibernationRecord::Wake{record->wake ? record->wake->started : 0, report.manual};
  record->save(project);
}

// One step, in the project folder found again along its road: whether it ended well.
bool runStep(const RestoreStep &step, const ScannedPath &road, const WakePlan &plan,
             const ToolRunner &tools, const CancelTest &cancelled, WakeReport &report) {
  const auto project = road.reopenFolder();
  if (!project) {
    report.changed = project.error().reason();
    return false;
  }
  const auto program = restoreProgram(step, project->path, plan);
  if (!program || !tools.run)
    return false;
  const auto result =
      tools.run(wakePlan(step, *program), tools.timeoutSeconds, &*project, cancelled);
  report.stopped = report.stopped || (!result && ActionRunner::wasStopped(result.error()));
  return result && result->status == 0;
}

// Whether something stands at `folder` inside the held project folder: anything at all, a link
// or a file too. What cannot be told stands (nothing is run over it).
bool standsIn(const HeldFolder &project, const std::string &folder) {
  // A folder a record names outside the project is never the project's: nothing of it stands.
  if (!isLexicallyRelativeInside(folder))
    return false;
  struct stat st {};
  return ::fstatat(project.fd.get(), folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
         errno != ENOENT;
}

bool listed(const std::vector<std::string> &list, const std::string &folder) {
  return std::find(list.begin(), list.end(), folder) != list.end();
}

// The journal's item moved from a folder of the record, and how sure the link is: by the
// record's batch and the folder's identity, or by the folder's place in the project (both
// strong), or, for a record kept before it named its batch, by the hibernation's date and the
// folder's name only (weak: it says where the copy is, and nothing is acted on by it).
struct Linked {
  OperationJournal::Moved moved;
  bool strong = true;
};

bool sameItem(const HibernationRecord::Entry &entry, const OperationJournal::Item &item) {
  if (!isLexicallyRelativeInside(entry.folder) ||
      lastPathComponent(item.original) != lastPathComponent(entry.folder))
    return false;
  return entry.identity && item.identity && entry.identity->matches(*item.identity, true);
}

// Whether the item comes back into the project folder `place` as it stands now rather than
// along its own road: a folder of the project's own (one name, directly inside it) that the
// journal moved from another place, the project's before it moved.
bool comesBackInto(const HibernationRecord::Entry &entry, const OperationJournal::Item &item,
                   const std::string &place) {
  return entry.folder.find('/') == std::string::npos && item.original != place + "/" + entry.folder;
}

std::map<std::string, Linked> linkedItems(const HibernationRecord &record,
                                          const std::string &projectPath,
                                          const OperationJournal &journal) {
  std::map<std::string, Linked> linked;
  if (record.batch)
    if (const auto batch = journal.batch(*record.batch))
      for (const HibernationRecord::Entry &entry : record.entries)
        for (const OperationJournal::Item &item : batch->items)
          if (sameItem(entry, item))
            linked[entry.folder] = {{batch->id, item}, true};
  std::set<std::string> places;
  for (const HibernationRecord::Entry &entry : record.entries)
    if (!linked.count(entry.folder) && isLexicallyRelativeInside(entry.folder))
      places.insert(projectPath + "/" + entry.folder);
  for (auto &[original, moved] : journal.lastItemsFrom(places))
    linked[original.substr(projectPath.size() + 1)] = {std::move(moved), true};
  if (record.batch || linked.size() == record.entries.size())
    return linked;
  // A record of an older version that the project moved away from its folders.
  for (const OperationJournal::Dated &dated : journal.batchDates()) {
    if (dated.date != record.date)
      continue;
    const auto batch = journal.batch(dated.id);
    if (!batch)
      continue;
    for (const HibernationRecord::Entry &entry : record.entries)
      for (const OperationJournal::Item &item : batch->items)
        if (!linked.count(entry.folder) && isLexicallyRelativeInside(entry.folder) &&
            lastPathComponent(item.original) == entry.folder)
          linked[entry.folder] = {{batch->id, item}, false};
  }
  return linked;
}

// Whether the copy the journal moved may still lie in the Trash: something stands at its name
// there (whether it is still the copy, the put-back tells, and refuses another).
bool stillInTrash(const OperationJournal::Item &item) {
  return !item.restoredTo && pathExists(item.trashed, Unexaminable::present);
}

// The put-back: the folders of `outlook` to come back, each into the project as it stands now,
// never beside what took its place. Says in the report which came back and which could not; one
// that something took the place of meanwhile is there already, its copy kept.
void putBackFromTrash(const WakeOutlook &outlook, const WakeLook &look, const ScannedPath &project,
                      OperationJournal &journal, const RemovalGuard &guard,
                      const CancelTest &cancelled, WakeReport &report) {
  std::map<std::string, OperationJournal::UndoScope> byBatch; // what to bring back, by batch
  for (const std::string &folder : outlook.foldersWith(WakeFate::putBack)) {
    const OperationJournal::Moved &moved = look.moved.at(folder);
    OperationJournal::UndoScope &scope = byBatch[moved.batch];
    if (!scope.only)
      scope.only.emplace();
    scope.only->insert(moved.item.original);
    scope.ownPlaceOnly = true;
    if (moved.item.original != project.path() + "/" + folder)
      scope.into.emplace(moved.item.original, project);
  }
  std::map<std::string, OperationJournal::Failure> failed;
  for (const auto &[batch, scope] : byBatch)
    for (OperationJournal::Failure &failure : journal.undo(batch, guard, cancelled, scope).failures)
      failed.emplace(failure.path, std::move(failure));
  for (const std::string &folder : outlook.foldersWith(WakeFate::putBack)) {
    const OperationJournal::Moved &moved = look.moved.at(folder);
    const auto now = journal.batch(moved.batch);
    const bool back =
        now && std::any_of(now->items.begin(), now->items.end(), [&](const auto &item) {
          return item.original == moved.item.original && item.restoredTo;
        });
    const auto failure = failed.find(moved.item.original);
    if (back) {
      report.putBack.push_back(folder);
    } else if (failure == failed.end()) {
      // Stopped before it: it stays in the Trash and in the record, and nothing is rebuilt there.
      report.stopped = true;
      report.notPutBack.emplace_back(folder, "the wake was stopped before it came back");
    } else if (failure->second.error == EEXIST) {
      report.alreadyThere.push_back(folder); // something took its place meanwhile
      report.keptInTrash.push_back(folder);
    } else if (!stillInTrash(moved.item)) {
      report.goneFromTrash.push_back(folder);
    } else {
      report.notPutBack.emplace_back(folder, failure->second.reason.empty()
                                                 ? failure->second.message
                                                 : failure->second.reason);
    }
  }
}

// Where a kind's restore steps write in the project: the folder they rebuild, and the
// environment a Python tool makes (python3 -m venv names it, uv and poetry make ".venv").
std::vector<std::string> placesMade(const std::string &folder,
                                    const std::vector<RestoreStep> &steps) {
  std::vector<std::string> places{folder};
  const auto add = [&](const std::string &place) {
    if (!listed(places, place))
      places.push_back(place);
  };
  for (const RestoreStep &step : steps) {
    if (step.tool == "python3" && step.arguments.size() == 3 && step.arguments[1] == "venv")
      add(step.arguments[2]);
    if (step.tool == "uv" || step.tool == "poetry")
      add(".venv");
  }
  return places;
}

} // namespace

std::map<std::string, ScannedPath> intoMovedProject(const HibernationRecord &record,
                                                    const ScannedPath &project,
                                                    const OperationJournal::Batch &batch) {
  std::map<std::string, ScannedPath> into;
  if (record.batch != batch.id)
    return into;
  const std::string place = project.path();
  for (const HibernationRecord::Entry &entry : record.entries)
    for (const OperationJournal::Item &item : batch.items)
      if (sameItem(entry, item) && comesBackInto(entry, item, place))
        into.emplace(item.original, project);
  return into;
}

std::vector<std::string> WakeOutlook::foldersWith(WakeFate fate) const {
  std::vector<std::string> list;
  for (const Folder &each : folders)
    if (each.fate == fate)
      list.push_back(each.folder);
  return list;
}

std::vector<RestoreStep> WakeOutlook::steps() const {
  std::vector<RestoreStep> all;
  for (const Rebuild &rebuild : rebuilds)
    all.insert(all.end(), rebuild.steps.begin(), rebuild.steps.end());
  return all;
}

WakeOutlook wakeOutlook(const HibernationRecord &record, const WakeFacts &facts,
                        const std::set<std::string> &siblings) {
  WakeOutlook outlook;
  std::set<ArtefactKind> kinds;
  for (const HibernationRecord::Entry &entry : record.entries) {
    WakeOutlook::Folder folder;
    folder.folder = entry.folder;
    const auto left = std::find_if(facts.leftInTrash.begin(), facts.leftInTrash.end(),
                                   [&](const auto &pair) { return pair.first == entry.folder; });
    if (listed(facts.standing, entry.folder)) {
      folder.fate = WakeFate::alreadyThere;
      folder.copyInTrash = listed(facts.inTrash, entry.folder) || left != facts.leftInTrash.end();
    } else if (listed(facts.inTrash, entry.folder)) {
      folder.fate = WakeFate::putBack;
    } else {
      folder.fate = WakeFate::rebuild;
      if (left != facts.leftInTrash.end()) {
        folder.copyInTrash = true;
        folder.from = left->second;
      }
      // One set of commands per kind, made for the kind's first folder to rebuild.
      if (kinds.insert(entry.kind).second) {
        std::vector<RestoreStep> steps = restore_table::steps(entry.kind, siblings, entry.folder);
        if (!steps.empty())
          outlook.rebuilds.push_back({entry.folder, steps, placesMade(entry.folder, steps)});
      }
    }
    outlook.folders.push_back(std::move(folder));
  }
  return outlook;
}

WakeLook lookBeforeWake(const HibernationRecord &record, const HeldFolder &project,
                        const OperationJournal &journal) {
  WakeLook look;
  struct stat held {};
  const bool heldKnown = ::fstat(project.fd.get(), &held) == 0;
  for (auto &[folder, linked] : linkedItems(record, project.path, journal)) {
    look.recordedHere = true;
    const OperationJournal::Item &item = linked.moved.item;
    if (!item.restoredTo && !stillInTrash(item))
      look.goneFromTrash.push_back(folder);
    if (stillInTrash(item)) {
      // A rename brings it back only onto the volume it lies on.
      const auto trashed = identityAt(AT_FDCWD, item.trashed);
      const bool sameVolume = heldKnown && trashed && trashed->device == held.st_dev;
      const bool ownPlace = item.original == project.path + "/" + folder;
      const bool intoProject = ownPlace || (linked.strong && folder.find('/') == std::string::npos);
      if (linked.strong && sameVolume && intoProject)
        look.facts.inTrash.push_back(folder);
      else
        look.facts.leftInTrash.emplace_back(folder, parentFolder(item.original));
    }
    look.moved.emplace(folder, std::move(linked.moved));
  }
  for (const HibernationRecord::Entry &entry : record.entries)
    if (standsIn(project, entry.folder))
      look.facts.standing.push_back(entry.folder);
  // In the record's order, as the outlook lists them.
  const auto inRecordOrder = [&](std::vector<std::string> &folders) {
    std::vector<std::string> ordered;
    for (const HibernationRecord::Entry &entry : record.entries)
      if (listed(folders, entry.folder) && !listed(ordered, entry.folder))
        ordered.push_back(entry.folder);
    folders = std::move(ordered);
  };
  inRecordOrder(look.facts.inTrash);
  inRecordOrder(look.goneFromTrash);
  return look;
}

HibernationReport runHibernation(const HibernationPlan &plan, OperationJournal &journal,
                                 const RemovalGuard &guard, const ToolRunner &tools,
                                 const CancelTest &cancelled,
                                 const OnProgress<RemovalProgress> &progress) {
  HibernationReport report;
  report.trash = runRemoval(plan.date, plan.folders, journal, guard, tools, cancelled, progress);
  if (!report.trash.batch)
    return report;
  std::map<std::string, const OperationJournal::Item *> moved;
  for (const OperationJournal::Item &item : report.trash.batch->items)
    moved.emplace(item.original, &item);
  HibernationRecord record;
  record.version = 1;
  record.date = plan.date;
  // The batch and each folder's identity: a wake finds them again wherever the project goes.
  record.batch = report.trash.batch->id;
  for (size_t i = 0; i < plan.folders.size() && i < plan.entries.size(); ++i)
    if (const auto item = moved.find(plan.folders[i].path); item != moved.end()) {
      record.entries.push_back(plan.entries[i]);
      record.entries.back().identity = item->second->identity;
    }
  // Into the project folder found again along its road, never into one that took its place.
  if (const auto project = plan.project.reopenFolder()) {
    report.recordError = record.save(*project);
  } else {
    report.recordError = project.error().errorCode();
    report.recordFailure = project.error().reason();
  }
  report.record = std::move(record);
  if (report.recordError != 0) {
    report.putBackFailures = journal.undo(report.trash.batch->id, guard, cancelled).failures;
    report.putBack = journal.batch(report.trash.batch->id);
  }
  return report;
}

WakeReport runWake(const WakePlan &plan, OperationJournal &journal, const RemovalGuard &guard,
                   const ToolRunner &tools, const CancelTest &cancelled,
                   const OnProgress<WakeProgress> &progress) {
  WakeReport report;
  std::optional<ScannedPath> road = plan.road;
  if (!road) {
    auto looked = ScannedPath::look(ScannedPath::anchorFor(plan.path, plan.home), plan.path);
    if (!looked) {
      report.changed = looked.error().reason();
      return report;
    }
    road = std::move(looked).value();
  }
  WakeOutlook outlook;
  {
    const auto project = road->reopenFolder();
    if (!project) {
      report.changed = project.error().reason();
      return report;
    }
    const WakeLook look = lookBeforeWake(plan.record, *project, journal);
    std::set<std::string> names;
    for (std::string &name : listFolder(project->fd.get()).value_or(std::vector<std::string>{}))
      names.insert(std::move(name));
    outlook = wakeOutlook(plan.record, look.facts, names);
    for (const WakeOutlook::Folder &folder : outlook.folders) {
      if (folder.fate == WakeFate::alreadyThere) {
        report.alreadyThere.push_back(folder.folder);
        if (folder.copyInTrash)
          report.keptInTrash.push_back(folder.folder);
      }
      if (folder.fate == WakeFate::rebuild && listed(look.goneFromTrash, folder.folder))
        report.goneFromTrash.push_back(folder.folder);
    }
    putBackFromTrash(outlook, look, *road, journal, guard, cancelled, report);
    // The rule again over what stands now: a folder back, or taken meanwhile, stands; a copy that
    // could not come back is still to come back, never rebuilt over.
    WakeFacts now = look.facts;
    for (const auto *list : {&report.putBack, &report.alreadyThere})
      now.standing.insert(now.standing.end(), list->begin(), list->end());
    std::erase_if(now.inTrash,
                  [&](const std::string &folder) { return listed(report.goneFromTrash, folder); });
    outlook = wakeOutlook(plan.record, now, names);
    for (const WakeOutlook::Folder &folder : outlook.folders)
      if (folder.fate == WakeFate::rebuild && folder.copyInTrash)
        report.leftInTrash.emplace_back(folder.folder, folder.from);
    report.steps = outlook.steps();
    // Before the first step: a quit, a crash or a failed step leaves the record saying so, and a
    // later restore does not take the folders a step began to rebuild for the project's own.
    if (!report.steps.empty())
      markWake(*project, plan.now, commandLines(report.steps));
  }
  size_t first = 0, begun = 0; // the rebuild's first step in report.steps, the steps begun
  for (const WakeOutlook::Rebuild &rebuild : outlook.rebuilds) {
    const size_t from = first;
    first += rebuild.steps.size();
    // A folder made since the look (by hand, by another tool) is the user's: nothing clears or
    // rewrites it.
    std::optional<std::string> stands;
    if (const auto project = road->reopenFolder())
      for (const std::string &place : rebuild.makes)
        if (!stands && standsIn(*project, place))
          stands = place;
    if (stands) {
      report.alreadyThere.push_back(*stands);
      const auto left = std::find_if(report.leftInTrash.begin(), report.leftInTrash.end(),
                                     [&](const auto &pair) { return pair.first == *stands; });
      if (left != report.leftInTrash.end()) {
        report.keptInTrash.push_back(rebuild.folder);
        report.leftInTrash.erase(left);
      }
      continue;
    }
    for (size_t i = from; i < first; ++i) {
      const RestoreStep &step = report.steps[i];
      if (cancelRequested(cancelled)) {
        report.stopped = true;
      } else {
        if (progress)
          progress({begun, report.steps.size(), step.commandLine()});
        ++begun;
        if (runStep(step, *road, plan, tools, cancelled, report))
          continue;
      }
      // A later step may need what this one should have made (pip inside the venv): it and the
      // rest are left to the user, in order.
      report.manual = commandLines(report.steps, i);
      break;
    }
    if (!report.manual.empty())
      break;
  }
  // A folder that is no longer the project's keeps whatever record it holds.
  if (!report.changed.empty())
    return report;
  const auto project = road->reopenFolder();
  if (!project)
    return report;
  if (report.awake())
    HibernationRecord::removeFile(*project); // a record left behind only asks again
  else
    keepWhatIsLeft(*project, report);
  return report;
}

} // namespace baylark
