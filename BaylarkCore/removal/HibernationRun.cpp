#include "HibernationRun.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "ActionRunner.h"
#include "NodeWorkspaces.h"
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

// A step's plan for the tool runner; the variables a step sets (where poetry makes its
// environment) go over the environment a tool is made from.
ActionPlan wakePlan(const RestoreStep &step, std::string program, const ToolRunner &tools) {
  ActionPlan plan;
  plan.actionID = "wake";
  plan.executable = std::move(program);
  plan.arguments = step.arguments;
  plan.fallback = ActionPlan::Fallback::none;
  plan.isPermanent = false;
  plan.summary = LocalizedText::english(step.commandLine());
  if (!step.environment.empty()) {
    plan.environment =
        tools.environment.empty() ? ActionRunner::processEnvironment() : tools.environment;
    for (const auto &[name, value] : step.environment)
      (*plan.environment)[name] = value;
  }
  return plan;
}

std::vector<std::string> commandLines(const std::vector<RestoreStep> &steps, size_t from = 0) {
  std::vector<std::string> lines;
  for (size_t i = from; i < steps.size(); ++i)
    lines.push_back(steps[i].commandLine());
  return lines;
}

bool listed(const std::vector<std::string> &list, const std::string &folder) {
  return std::find(list.begin(), list.end(), folder) != list.end();
}

