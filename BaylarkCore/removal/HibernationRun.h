#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "HibernationRecord.h"
#include "LongJob.h"
#include "OperationJournal.h"
#include "RemovalGuard.h"
#include "RemovalRun.h"
#include "ScannedPath.h"
#include "WakeRule.h"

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

// What the journal and the disk say of a project's record, looked at now.
struct WakeLook {
  WakeFacts facts;
  // A batch of this journal moved a folder the record names: the record is this application's.
  bool recordedHere = false;
  // The journal's item of each folder it moved, by the record's folder: by the record's batch
  // and the folder's identity (wherever the project went since), else by the folder's place.
  std::map<std::string, OperationJournal::Moved> moved;
  // Those the journal moved and never brought back that the Trash no longer holds.
  std::vector<std::string> goneFromTrash;
};

// Looks at what stands at each place a wake of `record` writes in the held project folder (and,
// while the record holds an unfinished wake, whether it was made since), and at what the journal
// moved of the record's folders and whether the Trash still holds it as the put-back will ask
// (OperationJournal::checkTrashed). A folder moved from another place comes back here only when
// the project no longer stands at that place and this folder is the project, moved: never into a
// copy of it. Reads the journal's batches and the disk: off the main thread.
WakeLook lookBeforeWake(const HibernationRecord &record, const HeldFolder &project,
                        const OperationJournal &journal);

// Where a restore of `batch` puts the folders a hibernation of this project moved, when the
// project has moved since: into the project folder as it stands now (`project`, its road), by
// each item's original place. Empty for a project where it was, a copy of it while it still stands
// there, or a record that names no batch. Looks at the disk: off the main thread.
std::map<std::string, ScannedPath> intoMovedProject(const HibernationRecord &record,
                                                    const ScannedPath &project,
                                                    const OperationJournal::Batch &batch);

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
  size_t step = 0; // from 0, counting the steps begun
  size_t steps = 0;
  std::string command;
};

struct WakeReport {
  // The record's folders the user's own copy of came back from the Trash, in record order.
  std::vector<std::string> putBack;
  // Those something stood at: each counts as back, and nothing ran for it.
  std::vector<std::string> alreadyThere;
  // Of those, the ones whose hibernated copy stays in the Trash (and History).
  std::vector<std::string> keptInTrash;
  // Those whose copy is still in the Trash but could not come back, each with why: none of them is
  // rebuilt, so nothing made stands where it is to come back later.
  std::vector<std::pair<std::string, std::string>> notPutBack;
  // Those the journal moved to the Trash that are no longer there: rebuilt, if at all, by a step.
  std::vector<std::string> goneFromTrash;
  // Those rebuilt though their copy is still in the Trash, moved there from another place (the
  // project's before it moved, or the project this one is a copy of): each with that place.
  std::vector<std::pair<std::string, std::string>> leftInTrash;
  // Those rebuilt because the Trash's copy cannot come back (the record check refuses it): why.
  std::vector<std::pair<std::string, std::string>> cannotComeBack;
  // Those the record's unfinished wake began, whose steps it left ran again over them.
  std::vector<std::string> resumed;
  // The rebuilds not run, or run without making their folder, each with its commands and why.
  struct Left {
    std::string folder;
    std::vector<std::string> commands;
    std::string why;
    bool operator==(const Left &) const = default;
  };
  std::vector<Left> leftToUser;
  std::vector<RestoreStep> steps;  // what the rest of the record called for and ran, in order
  std::vector<std::string> manual; // command lines left to the user, in step order
  std::string changed;             // why the project folder is no longer the one seen
  bool stopped = false;            // by the cancel

  bool awake() const { return manual.empty() && changed.empty() && notPutBack.empty(); }
};

// Wakes the project as it was before its hibernation wherever it can, by wakeOutlook's rule, in
// the project folder found again along its road and held, in four phases: it looks, puts back,
// rebuilds and keeps the record. A folder something of the user's stands at is never put back
// beside, run over or rewritten, whoever made it; a missing folder whose copy the journal moved
// can come back (the Trash's record check passes, and the project has not left that copy's
// place for a copy of it) comes back into the project, never beside what took its place; only
// what is still missing after that is rebuilt by the record's restore steps, one after another,
// each kind's only while nothing of the user's stands where they write (npm ci clears its folder
// and each workspace's), else left to the user with why. What the record's unfinished wake began
// is that wake's own: the steps it left run again over it. Before the first step, and after each
// that ends well, the record is marked with what is left to run; a step that fails, cannot be
// resolved or is stopped leaves it and the rest to the user (a later step may need what it should
// have made), and the record says so. A rebuild whose steps end well without making its folder
// (a tool that builds elsewhere) is left to the user too. A wake that finishes deletes the record;
// one that does not keeps the folders still to come back or to rebuild in it. It removes nothing:
// the guard only gives the home an old journal record's road starts from, and a wake runs while
// the user's exclusions cannot all be read. Blocking: off the main thread; `tools.run` runs each
// step, for `tools.timeoutSeconds` at most.
WakeReport runWake(const WakePlan &plan, OperationJournal &journal, const RemovalGuard &guard,
                   const ToolRunner &tools, const CancelTest &cancelled,
                   const OnProgress<WakeProgress> &progress);

} // namespace baylark
