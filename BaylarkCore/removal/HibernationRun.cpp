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

// The project's record after a wake that did not finish: the folders that came back leave it,
// and it says which commands are still to run, if any.
void keepWhatIsLeft(const HeldFolder &project, const WakeReport &report) {
  auto record = HibernationRecord::load(project.path);
  if (!record)
    return;
  std::erase_if(record->entries, [&](const HibernationRecord::Entry &entry) {
    return std::find(report.putBack.begin(), report.putBack.end(), entry.folder) !=
           report.putBack.end();
  });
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

// Whether nothing stands at `folder` inside the held project folder.
bool missingIn(const HeldFolder &project, const std::string &folder) {
  struct stat st {};
  return ::fstatat(project.fd.get(), folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT;
}

// Brings back, each to its own place, the folders of the record that are missing from the project
// and whose copy the journal moved to the Trash and still finds there; says in the report which
// came back, which could not and which are no longer in the Trash. A folder whose place something
// took meanwhile is left to the steps, as one that stood there already.
void putBackFromTrash(const HibernationRecord &record, const HeldFolder &project,
                      OperationJournal &journal, const RemovalGuard &guard,
                      const CancelTest &cancelled, WakeReport &report) {
  const auto originalOf = [&](const HibernationRecord::Entry &entry) {
    return project.path + "/" + entry.folder;
  };
  std::set<std::string> missing;
  for (const HibernationRecord::Entry &entry : record.entries)
    if (missingIn(project, entry.folder))
      missing.insert(originalOf(entry));
  const std::map<std::string, OperationJournal::Moved> moved = journal.lastItemsFrom(missing);
  std::map<std::string, std::set<std::string>> byBatch; // the originals to bring back, by batch
  for (const auto &[original, last] : moved) {
    if (last.item.restoredTo)
      continue; // brought back before: what stands at its place (or not) is the steps' to see
    byBatch[last.batch].insert(original);
  }
  std::map<std::string, OperationJournal::Failure> failed;
  for (const auto &[batch, originals] : byBatch) {
    const OperationJournal::UndoOutcome outcome =
        journal.undo(batch, guard, cancelled, {originals, true});
    for (const OperationJournal::Failure &failure : outcome.failures)
      failed.emplace(failure.path, failure);
  }
  for (const HibernationRecord::Entry &entry : record.entries) {
    const std::string original = originalOf(entry);
    const auto last = moved.find(original);
    if (last == moved.end() || last->second.item.restoredTo)
      continue;
    const auto now = journal.batch(last->second.batch);
    const bool back =
        now && std::any_of(now->items.begin(), now->items.end(), [&](const auto &item) {
          return item.original == original && item.restoredTo;
        });
    const auto failure = failed.find(original);
    if (back)
      report.putBack.push_back(entry.folder);
    else if (failure == failed.end() || failure->second.error == EEXIST)
      continue; // stopped before it, or its place was taken: left to the steps
    else if (!pathExists(last->second.item.trashed))
      report.goneFromTrash.push_back(entry.folder);
    else
      report.notPutBack.emplace_back(entry.folder, failure->second.reason.empty()
                                                       ? failure->second.message
                                                       : failure->second.reason);
  }
}

} // namespace

HibernationReport runHibernation(const HibernationPlan &plan, OperationJournal &journal,
                                 const RemovalGuard &guard, const ToolRunner &tools,
                                 const CancelTest &cancelled,
                                 const OnProgress<RemovalProgress> &progress) {
  HibernationReport report;
  report.trash = runRemoval(plan.date, plan.folders, journal, guard, tools, cancelled, progress);
  if (!report.trash.batch)
    return report;
  std::set<std::string> moved;
  for (const OperationJournal::Item &item : report.trash.batch->items)
    moved.insert(item.original);
  HibernationRecord record;
  record.version = 1;
  record.date = plan.date;
  for (size_t i = 0; i < plan.folders.size() && i < plan.entries.size(); ++i)
    if (moved.count(plan.folders[i].path))
      record.entries.push_back(plan.entries[i]);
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
  {
    const auto project = road->reopenFolder();
    if (!project) {
      report.changed = project.error().reason();
      return report;
    }
    std::set<std::string> names;
    for (std::string &name : listFolder(project->fd.get()).value_or(std::vector<std::string>{}))
      names.insert(std::move(name));
    putBackFromTrash(plan.record, *project, journal, guard, cancelled, report);
    // The steps rebuild only what did not come back; a folder still in the Trash that could not
    // come back is not rebuilt over.
    HibernationRecord rest = plan.record;
    std::erase_if(rest.entries, [&](const HibernationRecord::Entry &entry) {
      return std::find(report.putBack.begin(), report.putBack.end(), entry.folder) !=
                 report.putBack.end() ||
             std::any_of(report.notPutBack.begin(), report.notPutBack.end(),
                         [&](const auto &left) { return left.first == entry.folder; });
    });
    report.steps = rest.restoreSteps(names);
    // Before the first step: a quit, a crash or a failed step leaves the record saying so, and a
    // later restore does not take the folders a step began to rebuild for the project's own.
    if (!report.steps.empty())
      markWake(*project, plan.now, commandLines(report.steps));
  }
  for (size_t i = 0; i < report.steps.size(); ++i) {
    const RestoreStep &step = report.steps[i];
    if (cancelRequested(cancelled)) {
      report.stopped = true;
    } else {
      if (progress)
        progress({i, report.steps.size(), step.commandLine()});
      if (runStep(step, *road, plan, tools, cancelled, report))
        continue;
    }
    // A later step may need what this one should have made (pip inside the venv): it and the
    // rest are left to the user, in order.
    report.manual = commandLines(report.steps, i);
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