// The project's record on disk with the wake that has begun, or has not finished: `commands` are
// what it has left of the steps it runs, from the one under way. A project with no record left
// has nothing to keep.
void markWake(const HeldFolder &project, int64_t started, std::vector<std::string> commands) {
  auto record = HibernationRecord::load(project.path);
  if (!record)
    return;
  record->wake =
      HibernationRecord::Wake{record->wake ? record->wake->started : started, std::move(commands)};
  record->save(project);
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

// Whether a birth time (nanoseconds since 1970) is at or after `since` (seconds, as the record
// keeps its times): compared in seconds, so no crafted date overflows.
bool bornSince(int64_t born, int64_t since) { return born / 1'000'000'000 >= since; }

// Since when what the record's unfinished wake wrote is that wake's own: only a wake of a record
// this user's journal wrote, begun after the hibernation. A record that came with a folder, or a
// date before the hibernation, never makes the user's folder a wake's.
std::optional<int64_t> ownWakeSince(const HibernationRecord &record, bool recordedHere) {
  if (!recordedHere || !record.wake || record.wake->started < record.date)
    return std::nullopt;
  return record.wake->started;
}

// What stands at `places` in the held project folder, and, while the record's unfinished wake is
// its own (`wakeStarted`), which of them were made since it began and which the volume cannot
// date.
void lookAtPlaces(const std::vector<std::string> &places, const HeldFolder &project,
                  const std::optional<int64_t> &wakeStarted, WakeFacts &facts) {
  for (const std::string &place : places) {
    if (listed(facts.standing, place) || !standsIn(project, place))
      continue;
    facts.standing.push_back(place);
    if (!wakeStarted)
      continue;
    if (const auto born = birthTimeAt(project.fd.get(), place); !born)
      facts.undated.push_back(place);
    else if (bornSince(*born, *wakeStarted))
      facts.madeSinceWake.push_back(place);
  }
}

// Whether something of the user's stands at `place` now: not what the record's unfinished wake
// began writing there (`ownSince`, when this rebuild is that wake's), which it runs over.
bool usersStandsIn(const HeldFolder &project, const std::string &place, const int64_t *ownSince) {
  if (!standsIn(project, place))
    return false;
  if (!ownSince)
    return true;
  const auto born = birthTimeAt(project.fd.get(), place);
  return !born || !bornSince(*born, *ownSince);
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

// Whether the folder `item` was moved from no longer stands where it stood and the project folder
// `here` (its identity as it stands now) is that folder: a project renamed or moved since, never a
// copy of it made beside the project that still stands at its place. What cannot be told stays
// where it was.
bool movedHere(const OperationJournal::Item &item, const std::optional<FileIdentity> &here) {
  if (!item.folderRoad) // a record kept before roads were: by its place alone
    return !pathExists(parentFolder(item.original), Unexaminable::present);
  const auto there = item.folderRoad->reopenFolder();
  if (there || there.error().kind == ScanDrift::Kind::unreadable)
    return false;
  const ScannedPath &road = *item.folderRoad;
  const std::optional<FileIdentity> &was =
      road.steps.empty() ? road.rootIdentity : road.steps.back().identity;
  if (was && here)
    return was->matches(*here, true);
  return there.error().kind == ScanDrift::Kind::vanished;
}

// Whether the item comes back into the project folder `place` as it stands now rather than
// along its own road: a folder of the project's own (one name, directly inside it) that the
// journal moved from another place, the project's before it moved there.
bool comesBackInto(const std::string &folder, const OperationJournal::Item &item,
                   const std::string &place, const std::optional<FileIdentity> &here) {
  return folder.find('/') == std::string::npos && item.original != place + "/" + folder &&
         movedHere(item, here);
}

// What the Trash holds of one folder the journal moved and never brought back, judged as its
// put-back will judge it.
void lookAtCopy(const std::string &folder, const Linked &linked, const HeldFolder &project,
                const std::optional<FileIdentity> &here, const OperationJournal &journal,
                WakeLook &look) {
  const OperationJournal::Item &item = linked.moved.item;
  const TrashResult checked = journal.checkTrashed(item);
  if (!checked.ok()) {
    if (checked.error == ENOENT && !checked.changed)
      look.goneFromTrash.push_back(folder);
    else
      look.facts.cannotComeBack.emplace_back(folder, checked.reason);
    return;
  }
  // A rename brings it back only onto the volume it lies on.
  const auto trashed = identityAt(AT_FDCWD, item.trashed);
  const bool sameVolume = here && trashed && trashed->device == here->device;
  const bool ownPlace = item.original == project.path + "/" + folder;
  const bool intoProject =
      ownPlace || (linked.strong && comesBackInto(folder, item, project.path, here));
  if (linked.strong && sameVolume && intoProject)
    look.facts.inTrash.push_back(folder);
  else
    look.facts.leftInTrash.emplace_back(folder, parentFolder(item.original));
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
    } else if (failure->second.error == ENOENT && !failure->second.changedSinceLook) {
      report.goneFromTrash.push_back(folder);
    } else {
      report.notPutBack.emplace_back(folder, failure->second.reason.empty()
                                                 ? failure->second.message
                                                 : failure->second.reason);
    }
  }
}

// What a wake starts from once it has looked: the project folder's road, the look, and the names
// in the folder, which the restore table chooses by.
struct WakeStart {
  ScannedPath road;
  WakeLook look;
  std::set<std::string> names;
};

// The look: the project folder found again along its road (from the anchor of the home where the
// plan keeps none), what stands in it and what the journal and the Trash hold of its folders.
std::optional<WakeStart> lookPhase(const WakePlan &plan, const OperationJournal &journal,
                                   WakeReport &report) {
  std::optional<ScannedPath> road = plan.road;
  if (!road) {
    auto looked = ScannedPath::look(ScannedPath::anchorFor(plan.path, plan.home), plan.path);
    if (!looked) {
      report.changed = looked.error().reason();
      return std::nullopt;
    }
    road = std::move(looked).value();
  }
  const auto project = road->reopenFolder();
  if (!project) {
    report.changed = project.error().reason();
    return std::nullopt;
  }
  WakeStart start{*road, lookBeforeWake(plan.record, *project, journal), {}};
  for (std::string &name : listFolder(project->fd.get()).value_or(std::vector<std::string>{}))
    start.names.insert(std::move(name));
  return start;
}

// The put-back phase: the folders the Trash still holds come back, and the rule is read again
// over what stands now (a folder back, or taken meanwhile, stands; a copy that could not come
// back is still to come back, never rebuilt over). Gives the outlook the rebuild follows.
WakeOutlook putBackPhase(const WakePlan &plan, const WakeStart &start, OperationJournal &journal,
                         const RemovalGuard &guard, const CancelTest &cancelled,
                         WakeReport &report) {
  const WakeLook &look = start.look;
  WakeOutlook outlook = wakeOutlook(plan.record, look.facts, start.names);
  for (const WakeOutlook::Folder &folder : outlook.folders) {
    if (folder.fate == WakeFate::alreadyThere) {
      report.alreadyThere.push_back(folder.folder);
      if (folder.copyInTrash)
        report.keptInTrash.push_back(folder.folder);
    }
    if (folder.fate == WakeFate::rebuild && listed(look.goneFromTrash, folder.folder))
      report.goneFromTrash.push_back(folder.folder);
    if (folder.fate == WakeFate::rebuild && !folder.cannotComeBack.empty())
      report.cannotComeBack.emplace_back(folder.folder, folder.cannotComeBack);
  }
  putBackFromTrash(outlook, look, start.road, journal, guard, cancelled, report);
  WakeFacts now = look.facts;
  for (const auto *list : {&report.putBack, &report.alreadyThere})
    for (const std::string &folder : *list)
      if (!listed(now.standing, folder))
        now.standing.push_back(folder);
  std::erase_if(now.inTrash,
                [&](const std::string &folder) { return listed(report.goneFromTrash, folder); });
  outlook = wakeOutlook(plan.record, now, start.names);
  for (const WakeOutlook::Folder &folder : outlook.folders)
    if (folder.fate == WakeFate::rebuild && folder.copyInTrash)
      report.leftInTrash.emplace_back(folder.folder, folder.from);
  report.steps = outlook.steps();
  return outlook;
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
      tools.run(wakePlan(step, *program, tools), tools.timeoutSeconds, &*project, cancelled);
  report.stopped = report.stopped || (!result && ActionRunner::wasStopped(result.error()));
  return result && result->status == 0;
}

void leaveToUser(const WakeOutlook::Rebuild &rebuild, std::string why, WakeReport &report) {
  const std::vector<std::string> commands = commandLines(rebuild.steps);
  report.manual.insert(report.manual.end(), commands.begin(), commands.end());
  report.leftToUser.push_back({rebuild.folder, commands, std::move(why)});
}

// The rebuild phase: each kind's steps, one after another, only while nothing of the user's
// stands where they write. Before the first step and after each that ends well the record says
// what is left to run; the first that fails, cannot run or is stopped leaves it and every later
// step to the user.
class RebuildPhase {
public:
  RebuildPhase(const WakePlan &plan, const WakeOutlook &outlook, const WakeStart &start,
               const ToolRunner &tools, const CancelTest &cancelled,
               const OnProgress<WakeProgress> &progress, WakeReport &report)
      : plan_(plan), outlook_(outlook), road_(start.road), tools_(tools), cancelled_(cancelled),
        progress_(progress), report_(report), left_(commandLines(report.steps)),
        ownSince_(ownWakeSince(plan.record, start.look.recordedHere)) {}

  void run() {
    // Before the first step: a quit, a crash or a failed step leaves the record saying so, and a
    // later restore does not take the folders a step began to rebuild for the project's own.
    if (!left_.empty())
      markLeft();
    for (size_t r = 0; r < outlook_.rebuilds.size(); ++r) {
      const WakeOutlook::Rebuild &rebuild = outlook_.rebuilds[r];
      if (rebuild.leftToUser()) {
        leaveToUser(rebuild, rebuild.whyLeftToUser(), report_);
        continue;
      }
      if (heldBack(rebuild))
        continue;
      if (const size_t ran = runSteps(rebuild); ran < rebuild.steps.size()) {
        leaveTheRest(r, ran);
        return;
      }
      ended(rebuild);
    }
  }

private:
  void markLeft() {
    if (const auto project = road_.reopenFolder())
      markWake(*project, plan_.now, left_);
  }

  // Looked at again just before it runs: its own folder made meanwhile is there already, and
  // something of the user's made meanwhile where else it writes leaves it to the user. Never
  // cleared or rewritten, whoever made it.
  bool heldBack(const WakeOutlook::Rebuild &rebuild) {
    const auto project = road_.reopenFolder();
    if (!project)
      return false; // its steps say so, each finding no folder
    const int64_t *ownSince = rebuild.continuesLastWake && ownSince_ ? &*ownSince_ : nullptr;
    WakeOutlook::Rebuild held = rebuild;
    if (!rebuild.resumes && standsIn(*project, rebuild.folder)) {
      report_.alreadyThere.push_back(rebuild.folder);
    } else {
      for (const std::string &place : rebuild.makes)
        if (place != rebuild.folder && usersStandsIn(*project, place, ownSince))
          held.inTheWay.push_back(place);
      if (held.inTheWay.empty())
        return false;
      leaveToUser(held, held.whyLeftToUser(), report_);
    }
    left_.erase(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(rebuild.steps.size()));
    return true;
  }

  // How many of its steps ended well: all, or those before the one that failed, could not run or
  // was stopped.
  size_t runSteps(const WakeOutlook::Rebuild &rebuild) {
    for (size_t ran = 0; ran < rebuild.steps.size(); ++ran) {
      const RestoreStep &step = rebuild.steps[ran];
      if (cancelRequested(cancelled_)) {
        report_.stopped = true;
        return ran;
      }
      if (progress_)
        progress_({begun_, report_.steps.size(), step.commandLine()});
      ++begun_;
      if (!runStep(step, road_, plan_, tools_, cancelled_, report_))
        return ran;
      left_.erase(left_.begin());
      markLeft();
    }
    return rebuild.steps.size();
  }

  // A later step may need what the one that did not end well should have made (pip inside the
  // venv): it and every later step are left to the user, in order.
  void leaveTheRest(size_t rebuild, size_t from) {
    const std::vector<RestoreStep> &steps = outlook_.rebuilds[rebuild].steps;
    for (size_t i = from; i < steps.size(); ++i)
      report_.manual.push_back(steps[i].commandLine());
    for (size_t later = rebuild + 1; later < outlook_.rebuilds.size(); ++later)
      for (const RestoreStep &step : outlook_.rebuilds[later].steps)
        report_.manual.push_back(step.commandLine());
  }

  // A tool that ended well and made nothing here built elsewhere (an environment in its cache):
  // the folder is not back. A folder a record names outside the project is never the project's
  // to look for.
  void ended(const WakeOutlook::Rebuild &rebuild) {
    if (rebuild.resumes)
      report_.resumed.push_back(rebuild.folder);
    const auto project = road_.reopenFolder();
    if (project && isLexicallyRelativeInside(rebuild.folder) && !standsIn(*project, rebuild.folder))
      leaveToUser(rebuild, "it ended without making " + rebuild.folder + " in the project",
                  report_);
  }

  const WakePlan &plan_;
  const WakeOutlook &outlook_;
  const ScannedPath &road_;
  const ToolRunner &tools_;
  const CancelTest &cancelled_;
  const OnProgress<WakeProgress> &progress_;
  WakeReport &report_;
  std::vector<std::string> left_;   // the steps still to run, as the record says them
  std::optional<int64_t> ownSince_; // since when what the unfinished wake wrote is its own
  size_t begun_ = 0;
};

// The record phase: a wake that finished deletes the record (a record left behind only asks
// again); one that did not keeps the folders still to come back or to rebuild, and what it left
// of the steps it began, if any. A folder that is no longer the project's keeps whatever record
// it holds.
void recordPhase(const WakePlan &plan, const ScannedPath &road, const WakeReport &report) {
  if (!report.changed.empty())
    return;
  const auto project = road.reopenFolder();
  if (!project)
    return;
  if (report.awake()) {
    HibernationRecord::removeFile(*project);
    return;
  }
  auto record = HibernationRecord::load(project->path);
  if (!record)
    return;
  std::erase_if(record->entries, [&](const HibernationRecord::Entry &entry) {
    return listed(report.putBack, entry.folder) || listed(report.alreadyThere, entry.folder);
  });
  // What it began and did not finish; a rebuild left to the user never began.
  std::vector<std::string> unfinished = report.manual;
  for (const WakeReport::Left &left : report.leftToUser)
    std::erase_if(unfinished,
                  [&](const std::string &command) { return listed(left.commands, command); });
  if (unfinished.empty())
    record->wake.reset();
  else
    record->wake = HibernationRecord::Wake{record->wake ? record->wake->started : plan.now,
                                           std::move(unfinished)};
  record->save(*project);
}

} // namespace

