#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HibernationRecord.h"
#include "LongJob.h"
#include "OperationJournal.h"
#include "RemovalGuard.h"
#include "RemovalRun.h"
#include "ScannedPath.h"

// A project's hibernation and its wake, each one run beside runRemoval: the caller plans and
// words the report; the run looks at the files, acts and keeps the project's record.
namespace baylark {

// What a hibernation moves: the project's artefact folders, each with its entry in the record.
struct HibernationPlan {
  std::vector<RemovalStep> folders;
  std::vector<HibernationRecord::Entry> entries; // the record's entry of each folder, in order
  ScannedPath project;                           // where the record goes
  int64_t date = 0;                              // the record's and the batch's, since 1970
};

struct HibernationReport {
  RemovalReport trash;
  std::optional<HibernationRecord> record; // none when nothing moved
  int recordError = 0;       // the record's write failed (its errno): its folders were put back
  std::string recordFailure; // why, when the project folder changed
  std::optional<OperationJournal::Batch> putBack; // the batch after that
  std::vector<OperationJournal::Failure> putBackFailures;
};

// Moves the folders to the Trash on the removal road, then writes the project's record of what
// moved, into the project folder found again along its road. Without its record the project could
// never wake: its folders go back at once. Blocking: off the main thread.
HibernationReport runHibernation(const HibernationPlan &plan, OperationJournal &journal,
                                 const RemovalGuard &guard, const ToolRunner &tools,
                                 const CancelTest &cancelled,
                                 const OnProgress<RemovalProgress> &progress);

// What a wake starts from.
struct WakePlan {
  std::string path; // the project folder as listed
  // Its road as a look saw it; none: it is looked at now, from the anchor of `home`.
  std::optional<ScannedPath> road;
  HibernationRecord record; // as the list read it
  std::string home;
  int64_t now = 0; // when the wake began, seconds since 1970: kept in the record
  // Finds a restore tool by its name (ActionRunner::locateTool in the application).
  std::function<std::optional<std::string>(const std::string &name, const std::string &home)>
      locate;
};

// Where a wake is: the step it began.
struct WakeProgress {
  size_t step = 0; // from 0
  size_t steps = 0;
  std::string command;
};

struct WakeReport {
  // The record's folders the user's own copy of came back from the Trash, in record order.
  std::vector<std::string> putBack;
  // Those whose copy is still in the Trash but could not come back, each with why: none of them is
  // rebuilt, so nothing made stands where it is to come back later.
  std::vector<std::pair<std::string, std::string>> notPutBack;
  // Those the journal moved to the Trash that are no longer there: rebuilt, if at all, by a step.
  std::vector<std::string> goneFromTrash;
  std::vector<RestoreStep> steps;  // what the rest of the record called for, in order
  std::vector<std::string> manual; // command lines left to the user, in step order
  std::string changed;             // why the project folder is no longer the one seen
  bool stopped = false;            // by the cancel

  bool awake() const { return manual.empty() && changed.empty() && notPutBack.empty(); }
};

// Wakes the project as it was before its hibernation wherever it can: first every folder of the
// record whose copy the journal moved to the Trash and that is still there comes back to its own
// place along the journal's restore road (never beside something that took it); only the others
// are rebuilt, by the record's restore steps, one after another, each in the project folder found
// again along its road and held, so a folder that took the project's place never runs the
// project's tools. Before the first step the record is marked with what runs; a step that fails,
// cannot be resolved or is stopped leaves it and the rest to the user (a later step may need what
// it should have made), and the record says so. A wake that finishes deletes the record; one that
// does not keeps the folders still to come back or to rebuild in it. It removes nothing: the
// guard only gives the home an old journal record's road starts from, and a wake runs while the
// user's exclusions cannot all be read. Blocking: off the main thread; `tools.run` runs each
// step, for `tools.timeoutSeconds` at most.
WakeReport runWake(const WakePlan &plan, OperationJournal &journal, const RemovalGuard &guard,
                   const ToolRunner &tools, const CancelTest &cancelled,
                   const OnProgress<WakeProgress> &progress);

} // namespace baylark
