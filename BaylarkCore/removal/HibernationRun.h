#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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
  std::vector<RestoreStep> steps;  // what the record called for, in order
  std::vector<std::string> manual; // command lines left to the user, in step order
  std::string changed;             // why the project folder is no longer the one seen
  bool stopped = false;            // by the cancel

  bool awake() const { return manual.empty() && changed.empty(); }
};

// Runs the record's restore steps, one after another, each in the project folder found again
// along its road and held, so a folder that took the project's place never runs the project's
// tools. Before the first step the record is marked with what runs; a step that fails, cannot be
// resolved or is stopped leaves it and the rest to the user (a later step may need what it should
// have made), and the record says so. A wake that finishes deletes the record. It removes
// nothing: it asks no guard, and runs while the user's exclusions cannot all be read. Blocking:
// off the main thread; `tools.run` runs each step, for `tools.timeoutSeconds` at most.
WakeReport runWake(const WakePlan &plan, const ToolRunner &tools, const CancelTest &cancelled,
                   const OnProgress<WakeProgress> &progress);

} // namespace baylark