std::map<std::string, ScannedPath> intoMovedProject(const HibernationRecord &record,
                                                    const ScannedPath &project,
                                                    const OperationJournal::Batch &batch) {
  std::map<std::string, ScannedPath> into;
  if (record.batch != batch.id)
    return into;
  const std::string place = project.path();
  const std::optional<FileIdentity> &here =
      project.steps.empty() ? project.rootIdentity : project.steps.back().identity;
  for (const HibernationRecord::Entry &entry : record.entries)
    for (const OperationJournal::Item &item : batch.items)
      if (sameItem(entry, item) && comesBackInto(entry.folder, item, place, here))
        into.emplace(item.original, project);
  return into;
}

WakeLook lookBeforeWake(const HibernationRecord &record, const HeldFolder &project,
                        const OperationJournal &journal) {
  WakeLook look;
  const std::optional<FileIdentity> here = identityAt(project.fd.get(), "");
  for (auto &[folder, linked] : linkedItems(record, project.path, journal)) {
    look.recordedHere = true;
    if (!linked.moved.item.restoredTo)
      lookAtCopy(folder, linked, project, here, journal, look);
    look.moved.emplace(folder, std::move(linked.moved));
  }
  // Where a wake writes: the record's folders, each workspace's node_modules (npm, yarn and bun
  // clear them), and the environment a Python tool makes.
  std::vector<std::string> places;
  bool node = false, python = false;
  for (const HibernationRecord::Entry &entry : record.entries) {
    places.push_back(entry.folder);
    node = node || entry.kind == ArtefactKind::nodeModules;
    python = python || entry.kind == ArtefactKind::pythonVenv;
  }
  if (node) {
    if (auto modules = workspaceModules(project)) {
      look.facts.workspaceModules = std::move(modules).value();
      places.insert(places.end(), look.facts.workspaceModules.begin(),
                    look.facts.workspaceModules.end());
    } else {
      look.facts.workspacesUnknown = modules.error();
    }
  }
  if (python)
    places.push_back(".venv");
  lookAtPlaces(places, project, ownWakeSince(record, look.recordedHere), look.facts);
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
  const std::optional<WakeStart> start = lookPhase(plan, journal, report);
  if (!start)
    return report;
  const WakeOutlook outlook = putBackPhase(plan, *start, journal, guard, cancelled, report);
  RebuildPhase(plan, outlook, *start, tools, cancelled, progress, report).run();
  recordPhase(plan, start->road, report);
  return report;
}

} // namespace baylark
